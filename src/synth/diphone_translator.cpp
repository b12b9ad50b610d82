// The diphone voice's letter-to-sound stage: preparation, word reading,
// exceptions, the stress table and the context rules of regras.rgr.
#include "synth/diphone_translator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "base/char_class.h"
#include "synth/ondra_rules.h"

namespace synth {
namespace {

// Fields longer than these limits are cut when the rules load, not rejected: a match of six
// characters works as its first five.
constexpr std::size_t kMaxContext = 5;
constexpr std::size_t kMaxOutput = 11;
// Applied in file order before sorting, so entries past the limit are dropped whatever their key.
constexpr std::size_t kMaxExceptions = 15000;
constexpr std::size_t kMaxExceptionLine = 255;
// The index holds one slot per character code from 32 to 95. Letters are raised to capitals first,
// so 'a' uses slot 65 - 32 = 33. A character above 95, such as '~', has no slot and so no rule can
// start with it.
constexpr unsigned char kFirstIndexed = 32;
constexpr unsigned char kLastIndexed = 95;
// Prepare puts this byte between blanks for anything it cannot express, so it becomes a word of
// its own that ShouldSpell recognises.
constexpr char kUnknown = '\x01';

// The match and the literal letters of both contexts are compared with the word raised to
// capitals, so a lower-case letter in them never matches.
struct DiphoneRule {
  std::string left;
  std::string match;
  std::string right;
  std::string output;
};

struct DiphoneException {
  std::string key;
  std::string respelling;
};

// Rules stay in file order; a letter's list is the run of rules that starts
// at its first rule and ends at the first rule of another letter, so a later
// block of the same letter is never reached.
struct TranslatorState {
  std::vector<DiphoneRule> rules;
  std::array<int, kLastIndexed - kFirstIndexed + 1> firstRule{};
  // Counts only rules with a match, so it can be smaller than rules.size().
  int ruleCount = 0;
  std::vector<DiphoneException> exceptions;

  // Index 0 is a valid rule, so "no rule for this character" has to be -1.
  TranslatorState() { firstRule.fill(-1); }
};

// Shared by loading and translating. FindRule returns pointers into it, which any reload or
// FreeDiphoneRules makes invalid.
TranslatorState state;

bool IsVowel(char c) { return chars::IsAsciiVowel(uint8_t(c)); }
bool IsUpperLetter(char c) { return chars::IsAsciiUpper(uint8_t(c)); }
bool IsLetter(char c) { return chars::IsAsciiLetter(uint8_t(c)); }
bool IsConsonant(char c) { return chars::IsAsciiConsonant(uint8_t(c)); }
// strchr also finds the terminating zero, so '\0' is ruled out first; WordView::At returns it for
// positions outside the word.
bool IsMark(char c) { return c != '\0' && std::strchr("'`^~\"", c); }
bool IsWordCharacter(char c) { return IsLetter(c) || IsMark(c); }
bool IsPunctuation(char c) { return c != '\0' && std::strchr(" !,.:;?", c); }
bool IsAOrO(char c) { return c != '\0' && std::strchr("AOao", c); }
bool IsEOrI(char c) { return c != '\0' && std::strchr("EIei", c); }
bool IsVowelOrMark(char c) { return IsVowel(c) || IsMark(c); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char Lower(char c) { return IsUpperLetter(c) ? static_cast<char>(c + 32) : c; }

std::string Cut(std::string s, std::size_t limit) {
  if (s.size() > limit) s.resize(limit);
  return s;
}

// Compares as unsigned bytes, so codes from 128 up sort after ASCII whether or not char is signed.
// The sort and the binary search of the exceptions both depend on this one order.
bool ByteLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
      });
}

