/*
 * Turns engine hypotheses into the Web Speech API's result events and routes the page's speech
 * messages to engine sessions. message() creates a Recognition for each window and id. begin()
 * starts its engine session and a no-speech timer, and the recognition's Listener passes engine
 * callbacks through ResultMapper into push(). Events wait in the recognition's queue until an
 * "events" poll is pending, and flush() answers it with the whole batch. A recognition moves from
 * Waiting to Capturing, Stopping and Ended; once its end has been delivered it is marked gone and
 * erased on a later loop turn.
 */
#include "platform/speech.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <nlohmann/json.hpp>

namespace tolvane::platform {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Returns an empty string for all-whitespace input, which callers treat as a blank hypothesis.
std::string trimmed(std::string_view text) {
  const char* space = " \t\r\n\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(space);
  return std::string(text.substr(first, last - first + 1));
}

// Any filesystem error counts as absent and is not reported.
bool file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

double confidence_from_log_prob(std::int32_t log_prob) {
  // 0, the "no value" case of Hypothesis, maps to full confidence, as does any positive value.
  if (log_prob >= 0) return 1.0;
  // exp(log_prob * ln 1.0001) is 1.0001^log_prob: -6932 gives about 0.5, and -23026 about 0.1.
  double p = std::exp(static_cast<double>(log_prob) * std::log(1.0001));
  return std::clamp(p, 0.0, 1.0);
}

std::optional<SpeechResult> ResultMapper::map(const Hypothesis& hypothesis) {
  std::string text = trimmed(hypothesis.text);
  if (!hypothesis.final) {
    // A partial is dropped without interim results, when blank, or when it equals the last one
    // sent, so two "hello" partials in a row yield one event.
    if (!interim_ || text.empty() || text == last_partial_) return std::nullopt;
    last_partial_ = text;
    return SpeechResult{finals_, std::move(text), 0, false};
  }
  // A final resets the duplicate check even when blank, so the next utterance's first partial is
  // sent; a blank final returns nothing and keeps the index.
  last_partial_.clear();
  if (text.empty()) return std::nullopt;
  // A final takes the same index as the partials before it, then finals_ moves on: partial "hel"
  // is index 0, final "hello" is index 0, and the next partial is index 1.
  SpeechResult result{finals_, std::move(text), confidence_from_log_prob(hypothesis.log_prob), true};
  ++finals_;
  return result;
}

std::optional<SpeechModel> speech_model_for(std::string_view lang, const fs::path& root) {
  std::string tag;
  // Normalises "pt_BR" to "pt-br"; any other character ends the lookup with nothing.
  for (char c : lang.empty() ? std::string_view("en-US") : lang) {
    if (c == '_') c = '-';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Only a language tag's letters, digits and hyphens name a folder.
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return std::nullopt;
    tag += c;
  }
  // The tag is non-empty here because an empty lang became "en-US".
  if (tag.size() > 35 || tag.front() == '-') return std::nullopt;
  std::string primary = tag.substr(0, tag.find('-'));
  // Any English tag, "en-GB" included, takes the en-us model without checking its files;
  // missing_model_files reports those.
  if (primary == "en") {
    fs::path dir = root / "en-us";
    return SpeechModel{"en-us", dir / "en-us", dir / "en-us.lm.bin", dir / "cmudict-en-us.dict"};
  }
  // Tries the full tag, then its primary language: "pt-br" looks in root/pt-br, then in root/pt,
  // each needing <name>/mdef inside.
  for (const std::string& name : {tag, primary}) {
    fs::path dir = root / name;
    if (!file_exists(dir / name / "mdef")) continue;
    // Prefers the binary language model and falls back to the text one; its existence is checked
    // below.
    fs::path lm = file_exists(dir / (name + ".lm.bin")) ? dir / (name + ".lm.bin") : dir / (name + ".lm");
    fs::path dict = dir / (name + ".dict");
    if (!file_exists(dict)) {
      std::error_code ec;
      // Without <name>.dict, any .dict file in the folder is taken; when there are several, the
      // last one the directory iteration yields wins, in unspecified order.
      for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().extension() == ".dict") dict = entry.path();
    }
    if (file_exists(lm) && file_exists(dict)) return SpeechModel{name, dir / name, lm, dict};
  }
  return std::nullopt;
}

