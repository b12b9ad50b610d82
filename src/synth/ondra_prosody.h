// Ondra text-to-speech: word classes, pitch patterns, stress, and the
// phoneme lines handed to MBROLA (durations, pitch points, diphone bridges),
// with the prosody (.pro) and diphone list (.dfn) files that drive them.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "synth/ondra_text.h"

namespace synth {

struct DurationEntry {
  std::string phoneme;  // at most 2 characters
  int milliseconds = 100;
};
struct KeywordEntry {  // TChave
  std::string key;     // upper-cased
  std::string wordClass;  // 2 characters, upper-cased
};
struct PatternEntry {  // TProsodia; an empty class matches any
  std::string previous, current, next;  // at most 3 characters each
  std::string pattern;
};

inline constexpr std::size_t kMaxDurations = 100;
inline constexpr std::size_t kMaxKeywords = 1000;
inline constexpr std::size_t kMaxPatterns = 300;

struct ProsodyTables {
  std::vector<DurationEntry> durations;  // file order
  std::vector<KeywordEntry> keywords;    // sorted by key
  std::vector<PatternEntry> patterns;    // file order
  int baseHertz = 230;
  std::array<int, 10> hertzSteps{};      // percentages of baseHertz
};
const ProsodyTables& Prosody();

// Takes each message of a loader (Windows-1252 text); may be empty.
using MessageReport = std::function<void(const std::string& cp1252Text)>;

// Loads the prosody file, reporting a message and returning false on the
// faults of the format (see the .cpp's messages). The tables are emptied
// first. A value that is not an integer in [DURAÇÃO] reports its message and
// the duration becomes 100. HERTZ= that is not an integer keeps the value;
// TABHERTZ= items that are missing or not integers are 0; entries beyond the
// tables' limits are ignored.
bool LoadProsody(const std::string& fileName, const MessageReport& report);
bool LoadProsodyFromText(const std::string& content, const MessageReport& report);
void FreeProsody();

// Diphone list: "LEFT RIGHT" lines, kept as "LEFT-RIGHT", sorted and looked up
// without regard to case. False when the file cannot be read.
bool LoadDiphoneList(const std::string& fileName);
void LoadDiphoneListFromText(const std::string& content);
void FreeDiphoneList();
std::size_t DiphoneCount();
bool HasDiphone(const std::string& left, const std::string& right);

// Duration of a phoneme or pause name, 100 when the table lacks it.
int PhonemeDuration(const std::string& name);

// The keyword table's class for a word, "" when it has none.
std::string WordClass(const std::string& word);
// Tokenise with the keyword table's classes.
TextList TokeniseWithClasses(const std::string& normalisedText);
// TokenList to PatternList ("ppp|token").
TextList ChoosePatterns(const TextList& tokenList);
// 1-based position of the stressed letter, 0 when the word has no vowel.
int StressPosition(const std::string& word);

// The shortest phoneme br4 renders cleanly, in milliseconds: a vowel said
// between two t's keeps shortening with the length asked down to this;
// asked shorter, its voiced sound stops following (it plateaus or jumps
// about while the transitions are eaten), so no phoneme is asked shorter.
// bench/rate_table measures it.
constexpr int kShortestPhonemeMs = 20;
// The factor of the default speed (VELOCIDADE 0), at which the bridging
// glides and pauses keep their 50 ms.
constexpr double kDefaultDurationFactor = 0.8;

// PhonemeList to the lines MBROLA reads. No sounding phoneme is shorter
// than kShortestPhonemeMs; the bridges between phonemes without a diphone
// scale with the speed as the phonemes do.
TextList BuildPhoLines(const TextList& phonemeList, double pitchFactor,
                       double durationFactor);
// The phoneme that BuildPhoLines remembers from its last call.
void ResetPhoState();

}  // namespace synth
