// The single entry to the external speech engines: the engine type chosen
// in the settings (TIPOSAPI) picks the engine and five operations go to it.
#pragma once

#include <string>

namespace sapi {

// 3: the Ondra engine (MBROLA); 5 and 54: the system speech service; any
// other: the eSpeak NG slot.
constexpr int kEngineOndra = 3;
constexpr int kEngineNone = 4;
constexpr int kEngineSapi5 = 5;
constexpr int kEngineSapi54 = 54;

namespace SpeechServer {

// Stores the type, starts the engine and, when it started, waits (50 ms
// steps, messages pumped) until Busy(true) is false. Whether it started.
bool Start(int voice, int speed, int pitch, int engineType);
void Speak(const std::string& text);
// Pumps the console's messages first.
bool Busy(bool queuedOnly);
void Stop();
void Finish();
int EngineType();

// What the last Start was asked for (all 0 and type 4 before any).
struct StartRequest {
  int voice = 0;
  int speed = 0;
  int pitch = 0;
  int engineType = kEngineNone;
};
StartRequest LastStartRequest();

}  // namespace SpeechServer

}  // namespace sapi
