// The diphone voice's letter-to-sound stage: a run of words (Windows-1252)
// becomes the phoneme string that DiphoneSynth::SpeakPhonemes plays, through
// the rule file regras.rgr and the exception file portug.exc of the diphone
// folder.
#pragma once

#include <string>
#include <string_view>

namespace synth {

// Empties the rule index and reads the rule file; false when it cannot be
// opened (the index is then empty).
bool LoadDiphoneRules(const std::string& fileName);
// Reads and sorts the exception file (at most 15,000 pairs); false when it
// cannot be opened (the table is then empty).
bool LoadDiphoneExceptions(const std::string& fileName);
// Forgets rules and exceptions.
void FreeDiphoneRules();
// The loaders' work on a file's contents already in memory (tests, fuzzing).
void LoadDiphoneRulesFromText(const std::string& content);
void LoadDiphoneExceptionsFromText(const std::string& content);

// Counts, for the tools and tests.
int DiphoneRuleCount();
int DiphoneExceptionCount();

namespace PhonemeTranslator {

// "[" + rule outputs joined by "/" + "]" per word; a spelled word gives
// "[ /_c]" per character. Any bytes, any length.
std::string Translate(std::string_view text);

// The text after the preparation step (transliteration, w/y, d'), for tests.
std::string Prepare(std::string_view text);

}  // namespace PhonemeTranslator

}  // namespace synth
