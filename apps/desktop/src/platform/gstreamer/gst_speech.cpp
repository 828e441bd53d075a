#include "platform/gstreamer/gst_speech.h"

#include <dlfcn.h>
#include <gst/gst.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/logging.h"

namespace tolvane::platform::gstreamer {
namespace {

constexpr std::string_view kLog = "speech";
// After stop(), the utterance in progress must be finished by then.
constexpr guint kStopGraceMs = 2000;

std::atomic<int> live_pipelines{0};

// A message logged once per distinct text: a call without a microphone asks
// again and again, and the log needs the reason only once.
void log_fault(const std::string& text) {
  static std::string last;
  if (text == last) return;
  last = text;
  log_error(kLog, text);
}

// Installed by the given Debian package, when a factory is missing.
struct Needed {
  const char* factory;
  const char* package;
};

void after_on_main(guint ms, std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The message the start thread posts when the pipeline could not start.
constexpr const char* kStartFailed = "tvn-start-failed";
constexpr const char* kNoMicrophone = "tvn-no-microphone";
// Set on a pipeline once it is torn down.
constexpr const char* kTornDown = "tvn-torn-down";

// pocketsphinx writes its whole configuration to standard error at every
// start; the decoder's library, loaded with the plugin, is told to keep quiet.
void quiet_decoder() {
  static bool done = false;
  if (done) return;
  done = true;
  if (void* lib = dlopen("libsphinxbase.so.3", RTLD_NOW | RTLD_NOLOAD)) {
    if (auto* set_log = reinterpret_cast<void (*)(FILE*)>(dlsym(lib, "err_set_logfp"))) set_log(nullptr);
    dlclose(lib);
  }
}

class GstSpeechSession : public SpeechSession {
 public:
  GstSpeechSession(GstElement* pipeline, GstElement* source, SpeechListener& listener, bool from_file)
      : pipeline_(pipeline), source_(source), listener_(&listener), from_file_(from_file) {
    ++live_pipelines;
    GstBus* bus = gst_element_get_bus(pipeline_);
    watch_ = gst_bus_add_watch(bus, &GstSpeechSession::on_bus, this);
    gst_object_unref(bus);
    // State changes (the microphone opening, the model loading) happen on
    // GStreamer's threads, never on the main loop.
    gst_element_call_async(pipeline_, &GstSpeechSession::start_async, source_, nullptr);
  }
  ~GstSpeechSession() override { abort(); }

  void stop() override {
    if (!pipeline_ || stopping_) return;
    stopping_ = true;
    // Not capturing yet, or the file has ended: nothing is left to finish.
    if (eos_ || !playing_) {
      finished_stopping();
      return;
    }
    // The source ends the stream; pocketsphinx finishes the utterance and
    // the end reaches the bus.
    gst_element_send_event(pipeline_, gst_event_new_eos());
    grace_ = g_timeout_add(kStopGraceMs, &GstSpeechSession::on_grace, this);
  }

  void abort() override {
    listener_ = nullptr;
    tear_down();
  }

 private:
  // The start and the teardown may run on two of GStreamer's threads at
  // once: under the pipeline's state lock, a start after the teardown does
  // nothing.
  static void start_async(GstElement* pipeline, gpointer source_data) {
    GST_STATE_LOCK(pipeline);
    if (!g_object_get_data(G_OBJECT(pipeline), kTornDown)) start_locked(pipeline, static_cast<GstElement*>(source_data));
    GST_STATE_UNLOCK(pipeline);
  }

  static void start_locked(GstElement* pipeline, GstElement* source) {
    // The source first, so that a missing microphone fails before the model loads.
    if (gst_element_set_state(source, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
      gst_element_post_message(pipeline, gst_message_new_application(
                                             GST_OBJECT(pipeline), gst_structure_new_empty(kStartFailed)));
      return;
    }
    // autoaudiosrc settles for a test tone when it finds no device.
    if (GST_IS_BIN(source)) {
      bool fake = false;
      GstIterator* it = gst_bin_iterate_recurse(GST_BIN(source));
      GValue item = G_VALUE_INIT;
      while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory && g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "audiotestsrc") == 0)
          fake = true;
        g_value_reset(&item);
      }
      g_value_unset(&item);
      gst_iterator_free(it);
      if (fake) {
        gst_element_post_message(pipeline, gst_message_new_application(GST_OBJECT(pipeline),
                                                                       gst_structure_new_empty(kNoMicrophone)));
        return;
      }
    }
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
      gst_element_post_message(pipeline, gst_message_new_application(
                                             GST_OBJECT(pipeline), gst_structure_new_empty(kStartFailed)));
  }

