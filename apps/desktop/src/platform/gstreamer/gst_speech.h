// The speech engine on GStreamer and its pocketsphinx plugin, all on the
// computer: the default microphone (PulseAudio, which PipeWire also serves,
// else PipeWire's own source, else autoaudiosrc) -> 16 kHz mono ->
// pocketsphinx, or a WAV file in place of the microphone for tests. The
// pipeline runs on GStreamer's threads (its state changes too); its bus is
// watched from the main loop, which alone calls the listener. Every session
// has a pipeline of its own, torn down (the microphone released) when the
// session stops, fails or is aborted.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/speech.h"

namespace tolvane::platform::gstreamer {

struct GstSpeechConfig {
  // Where the pocketsphinx models are: <root>/<name>/<name> (acoustic
  // model), <root>/<name>/<name>.lm.bin, a .dict file in <root>/<name>.
  std::filesystem::path model_root = "/usr/share/pocketsphinx/model";
  // A WAV file heard in place of the microphone, from its start at every
  // session, in real time, then silence (tests only: TVN_SPEECH_INPUT).
  std::optional<std::filesystem::path> input_wav;
};

std::shared_ptr<SpeechEngine> make_gst_speech_engine(GstSpeechConfig config);

// Pipelines made and not yet torn down, in this process.
int gst_speech_live_pipelines();

}  // namespace tolvane::platform::gstreamer
