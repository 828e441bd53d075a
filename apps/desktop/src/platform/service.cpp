/*
 * Builds a Service that hands fixed facilities and page scripts to the layer and keeps the default
 * setup that does nothing.
 */
#include "platform/service.h"

namespace tolvane::platform {

namespace {
class ProviderService : public Service {
 public:
  ProviderService(std::string name, ServiceProvides provides, std::vector<std::string> scripts)
      : name_(std::move(name)), provides_(std::move(provides)), scripts_(std::move(scripts)) {}
  std::string name() const override { return name_; }
  // Copies only the slots it holds and leaves the others untouched, so several providers can fill
  // different facilities; a non-empty slot here replaces whatever an earlier provider put there.
  void provide(ServiceProvides& slots) override {
    if (provides_.launcher) slots.launcher = provides_.launcher;
    if (provides_.notifier) slots.notifier = provides_.notifier;
    if (provides_.opener) slots.opener = provides_.opener;
    if (provides_.deep_links) slots.deep_links = provides_.deep_links;
    if (provides_.updater) slots.updater = provides_.updater;
    if (provides_.tray) slots.tray = provides_.tray;
    if (provides_.speech) slots.speech = provides_.speech;
  }
  // Returns a copy, so callers cannot change the stored list.
  std::vector<std::string> page_scripts() const override { return scripts_; }

 private:
  std::string name_;
  ServiceProvides provides_;
  std::vector<std::string> scripts_;
};
}  // namespace

std::shared_ptr<Service> provider_service(std::string name, ServiceProvides provides,
                                          std::vector<std::string> page_scripts) {
  return std::make_shared<ProviderService>(std::move(name), std::move(provides), std::move(page_scripts));
}

}  // namespace tolvane::platform