  static void stop_async(GstElement* pipeline, gpointer) {
    GST_STATE_LOCK(pipeline);
    g_object_set_data(G_OBJECT(pipeline), kTornDown, GINT_TO_POINTER(1));
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GST_STATE_UNLOCK(pipeline);
    int left = --live_pipelines;
    log_info(kLog, "microphone released (" + std::to_string(left) + " pipelines left)");
    // The session's reference; GStreamer holds its own until this returns.
    gst_object_unref(pipeline);
  }

  static gboolean on_grace(gpointer data) {
    auto* self = static_cast<GstSpeechSession*>(data);
    self->grace_ = 0;
    self->finished_stopping();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_bus(GstBus*, GstMessage* message, gpointer data) {
    static_cast<GstSpeechSession*>(data)->handle(message);
    return G_SOURCE_CONTINUE;
  }

  void handle(GstMessage* message) {
    if (!pipeline_) return;
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_ELEMENT: {
        const GstStructure* s = gst_message_get_structure(message);
        if (!s || !gst_structure_has_name(s, "pocketsphinx")) return;
        Hypothesis h;
        if (const char* text = gst_structure_get_string(s, "hypothesis")) h.text = text;
        gboolean final = FALSE;
        gst_structure_get_boolean(s, "final", &final);
        h.final = final;
        // The plugin carries the decoder's 32-bit log-probability in a long.
        const GValue* confidence = gst_structure_get_value(s, "confidence");
        if (confidence && G_VALUE_HOLDS_LONG(confidence))
          h.log_prob = static_cast<std::int32_t>(static_cast<std::uint32_t>(g_value_get_long(confidence)));
        if (listener_) listener_->on_hypothesis(h);
        return;
      }
      case GST_MESSAGE_STATE_CHANGED: {
        if (GST_MESSAGE_SRC(message) != GST_OBJECT(pipeline_)) return;
        GstState old_state, new_state;
        gst_message_parse_state_changed(message, &old_state, &new_state, nullptr);
        if (new_state == GST_STATE_PLAYING && !playing_) {
          playing_ = true;
          log_info(kLog, from_file_ ? "listening to the test input" : "listening to the microphone");
          if (listener_) listener_->on_audio_start();
        }
        return;
      }
      case GST_MESSAGE_EOS:
        eos_ = true;
        // A file ends; a microphone only after stop(). Silence follows the file.
        if (stopping_ || !from_file_) finished_stopping();
        return;
      case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        // Ending a stream that is still starting may upset an element: the stop goes on.
        if (stopping_) {
          if (error) g_error_free(error);
          g_free(debug);
          finished_stopping();
          return;
        }
        log_fault(std::string("audio capture failed: ") + (error ? error->message : "unknown error") +
                  (debug ? std::string(" (") + debug + ")" : ""));
        if (error) g_error_free(error);
        g_free(debug);
        fail(speech_error::kAudioCapture);
        return;
      }
      case GST_MESSAGE_APPLICATION: {
        const GstStructure* s = gst_message_get_structure(message);
        if (s && gst_structure_has_name(s, kNoMicrophone)) {
          log_fault("audio capture failed: no microphone or other audio source was found");
          fail(speech_error::kAudioCapture);
        } else if (s && gst_structure_has_name(s, kStartFailed)) {
          log_fault("audio capture failed: the audio source did not start");
          fail(speech_error::kAudioCapture);
        }
        return;
      }
      default:
        return;
    }
  }

  void fail(std::string_view code) {
    SpeechListener* listener = listener_;
    listener_ = nullptr;
    tear_down();
    if (listener) listener->on_failure(code);
  }

  void finished_stopping() {
    SpeechListener* listener = listener_;
    listener_ = nullptr;
    tear_down();
    if (listener) listener->on_stopped();
  }

  void tear_down() {
    if (!pipeline_) return;
    if (watch_) g_source_remove(watch_);
    watch_ = 0;
    if (grace_) g_source_remove(grace_);
    grace_ = 0;
    GstElement* pipeline = pipeline_;
    pipeline_ = nullptr;
    gst_element_call_async(pipeline, &GstSpeechSession::stop_async, nullptr, nullptr);
  }

  GstElement* pipeline_;
  GstElement* source_;  // owned by the pipeline
  SpeechListener* listener_;
  bool from_file_;
  guint watch_ = 0;
  guint grace_ = 0;
  bool playing_ = false;
  bool stopping_ = false;
  bool eos_ = false;
};

class GstSpeechEngine : public SpeechEngine {
 public:
  explicit GstSpeechEngine(GstSpeechConfig config) : config_(std::move(config)) {}

