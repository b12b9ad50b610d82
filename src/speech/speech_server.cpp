// The speech server: forwards the front's five engine operations to the
// engine chosen by TIPOSAPI. Only the Ondra engine (3) exists so far; the
// system speech service (5, 54) and the eSpeak NG slot (any other type)
// answer that they did not start, and the diphone voice stays in charge.
#include "speech/speech_server.h"

#include "console/console.h"
#include "synth/ondra_tts.h"

namespace sapi::SpeechServer {
namespace {

constexpr unsigned kPollMs = 50;

struct ServerState {
  int engineType = kEngineNone;
  bool started = false;
  StartRequest lastStart;
};

ServerState& S() {
  static ServerState state;
  return state;
}

bool Ondra() { return S().engineType == kEngineOndra; }

bool StartEngine(int voice, int speed, int pitch) {
  if (Ondra()) return synth::OndraTts::Start(std::to_string(voice), speed, pitch);
  return false;
}

}  // namespace

bool Start(int voice, int speed, int pitch, int engineType) {
  ServerState& s = S();
  s.lastStart = {voice, speed, pitch, engineType};
  s.engineType = engineType;
  s.started = StartEngine(voice, speed, pitch);
  if (s.started)
    while (Busy(true)) console::Pause(kPollMs);
  return s.started;
}

void Speak(const std::string& text) {
  if (S().started && Ondra()) synth::OndraTts::Speak(text);
}

bool Busy(bool /*queuedOnly: only an engine with text queues would use it*/) {
  console::PumpMessages();
  if (S().started && Ondra()) return synth::OndraTts::Busy();
  return false;
}

void Stop() {
  if (S().started && Ondra()) synth::OndraTts::Stop();
}

void Finish() {
  if (S().started && Ondra()) synth::OndraTts::Finish();
  S().started = false;
}

int EngineType() { return S().engineType; }

StartRequest LastStartRequest() { return S().lastStart; }

}  // namespace sapi::SpeechServer
