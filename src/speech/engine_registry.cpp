// The table of external speech engines.
#include "speech/engine_registry.h"

#include "speech/ondra_engine.h"

namespace speech {
namespace {

void OndraSpeak(const std::string& text) { OndraEngine::Speak(text); }

const EngineEntry kEngines[] = {
    {kEngineOndra, "Ondra",
     {OndraEngine::Start, OndraSpeak, OndraEngine::Busy, OndraEngine::Stop, OndraEngine::Finish}},
};

}  // namespace

std::span<const EngineEntry> Engines() { return kEngines; }

const EngineEntry* FindEngine(int type) {
  for (const EngineEntry& e : kEngines)
    if (e.type == type) return &e;
  return nullptr;
}

}  // namespace speech
