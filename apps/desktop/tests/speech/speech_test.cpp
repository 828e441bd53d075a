// The speech bridge against a fake engine: the page's messages, the events
// it is answered with, and the engine sessions it starts, stops and aborts;
// the hypothesis-to-result mapping and the choice of a model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/fake/fake_backend.h"
#include "platform/service.h"
#include "platform/speech.h"
#include "../support/temp_dir.h"

namespace tolvane::platform {
namespace {
using json = nlohmann::json;
namespace fs = std::filesystem;

// Records stop, abort and its own destruction into the engine's log, so a test can read the order
// in which the bridge ends a session and then drops it; the log is held by reference and must
// outlive the session.
struct FakeSession : SpeechSession {
  explicit FakeSession(std::vector<std::string>& log) : log(log) {}
  ~FakeSession() override { log.push_back("destroyed"); }
  void stop() override { log.push_back("stop"); }
  void abort() override { log.push_back("abort"); }
  std::vector<std::string>& log;
};

// Keeps every request and the listener the bridge passed, so a test drives a recognition by
// calling engine->listener itself; with fail_with set, start still records both but returns that
// error, logs nothing and makes no session.
struct FakeEngine : SpeechEngine {
  Result<std::unique_ptr<SpeechSession>> start(const SpeechRequest& request, SpeechListener& l) override {
    requests.push_back(request);
    listener = &l;
    if (!fail_with.empty()) return make_error(fail_with);
    log.push_back("start " + request.lang);
    return std::unique_ptr<SpeechSession>(new FakeSession(log));
  }
  // Only queues the work with its delay; nothing runs until a test calls run_timers, so every
  // timed step of the bridge happens when the test chooses.
  void after(std::chrono::milliseconds delay, std::function<void()> work) override {
    timers.emplace_back(delay, std::move(work));
  }
  // Runs the timers of exactly this delay (and the ones they add).
  void run_timers(std::chrono::milliseconds delay) {
    // Indexed rather than iterated because work() may append to timers; the i-- after the erase
    // re-examines the slot that moved down. E.g. [A 0ms, B 5ms] where A adds C 0ms: A is erased
    // and run, B is skipped at index 0, C is found at index 1 and run in the same pass.
    for (std::size_t i = 0; i < timers.size(); ++i) {
      if (timers[i].first != delay) continue;
      // Moved out before the erase so the callable survives it and may itself add timers.
      auto work = std::move(timers[i].second);
      timers.erase(timers.begin() + static_cast<long>(i--));
      work();
    }
  }
  std::vector<SpeechRequest> requests;
  std::vector<std::string> log;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  // Overwritten by each start, so after a second start the test's events reach the newer
  // recognition only.
  SpeechListener* listener = nullptr;
  std::string fail_with;
};

struct Answer : IpcResolver {
  // Each resolve is parsed and kept in order, and each rejection keeps its text, so a test can
  // tell which of the two a message got.
  void resolve_json(std::string text) override { answers.push_back(json::parse(text)); }
  void reject(std::string message) override { rejections.push_back(message); }
  std::vector<json> answers;
  std::vector<std::string> rejections;
};

class Bridge : public ::testing::Test {
 protected:
  // Shared with the bridge so the fixture can read the log, requests and listener after the bridge
  // acts.
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  SpeechBridge bridge{engine};

