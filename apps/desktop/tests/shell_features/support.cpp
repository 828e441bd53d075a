#include "support.h"

#include "lib/pending_update.h"
#include "platform/service.h"

namespace tolvane::test {

namespace {

class ScriptedUpdater : public platform::Updater {
 public:
  explicit ScriptedUpdater(std::shared_ptr<UpdaterScript> script) : script_(std::move(script)) {}
  platform::Result<std::optional<platform::AvailableUpdate>> check() override {
    int index = script_->check_calls++;
    if (script_->events) script_->events->push_back("check");
    if (index < static_cast<int>(script_->checks.size())) return script_->checks[index];
    return std::optional<platform::AvailableUpdate>();
  }
  platform::Status download_and_install(const platform::AvailableUpdate& update) override {
    script_->installed.push_back(update.version);
    if (script_->events) script_->events->push_back("install " + update.version);
    if (script_->install_error) return platform::make_error(*script_->install_error);
    return platform::ok_status();
  }

 private:
  std::shared_ptr<UpdaterScript> script_;
};

}  // namespace

platform::Result<std::shared_ptr<platform::Updater>> ScriptedUpdaterService::build() const {
  ++script_->builds;
  if (script_->build_error) return platform::make_error(*script_->build_error);
  return std::shared_ptr<platform::Updater>(std::make_shared<ScriptedUpdater>(script_));
}

void RecordingNotifier::show(const std::string& title, const std::string& body) {
  std::lock_guard lock(mutex_);
  shown_.emplace_back(title, body);
  if (events_) events_->push_back("notify " + title);
}

std::vector<std::pair<std::string, std::string>> RecordingNotifier::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::unique_ptr<Fixture> make_fixture(bool with_main_window, std::vector<std::string> current_links) {
  auto f = std::make_unique<Fixture>();
  f->backend = std::make_shared<platform::fake::FakeBackend>();
  f->app = f->backend->handle();
  f->script = std::make_shared<UpdaterScript>();
  f->script->events = &f->events;
  f->notifier = std::make_shared<RecordingNotifier>(&f->events);
  f->tray = std::make_shared<RecordingTray>();
  platform::ServiceProvides provides;
  provides.updater = std::make_shared<ScriptedUpdaterService>(f->script);
  provides.notifier = f->notifier;
  provides.tray = f->tray;
  provides.deep_links = std::make_shared<FixedDeepLinks>(std::move(current_links));
  (void)f->backend->add_service(platform::provider_service("test", provides));
  f->app.manage(std::make_shared<PendingUpdate>());
  if (with_main_window) {
    platform::WindowConfig config;
    config.label = "main";
    (void)f->backend->create_window(config);
  }
  return f;
}

platform::AvailableUpdate update_to(const std::string& version, std::optional<std::string> notes) {
  platform::AvailableUpdate update;
  update.version = version;
  update.current_version = "2026.1002.1";
  update.notes = std::move(notes);
  update.download_url = "https://updates.example/tolvane.tar.gz";
  update.signature = "c2ln";
  return update;
}

}  // namespace tolvane::test
