// Placeholder until the sound assembly lands.
#include "synth/diphone_synth.h"

namespace synth::DiphoneSynth {
namespace {
std::string g_name;
}
void SetDatabaseName(const std::string& name) { g_name = name.substr(0, 8); }
std::string DatabaseName() { return g_name; }
int Start() { return 1; }
bool Started() { return false; }
void SetTuning(int, int, int, bool, bool) {}
void SpeakPhonemes(std::string_view, bool) {}
void Finish() {}
UnitStats Stats() { return {}; }
void ResetStats() {}
void SetBlockSink(BlockSink) {}
}  // namespace synth::DiphoneSynth