  // A fresh Answer per message keeps each message's replies apart from the others'.
  std::shared_ptr<Answer> send(json body, const std::string& window = "main") {
    auto answer = std::make_shared<Answer>();
    bridge.message(window, body.dump(), answer);
    return answer;
  }
  // Every start asks for interim results; only the id, continuous flag and language vary between
  // tests.
  std::shared_ptr<Answer> start(const std::string& id, bool continuous = true, std::string lang = "en-US") {
    return send({{"op", "start"}, {"id", id}, {"lang", lang}, {"continuous", continuous}, {"interimResults", true}});
  }
  // The events the page gets for one poll (empty while none are pending).
  json events(const std::string& id) {
    auto answer = send({{"op", "events"}, {"id", id}});
    // Zero-delay timers are run after the poll so work the bridge put off with after(0) has
    // happened before the test looks; the tests see a session's destruction this way.
    engine->run_timers(std::chrono::milliseconds(0));
    // A poll still pending, with nothing to report, yields an empty array rather than no value.
    return answer->answers.empty() ? json::array() : answer->answers.front();
  }
  static json types(const json& list) {
    json out = json::array();
    // Reduces each event to its type, with ":code" added for errors, e.g.
    // {"type":"error","error":"aborted"} becomes "error:aborted".
    for (const auto& e : list) out.push_back(e["type"].get<std::string>() + (e.contains("error") ? ":" + e["error"].get<std::string>() : ""));
    return out;
  }
};

// Trace of the first case: "the" gives "0 0 the", the repeated "the" and the blank give nothing,
// "yes" gives "0 0 yes", the final " yes " gives "0 1 yes" trimmed, and the next partial "no"
// opens index 1.
TEST(ResultMapper, MapsHypothesesToResultChanges) {
  struct Case {
    bool interim;
    std::vector<Hypothesis> in;
    std::vector<std::string> out;  // "index final transcript"
  };
  const std::vector<Case> cases = {
      // Partials replace the result after the last final; repeats and blanks change nothing.
      {true,
       {{"the", false, 0}, {"the", false, 0}, {"  ", false, 0}, {"yes", false, 0}, {" yes ", true, -100},
        {"no", false, 0}, {"no thanks", true, 0}},
       {"0 0 the", "0 0 yes", "0 1 yes", "1 0 no", "1 1 no thanks"}},
      // Without interim results only final ones, and a blank final opens no index.
      {false, {{"the", false, 0}, {"", true, 0}, {"send it", true, 0}}, {"0 1 send it"}},
  };
  // A new mapper per case so each case's indexes start at 0.
  for (const Case& c : cases) {
    ResultMapper mapper(c.interim);
    std::vector<std::string> out;
    for (const Hypothesis& h : c.in)
      if (auto r = mapper.map(h)) out.push_back(std::to_string(r->index) + " " + (r->final ? "1 " : "0 ") + r->transcript);
    EXPECT_EQ(out, c.out);
  }
}

// Log probability 0 maps to 1.0 and -9917 to about 0.371, and even the most negative int stays
// within [0, 1e-9).
TEST(ResultMapper, ConfidenceFromTheDecodersLogProbability) {
  EXPECT_DOUBLE_EQ(confidence_from_log_prob(0), 1.0);
  EXPECT_NEAR(confidence_from_log_prob(-9917), 0.371, 0.001);
  EXPECT_GE(confidence_from_log_prob(INT32_MIN), 0.0);
  EXPECT_LT(confidence_from_log_prob(INT32_MIN), 1e-9);
  ResultMapper mapper(false);
  // The mapper takes confidence from the hypothesis's third field: -12601 gives about 0.284.
  EXPECT_NEAR(mapper.map({"yes", true, -12601})->confidence, 0.284, 0.001);
}

TEST(SpeechModel, EnglishTagsTakeTheUsModelOthersOnlyAnInstalledOne) {
  testing::TempDir dir;
  const fs::path& root = dir.path();
  // These three files are exactly what missing_model_files looks for, so the fr model counts as
  // installed while en-us, with no files under root, reports all three missing.
  fs::create_directories(root / "fr" / "fr");
  std::ofstream(root / "fr" / "fr" / "mdef") << "x";
  std::ofstream(root / "fr" / "fr.lm.bin") << "x";
  std::ofstream(root / "fr" / "fr-words.dict") << "x";
  for (const char* tag : {"en-US", "en", "EN-gb", "en_AU", ""}) {
    auto model = speech_model_for(tag, root);
    ASSERT_TRUE(model) << tag;
    EXPECT_EQ(model->name, "en-us");
    EXPECT_EQ(model->hmm, root / "en-us" / "en-us");
    // Not installed under this root: the caller names the missing files.
    EXPECT_EQ(missing_model_files(*model).size(), 3u);
  }
  auto french = speech_model_for("fr-FR", root);
  ASSERT_TRUE(french);
  EXPECT_EQ(french->name, "fr");
  EXPECT_EQ(french->dict, root / "fr" / "fr-words.dict");
  EXPECT_TRUE(missing_model_files(*french).empty());
  // Languages with no installed model get none, and so do tags with path parts, a leading dash or
  // a space, even though a folder named fr exists.
  for (const char* tag : {"de-DE", "de", "../fr", "fr/..", "-x", "fr fr"}) EXPECT_FALSE(speech_model_for(tag, root)) << tag;
}

TEST_F(Bridge, ContinuousRecognitionReportsStartResultsAndEndAfterStop) {
  // A start resolves with null; its events come only through later polls.
  EXPECT_EQ(start("a")->answers, std::vector<json>{nullptr});
  ASSERT_EQ(engine->requests.size(), 1u);
  EXPECT_TRUE(engine->requests[0].continuous);
  EXPECT_TRUE(engine->requests[0].interim_results);
  EXPECT_EQ(bridge.capturing(), 1u);

  // A poll waits until there is something to say.
  auto pending = send({{"op", "events"}, {"id", "a"}});
  // The poll is held open and answered on the same resolver once the listener reports audio start.
  EXPECT_TRUE(pending->answers.empty());
  engine->listener->on_audio_start();
  ASSERT_EQ(pending->answers.size(), 1u);
  EXPECT_EQ(pending->answers[0], json::parse(R"([{"type":"start"}])"));

  engine->listener->on_hypothesis({"hello", false, 0});
  engine->listener->on_hypothesis({"hello there", true, 0});
  engine->listener->on_hypothesis({"again", true, 0});
  json got = events("a");
  ASSERT_EQ(got.size(), 3u);
  // A partial result carries confidence 0.0, although log probability 0 alone would map to 1.0.
  EXPECT_EQ(got[0], json::parse(R"({"type":"result","index":0,"transcript":"hello","confidence":0.0,"final":false})"));
  EXPECT_EQ(got[1]["index"], 0);
  EXPECT_EQ(got[1]["final"], true);
  // The second final result opens index 1.
  EXPECT_EQ(got[2]["index"], 1);
  // Continuous: still listening after final results.
  EXPECT_EQ(engine->log, (std::vector<std::string>{"start en-US"}));

  // Stop only asks the session to stop; it stays alive, and its later hypothesis is still
  // reported, until on_stopped, after which it is destroyed and capturing drops to 0.
  send({{"op", "stop"}, {"id", "a"}});
  EXPECT_EQ(engine->log.back(), "stop");
  // The utterance in progress still arrives, then the end.
  engine->listener->on_hypothesis({"last words", true, 0});
  engine->listener->on_stopped();
  EXPECT_EQ(types(events("a")), json::parse(R"(["result","end"])"));
  EXPECT_EQ(engine->log.back(), "destroyed");
  EXPECT_EQ(bridge.capturing(), 0u);
  // After the end, a poll hears the end again.
  EXPECT_EQ(types(events("a")), json::parse(R"(["end"])"));
}

TEST_F(Bridge, WithoutContinuousTheFirstFinalResultEndsIt) {
  start("a", false);
  engine->listener->on_audio_start();
  engine->listener->on_hypothesis({"yes", true, 0});
  // Without continuous mode the bridge itself calls stop on the first final result.
  EXPECT_EQ(engine->log.back(), "stop");
  // What comes after the stop but before the end is still the engine's last word.
  engine->listener->on_stopped();
  EXPECT_EQ(types(events("a")), json::parse(R"(["start","result","end"])"));
}

TEST_F(Bridge, FaultsAndAbortsEndWithTheirErrorCode) {
  // A failed engine start reports the engine's error text as the error code; a capture failure
  // reports audio-capture; the abort op aborts the session, reports aborted, and the session is
  // destroyed once events are polled.
  engine->fail_with = "language-not-supported";
  start("a", true, "de-DE");
  EXPECT_EQ(types(events("a")), json::parse(R"(["error:language-not-supported","end"])"));

  engine->fail_with.clear();
  start("b");
  engine->listener->on_audio_start();
  engine->listener->on_failure(speech_error::kAudioCapture);
  EXPECT_EQ(types(events("b")), json::parse(R"(["start","error:audio-capture","end"])"));

  start("c");
  send({{"op", "abort"}, {"id", "c"}});
  EXPECT_EQ(engine->log.back(), "abort");
  EXPECT_EQ(types(events("c")), json::parse(R"(["error:aborted","end"])"));
  EXPECT_EQ(engine->log.back(), "destroyed");
}

TEST_F(Bridge, SilenceEndsWithNoSpeechUnlessSomethingWasHeard) {
  start("a");
  // Starting another recognition in the same window aborts the running one.
  start("b", true, "en");  // aborts "a": one recognition per window
  EXPECT_EQ(types(events("a")), json::parse(R"(["error:aborted","end"])"));
  engine->listener->on_hypothesis({"hm", false, 0});
  start("c");  // aborts "b"
  // Firing the no-speech timeout ends only "c", which got no hypothesis; "b" already ended with
  // the abort caused by "c", after its result.
  engine->run_timers(kNoSpeechAfter);
  // "b" heard something and was aborted anyway; "c" heard nothing.
  EXPECT_EQ(types(events("b")), json::parse(R"(["result","error:aborted","end"])"));
  EXPECT_EQ(types(events("c")), json::parse(R"(["error:no-speech","end"])"));
  EXPECT_EQ(bridge.capturing(), 0u);
}

TEST_F(Bridge, AHiddenWindowReleasesTheMicrophoneAndStartsWaitForItToShow) {
  start("a");
  // Hiding aborts the running recognition, and a start while hidden makes no engine request until
  // window_shown for that same label.
  bridge.window_hidden("main");
  EXPECT_EQ(engine->log.back(), "abort");
  EXPECT_EQ(types(events("a")), json::parse(R"(["error:aborted","end"])"));
  start("b");
  EXPECT_EQ(engine->requests.size(), 1u);
  EXPECT_EQ(bridge.capturing(), 0u);
  // Another window's state is its own.
  bridge.window_shown("other");
  EXPECT_EQ(engine->requests.size(), 1u);
  bridge.window_shown("main");
  EXPECT_EQ(engine->requests.size(), 2u);
  EXPECT_EQ(bridge.capturing(), 1u);

  // A stop before a waiting start begins ends it without a start.
  bridge.window_hidden("main");
  events("b");
  start("c");
  send({{"op", "stop"}, {"id", "c"}});
  EXPECT_EQ(types(events("c")), json::parse(R"(["end"])"));
}

TEST_F(Bridge, AnUnloadedPageLosesItsRecognitionsSilently) {
  start("a");
  auto pending = send({{"op", "events"}, {"id", "a"}});
  // Unloading aborts the recognition and answers the pending poll with an empty array rather than
  // error and end events; the session is destroyed once zero-delay timers run.
  bridge.page_unloaded("main");
  EXPECT_EQ(engine->log.back(), "abort");
  EXPECT_EQ(pending->answers, std::vector<json>{json::array()});
  engine->run_timers(std::chrono::milliseconds(0));
  EXPECT_EQ(engine->log.back(), "destroyed");
  EXPECT_EQ(bridge.capturing(), 0u);
}

TEST_F(Bridge, RefusesMalformedMessagesAndASecondStart) {
  start("a");
  // A non-object, a missing, empty or non-string id, an unknown op and non-JSON are each rejected
  // once; a second start of a running id is refused with this text and makes no second engine
  // request.
  for (const char* body : {"[]", "{\"op\":\"start\"}", "{\"op\":\"start\",\"id\":\"\"}", "{\"op\":\"start\",\"id\":7}",
                           "{\"op\":\"listen\",\"id\":\"a\"}", "not json"}) {
    auto answer = std::make_shared<Answer>();
    bridge.message("main", body, answer);
    EXPECT_EQ(answer->rejections.size(), 1u) << body;
  }
  EXPECT_EQ(start("a")->rejections, std::vector<std::string>{"the recognition has already started"});
  EXPECT_EQ(engine->requests.size(), 1u);
}

TEST(SpeechChannel, TheLayerHandsOnlyAdmittedSendersToTheBridge) {
  auto backend = std::make_shared<fake::FakeBackend>();
  auto engine = std::make_shared<FakeEngine>();
  ServiceProvides provides;
  provides.speech = std::make_shared<SpeechBridge>(engine);
  ASSERT_TRUE(backend->add_service(provider_service("speech", provides)));
  const std::string start = R"({"op":"start","id":"a","lang":"en-US"})";
  auto answer = std::make_shared<Answer>();
  // Without a sender check nothing gets through.
  backend->dispatch_speech({"main", "app://localhost/", true}, start, answer);
  EXPECT_FALSE(backend->speech_for_window("main"));
  backend->set_sender_check([](AppHandle, const IpcCaller& caller) -> Status {
    if (caller.main_frame && caller.window_label == "main") return ok_status();
    return make_error("Sender not allowed");
  });
  backend->dispatch_speech({"main", "app://localhost/", false}, start, answer);
  backend->dispatch_speech({"other", "app://localhost/", true}, start, answer);
  // Three rejections: the first message with no check set, the one not from the main frame, and
  // the one from another window.
  EXPECT_EQ(answer->rejections.size(), 3u);
  EXPECT_EQ(answer->rejections.back(), "Sender not allowed");
  EXPECT_TRUE(engine->requests.empty());
  // Once the check is set, speech_for_window reports main but not other, before main's start has
  // got through.
  EXPECT_TRUE(backend->speech_for_window("main"));
  EXPECT_FALSE(backend->speech_for_window("other"));
  backend->dispatch_speech({"main", "app://localhost/", true}, start, answer);
  EXPECT_EQ(engine->requests.size(), 1u);
  // The window's events reach the bridge.
  backend->speech_window_event("main", BackendBase::SpeechWindowEvent::Hidden);
  EXPECT_EQ(engine->log.back(), "abort");
}

}  // namespace
}  // namespace tolvane::platform
