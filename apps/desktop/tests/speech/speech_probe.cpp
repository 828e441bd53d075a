// Runs one recognition of the real GStreamer engine through the speech
// bridge, with a WAV file in place of the microphone, and prints each event
// the page would get as a JSON line with "ms" (since the start) and "cpuMs"
// (the process's CPU time so far) added; last a line {"cpuMs", "wallMs",
// "livePipelines"} of the whole run. For bench/calls.
//
//   speech_probe <wav> [--continuous] [--interim] [--lang TAG] [--stop-after MS]
#include <glib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/gstreamer/gst_speech.h"
#include "platform/speech.h"

using namespace tolvane::platform;
using json = nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point started;
GMainLoop* loop;
std::unique_ptr<SpeechBridge> bridge;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void poll();

class Reply : public IpcResolver {
 public:
  explicit Reply(bool events) : events_(events) {}
  void resolve_json(std::string text) override {
    if (!events_) return;
    json list = json::parse(text);
    bool ended = false;
    for (auto& e : list) {
      e["ms"] = ms_since(started);
      e["cpuMs"] = cpu_ms();
      std::printf("%s\n", e.dump().c_str());
      ended = ended || e["type"] == "end";
    }
    std::fflush(stdout);
    if (ended) {
      g_main_loop_quit(loop);
      return;
    }
    g_idle_add([](gpointer) -> gboolean { poll(); return G_SOURCE_REMOVE; }, nullptr);
  }
  void reject(std::string message) override {
    std::fprintf(stderr, "refused: %s\n", message.c_str());
    g_main_loop_quit(loop);
  }

 private:
  bool events_;
};

void poll() { bridge->message("main", R"({"op":"events","id":"p"})", std::make_shared<Reply>(true)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: speech_probe <wav> [--continuous] [--interim] [--lang TAG] [--stop-after MS]\n");
    return 2;
  }
  json start = {{"op", "start"}, {"id", "p"}, {"lang", "en-US"}, {"continuous", false}, {"interimResults", false}};
  int stop_after = 0;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--continuous")) start["continuous"] = true;
    else if (!std::strcmp(argv[i], "--interim")) start["interimResults"] = true;
    else if (!std::strcmp(argv[i], "--lang") && i + 1 < argc) start["lang"] = argv[++i];
    else if (!std::strcmp(argv[i], "--stop-after") && i + 1 < argc) stop_after = std::atoi(argv[++i]);
  }
  gstreamer::GstSpeechConfig config;
  config.input_wav = argv[1];
  loop = g_main_loop_new(nullptr, FALSE);
  bridge = std::make_unique<SpeechBridge>(gstreamer::make_gst_speech_engine(config));
  double cpu0 = cpu_ms();
  started = Clock::now();
  bridge->message("main", start.dump(), std::make_shared<Reply>(false));
  g_idle_add([](gpointer) -> gboolean { poll(); return G_SOURCE_REMOVE; }, nullptr);
  if (stop_after > 0)
    g_timeout_add(stop_after, [](gpointer) -> gboolean {
      bridge->message("main", R"({"op":"stop","id":"p"})", std::make_shared<Reply>(false));
      return G_SOURCE_REMOVE;
    }, nullptr);
  g_main_loop_run(loop);
  double wall = ms_since(started), cpu = cpu_ms() - cpu0;
  bridge.reset();
  // The pipeline's teardown runs on GStreamer's threads: wait for it.
  for (int i = 0; i < 200 && gstreamer::gst_speech_live_pipelines() > 0; ++i) g_usleep(10000);
  std::printf("%s\n", json{{"cpuMs", cpu}, {"wallMs", wall}, {"livePipelines", gstreamer::gst_speech_live_pipelines()}}.dump().c_str());
  return 0;
}
