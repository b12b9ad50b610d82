// Ondra letter-to-sound: exception respellings, context rules read from the
// rule file, and the liaison of word-final r and s before a vowel.
#include "synth/ondra_rules.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/codepage.h"

namespace synth {
namespace {

// Applied by Cut to left, match and right while loading; what is kept is the front of the field.
constexpr std::size_t kMaxContext = 5;
constexpr std::size_t kMaxOutputKept = 20;
// The "&" separators in an output count towards these characters too, since the cut comes before
// the split in ConvertWord.
constexpr std::size_t kMaxOutputUsed = 11;
// Counts stored entries, so blank lines use up none of it; the limit works in file order, before
// the sort.
constexpr std::size_t kMaxExceptions = 15000;
constexpr std::size_t kMaxExceptionLine = 255;

// Indexed by the first byte of the match, each list in file order. ConvertWord takes the first
// rule that fits, so a specific rule must stand before a general one in the file.
std::array<std::vector<LetterRule>, 256> ruleIndex;
std::size_t ruleCount = 0;

// Both strings are upper case, because the loader folds the whole line before it splits it.
struct Exception {
  std::string key;
  std::string respelling;
};
// Kept sorted by unsigned byte value; the binary search in ApplyExceptions depends on that order.
std::vector<Exception> exceptions;

// Words are held in Windows-1252, one byte per letter. The UTF-8 literals must be converted before
// a single char can be looked up in them.
std::string Ansi(const char* utf8) { return codepage::Utf8ToCp1252(utf8); }

bool InSet(char c, const std::string& set) {
  return set.find(c) != std::string::npos;
}

bool IsVowel(char c) {
  static const std::string set =
      Ansi("AEIOUaeiouÀÁÂÃÉÊÌÍÓÔÕÙÚÜàáâãéêìíóôõùúü");
  return InSet(c, set);
}
bool IsAOrO(char c) {
  static const std::string set = Ansi("AOaoÁÂÓÔáâóô");
  return InSet(c, set);
}
bool IsEOrI(char c) {
  static const std::string set = Ansi("EIeiÉÍéí");
  return InSet(c, set);
}
bool IsRuleConsonant(char c) { return IsConsonant(static_cast<unsigned char>(c)); }
bool IsLOrR(char c) { return InSet(c, "LRlr"); }
bool IsLiquidOrNasal(char c) { return InSet(c, "LMNRZlmnrz"); }
bool IsNRS(char c) { return InSet(c, "NRSnrs"); }

bool ReadWholeFile(const std::string& fileName, std::string& content) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  content = out.str();
  return true;
}

std::string Cut(std::string s, std::size_t limit) {
  if (s.size() > limit) s.resize(limit);
  return s;
}

// word is 1-based here: index 1..size.
bool LeftMatches(const std::string& left, const std::string& word,
                 std::size_t p) {
  // The letter just before the match. The pattern is read from its end towards its start while
  // index walks left. The symbols that step require a letter at index, so it stops at 0, the word
  // start, and cannot wrap below it. For CASA with p 3 and left "%CA", A and C match at 2 and 1,
  // then "%" finds 0.
  std::size_t index = p - 1;
  for (std::size_t k = left.size(); k-- > 0;) {
    const char symbol = left[k];
    const bool inside = index >= 1 && index <= word.size();
    const char letter = inside ? word[index - 1] : '\0';
    switch (symbol) {
      case '#':
        if (!inside || !IsVowel(letter)) return false;
        --index;
        break;
      case '%':
        // Tests for the word start and uses up no letter.
        if (index != 0) return false;
        break;
      case ']':
        if (!inside || !IsAOrO(letter)) return false;
        --index;
        break;
      case '_':
        // A vowel or the word start: at the start it passes without moving.
        if (index == 0) break;
        if (!IsVowel(letter)) return false;
        --index;
        break;
      case '|':
        if (!inside || !IsNRS(letter)) return false;
        --index;
        break;
      default:
        // The word letter is folded to upper case but the rule symbol is not, so a lower-case
        // literal in a rule matches nothing. The match field and the right context follow the same
        // rule.
        if (!inside || AnsiUpper(letter) != symbol) return false;
        --index;
        break;
    }
  }
  return true;
}

bool RightMatches(const std::string& right, const std::string& word,
                  std::size_t start) {
  // The first letter after the match; it may be size + 1, which is the word end.
  std::size_t index = start;
  for (char symbol : right) {
    const bool inside = index >= 1 && index <= word.size();
    const char letter = inside ? word[index - 1] : '\0';
    switch (symbol) {
      case '#':
        if (!inside || !IsVowel(letter)) return false;
        ++index;
        break;
      case '%':
        if (inside) return false;
        break;
      case '&':
        if (!inside || !IsLiquidOrNasal(letter)) return false;
        ++index;
        break;
      case '*':
        // A consonant other than L or R. It looks ahead without stepping, so the next symbol tests
        // the same letter.
        if (!inside || !IsRuleConsonant(letter) || IsLOrR(letter)) return false;
        break;
      case '+':
        if (!inside || !IsEOrI(letter)) return false;
        ++index;
        break;
      case '[':
        // Passes at the word end or before a consonant other than H, again without stepping.
        if (inside && (!IsRuleConsonant(letter) || letter == 'H' || letter == 'h'))
          return false;
        break;
      case '\\':
        // An optional S: this symbol cannot fail. Right context "\%" therefore accepts the last A
        // of both CASA and CASAS: in CASAS the S is stepped over and "%" then finds the end.
        if (inside && (letter == 'S' || letter == 's')) ++index;
        break;
      default:
        if (!inside || AnsiUpper(letter) != symbol) return false;
        ++index;
        break;
    }
  }
  return true;
}

bool MatchAt(const std::string& match, const std::string& word, std::size_t p) {
  // Must come before the loop, which indexes the word without checking. It also keeps the start
  // handed to RightMatches within size + 1.
  if (p - 1 + match.size() > word.size()) return false;
  for (std::size_t k = 0; k < match.size(); ++k)
    if (AnsiUpper(word[p - 1 + k]) != match[k]) return false;
  return true;
}

bool StartsWithVowelPhoneme(const std::string& line) {
  std::size_t i = 0;
  // A stressed first vowel links like an unstressed one.
  if (i < line.size() && line[i] == '>') ++i;
  if (i < line.size() && line[i] == kRuleMark) ++i;
  // Lower-case phoneme letters; w and y link like vowels. An empty line, such as the end-of-word
  // line, gives false.
  return i < line.size() && InSet(line[i], "aeiouwy");
}

}  // namespace

