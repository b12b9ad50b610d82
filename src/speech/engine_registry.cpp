// The table of external speech engines.
#include "speech/engine_registry.h"

#include "speech/espeak_engine.h"
#include "speech/ondra_engine.h"
#include "speech/speechd_engine.h"

namespace speech {
namespace {

// Drives the speech engines through rows of function pointers, picked by type number with
// FindEngine. The adapters fit narrower functions to the common shape: OndraBusy and SpeechdBusy
// drop queuedOnly, SpeechdStart drops the pitch.
void OndraSpeak(const std::string& text) { OndraEngine::Speak(text); }
bool OndraBusy(bool) { return OndraEngine::Busy(); }
bool SpeechdStart(int voice, int speed, int) { return SpeechdEngine::Start(voice, speed); }
bool SpeechdBusy(bool) { return SpeechdEngine::Busy(); }

// Values follow the field order of EngineOps; stop and finish share a signature, so swapping them
// would still compile.
const EngineEntry kEngines[] = {
    {kEngineOndra, "Ondra",
     {OndraEngine::Start, OndraSpeak, OndraBusy, OndraEngine::Stop, OndraEngine::Finish,
      OndraEngine::Failed, nullptr}},
    {kEngineSapi4, "eSpeak NG",
     {EspeakEngine::Start, EspeakEngine::Speak, EspeakEngine::Busy, EspeakEngine::Stop,
      EspeakEngine::Finish, EspeakEngine::Failed, EspeakEngine::SetRate}},
    {kEngineSapi5, "speech-dispatcher",
     {SpeechdStart, SpeechdEngine::Speak, SpeechdBusy, SpeechdEngine::Stop, SpeechdEngine::Finish,
      SpeechdEngine::Failed, SpeechdEngine::SetRate}},
    {kEngineSapi54, "speech-dispatcher",
     {SpeechdStart, SpeechdEngine::Speak, SpeechdBusy, SpeechdEngine::Stop, SpeechdEngine::Finish,
      SpeechdEngine::Failed, SpeechdEngine::SetRate}},
};

}  // namespace

std::span<const EngineEntry> Engines() { return kEngines; }

// An exact match returns at once; type 7 falls through to the remembered eSpeak NG row, which must
// stay in the table or this returns null.
const EngineEntry* FindEngine(int type) {
  const EngineEntry* sapi4 = nullptr;
  for (const EngineEntry& e : kEngines) {
    if (e.type == type) return &e;
    if (e.type == kEngineSapi4) sapi4 = &e;
  }
  return sapi4;
}

}  // namespace speech