// Accents come out as a mark after the vowel, the form IsWordCharacter keeps inside one word. The
// same letter may arrive under several codes: 0x87 and 0xE7 both give "ss". Entries with blanks
// around them become separate words, and nullptr means there is no spelling.
const char* Transliteration(unsigned char code) {
  switch (code) {
    case 0x80: case 0x87: case 0xC7: case 0xE7: return "ss";
    case 0x81: case 0x9A: return "u\"";
    case 0x82: case 0x90: case 0xC9: case 0xE9: return "e'";
    case 0x83: case 0xC2: case 0xE2: return "a^";
    case 0x84: case 0x8E: case 0xC3: case 0xC4: case 0xE3: case 0xE4: return "a~";
    case 0x85: case 0xC0: case 0xE0: return "a`";
    case 0x86: case 0x8F: case 0xA0: case 0xC1: case 0xE1: return "a'";
    case 0x88: case 0xCA: case 0xEA: return "e^";
    case 0x89: case 0xCB: case 0xEB: return "e\"";
    case 0x8A: case 0xC8: case 0xE8: return "e`";
    case 0x8B: case 0xCF: case 0xEF: return "i\"";
    case 0x8C: case 0xCE: case 0xEE: return "i^";
    case 0x8D: case 0xCC: case 0xEC: return "i`";
    case 0xA1: case 0xCD: case 0xED: return "i'";
    case 0x93: case 0xD4: case 0xF4: return "o^";
    case 0x94: case 0x99: case 0xD5: case 0xF5: return "o~";
    case 0x95: case 0xD2: case 0xD6: case 0xF2: case 0xF6: return "o`";
    case 0xA2: case 0xD3: case 0xF3: return "o'";
    case 0x96: case 0xDB: case 0xFB: return "u^";
    case 0x97: case 0xD9: case 0xF9: return "u`";
    case 0xA3: case 0xDA: case 0xFA: return "u'";
    case 0x91: case 0xC6: case 0xE6: return "ae";
    case 0xC5: case 0xE5: return "a";
    case 0xDC: case 0xFC: return "u";
    case 0xA4: case 0xA5: case 0xD1: case 0xF1: return "nh";
    case 0x92: return "-";
    case 0x98: return "y-";
    case 0xA7: return "\xA7";
    // The ordinal indicators and the degree sign have no letters of their own;
    // spelled as unknown bytes they came out as bursts of noise.
    case 0xAA: return " ordinal feminino ";
    case 0xB0: return " grau ";
    case 0xBA: return " ordinal masculino ";
    case 0xA8: case 0xBF: return "?";
    case 0xAB: return "\xAA";
    case 0xAD: return "!";
    case 0xAE: case 0xAF: return "\"";
    case 0xBB: return "\xBA";
    case 0xD7: case 0xF7: return "x";
    case 0xD8: case 0xF8: return "0";
    default: return nullptr;
  }
}

// A word with its stressed vowel (if any) in capitals, and for each position
// how many vowels-or-marks run up to it from the left and from it to the
// right, so that "#" contexts never rescan long vowel runs.
struct WordView {
  // Only a reference: the string must outlive the view and stay unchanged, or the run tables no
  // longer fit it.
  const std::string& text;
  std::vector<std::size_t> runLeft;   // 1-based; runLeft[i] ends at i
  std::vector<std::size_t> runRight;  // runRight[i] starts at i

  // Two extra entries keep a zero at each end, so the loops need no edge test. For "saia", runLeft
  // at positions 1 to 4 is 0, 1, 2, 3 and runRight is 0, 3, 2, 1.
  explicit WordView(const std::string& word)
      : text(word), runLeft(word.size() + 2, 0), runRight(word.size() + 2, 0) {
    const std::size_t n = word.size();
    for (std::size_t i = 1; i <= n; ++i)
      runLeft[i] = IsVowelOrMark(word[i - 1]) ? runLeft[i - 1] + 1 : 0;
    for (std::size_t i = n; i >= 1; --i)
      runRight[i] = IsVowelOrMark(word[i - 1]) ? runRight[i + 1] + 1 : 0;
  }
  std::size_t size() const { return text.size(); }
  bool Inside(std::size_t i) const { return i >= 1 && i <= text.size(); }
  char At(std::size_t i) const { return Inside(i) ? text[i - 1] : '\0'; }
};

bool MatchAt(const std::string& match, const WordView& word, std::size_t p) {
  if (p - 1 + match.size() > word.size()) return false;
  for (std::size_t k = 0; k < match.size(); ++k)
    if (Upper(word.At(p + k)) != match[k]) return false;
  return true;
}