std::vector<std::string> SplitRuleFileLines(const std::string& content) {
  std::vector<std::string> lines;
  std::istringstream in(content);
  std::string line;
  // A final newline adds no extra empty line, while blank lines in between are kept, so positions
  // in the result follow the file.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

bool ReadRuleFileLines(const std::string& fileName,
                       std::vector<std::string>& lines) {
  std::string content;
  if (!ReadWholeFile(fileName, content)) return false;
  lines = SplitRuleFileLines(content);
  return true;
}

bool ParseRuleLine(const std::string& line, LetterRule& rule) {
  // "A(S)#=z|" gives left "A", match "S", right "#" and output "z". A line that stops early still
  // counts as a rule: the rest goes to the field being read and the later ones stay empty. Text
  // after the closing "|" is ignored.
  std::size_t open = line.find('(');
  if (open == std::string::npos) return false;
  rule = LetterRule();
  rule.left = line.substr(0, open);
  std::size_t close = line.find(')', open + 1);
  if (close == std::string::npos) {
    rule.match = line.substr(open + 1);
    return true;
  }
  rule.match = line.substr(open + 1, close - open - 1);
  std::size_t eq = line.find('=', close + 1);
  if (eq == std::string::npos) {
    rule.right = line.substr(close + 1);
    return true;
  }
  rule.right = line.substr(close + 1, eq - close - 1);
  std::size_t bar = line.find('|', eq + 1);
  rule.output = bar == std::string::npos ? line.substr(eq + 1)
                                         : line.substr(eq + 1, bar - eq - 1);
  return true;
}

void ParseExceptionLine(const std::string& line, std::string& key,
                        std::string& respelling) {
  std::size_t eq = line.find('=');
  if (eq == std::string::npos) {
    key = line + "|";
    respelling.clear();
    return;
  }
  key = line.substr(0, eq);
  std::size_t bar = line.find('|', eq + 1);
  respelling = bar == std::string::npos ? line.substr(eq + 1)
                                        : line.substr(eq + 1, bar - eq - 1);
}

void LoadRulesFromText(const std::string& content) {
  for (auto& list : ruleIndex) list.clear();
  ruleCount = 0;
  for (const std::string& line : SplitRuleFileLines(content)) {
    if (!line.empty() && line[0] == ';') continue;
    LetterRule rule;
    if (!ParseRuleLine(line, rule)) continue;  // no match: never used
    rule.left = Cut(rule.left, kMaxContext);
    rule.match = Cut(rule.match, kMaxContext);
    rule.right = Cut(rule.right, kMaxContext);
    rule.output = Cut(rule.output, kMaxOutputKept);
    // ConvertWord moves on by the length of the match, so an empty one would hold it at the same
    // letter for ever. It also looks up no rules for bytes under 32, so such a rule could not be
    // reached.
    if (rule.match.empty() || static_cast<unsigned char>(rule.match[0]) < 32)
      continue;
    // std::move is just a cast here; the rule is emptied inside push_back, after its first byte
    // has picked the list.
    ruleIndex[static_cast<unsigned char>(rule.match[0])].push_back(std::move(rule));
    ++ruleCount;
  }
}

bool LoadRules(const std::string& fileName) {
  std::string content;
  if (!ReadWholeFile(fileName, content)) {
    LoadRulesFromText("");
    return false;
  }
  LoadRulesFromText(content);
  return true;
}

void LoadExceptionsFromText(const std::string& content) {
  exceptions.clear();
  for (std::string line : SplitRuleFileLines(content)) {
    if (exceptions.size() >= kMaxExceptions) break;
    // Cut before parsing: an "=" beyond the limit is lost and the line is then taken as one
    // without "=".
    line = Cut(line, kMaxExceptionLine);
    if (line.empty()) continue;
    line = AnsiUpper(line);
    Exception entry;
    ParseExceptionLine(line, entry.key, entry.respelling);
    exceptions.push_back(std::move(entry));
  }
  // Byte order; among equal keys the first in the file wins.
  std::stable_sort(exceptions.begin(), exceptions.end(),
                   [](const Exception& a, const Exception& b) {
                     // Plain char may be signed, which would put accented letters before A. The
                     // comparison in ApplyExceptions must stay the same as this one, or
                     // lower_bound searches a table that is not in its order.
                     return std::lexicographical_compare(
                         a.key.begin(), a.key.end(), b.key.begin(), b.key.end(),
                         [](char x, char y) {
                           return static_cast<unsigned char>(x) <
                                  static_cast<unsigned char>(y);
                         });
                   });
}

bool LoadExceptions(const std::string& fileName) {
  std::string content;
  if (!ReadWholeFile(fileName, content)) {
    exceptions.clear();
    return false;
  }
  LoadExceptionsFromText(content);
  return true;
}

bool LoadLetterToSound(const std::string& ruleFile,
                       const std::string& exceptionFile) {
  // When the rules cannot be read the exception table is not touched and keeps what it held.
  return LoadRules(ruleFile) && LoadExceptions(exceptionFile);
}

void FreeLetterToSound() {
  for (auto& list : ruleIndex) {
    list.clear();
    // clear alone keeps the capacity; this asks for the memory back.
    list.shrink_to_fit();
  }
  ruleCount = 0;
  exceptions.clear();
  exceptions.shrink_to_fit();
}

std::size_t RuleCount() { return ruleCount; }
std::size_t ExceptionCount() { return exceptions.size(); }

void ApplyExceptions(std::string& word) {
  auto less = [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
  };
  // The whole word is tried first, so a plural with its own entry wins over its stem. With an
  // entry LEAO=LIAUM, LEAOS is not found, S moves to the suffix, LEAO is found and the word
  // becomes LIAUMS.
  std::string stem = word, suffix;
  while (!stem.empty()) {
    auto it = std::lower_bound(
        exceptions.begin(), exceptions.end(), stem,
        [&](const Exception& e, const std::string& k) { return less(e.key, k); });
    // lower_bound stops at the first of equal keys, which the stable sort made the earliest in the
    // file.
    if (it != exceptions.end() && it->key == stem) {
      word = it->respelling + suffix;
      return;
    }
    const char last = stem.back();
    if (last != 'S' && last != 'M') break;
    // Letters come off the end, so they go in at the front to keep their order.
    suffix.insert(suffix.begin(), last);
    stem.pop_back();
  }
  // No entry: stem and suffix together are the word as it came in.
  word = stem + suffix;
}

void ConvertWord(const std::string& word, int stressPosition,
                 TextList& phonemeList) {
  std::string current;
  bool marked = false;
  std::size_t p = 1;
  while (p <= word.size()) {
    const unsigned char c = static_cast<unsigned char>(AnsiUpper(word[p - 1]));
    const LetterRule* found = nullptr;
    if (c >= 32) {
      for (const LetterRule& rule : ruleIndex[c]) {
        if (MatchAt(rule.match, word, p) && LeftMatches(rule.left, word, p) &&
            RightMatches(rule.right, word, p + rule.match.size())) {
          found = &rule;
          break;
        }
      }
    }
    // A letter no rule covers is passed over and gives no phoneme.
    if (!found) {
      ++p;
      continue;
    }
    const std::string output = Cut(found->output, kMaxOutputUsed);
    for (char ch : output) {
      // p is the start of the match, not the letter itself. When the stressed letter lies inside a
      // match that began earlier, the mark goes to the next rule with output. With stress 3 and a
      // two-letter match at 2, it is put at 4.
      if (stressPosition > 0 && p >= static_cast<std::size_t>(stressPosition) &&
          !marked) {
        current += '>';
        marked = true;
      }
      // Ends one phoneme line within an output: "a&b" gives the lines "a" and "b".
      if (ch == '&') {
        phonemeList.push_back(current);
        current.clear();
      } else {
        current += ch;
      }
    }
    // A rule with an empty output makes its letters silent and adds no line.
    if (!output.empty()) {
      phonemeList.push_back(current);
      current.clear();
    }
    p += found->match.size();
  }
  // current is empty by now, so this is the end-of-word line that ApplyLiaison counts on.
  phonemeList.push_back(current);
}

void ApplyLiaison(TextList& list) {
  // A word leaves a comment, its phonemes and an empty line, so 3 is the first index where a
  // comment can follow one. In ";AS", "a", "s2", "", ";A", "a" the comment at 4 sees "a" after it
  // and turns "s2" at 2 into "z". After punctuation, i - 2 is a comment line, so no link is made
  // across it.
  for (std::size_t i = 3; i + 1 < list.size(); ++i) {
    if (list[i].empty() || list[i][0] != ';') continue;
    if (StartsWithVowelPhoneme(list[i + 1])) {
      std::string& last = list[i - 2];
      if (last == "r2")
        last = "r";
      else if (last == "s2")
        last = "z";
    }
    ++i;  // the line after a comment is never taken for one
  }
}

TextList Phonetise(const TextList& patternList,
                   const StressFunction& stressPosition) {
  static const std::vector<std::string> kUnstressed = {"POR", "DAS", "DOS", "COM"};
  // Short words are clitics (de, o, em) unless an accent marks them stressed
  // (já, só, é); the exception file adds accents to eu, tu and the like.
  static const std::string kStressAccents = Ansi("ÁÂÉÊÍÓÔÚ");
  TextList out;
  for (const std::string& line : patternList) {
    // The comment line marks the word boundary for ApplyLiaison as well as showing the source
    // token.
    out.push_back(";" + line);
    std::size_t bar = line.find('|');
    std::string token =
        AnsiUpper(bar == std::string::npos ? std::string() : line.substr(bar + 1));
    // Reached for a sentence border and also for a line without "|"; both become a pause.
    if (token.empty()) {
      out.push_back("__");
      out.push_back("");
      continue;
    }
    const char first = token[0];
    if (first == ' ') continue;
    if (InSet(first, "!(),.:;?")) {
      out.push_back(std::string("_") + first);
      continue;
    }
    // Must come before the stress test: accents from the table decide whether a short word is
    // stressable, and the stress position counts letters of the respelled word.
    ApplyExceptions(token);
    int stress = 0;
    const bool stressable =
        token.size() > 2 || token.find_first_of(kStressAccents) != std::string::npos;
    if (stressable &&
        std::find(kUnstressed.begin(), kUnstressed.end(), token) ==
            kUnstressed.end() &&
        stressPosition)
      stress = stressPosition(token);
    ConvertWord(token, stress, out);
  }
  out.push_back("__");
  // Runs over the finished list because a link depends on the first phoneme of the following word.
  ApplyLiaison(out);
  return out;
}

}  // namespace synth
