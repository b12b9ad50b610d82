// Placeholder until the translator lands.
#include "synth/diphone_translator.h"

namespace synth {
bool LoadDiphoneRules(const std::string&) { return false; }
bool LoadDiphoneExceptions(const std::string&) { return false; }
void FreeDiphoneRules() {}
int DiphoneRuleCount() { return 0; }
int DiphoneExceptionCount() { return 0; }
namespace PhonemeTranslator {
std::string Translate(std::string_view) { return {}; }
std::string Prepare(std::string_view text) { return std::string(text); }
}  // namespace PhonemeTranslator
}  // namespace synth