// Reads the pattern from its last symbol to its first while index walks back from the letter
// before the match. For the 's' of "casa" (p = 3), left "C#" takes the 'a' at 2, then finds 'c' at
// 1. Marks follow their vowel, so going left the mark is met first.
bool LeftMatches(const std::string& left, const WordView& word, std::size_t p) {
  std::size_t index = p - 1;
  for (std::size_t k = left.size(); k-- > 0;) {
    const char c = word.At(index);  // '\0' at index 0
    switch (left[k]) {
      // Takes the whole run of vowels and marks with no backtracking, so a vowel written to the
      // left of '#' can never match.
      case '#':
        if (index == 0 || word.runLeft[index] == 0) return false;
        index -= word.runLeft[index];
        break;
      // Start of the word; it uses up no character.
      case '%':
        if (index != 0) return false;
        break;
      // An a or o with or without its mark: "o~" steps back two positions, "o" one.
      case ']':
        if (IsAOrO(c)) {
          index -= 1;
        } else if (IsMark(c) && IsAOrO(word.At(index - 1))) {
          index -= 2;
        } else {
          return false;
        }
        break;
      // A vowel with an optional mark, or the start of the word, where it passes without moving.
      case '_':
        if (index == 0) break;
        if (IsVowel(c)) {
          index -= 1;
        } else if (IsMark(c) && IsVowel(word.At(index - 1))) {
          index -= 2;
        } else {
          return false;
        }
        break;
      // Compared in lower case exactly, unlike literal letters, which go through Upper.
      case '|':
        if (c != 'n' && c != 'r' && c != 's') return false;
        index -= 1;
        break;
      default:
        if (index == 0 || Upper(c) != left[k]) return false;
        index -= 1;
        break;
    }
  }
  return true;
}

// Looks ahead from the first position after the match. What it walks over is not used up:
// ConvertWithRules advances by the length of the match alone.
bool RightMatches(const std::string& right, const WordView& word,
                  std::size_t start) {
  std::size_t index = start;
  for (char symbol : right) {
    const bool inside = word.Inside(index);
    const char c = word.At(index);
    switch (symbol) {
      case '#':
        if (!inside || word.runRight[index] == 0) return false;
        index += word.runRight[index];
        break;
      case '%':
        if (inside) return false;
        break;
      case '&':
        if (c == '\0' || !std::strchr("lmnrz", c)) return false;
        index += 1;
        break;
      // Tests the character without stepping over it, so the next symbol sees the same one.
      case '*':
        if (!IsConsonant(c) || c == 'r' || c == 'l') return false;
        break;
      case '+':
        if (!IsEOrI(c)) return false;
        index += IsMark(word.At(index + 1)) ? 2 : 1;
        break;
      // Passes at the end of the word or before a consonant other than 'h', and does not advance.
      case '[':
        if (inside && (!IsConsonant(c) || c == 'h')) return false;
        break;
      // An optional 's' that never fails: "\%" accepts the end of the word both with and without a
      // plural 's'.
      case '\\':
        if (c == 's') index += 1;
        break;
      default:
        if (!inside || Upper(c) != symbol) return false;
        index += 1;
        break;
    }
  }
  return true;
}

// The first fitting rule in file order wins, so a specific rule must stand before a general one
// for the same letter.
const DiphoneRule* FindRule(const WordView& word, std::size_t p) {
  const char c = Upper(word.At(p));
  const auto code = static_cast<unsigned char>(c);
  if (code < kFirstIndexed || code > kLastIndexed) return nullptr;
  int i = state.firstRule[code - kFirstIndexed];
  if (i < 0) return nullptr;
  for (; i < static_cast<int>(state.rules.size()); ++i) {
    const DiphoneRule& rule = state.rules[i];
    if (rule.match.empty() || rule.match[0] != c) break;
    if (MatchAt(rule.match, word, p) && LeftMatches(rule.left, word, p) &&
        RightMatches(rule.right, word, p + rule.match.size()))
      return &rule;
  }
  return nullptr;
}

