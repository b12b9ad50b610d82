// Ondra text-to-speech: exceptions, letter-to-sound context rules and the
// liaison pass that turn a PatternList into a PhonemeList.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "synth/ondra_text.h"

namespace synth {

// One line of the rule file: left "(" match ")" right "=" output "|".
struct LetterRule {
  std::string left;    // at most 5 characters
  std::string match;   // at most 5 characters
  std::string right;   // at most 5 characters
  std::string output;  // at most 20 kept; the first 11 are emitted
};

// The line syntax this engine shares with the diphone voice's translator.
// A whole file as "\n" or "\r\n" ended lines; false when it cannot be read.
bool ReadRuleFileLines(const std::string& fileName,
                       std::vector<std::string>& lines);
std::vector<std::string> SplitRuleFileLines(const std::string& content);
// left "(" match ")" right "=" output "|", fields not cut; false (and rule
// untouched) when the line has no "(".
bool ParseRuleLine(const std::string& line, LetterRule& rule);
// key "=" respelling "|"; a line without "=" gives the key line + "|" and an
// empty respelling.
void ParseExceptionLine(const std::string& line, std::string& key,
                        std::string& respelling);

// Each loader empties its table first; false only when the file cannot be
// opened (an empty file is valid).
bool LoadRules(const std::string& fileName);
bool LoadExceptions(const std::string& fileName);
// LoadRules, then LoadExceptions when that succeeded.
bool LoadLetterToSound(const std::string& ruleFile,
                       const std::string& exceptionFile);
// The same from text already in memory (tests, fuzzing).
void LoadRulesFromText(const std::string& content);
void LoadExceptionsFromText(const std::string& content);
void FreeLetterToSound();
std::size_t RuleCount();
std::size_t ExceptionCount();

// Respells an upper-cased word from the exception table; a final S or M run
// is taken off to find the entry and put back after the respelling.
void ApplyExceptions(std::string& word);

// Appends one word's phoneme lines and the empty end-of-word line. Positions
// are 1-based; stressPosition 0 puts no ">" mark.
void ConvertWord(const std::string& word, int stressPosition,
                 TextList& phonemeList);

// 1-based stressed letter of a word, 0 for none (the prosody stage gives it).
using StressFunction = std::function<int(const std::string& word)>;

// PatternList ("ppp|token" lines) to PhonemeList, with the liaison pass.
// A null stressPosition puts no stress marks.
TextList Phonetise(const TextList& patternList,
                   const StressFunction& stressPosition);

// Word-final r2/s2 become r/z before a word starting with a vowel phoneme.
void ApplyLiaison(TextList& phonemeList);

}  // namespace synth
