/*
 * Builds the application context on a separate thread with an 8 MiB stack, then hands it to the
 * app builder and the GTK backend and enters the event loop. The context is held by a shared_ptr.
 * It is registered as app state, and the protocol handler also captures it to answer the web
 * view's app-origin requests from the embedded assets. The context must exist before the builder's
 * services are set up, because they read it. Failing to create the thread, build the context or
 * build the app prints to stderr and exits with status 101.
 */
#include "app/run.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "assets/assets.h"
#include "lib/run_events.h"
#include "manifest/context.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/posix/single_instance.h"

namespace tolvane {

namespace {

constexpr std::size_t kManifestStackBytes = 8 * 1024 * 1024;

// Flushes every C stream and then ends the process through _Exit, so no destructors or atexit
// handlers run. Status 101 is shared with the context-failure path below.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(101);
}

// Filled by the worker thread. An empty optional after the join means the thread never stored a
// result, which is reported as "no result".
struct ManifestJob {
  std::optional<platform::Result<manifest::AppContext>> result;
};

// pthread entry point. data is the ManifestJob that lives on the frame of
// build_context_on_manifest_thread, which stays alive because that frame joins the thread before
// returning.
void* build_manifest(void* data) {
  auto* job = static_cast<ManifestJob*>(data);
  job->result.emplace(manifest::build_app_context(assets::embedded_web_assets()));
  return nullptr;
}

// Builds the application context on a thread with an 8 MiB stack and waits for it.
std::shared_ptr<manifest::AppContext> build_context_on_manifest_thread() {
  ManifestJob job;
  pthread_attr_t attr;
  pthread_t thread;
  // The || chain short-circuits: the first call that fails skips the later ones, and any failure
  // ends the process through fatal.
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kManifestStackBytes) != 0 ||
      pthread_create(&thread, &attr, build_manifest, &job) != 0)
    fatal("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  // The join has to come before job.result is read, because the thread writes it and job lives on
  // this stack frame.
  pthread_join(thread, nullptr);
  // Covers two cases. With no result at all the message is "no result"; with a Result holding an
  // error, that error's message is printed.
  if (!job.result || !*job.result) {
    std::string why = job.result ? job.result->error().message : "no result";
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", why.c_str());
    std::fflush(nullptr);
    std::_Exit(101);
  }
  // Moves the built context out of the Result into shared ownership, so run() and the protocol
  // lambda can hold it.
  return std::make_shared<manifest::AppContext>(std::move(*job.result).value());
}

// Adapts the answer of assets::serve to the backend's response type. An error from serve becomes
// status 500 with its message as a plain-text body. Otherwise the status, content type, body bytes
// and headers carry over.
platform::ProtocolResponse serve_embedded(const manifest::AppContext& context, const std::string& path) {
  platform::ProtocolResponse response;
  auto served = assets::serve(*context.assets, context.config.security.csp, path);
  if (!served) {
    response.status = 500;
    response.content_type = "text/plain";
    response.body = served.error().message;
    return response;
  }
  auto& file = served.value();
  response.status = file.status;
  response.content_type = file.content_type;
  response.body.assign(file.body.begin(), file.body.end());
  response.headers = std::move(file.headers);
  return response;
}

// The page's console lines go to standard output only when asked for:
// TVN_PAGE_CONSOLE=1 (for debugging and the end-to-end tests).
bool page_console_requested() {
  const char* value = std::getenv(kPageConsoleEnvVar);
  // Only the exact value "1" turns it on. An unset variable, an empty value, "true" or "01" all
  // leave it off.
  return value && std::string_view(value) == "1";
}

}  // namespace

void run() {
  // Writing to a closed standard output (a terminal gone, a pipe reader
  // ended) must not end the shell.
  signal(SIGPIPE, SIG_IGN);
  auto context = build_context_on_manifest_thread();
  platform::AppBuilder builder = make_app_builder(default_shell_services());
  // Stores the context as app state; services look it up with context_of, and authorize_command
  // looks it up with try_state.
  builder.manage(context);

  platform::gtk::GtkBackendConfig config;
  config.identifier = context->config.identifier;
  config.page_console = page_console_requested();
  // The lambda holds its own copy of the shared_ptr, so the context lives as long as the backend
  // keeps this handler.
  config.protocol = [context](const std::string& path) { return serve_embedded(*context, path); };
  auto backend = platform::gtk::make_gtk_backend(std::move(config), platform::launch_arguments());

  auto app = builder.build(backend);
  if (!app) fatal("error while building Tolvane: " + app.error().message);
  // Every run event goes to on_run_event. Because run() is declared noreturn, this call is not
  // expected to come back.
  app.value().run([](platform::AppHandle handle, const platform::RunEvent& event) { on_run_event(handle, event); });
}

}  // namespace tolvane