// Writes one word as "[a/b/c]", the form SpeakPhonemes reads. A letter without a rule becomes "
// /_" and its capital: the blank ends the token before it, and "_B" then asks for the recording
// "_66".
void ConvertWithRules(const std::string& text, std::string& out) {
  const WordView word(text);
  out += '[';
  std::size_t p = 1;
  while (p <= word.size()) {
    const char ch = word.At(p);
    std::string output = std::string(" /_") + Upper(ch);
    std::size_t length = 1;
    if (const DiphoneRule* rule = FindRule(word, p)) {
      output = rule->output;
      // A rule that FindRule returns has a non-empty match, so p moves forward each time round and
      // the loop ends.
      length = rule->match.size();
    }
    // Carries the stress over to the sound: the first vowel of the output is capitalised, which
    // the synthesizer reads as stressed. An output without a vowel shows no stress.
    if (IsVowel(ch) && IsUpperLetter(ch)) {
      for (char& o : output)
        if (IsVowel(o)) {
          o = Upper(o);
          break;
        }
    }
    out += output;
    p += length;
    if (p <= word.size()) out += '/';
  }
  out += ']';
}

// Each character gets its own brackets and goes out as it stands, so "bc" becomes "[ /_b][ /_c]"
// and 'b' asks for the recording "_98".
void Spell(const std::string& word, std::string& out) {
  for (char c : word) {
    out += "[ /_";
    out += c;
    out += ']';
  }
}

// One vowel, mark or digit is enough to send the word to the rules instead; "pvc" is spelled. An
// empty word would also pass, but Translate drops those earlier.
bool ShouldSpell(const std::string& word) {
  if (word.size() == 1 && word[0] == kUnknown) return true;
  return std::all_of(word.begin(), word.end(), [](char c) {
    return IsConsonant(c) || IsPunctuation(c);
  });
}

// The whole word is tried first, so its own entry beats the form without the ending. With a key
// "foto" and none for "fotos", the result is the respelling of "foto" plus 's'.
void RespellFromExceptions(std::string& word) {
  auto find = [](const std::string& key) -> const DiphoneException* {
    // Finds the first of several equal keys, which after the stable sort is the earliest in the
    // file.
    auto it = std::lower_bound(
        state.exceptions.begin(), state.exceptions.end(), key,
        [](const DiphoneException& e, const std::string& k) {
          return ByteLess(e.key, k);
        });
    return it != state.exceptions.end() && it->key == key ? &*it : nullptr;
  };
  if (const DiphoneException* e = find(word)) {
    word = e->respelling;
    return;
  }
  if (word.size() < 2 || (word.back() != 's' && word.back() != 'm')) return;
  const char suffix = word.back();
  if (const DiphoneException* e = find(word.substr(0, word.size() - 1)))
    word = e->respelling + suffix;
}

struct WordFacts {
  int vowels = 0;
  bool explicitStress = false;
};

WordFacts Examine(const std::string& word) {
  WordFacts facts;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (IsVowel(word[i])) ++facts.vowels;
    // A mark at the very start belongs to no vowel, and '"' does not show stress; neither stops
    // MarkStress from choosing a vowel.
    if (i > 0 && IsMark(word[i]) && word[i] != '"') facts.explicitStress = true;
  }
  return facts;
}