std::vector<fs::path> missing_model_files(const SpeechModel& model) {
  std::vector<fs::path> missing;
  // The acoustic model folder is checked through its mdef file only.
  for (const fs::path& path : {model.hmm / "mdef", model.lm, model.dict})
    if (!file_exists(path)) missing.push_back(path);
  return missing;
}

// ---- the bridge ------------------------------------------------------------------

struct SpeechBridge::Recognition {
  // Waiting: started while the window was hidden, no session yet; Capturing: session running;
  // Stopping: stop() sent and final hypotheses still arriving; Ended: end event queued.
  enum class State { Waiting, Capturing, Stopping, Ended };
  std::string window, id;
  SpeechRequest request;
  State state = State::Waiting;
  // Replaced in message() with a mapper that follows the request's interim flag.
  ResultMapper mapper{false};
  std::unique_ptr<Listener> listener;
  std::unique_ptr<SpeechSession> session;
  std::vector<std::string> queue;  // events not yet handed to the page
  std::shared_ptr<IpcResolver> poll;
  // Set by any non-blank hypothesis, even one the mapper drops; it keeps the no-speech timer from
  // ending the session.
  bool heard = false;
  bool gone = false;  // the end was handed over, or the page is gone
};

class SpeechBridge::Listener : public SpeechListener {
 public:
  // Holds references into the bridge and its Recognition; the Recognition owns this listener and
  // sits behind a unique_ptr, so its address stays put while recognitions_ grows.
  Listener(SpeechBridge& bridge, Recognition& r) : bridge_(bridge), r_(r) {}
  void on_audio_start() override {
    // A start reported after the recognition ended, or while it is stopping, is ignored.
    if (r_.state == Recognition::State::Capturing) bridge_.push(r_, R"({"type":"start"})");
  }
  void on_hypothesis(const Hypothesis& hypothesis) override {
    // Stopping still accepts hypotheses, so the utterance in progress can finish after stop().
    if (r_.state != Recognition::State::Capturing && r_.state != Recognition::State::Stopping) return;
    if (!trimmed(hypothesis.text).empty()) r_.heard = true;
    auto result = r_.mapper.map(hypothesis);
    if (!result) return;
    bridge_.push(r_, json{{"type", "result"},
                          {"index", result->index},
                          {"transcript", result->transcript},
                          {"confidence", result->confidence},
                          {"final", result->final}}
                         .dump());
    // Without continuous, the first final result is the last.
    if (result->final && !r_.request.continuous && r_.state == Recognition::State::Capturing) {
      // Later finals that arrive while Stopping are still sent; on_stopped then ends the
      // recognition.
      r_.state = Recognition::State::Stopping;
      r_.session->stop();
    }
  }
  // Both paths go through finish(), which ignores a second end.
  void on_failure(std::string_view code) override { bridge_.finish(r_, code); }
  void on_stopped() override { bridge_.finish(r_, std::nullopt); }

 private:
  SpeechBridge& bridge_;
  Recognition& r_;
};

SpeechBridge::SpeechBridge(std::shared_ptr<SpeechEngine> engine) : engine_(std::move(engine)) {}

// After abort the engine makes no more listener calls into recognitions that are about to be
// destroyed.
SpeechBridge::~SpeechBridge() {
  for (auto& r : recognitions_)
    if (r->session) r->session->abort();
}

// Skips gone recognitions, so an id whose end was delivered counts as unknown; an ended one whose
// end was not yet collected is still found.
SpeechBridge::Recognition* SpeechBridge::find(const std::string& window, const std::string& id) {
  for (auto& r : recognitions_)
    if (r->window == window && r->id == id && !r->gone) return r.get();
  return nullptr;
}