  Result<std::unique_ptr<SpeechSession>> start(const SpeechRequest& request, SpeechListener& listener) override {
    auto model = speech_model_for(request.lang, config_.model_root);
    if (!model) {
      log_info(kLog, "no speech model for the language '" + request.lang + "'");
      return make_error(std::string(speech_error::kLanguageNotSupported));
    }
    if (!initialised()) {
      log_fault("speech recognition needs GStreamer, which did not start");
      return capture_error();
    }
    if (auto missing = missing_model_files(*model); !missing.empty()) {
      log_fault("speech recognition needs the pocketsphinx model '" + model->name + "', which is missing " +
                missing.front().string() + (model->name == "en-us" ? " (Debian package pocketsphinx-en-us)" : ""));
      return capture_error();
    }

    std::vector<Needed> needed = {{"pocketsphinx", "gstreamer1.0-pocketsphinx"},
                                  {"audioconvert", "gstreamer1.0-plugins-base"},
                                  {"audioresample", "gstreamer1.0-plugins-base"},
                                  {"capsfilter", "libgstreamer1.0-0"},
                                  {"queue", "libgstreamer1.0-0"},
                                  {"fakesink", "libgstreamer1.0-0"}};
    const bool from_file = config_.input_wav.has_value();
    if (from_file) {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(*config_.input_wav, ec)) {
        log_fault("audio capture failed: the test input " + config_.input_wav->string() + " is not a readable file");
        return capture_error();
      }
    }
    std::string source_factory;
    if (from_file) {
      needed.push_back({"filesrc", "libgstreamer1.0-0"});
      needed.push_back({"wavparse", "gstreamer1.0-plugins-good"});
      needed.push_back({"identity", "libgstreamer1.0-0"});
    } else {
      for (const char* name : {"pulsesrc", "pipewiresrc", "autoaudiosrc"}) {
        if (GstElementFactory* f = gst_element_factory_find(name)) {
          gst_object_unref(f);
          source_factory = name;
          break;
        }
      }
      if (source_factory.empty()) needed.push_back({"autoaudiosrc", "gstreamer1.0-plugins-good"});
    }
    for (const Needed& n : needed) {
      GstElementFactory* f = gst_element_factory_find(n.factory);
      if (!f) {
        log_fault(std::string("speech recognition needs the GStreamer element '") + n.factory +
                  "', which is missing (Debian package " + n.package + ")");
        return capture_error();
      }
      gst_object_unref(f);
    }

    GstElement* pipeline = gst_pipeline_new("speech");
    std::vector<GstElement*> chain;
    auto make = [&chain](const char* factory) {
      GstElement* e = gst_element_factory_make(factory, nullptr);
      if (e) chain.push_back(e);
      return e;
    };
    GstElement* source = nullptr;
    if (from_file) {
      source = make("filesrc");
      g_object_set(source, "location", config_.input_wav->c_str(), nullptr);
      make("wavparse");
      // A file plays in real time, as a microphone would hear it.
      g_object_set(make("identity"), "sync", TRUE, nullptr);
    } else {
      source = make(source_factory.c_str());
    }
    make("queue");
    make("audioconvert");
    make("audioresample");
    GstElement* caps_filter = make("capsfilter");
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=16000,channels=1");
    g_object_set(caps_filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    GstElement* recogniser = make("pocketsphinx");
    quiet_decoder();
    g_object_set(recogniser, "hmm", model->hmm.c_str(), "lm", model->lm.c_str(), "dict", model->dict.c_str(), nullptr);
    g_object_set(make("fakesink"), "sync", FALSE, "async", FALSE, nullptr);

    bool linked = chain.size() == (from_file ? 9u : 7u);
    for (GstElement* e : chain) gst_bin_add(GST_BIN(pipeline), e);
    for (std::size_t i = 1; linked && i < chain.size(); ++i) linked = gst_element_link(chain[i - 1], chain[i]);
    if (!linked) {
      gst_object_unref(pipeline);
      log_fault("speech recognition could not build its GStreamer pipeline");
      return capture_error();
    }
    return std::unique_ptr<SpeechSession>(new GstSpeechSession(pipeline, source, listener, from_file));
  }

  void after(std::chrono::milliseconds delay, std::function<void()> work) override {
    after_on_main(static_cast<guint>(delay.count()), std::move(work));
  }

 private:
  static Error capture_error() { return make_error(std::string(speech_error::kAudioCapture)); }
  static bool initialised() {
    static const bool ok = [] {
      GError* error = nullptr;
      bool started = gst_init_check(nullptr, nullptr, &error);
      if (error) g_error_free(error);
      return started;
    }();
    return ok;
  }

  GstSpeechConfig config_;
};

}  // namespace

std::shared_ptr<SpeechEngine> make_gst_speech_engine(GstSpeechConfig config) {
  return std::make_shared<GstSpeechEngine>(std::move(config));
}

int gst_speech_live_pipelines() { return live_pipelines.load(); }

}  // namespace tolvane::platform::gstreamer
