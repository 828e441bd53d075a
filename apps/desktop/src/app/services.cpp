// The shell's configuration of the layer's services.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/run.h"
#include "lib/link_forwarding.h"
#include "manifest/context.h"
#include "platform/deep_link.h"
#include "platform/gstreamer/gst_speech.h"
#include "platform/notification.h"
#include "platform/opener.h"
#include "platform/posix/child_launcher.h"
#include "platform/posix/logging.h"
#include "platform/posix/single_instance.h"
#include "platform/updater/updater.h"

namespace tolvane {

using platform::AppHandle;
using platform::Service;
using platform::ServiceProvides;
using platform::Status;

namespace {

// Registered by run() before the services are set up.
const manifest::AppContext& context_of(const AppHandle& app) { return *app.try_state<manifest::AppContext>(); }

// A second launch hands its arguments to the first and ends here, before any
// later service starts.
class SingleInstanceService : public Service {
 public:
  std::string name() const override { return "single-instance"; }
  // Keys the guard by the app identifier. The first callback passes a later launch's arguments and
  // working folder to on_second_instance. The second callback runs the guard's work as tasks on
  // the app runtime. Both lambdas capture the handle by value.
  Status setup(AppHandle app) override {
    guard_ = std::make_unique<platform::SingleInstance>(
        context_of(app).config.identifier,
        [app](std::vector<std::string> args, std::string cwd) { on_second_instance(app, std::move(args), std::move(cwd)); },
        [app](std::function<void()> task) { app.runtime().spawn(std::move(task)); });
    // Of a launch too long to hand over whole, its links go first.
    guard_->set_preferred([](const std::string& arg) { return is_forwardable_link(arg); });
    // HandedOver exits with 0. PartlyHandedOver and HandOverFailed print the guard's error and
    // exit with 1. Error only logs, and setup goes on without single-instance protection. Primary
    // goes on normally.
    switch (guard_->acquire(platform::launch_arguments(), platform::working_folder())) {
      case platform::SingleInstance::Outcome::HandedOver:
        std::fflush(nullptr);
        // _exit skips stdio's own flushing at exit, which is why the explicit flush comes just
        // before it.
        _exit(0);
      case platform::SingleInstance::Outcome::PartlyHandedOver:
      case platform::SingleInstance::Outcome::HandOverFailed:
        // Another instance runs: this launch never becomes a second one.
        std::fprintf(stderr, "tolvane: %s\n", guard_->error().c_str());
        std::fflush(nullptr);
        _exit(1);
      case platform::SingleInstance::Outcome::Error:
        std::fprintf(stderr, "single-instance guard unavailable: %s\n", guard_->error().c_str());
        break;
      case platform::SingleInstance::Outcome::Primary:
        break;
    }
    return platform::ok_status();
  }

 private:
  // Owned by the service, so the guard outlives setup and keeps its callbacks alive.
  std::unique_ptr<platform::SingleInstance> guard_;
};

class LoggingService : public Service {
 public:
  std::string name() const override { return "log"; }
  Status setup(AppHandle app) override {
    const auto& config = context_of(app).config;
    // The log configuration comes from the context's identifier and product name, so the context
    // must be registered before this runs.
    platform::init_logging(platform::default_log_config(config.identifier, config.product_name));
    return platform::ok_status();
  }
};

// On Linux the system starts the program with the link among its arguments.
class ArgvDeepLinks : public platform::DeepLinks {
 public:
  explicit ArgvDeepLinks(std::vector<std::string> links) : links_(std::move(links)) {}
  // Returns a copy of the links captured at construction; the list never changes afterward.
  std::vector<std::string> current() override { return links_; }

 private:
  std::vector<std::string> links_;
};

class DeepLinkService : public Service {
 public:
  std::string name() const override { return "deep-link"; }
  Status setup(AppHandle app) override {
    // The links come from the process's launch arguments, read once during setup.
    auto links = launch_links(platform::launch_arguments(), 1);
    // What the page's get_current answers: these links, once.
    app.manage(std::make_shared<LaunchLinks>(links));
    links_ = std::make_shared<ArgvDeepLinks>(std::move(links));
    return platform::ok_status();
  }
  // Hands over the object created in setup; before setup runs this is a null pointer.
  void provide(ServiceProvides& slots) override { slots.deep_links = links_; }