// Stopping counts because its session still holds the audio until on_stopped.
std::size_t SpeechBridge::capturing() const {
  return static_cast<std::size_t>(std::count_if(recognitions_.begin(), recognitions_.end(), [](const auto& r) {
    return r->state == Recognition::State::Capturing || r->state == Recognition::State::Stopping;
  }));
}

void SpeechBridge::message(const std::string& window, const std::string& body_json,
                           std::shared_ptr<IpcResolver> reply) {
  // Parsing without exceptions yields a discarded value on bad JSON, which the is_object() check
  // rejects.
  json body = json::parse(body_json, nullptr, false);
  if (!body.is_object() || !body.contains("op") || !body["op"].is_string() || !body.contains("id") ||
      !body["id"].is_string()) {
    reply->reject("invalid speech message");
    return;
  }
  const std::string op = body["op"].get<std::string>();
  const std::string id = body["id"].get<std::string>();
  // Only ids of 1 to 64 characters are accepted.
  if (id.empty() || id.size() > 64) {
    reply->reject("invalid speech message");
    return;
  }
  Recognition* r = find(window, id);

  if (op == "start") {
    // This also rejects reusing an id whose recognition ended but whose end the page has not yet
    // collected.
    if (r) {
      reply->reject("the recognition has already started");
      return;
    }
    // A flag counts only when it is a JSON true; a string "true" or the number 1 reads as false.
    auto flag = [&body](const char* key) { return body.contains(key) && body[key].is_boolean() && body[key].get<bool>(); };
    SpeechRequest request;
    if (body.contains("lang") && body["lang"].is_string()) request.lang = body["lang"].get<std::string>().substr(0, 64);
    request.continuous = flag("continuous");
    request.interim_results = flag("interimResults");
    // One recognition per window at a time.
    for (auto& other : recognitions_) {
      // Every other unended recognition of the window, waiting or running, ends with "aborted", so
      // a window keeps at most one live recognition.
      if (other->window != window || other->state == Recognition::State::Ended) continue;
      if (other->session) other->session->abort();
      finish(*other, speech_error::kAborted);
    }
    auto made = std::make_unique<Recognition>();
    made->window = window;
    made->id = id;
    made->request = request;
    made->mapper = ResultMapper(request.interim_results);
    made->listener = std::make_unique<Listener>(*this, *made);
    Recognition& added = *recognitions_.emplace_back(std::move(made));
    // The start is answered before the engine runs, so a start failure reaches the page as error
    // and end events, not as a rejection.
    reply->resolve_json("null");
    // hidden_[window] creates a false entry for a window not seen before, so new windows count as
    // shown; in a hidden window the recognition stays Waiting until window_shown.
    if (!hidden_[window]) begin(added);
    return;
  }
  if (op == "events") {
    if (!r) {
      // Ended and handed over already, or never started here.
      reply->resolve_json(R"([{"type":"end"}])");
      return;
    }
    // Only one poll waits at a time: an earlier one is answered with an empty list and replaced.
    if (r->poll) r->poll->resolve_json("[]");
    r->poll = std::move(reply);
    flush(*r);
    return;
  }
  if (op == "stop" || op == "abort") {
    // Stop and abort are always answered null, even for an unknown id.
    reply->resolve_json("null");
    if (!r) return;
    if (op == "abort") {
      if (r->state == Recognition::State::Ended) return;
      // After abort the engine calls the listener no more, so this finish() is the only end the
      // page gets.
      if (r->session) r->session->abort();
      finish(*r, speech_error::kAborted);
    } else if (r->state == Recognition::State::Waiting) {
      // No session exists yet, so the recognition ends without an error.
      finish(*r, std::nullopt);
    } else if (r->state == Recognition::State::Capturing) {
      // The end follows from on_stopped once the engine finishes; a stop on a Stopping or Ended
      // recognition does nothing.
      r->state = Recognition::State::Stopping;
      r->session->stop();
    }
    return;
  }
  reply->reject("unknown speech operation " + op);
}