// Scans from the end; positions are 1-based as in the table it follows.
void MarkStress(std::string& word, const WordFacts& facts) {
  if (facts.explicitStress || facts.vowels == 0) return;
  // Words with one vowel stay unstressed unless they end in 'l': "sol" becomes "sOl".
  if (facts.vowels == 1 && word.back() != 'l') return;
  // Each state records what has been read from the end so far. "casa" goes to AfterVowel at its
  // last 'a', passes 's' and marks position 2: "cAsa". "papel" goes to AfterLNR and marks the next
  // vowel: "papEl".
  enum class State { Start, AfterLNR, AfterM, AfterS, AfterIU, AfterVowel, PenultimateIU };
  const std::size_t n = word.size();
  auto at = [&](std::size_t i) { return i >= 1 && i <= n ? word[i - 1] : '\0'; };
  auto in = [](char c, const char* set) { return c != '\0' && std::strchr(set, c); };
  // The 'u' of "gu" and "qu" counts as part of the consonant, so "aqui" gives "aquI" and not
  // "aqUi".
  auto uAfterGQ = [&](std::size_t p) { return at(p) == 'u' && in(at(p - 1), "gq"); };
  State s = State::Start;
  std::size_t mark = 0;
  for (std::size_t p = n; p >= 1 && mark == 0; --p) {
    const char c = at(p);
    switch (s) {
      case State::Start:
        if (in(c, "aeo")) s = State::AfterVowel;
        else if (in(c, "iu")) s = State::AfterIU;
        else if (in(c, "lnrxz")) s = State::AfterLNR;
        else if (c == 'm') s = State::AfterM;
        else if (c == 's') s = State::AfterS;
        break;
      case State::AfterLNR:
        if (IsVowel(c)) mark = p;
        break;
      case State::AfterM:
        if (in(c, "ae")) s = State::AfterVowel;
        else if (in(c, "iu")) s = State::AfterIU;
        else if (c == 'o') mark = p;
        break;
      case State::AfterS:
        if (in(c, "aeo")) s = State::AfterVowel;
        else if (in(c, "iu")) s = State::AfterIU;
        break;
      case State::AfterIU:
        // Here p is the letter before a final i or u. After a consonant the i or u is stressed
        // ("comUm"); after a vowel that vowel is ("falEi").
        mark = IsConsonant(c) || uAfterGQ(p) ? p + 1 : p;
        break;
      case State::AfterVowel:
        if (in(c, "aeo")) mark = p;
        else if (in(c, "iu")) s = State::PenultimateIU;
        break;
      case State::PenultimateIU:
        if (IsConsonant(c) || uAfterGQ(p)) {
          mark = p + 1;
        } else {
          // The i or u stands at p + 1 after another vowel, and the letters behind it decide. If
          // they close its syllable or are "nh" or "rr", it takes the stress: "aInda", "raInha".
          // Otherwise the vowel before it does: "gAita".
          const char next = at(p + 2), after = at(p + 3);
          const bool closed =
              in(next, "lmnrz") &&
              ((next == 'n' && after == 'h') || (next == 'r' && after == 'r') ||
               (IsConsonant(after) && after != 'h'));
          mark = closed ? p + 1 : p;
        }
        break;
    }
  }
  // Running off the start after a final-syllable i/u or a penultimate i/u
  // ("isso", "uva", "ilha") stresses the first letter, as a consonant before
  // it would; the bare table would leave these words without any stress.
  if (mark == 0 && (s == State::AfterIU || s == State::PenultimateIU)) mark = 1;
  // Zero means that no vowel was chosen. The capital is the only record of the stress;
  // ConvertWithRules reads it later.
  if (mark >= 1 && mark <= n) word[mark - 1] = Upper(word[mark - 1]);
}

void LoadRuleLines(const std::vector<std::string>& lines) {
  state.rules.clear();
  state.firstRule.fill(-1);
  state.ruleCount = 0;
  for (const std::string& line : lines) {
    // Every line is a rule; one without "(" has no match, is never used and
    // ends the run of the letter before it.
    LetterRule parsed;
    DiphoneRule rule;
    if (ParseRuleLine(line, parsed)) {
      rule.left = Cut(parsed.left, kMaxContext);
      rule.match = Cut(parsed.match, kMaxContext);
      rule.right = Cut(parsed.right, kMaxContext);
      rule.output = Cut(parsed.output, kMaxOutput);
    }
    if (!rule.match.empty()) {
      ++state.ruleCount;
      const auto code = static_cast<unsigned char>(rule.match[0]);
      // Only the first rule of a character is indexed. Its index is the current size, so this must
      // come before the push_back below.
      if (code >= kFirstIndexed && code <= kLastIndexed &&
          state.firstRule[code - kFirstIndexed] < 0)
        state.firstRule[code - kFirstIndexed] = static_cast<int>(state.rules.size());
    }
    state.rules.push_back(std::move(rule));
  }
}

void LoadExceptionLines(const std::vector<std::string>& lines) {
  state.exceptions.clear();
  for (const std::string& whole : lines) {
    if (state.exceptions.size() >= kMaxExceptions) break;
    const std::string line = Cut(whole, kMaxExceptionLine);
    if (line.empty()) continue;
    DiphoneException entry;
    ParseExceptionLine(line, entry.key, entry.respelling);
    state.exceptions.push_back(std::move(entry));
  }
  // Byte order; among equal keys the first in the file wins.
  std::stable_sort(state.exceptions.begin(), state.exceptions.end(),
                   [](const DiphoneException& a, const DiphoneException& b) {
                     return ByteLess(a.key, b.key);
                   });
}

}  // namespace