 private:
  std::shared_ptr<ArgvDeepLinks> links_;
};

class NotificationService : public Service {
 public:
  std::string name() const override { return "notification"; }
  Status setup(AppHandle app) override {
    notifier_ = platform::make_system_notifier(context_of(app).config.product_name);
    return platform::ok_status();
  }
  void provide(ServiceProvides& slots) override { slots.notifier = notifier_; }
  // Besides the notifier, this service adds the notification page script to the pages.
  std::vector<std::string> page_scripts() const override { return {manifest::kNotificationScript}; }

 private:
  std::shared_ptr<platform::Notifier> notifier_;
};

class OpenerService : public Service {
 public:
  std::string name() const override { return "opener"; }
  Status setup(AppHandle app) override {
    opener_ = platform::make_system_opener();
    return platform::ok_status();
  }
  void provide(ServiceProvides& slots) override { slots.opener = opener_; }
  // Besides the opener, this service adds the link-click page script to the pages.
  std::vector<std::string> page_scripts() const override { return {manifest::kLinkClickScript}; }

 private:
  std::shared_ptr<platform::UrlOpener> opener_;
};

class UpdaterServiceRegistration : public Service {
 public:
  std::string name() const override { return "updater"; }
  Status setup(AppHandle app) override {
    const auto& config = context_of(app).config;
    // When the install folder is unknown, an empty path is passed instead.
    auto install_dir = platform::current_install_dir();
    // Settings are parsed from the "updater" plugin settings (serialized with dump()), the app
    // version and the install folder.
    auto settings = platform::settings_from_plugin_config(config.plugin_settings("updater").dump(), config.version,
                                                          install_dir ? install_dir.value() : std::filesystem::path());
    if (settings) {
      // The shell path is filled in only when it can be found; otherwise the parsed settings keep
      // their own value.
      if (auto shell = platform::current_shell_path()) settings.value().shell_path = shell.value();
      service_ = std::make_shared<platform::UpdaterService>(std::move(settings).value());
    } else {
      // The update commands then report the broken settings.
      platform::log_error("tolvane_lib", "updater settings: " + settings.error().message);
      // A default-constructed service still fills the updater slot, so provide always has an
      // object to hand over.
      service_ = std::make_shared<platform::UpdaterService>();
    }
    // Setup reports success even when the settings are broken, so the updater never stops app
    // start-up.
    return platform::ok_status();
  }
  void provide(ServiceProvides& slots) override { slots.updater = service_; }

 private:
  std::shared_ptr<platform::UpdaterService> service_;
};

// The page's speech recognition on GStreamer; TVN_SPEECH_INPUT (tests
// only) names a WAV file heard in place of the microphone.
class SpeechService : public Service {
 public:
  std::string name() const override { return "speech"; }
  Status setup(AppHandle) override {
    platform::gstreamer::GstSpeechConfig config;
    // Only a non-empty value counts; with an empty or unset variable, input_wav keeps its default.
    if (const char* input = std::getenv("TVN_SPEECH_INPUT"); input && *input) config.input_wav = input;
    bridge_ = std::make_shared<platform::SpeechBridge>(platform::gstreamer::make_gst_speech_engine(std::move(config)));
    return platform::ok_status();
  }
  void provide(ServiceProvides& slots) override { slots.speech = bridge_; }

 private:
  std::shared_ptr<platform::SpeechBridge> bridge_;
};

}  // namespace

// Each call creates fresh service objects for every slot. The launcher has no class of its own:
// provider_service wraps a ServiceProvides that fills only the launcher slot, under the name
// "shell".
ShellServices default_shell_services() {
  ShellServices s;
  s.single_instance = std::make_shared<SingleInstanceService>();
  s.logging = std::make_shared<LoggingService>();
  s.deep_links = std::make_shared<DeepLinkService>();
  ServiceProvides launcher;
  launcher.launcher = std::make_shared<platform::PosixChildLauncher>();
  s.launcher = platform::provider_service("shell", std::move(launcher));
  s.notification = std::make_shared<NotificationService>();
  s.opener = std::make_shared<OpenerService>();
  s.updater = std::make_shared<UpdaterServiceRegistration>();
  s.speech = std::make_shared<SpeechService>();
  return s;
}

}  // namespace tolvane