void SpeechBridge::begin(Recognition& r) {
  auto started = engine_->start(r.request, *r.listener);
  if (!started) {
    // The engine's failure text is a speech_error code and reaches the page as the error event.
    finish(r, started.error().message);
    return;
  }
  r.session = std::move(started).value();
  r.state = Recognition::State::Capturing;
  std::weak_ptr<bool> alive = alive_;
  // The timer holds a raw pointer, so before touching it the callback checks through alive_ that
  // the bridge still exists and looks for the recognition in recognitions_.
  engine_->after(kNoSpeechAfter, [this, alive, rec = &r] {
    if (alive.expired()) return;
    // The recognition may be gone by now: look for it among the living.
    for (auto& r : recognitions_) {
      if (r.get() != rec) continue;
      // Only a session that is still capturing and heard nothing is ended; one already stopping,
      // or one with speech, is left alone.
      if (r->state == Recognition::State::Capturing && !r->heard) {
        r->session->abort();
        finish(*r, speech_error::kNoSpeech);
      }
      return;
    }
  });
}

void SpeechBridge::push(Recognition& r, std::string event_json) {
  r.queue.push_back(std::move(event_json));
  flush(r);
}

void SpeechBridge::finish(Recognition& r, std::optional<std::string_view> error) {
  if (r.state == Recognition::State::Ended) return;
  r.state = Recognition::State::Ended;
  // With an error the page gets [{"type":"error","error":"aborted"},{"type":"end"}]; the early
  // return keeps it to one end.
  if (error) r.queue.push_back(json{{"type", "error"}, {"error", std::string(*error)}}.dump());
  r.queue.push_back(R"({"type":"end"})");
  flush(r);
}

void SpeechBridge::flush(Recognition& r) {
  // Events wait until the page has a poll pending.
  if (!r.poll || r.queue.empty()) return;
  std::string batch = "[";
  for (std::size_t i = 0; i < r.queue.size(); ++i) batch += (i ? "," : "") + r.queue[i];
  batch += "]";
  r.queue.clear();
  // Taking the poll out first leaves r.poll empty before the answer goes out.
  auto poll = std::move(r.poll);
  r.poll.reset();
  poll->resolve_json(std::move(batch));
  // Once its end has been delivered the recognition is gone: find() no longer returns it, and its
  // erasure is scheduled.
  if (r.state == Recognition::State::Ended) {
    r.gone = true;
    forget_ended();
  }
}

// Drops what has ended, later on the loop: the engine may be calling out
// of the session being dropped.
void SpeechBridge::forget_ended() {
  std::weak_ptr<bool> alive = alive_;
  engine_->after(std::chrono::milliseconds(0), [this, alive] {
    if (alive.expired()) return;
    // Erases only recognitions that are both gone and Ended.
    std::erase_if(recognitions_, [](const auto& r) { return r->gone && r->state == Recognition::State::Ended; });
  });
}

void SpeechBridge::page_unloaded(const std::string& window) {
  for (auto& r : recognitions_) {
    // Ends the recognitions without queuing error or end events and answers a pending poll with an
    // empty list; later polls for these ids find nothing and get the end.
    if (r->window != window || r->gone) continue;
    if (r->session && r->state != Recognition::State::Ended) r->session->abort();
    r->state = Recognition::State::Ended;
    r->gone = true;
    r->queue.clear();
    if (auto poll = std::move(r->poll)) poll->resolve_json("[]");
  }
  // Dropping the hidden flag lets a new page in this window start as shown.
  hidden_.erase(window);
  forget_ended();
}

// Waiting recognitions stay Waiting here; window_shown begins them.
void SpeechBridge::window_hidden(const std::string& window) {
  hidden_[window] = true;
  for (auto& r : recognitions_) {
    if (r->window != window) continue;
    if (r->state == Recognition::State::Capturing || r->state == Recognition::State::Stopping) {
      r->session->abort();
      finish(*r, speech_error::kAborted);
    }
  }
}

void SpeechBridge::window_shown(const std::string& window) {
  hidden_[window] = false;
  // Begins recognitions started while the window was hidden; aborted ones are Ended and stay that
  // way.
  for (auto& r : recognitions_)
    if (r->window == window && r->state == Recognition::State::Waiting) begin(*r);
}

}  // namespace tolvane::platform
