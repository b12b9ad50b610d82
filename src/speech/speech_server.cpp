// The speech server: forwards the front's five engine operations to the
// registry's engine for the type chosen by TIPOSAPI. A type without a row
// answers that it did not start, and the diphone voice stays in charge.
#include "speech/speech_server.h"

#include "console/console.h"

namespace speech::SpeechServer {
namespace {

constexpr unsigned kPollMs = 50;

struct ServerState {
  int engineType = kEngineSapi4;
  const EngineEntry* engine = nullptr;
  bool started = false;
  StartRequest lastStart;
};

ServerState& S() {
  static ServerState state;
  return state;
}

// The started engine, or nullptr.
const EngineOps* Running() { return S().started && S().engine ? &S().engine->ops : nullptr; }

}  // namespace

bool Start(int voice, int speed, int pitch, int engineType) {
  ServerState& s = S();
  s.lastStart = {voice, speed, pitch, engineType};
  s.engineType = engineType;
  s.engine = FindEngine(engineType);
  s.started = s.engine && s.engine->ops.start(voice, speed, pitch);
  if (s.started)
    while (Busy(true)) console::Pause(kPollMs);
  return s.started;
}

void Speak(const std::string& text) {
  if (const EngineOps* e = Running()) e->speak(text);
}

bool Busy(bool queuedOnly) {
  console::PumpMessages();
  if (const EngineOps* e = Running()) return e->busy(queuedOnly);
  return false;
}

void Stop() {
  if (const EngineOps* e = Running()) e->stop();
}

void Finish() {
  if (const EngineOps* e = Running()) e->finish();
  S().started = false;
}

bool SetRate(int percent) {
  const EngineOps* e = Running();
  if (!e || !e->setRate) return false;
  e->setRate(percent);
  return true;
}

bool Failed() {
  const EngineOps* e = Running();
  return e && e->failed && e->failed();
}

int EngineType() { return S().engineType; }

StartRequest LastStartRequest() { return S().lastStart; }

}  // namespace speech::SpeechServer
