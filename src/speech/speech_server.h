// The single entry to the external speech engines: the engine type chosen
// in the settings (TIPOSAPI) picks a row of the engine registry and five
// operations go to it.
#pragma once

#include <string>

#include "speech/engine_registry.h"

namespace speech::SpeechServer {

// Stores the type, starts its engine and, when it started, waits (50 ms
// steps, messages pumped) until Busy(true) is false. Whether it started; a
// type without an engine never starts.
bool Start(int voice, int speed, int pitch, int engineType);
void Speak(const std::string& text);
// Pumps the console's messages first.
bool Busy(bool queuedOnly);
void Stop();
void Finish();
// The speech rate in percent of the voice's own speed: to the engine when
// it has a rate of its own; true when it took it (else the wave player's
// time-scaling is the engine's rate).
bool SetRate(int percent);
// The started engine was taken for dead (engine_limits.h).
bool Failed();
int EngineType();

// What the last Start was asked for (all 0 and type 4 before any).
struct StartRequest {
  int voice = 0;
  int speed = 0;
  int pitch = 0;
  int engineType = kEngineSapi4;
};
StartRequest LastStartRequest();

}  // namespace speech::SpeechServer
