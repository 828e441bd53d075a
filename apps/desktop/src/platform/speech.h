// Speech recognition for the page of the main window, our own (WebKitGTK has
// none): the page script's SpeechRecognition object (manifest/page_scripts/
// speech.js) talks over a private script-message channel of the web view to
// the SpeechBridge below, which drives a SpeechEngine (gstreamer/ on Linux, a
// fake in tests) and turns its hypotheses into the Web Speech API's events.
//
// Threads: everything here runs on the main loop. An engine does its work on
// threads of its own and calls its listener from the main loop only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/app.h"
#include "platform/result.h"

namespace tolvane::platform {

// The Web Speech API's error codes, as the page sees them.
namespace speech_error {
inline constexpr std::string_view kNotAllowed = "not-allowed";
inline constexpr std::string_view kAudioCapture = "audio-capture";
inline constexpr std::string_view kNoSpeech = "no-speech";
inline constexpr std::string_view kAborted = "aborted";
inline constexpr std::string_view kNetwork = "network";
inline constexpr std::string_view kLanguageNotSupported = "language-not-supported";
}  // namespace speech_error

// Silence for this long after the start, with nothing heard, ends a session
// with "no-speech".
inline constexpr std::chrono::milliseconds kNoSpeechAfter{8000};

struct SpeechRequest {
  std::string lang;  // a BCP 47 tag; empty: "en-US"
  bool continuous = false;
  bool interim_results = false;
};

// What the recogniser made of the audio so far: a partial hypothesis, or a
// final one for an utterance that ended. `log_prob` is the engine's
// log-probability of a final hypothesis in units of ln(1.0001) (0 when it
// has none).
struct Hypothesis {
  std::string text;
  bool final = false;
  std::int32_t log_prob = 0;
};

// One change of the page's result list: the result at `index` now reads
// `transcript`; final results never change again.
struct SpeechResult {
  std::size_t index = 0;
  std::string transcript;
  double confidence = 0;
  bool final = false;
};

// A log-probability in units of ln(1.0001) as a confidence from 0 to 1.
double confidence_from_log_prob(std::int32_t log_prob);

// Turns one session's hypotheses into result changes: partial ones replace
// the result after the last final one (only with interim results, and only
// when their text changed), a final one fixes it and opens the next index.
// Blank hypotheses change nothing.
class ResultMapper {
 public:
  explicit ResultMapper(bool interim_results) : interim_(interim_results) {}
  std::optional<SpeechResult> map(const Hypothesis& hypothesis);
  std::size_t finals() const { return finals_; }

 private:
  bool interim_;
  std::size_t finals_ = 0;
  std::string last_partial_;
};

// A pocketsphinx model: its acoustic model folder, language model and
// dictionary.
struct SpeechModel {
  std::string name;  // "en-us"
  std::filesystem::path hmm, lm, dict;
};

// The model for a language tag under the models' root
// (/usr/share/pocketsphinx/model): any English tag takes "en-us"; another
// tag takes "<tag>" or its primary language, in lower case, when a model of
// that name is installed. Nothing when the language has no model: an
// English model that is not installed comes back all the same (the caller
// names what is missing).
std::optional<SpeechModel> speech_model_for(std::string_view lang, const std::filesystem::path& root);
// The files of the model that are missing, by path; empty when it is complete.
std::vector<std::filesystem::path> missing_model_files(const SpeechModel& model);

// ---- engines ------------------------------------------------------------------

// Told of one session's progress, on the main loop.
class SpeechListener {
 public:
  virtual ~SpeechListener() = default;
  // Audio is being captured.
  virtual void on_audio_start() = 0;
  virtual void on_hypothesis(const Hypothesis& hypothesis) = 0;
  // The session failed and its audio is released: `code` is one of the
  // speech_error codes.
  virtual void on_failure(std::string_view code) = 0;
  // After stop(): the last hypotheses were delivered and the audio is released.
  virtual void on_stopped() = 0;
};

// A running recognition. Destroying it aborts it.
class SpeechSession {
 public:
  virtual ~SpeechSession() = default;
  // Stops capturing, finishes the utterance in progress, then on_stopped().
  virtual void stop() = 0;
  // Ends at once: no more calls to the listener.
  virtual void abort() = 0;
};

class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;
  // Starts capturing for the request; the failure's text is a speech_error
  // code ("language-not-supported", "audio-capture"). The listener must
  // outlive the session.
  virtual Result<std::unique_ptr<SpeechSession>> start(const SpeechRequest& request, SpeechListener& listener) = 0;
  // Runs the work on the main loop after the delay.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// ---- the bridge ------------------------------------------------------------------

// The shell side of the page's SpeechRecognition objects. The page sends
// JSON messages {op, id, ...}; `id` names one recognition of the page:
//   {op:"start", id, lang, continuous, interimResults}  answered null
//   {op:"stop", id} and {op:"abort", id}                answered null
//   {op:"events", id}  answered, once there are any, with the list of the
//     recognition's events since the last answer, each {type:"start"},
//     {type:"result", index, transcript, confidence, final},
//     {type:"error", error}, or {type:"end"} (the last of all).
// A start while another recognition of the window runs aborts the other.
// The layer calls it only for senders its check admitted.
class SpeechBridge {
 public:
  explicit SpeechBridge(std::shared_ptr<SpeechEngine> engine);
  ~SpeechBridge();
  SpeechBridge(const SpeechBridge&) = delete;
  SpeechBridge& operator=(const SpeechBridge&) = delete;

  void message(const std::string& window, const std::string& body_json, std::shared_ptr<IpcResolver> reply);
  // The window's page went away (reload, navigation, a crashed web
  // process, the window destroyed): its recognitions end without a word.
  void page_unloaded(const std::string& window);
  // Hidden: running recognitions are aborted (their page hears "aborted"
  // and the end), and starts wait until the window shows again.
  void window_hidden(const std::string& window);
  void window_shown(const std::string& window);

  // Recognitions that hold an engine session (capturing or finishing).
  std::size_t capturing() const;

 private:
  struct Recognition;
  class Listener;
  void begin(Recognition& r);
  void push(Recognition& r, std::string event_json);
  void finish(Recognition& r, std::optional<std::string_view> error);
  void flush(Recognition& r);
  void forget_ended();
  Recognition* find(const std::string& window, const std::string& id);

  std::shared_ptr<SpeechEngine> engine_;
  std::vector<std::unique_ptr<Recognition>> recognitions_;
  std::map<std::string, bool> hidden_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tolvane::platform
