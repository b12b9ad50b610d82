// Placeholder until the dispatcher lands.
#include "sapi/speech_server.h"

namespace sapi::SpeechServer {
bool Start(int, int, int, int) { return false; }
void Speak(const std::string&) {}
bool Busy(bool) { return false; }
void Stop() {}
void Finish() {}
int EngineType() { return kEngineNone; }
}  // namespace sapi::SpeechServer