void LoadDiphoneRulesFromText(const std::string& content) {
  LoadRuleLines(SplitRuleFileLines(content));
}

bool LoadDiphoneRules(const std::string& fileName) {
  std::vector<std::string> lines;
  if (!ReadRuleFileLines(fileName, lines)) {
    // A failed load leaves no rules at all rather than those of an earlier file.
    LoadRuleLines({});
    return false;
  }
  LoadRuleLines(lines);
  return true;
}

void LoadDiphoneExceptionsFromText(const std::string& content) {
  LoadExceptionLines(SplitRuleFileLines(content));
}

bool LoadDiphoneExceptions(const std::string& fileName) {
  std::vector<std::string> lines;
  if (!ReadRuleFileLines(fileName, lines)) {
    state.exceptions.clear();
    return false;
  }
  LoadExceptionLines(lines);
  return true;
}

// The constructor sets the index back to -1. Until the next load there are neither rules nor
// exceptions, and Translate falls back to letter recordings.
void FreeDiphoneRules() { state = TranslatorState(); }

int DiphoneRuleCount() { return state.ruleCount; }
int DiphoneExceptionCount() { return static_cast<int>(state.exceptions.size()); }

namespace PhonemeTranslator {

// A single pass whose branches run from special to general; text it writes is not examined again.
// Neighbours are tested in the input, where an accented byte does not count as a letter.
std::string Prepare(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    const auto code = static_cast<unsigned char>(c);
    const bool letterBefore = i > 0 && IsLetter(text[i - 1]);
    const bool letterAfter = i + 1 < n && IsLetter(text[i + 1]);
    // Only next to a letter: "show" becomes "shou", while a 'w' standing alone keeps its letter.
    if ((c == 'W' || c == 'w') && (letterBefore || letterAfter)) {
      out += 'u';
    } else if ((c == 'Y' || c == 'y') && (letterBefore || letterAfter)) {
      out += 'i';
    } else if (c == '\'' && i > 0 && (text[i - 1] == 'D' || text[i - 1] == 'd')) {
      // d'água reads as one word, da'gua
    } else if ((c == 'N' || c == 'n') && !letterBefore && i + 1 < n &&
               (static_cast<unsigned char>(text[i + 1]) == 0xBA ||
                static_cast<unsigned char>(text[i + 1]) == 0xB0)) {
      // Must be tested before the general table, which would turn 0xBA into " ordinal masculino ".
      out += "nu'mero";  // nº
      ++i;
    } else if (code == 0xB0 && i + 1 < n && (text[i + 1] == 'C' || text[i + 1] == 'F') &&
               (i + 2 >= n || !IsLetter(text[i + 2]))) {
      // Only when no letter follows the C or F; otherwise the table gives plain " grau " and the
      // letter starts the next word.
      out += text[i + 1] == 'C' ? " graus ce'lsius " : " graus fa'renrait ";
      ++i;
    } else if (code < 32) {
      // Covers every control code, tab and line break included. The byte ends up as the recording
      // "_1".
      out += " \x01 ";
    } else if (code >= 128) {
      const char* t = Transliteration(code);
      out += t ? t : " \x01 ";
    } else {
      out += c;
    }
  }
  return out;
}

// Takes each word through respelling, stress and then spelling or rules. The order matters: stress
// is worked out on the respelled word, and the rules need the capital it leaves.
std::string Translate(std::string_view text) {
  const std::string prepared = Prepare(text);
  std::string out;
  const std::size_t n = prepared.size();
  std::size_t i = 0;
  while (true) {
    while (i < n && prepared[i] == ' ') ++i;
    if (i >= n) break;
    std::string word;
    if (IsLetter(prepared[i])) {
      while (i < n && IsWordCharacter(prepared[i])) word += Lower(prepared[i++]);
    } else {
      // Anything that does not start with a letter is a word of one character, so "12" is
      // translated as two words.
      word = prepared[i++];
    }
    RespellFromExceptions(word);
    // An exception with an empty respelling silences its word.
    if (word.empty()) continue;
    // The respelling's own marks and vowels decide the stress.
    MarkStress(word, Examine(word));
    if (ShouldSpell(word))
      Spell(word, out);
    else
      ConvertWithRules(word, out);
  }
  return out;
}

}  // namespace PhonemeTranslator

}  // namespace synth
