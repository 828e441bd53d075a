// Services registered on the application builder: each is set up once, in
// registration order, when the application is built; it may provide one of
// the layer's facilities (launcher, notifier, ...) and add scripts to every
// page. The page's IPC commands are the command router's alone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/speech.h"

namespace tolvane::platform {

// The facilities a service can hand to the layer. Empty slots keep the
// layer's stand-in (which fails every call with a clear error).
struct ServiceProvides {
  std::shared_ptr<ChildLauncher> launcher;
  std::shared_ptr<Notifier> notifier;
  std::shared_ptr<UrlOpener> opener;
  std::shared_ptr<DeepLinks> deep_links;
  std::shared_ptr<UpdaterService> updater;
  std::shared_ptr<Tray> tray;
  // The page's speech recognition (platform/speech.h): its own channel of
  // the web view, under the sender check, outside the command table.
  std::shared_ptr<SpeechBridge> speech;
};

class Service {
 public:
  virtual ~Service() = default;
  // Its name, in the layer's messages about it.
  virtual std::string name() const = 0;
  // Runs when the application is built, after every earlier service's
  // setup. An error ends the build. A service may end the process here
  // (the single-instance guard in a second launch).
  virtual Status setup(AppHandle app) { return ok_status(); }
  // Fills in the facilities it provides; called right after setup.
  virtual void provide(ServiceProvides& slots) {}
  // Scripts added to every page of every web view, before the page's own.
  virtual std::vector<std::string> page_scripts() const { return {}; }
};

// A service that only hands one facility to the layer.
std::shared_ptr<Service> provider_service(std::string name, ServiceProvides provides,
                                          std::vector<std::string> page_scripts = {});

}  // namespace tolvane::platform
