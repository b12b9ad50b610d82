// Ondra text-to-speech: prosody and diphone files, word classes, patterns,
// stress and the MBROLA phoneme lines.
#include "synth/ondra_prosody.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/codepage.h"

namespace synth {
namespace {

// Windows-1252 texts of the messages and section headers.
const char kMsgNotFound[] = "Configura\xE7\xE3o da pros\xF3" "dia n\xE3o foi achada";
const char kMsgNoDurations[] = "Dura\xE7\xE3o dos difones errada ou ausente";
// The literal is split after \xF3 because a hex escape takes in each hex digit that follows it,
// and the "d" of "dia" is one. The other split literals here have the same reason.
const char kMsgBadPhoneme[] = "Configura\xE7\xE3o da pros\xF3" "dia: fonema errado: ";
const char kMsgNoKeywords[] = "Pros\xF3" "dia: palavras chaves ausentes";
const char kMsgBadKey[] = "Configura\xE7\xE3o da pros\xF3" "dia: chave errada: ";
const char kMsgNoPatterns[] = "Pros\xF3" "dia: especifica\xE7\xF5" "es ausentes";
const char kDurationHeader[] = "[DURA\xC7\xC3O]";
const char kKeywordHeader[] = "[CHAVES]";
const char kPatternHeader[] = "[PROS\xD3" "DIA]";

// The three section loaders append to this, so FreeProsody has to run before a load. The duration,
// word class, pattern and phoneme line functions below read it.
ProsodyTables g_tables;
// Listed searches this by halves, so any code that adds entries must sort again afterwards.
std::vector<std::string> g_diphones;  // upper-cased, sorted
std::string g_currentPhoneme;  // kept between BuildPhoLines calls

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Strict decimal integer with optional sign; false on anything else.
bool ParseInt(const std::string& text, int& value) {
  // Spaces around the number are allowed: " +12 " gives 12. On failure value is left untouched,
  // which lets the HERTZ= line keep the old base frequency.
  std::string t = Trim(text);
  if (t.empty()) return false;
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size()) return false;
  // strtol would stop quietly at the first stray character, so "12a" has to be refused here.
  for (size_t j = i; j < t.size(); ++j)
    if (t[j] < '0' || t[j] > '9') return false;
  // strtol reports overflow only through errno and never clears it. The INT_MIN and INT_MAX test
  // then covers platforms where long is wider than int.
  errno = 0;
  long v = std::strtol(t.c_str(), nullptr, 10);
  if (errno != 0 || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

void Report(const MessageReport& report, const std::string& text) {
  // Calling an empty std::function throws, so a caller without a report is caught here.
  if (report) report(text);
}

std::vector<std::string> SplitLines(const std::string& content) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(content);
  while (std::getline(in, line)) lines.push_back(Trim(line));
  // Trimming also removes the "\r" that getline leaves on files with "\r\n" line ends, so headers
  // can be compared whole.
  return lines;
}

// The header as stored in Windows-1252, or as a UTF-8 file would hold it.
bool IsHeader(const std::string& line, const char* header) {
  return line == header || line == codepage::ToUtf8(header);
}

// Index of the first line after the header, or -1.
long FindSection(const std::vector<std::string>& lines, const char* header) {
  // A header on the last line gives lines.size(), so the caller's loop ends at once and the
  // section counts as present but empty.
  for (size_t i = 0; i < lines.size(); ++i)
    if (IsHeader(lines[i], header)) return static_cast<long>(i) + 1;
  return -1;
}

bool Skipped(const std::string& line) {
  // The test for an empty line comes first. Callers rely on it when they read line[0] after this
  // returns false.
  return line.empty() || line[0] == ';' || line[0] == '*';
}

// Calls entry(key, value) for each "key=value" line of the section that
// starts with header, up to the next section. A missing section or a line
// without "=" shows its message and gives false.
template <class Entry>
bool ForEachEntry(const std::vector<std::string>& lines, const std::string& header,
                  const std::string& missing, const std::string& bad,
                  const MessageReport& report, Entry entry) {
  long start = FindSection(lines, header.c_str());
  if (start < 0) {
    Report(report, missing);
    return false;
  }
  for (size_t i = start; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (Skipped(line)) continue;
    if (line[0] == '[') break;
    // The first "=" divides the line, so "a=b=c" has the key "a" and the value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      Report(report, bad + line);
      // Entries taken before the bad line stay in the table; the caller sees false and stops
      // loading.
      return false;
    }
    entry(line, line.substr(0, eq), line.substr(eq + 1));
  }
  return true;
}

bool LoadDurations(const std::vector<std::string>& lines, const MessageReport& report) {
  return ForEachEntry(lines, kDurationHeader, kMsgNoDurations, kMsgBadPhoneme, report,
                      [&report](const std::string& line, const std::string& key,
                                const std::string& value) {
                        DurationEntry entry;
                        // The name is cut to 2 characters but keeps its case, and PhonemeDuration
                        // compares it exactly.
                        entry.phoneme = Trim(key).substr(0, 2);
                        // Unlike a line without "=", a bad number does not end the load: it is
                        // reported, the entry gets 100 ms and the next line is read.
                        if (!ParseInt(value, entry.milliseconds)) {
                          Report(report, kMsgBadPhoneme + line);
                          entry.milliseconds = 100;
                        }
                        if (g_tables.durations.size() < kMaxDurations) g_tables.durations.push_back(entry);
                      });
}

bool LoadKeywords(const std::vector<std::string>& lines, const MessageReport& report) {
  if (!ForEachEntry(lines, kKeywordHeader, kMsgNoKeywords, kMsgBadKey, report,
                    [](const std::string&, const std::string& key, const std::string& value) {
                      // WordClass upper-cases the word it looks up in the same way, so case does
                      // not matter in the keyword section.
                      KeywordEntry entry{AnsiUpper(Trim(key)), AnsiUpper(Trim(value)).substr(0, 2)};
                      if (g_tables.keywords.size() < kMaxKeywords) g_tables.keywords.push_back(entry);
                    }))
    return false;
  // WordClass needs this order for its binary search. The sort is stable so that, of two equal
  // keys, the one that came first in the file is found.
  std::stable_sort(g_tables.keywords.begin(), g_tables.keywords.end(),
                   [](const KeywordEntry& a, const KeywordEntry& b) { return a.key < b.key; });
  return true;
}

bool LoadPatterns(const std::vector<std::string>& lines, const MessageReport& report) {
  long start = FindSection(lines, kPatternHeader);
  if (start < 0) {
    Report(report, kMsgNoPatterns);
    return false;
  }
  for (size_t i = start; i < lines.size(); ++i) {
    if (Skipped(lines[i])) continue;
    // The setting names and classes are matched in upper case; the message for a bad line below
    // still shows the text as it was written.
    std::string line = AnsiUpper(lines[i]);
    if (line[0] == '[') break;
    // rfind with position 0 tests for a prefix, so a TABHERTZ= line does not match here.
    if (line.rfind("HERTZ=", 0) == 0) {
      int value;
      if (ParseInt(line.substr(6), value)) g_tables.baseHertz = value;
      continue;
    }
    if (line.rfind("TABHERTZ=", 0) == 0) {
      std::string items = line.substr(9);
      // The place in the list is the pattern digit it serves: "100,110" makes digit 0 mean 100
      // percent and digit 1 mean 110, while digits 2 to 9 get 0, which means no pitch point.
      for (size_t k = 0; k < 10; ++k) {
        size_t comma = items.find(',');
        std::string item = items.substr(0, comma);
        int value = 0;
        g_tables.hertzSteps[k] = ParseInt(item, value) ? value : 0;
        items = comma == std::string::npos ? std::string() : items.substr(comma + 1);
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      Report(report, kMsgBadKey + lines[i]);
      return false;
    }
    std::string left = Trim(line.substr(0, eq));
    std::string names[3];
    // Splits "previous|current|next". Names left out stay empty and match any class: "A|B" fills
    // the first two, and "A||B" leaves the middle one open. Text after a third bar is dropped.
    for (int k = 0; k < 3; ++k) {
      size_t bar = left.find('|');
      names[k] = Trim(left.substr(0, bar)).substr(0, 3);
      if (bar == std::string::npos) break;
      left = left.substr(bar + 1);
    }
    PatternEntry entry{names[0], names[1], names[2], Trim(line.substr(eq + 1))};
    if (g_tables.patterns.size() < kMaxPatterns) g_tables.patterns.push_back(entry);
  }
  return true;
}

bool ReadWholeFile(const std::string& fileName, std::string& content) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  // An empty file sets the fail bit on text, not on in, so it still counts as read and gives empty
  // content.
  text << in.rdbuf();
  if (in.bad()) return false;
  content = text.str();
  return true;
}

bool IsSymbolChar(unsigned char c) {
  // Any other byte separates symbols in a diphone line, including spaces, accented letters and the
  // digits other than 2.
  return c == '2' || c == '@' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool Listed(const std::string& left, const std::string& right) {
  // The pair is joined just as LoadDiphoneListFromText stores it: "a" and "b2" are looked up as
  // "A-B2".
  return std::binary_search(g_diphones.begin(), g_diphones.end(),
                            UpperAscii(left + "-" + right));
}

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const ProsodyTables& Prosody() { return g_tables; }

// This also restores the defaults, 230 Hz and ten zero steps. The diphone list is separate and
// stays loaded.
void FreeProsody() { g_tables = ProsodyTables{}; }

bool LoadProsodyFromText(const std::string& content, const MessageReport& report) {
  FreeProsody();
  std::vector<std::string> lines = SplitLines(content);
  // The order matters on a fault: the first section that fails stops the load, so the sections
  // after it stay empty and only its message is final.
  return LoadDurations(lines, report) && LoadKeywords(lines, report) &&
         LoadPatterns(lines, report);
}

bool LoadProsody(const std::string& fileName, const MessageReport& report) {
  std::string content;
  if (!ReadWholeFile(fileName, content)) {
    // A file that cannot be read also empties the tables, so the previous voice settings do not
    // live on.
    FreeProsody();
    Report(report, kMsgNotFound);
    return false;
  }
  return LoadProsodyFromText(content, report);
}

void LoadDiphoneListFromText(const std::string& content) {
  g_diphones.clear();
  for (const std::string& line : SplitLines(content)) {
    if (line.empty() || line[0] == '!' || line[0] == '*' || line[0] == ';') continue;
    // Both calls of run share this index, so the second goes on where the first stopped: "a b2
    // 120" gives "a", then "b2", and the rest of the line is ignored.
    size_t i = 0;
    auto run = [&]() {
      while (i < line.size() && !IsSymbolChar(line[i])) ++i;
      size_t start = i;
      while (i < line.size() && IsSymbolChar(line[i])) ++i;
      return line.substr(start, i - start);
    };
    std::string left = run();
    std::string right = run();
    g_diphones.push_back(UpperAscii(left + "-" + right));
  }
  std::sort(g_diphones.begin(), g_diphones.end());
}

bool LoadDiphoneList(const std::string& fileName) {
  std::string content;
  if (!ReadWholeFile(fileName, content)) {
    g_diphones.clear();
    return false;
  }
  LoadDiphoneListFromText(content);
  return true;
}

void FreeDiphoneList() { g_diphones.clear(); }
// Pairs listed twice in the file are counted twice.
std::size_t DiphoneCount() { return g_diphones.size(); }
bool HasDiphone(const std::string& left, const std::string& right) { return Listed(left, right); }

int PhonemeDuration(const std::string& name) {
  // The first entry in file order wins when a phoneme is listed more than once.
  for (const DurationEntry& e : g_tables.durations)
    if (e.phoneme == name) return e.milliseconds;
  return 100;
}

std::string WordClass(const std::string& word) {
  std::string key = AnsiUpper(word);
  auto it = std::lower_bound(
      g_tables.keywords.begin(), g_tables.keywords.end(), key,
      [](const KeywordEntry& e, const std::string& k) { return e.key < k; });
  if (it != g_tables.keywords.end() && it->key == key) return it->wordClass;
  return "";
}

TextList TokeniseWithClasses(const std::string& normalisedText) {
  return Tokenise(normalisedText, [](const std::string& w) { return WordClass(w); });
}

TextList ChoosePatterns(const TextList& tokenList) {
  // The class sits in characters 1 and 2 of a token line. Beyond either end of the list it is "",
  // which only a pattern with an empty class on that side matches.
  auto classOf = [](const std::string& line) { return line.size() > 1 ? line.substr(1, 2) : ""; };
  TextList result;
  std::string before = "555";
  for (size_t i = 0; i < tokenList.size(); ++i) {
    std::string prev = i > 0 ? classOf(tokenList[i - 1]) : "";
    std::string cur = classOf(tokenList[i]);
    std::string next = i + 1 < tokenList.size() ? classOf(tokenList[i + 1]) : "";
    std::string pattern = "555";
    // The first match wins, so a special pattern must stand above a general one in the file. With
    // no match the pattern stays "555".
    for (const PatternEntry& e : g_tables.patterns) {
      if ((e.previous.empty() || e.previous == prev) && (e.current.empty() || e.current == cur) &&
          (e.next.empty() || e.next == next)) {
        pattern = e.pattern;
        break;
      }
    }
    // A leading "?" continues from the last digit of the pattern before: after "543", "?21"
    // becomes "321". The first token continues from "555".
    if (!pattern.empty() && pattern[0] == '?')
      pattern[0] = before.size() >= 3 ? before[2] : '5';
    before = pattern;
    const std::string& line = tokenList[i];
    // The four-character prefix of the token is replaced by the pattern. BuildPhoLines later looks
    // for the bar right after three pattern characters.
    result.push_back(pattern + "|" + (line.size() > 4 ? line.substr(4) : ""));
  }
  return result;
}

int StressPosition(const std::string& word) {
  const std::string w = AnsiLower(word);
  const int n = static_cast<int>(w.size());
  // An acute or circumflex outranks a tilde or grave: the tilde of órgão,
  // órfão and bênção marks a nasal vowel, not the stress.
  static const std::string kStressAccents = "\xE1\xE2\xE9\xEA\xED\xF3\xF4\xFA";
  static const std::string kOtherAccents = "\xE0\xE3\xF5";
  static const std::string kVowels = "aeiouwy\xFC";
  auto isVowel = [](char c) { return kVowels.find(c) != std::string::npos; };
  bool anyVowel = false;
  int otherAccent = 0;
  // Scans from the end, so the last strong accent decides at once. In "órgão" the ã at 4 is only
  // noted and the ó at 1 is returned; in "manhã" nothing outranks the ã, giving 5.
  for (int i = n; i >= 1; --i) {
    char c = w[i - 1];
    if (kStressAccents.find(c) != std::string::npos) return i;
    if (otherAccent == 0 && kOtherAccents.find(c) != std::string::npos) otherAccent = i;
    if (isVowel(c)) anyVowel = true;
  }
  if (otherAccent != 0) return otherAccent;
  if (!anyVowel) return 0;

  // Without an accent the ending decides. The states read the word backwards, and r holds the best
  // candidate so far, which stands if the letters run out. For "casa": a sets r to 4, s leads to
  // kPenultimate, and the next a gives 2.
  enum State {
    kStart, kAfterVowel, kPenultimate, kPenultimateIU, kVowelAfterU, kPenultimateAfterU,
    kFinalU, kFinalI, kFinalUI, kFinalConsonant, kFinalM
  } state = kStart;
  int r = 0;
  for (int i = n; i >= 1; --i) {
    char c = w[i - 1];
    bool stop = false;
    switch (state) {
      case kStart:
        // A final s matches no branch and stays in kStart, so "casas" is stressed like "casa".
        if (c == 'a' || c == 'e' || c == 'o') r = i, state = kAfterVowel;
        else if (c == 'i') r = i, state = kFinalI;
        else if (c == 'u') r = i, state = kFinalU;
        else if (c == 'm') state = kFinalM;
        // -ens is the plural of -em and keeps its stress: imagens, homens.
        else if (c == 'n' && i == n - 1 && i >= 2 && w[i - 2] == 'e') state = kFinalM;
        else if (c != 's') state = kFinalConsonant;
        break;
      case kAfterVowel:
        // A u before the final vowel may be silent after g or q, so the letter before it must be
        // seen first. Any other vowel there takes the stress itself: "tia" gives 2.
        if (c == 'u') state = kVowelAfterU;
        else if (isVowel(c)) r = i, stop = true;
        else state = kPenultimate;
        break;
      case kPenultimate:
        if (c == 'a' || c == 'e' || c == 'o') r = i, stop = true;
        else if (c == 'i' || c == 'u') r = i, state = kPenultimateIU;
        break;
      case kPenultimateIU:
        // An i or u closed by nh or by a consonant of its own syllable keeps
        // the stress after a vowel: ra-i-nha, mo-i-nho, a-in-da.
        if (c == 'a' || c == 'e' || c == 'o') {
          // r is 1-based, so w[r] is the letter just after the i or u. In "caixa" that is x, the i
          // is not closed, and the stress moves to the a at 2; in "rainha" nh follows and the i at
          // 3 keeps it.
          const char next = r < n ? w[r] : '\0';
          const char after = r + 1 < n ? w[r + 1] : '\0';
          // The consonant must be followed by another one to close the syllable, so "baile" is
          // open. The pair rr starts the next syllable, so "bairro" is stressed on the a.
          const bool closed = (next == 'n' && after == 'h') ||
                              (next != '\0' && std::string("lmnrz").find(next) != std::string::npos &&
                               after != '\0' && !isVowel(after) && after != 'h' &&
                               !(next == 'r' && after == 'r'));
          if (!closed) r = i;
          stop = true;
        } else if (c == 'u') {
          state = kPenultimateAfterU;
        } else {
          stop = true;
        }
        break;
      case kVowelAfterU:
        // In "lingua" the g makes the u part of the consonant, so r returns to the final a and the
        // search goes on to the i at 2. In "rua" the u itself is stressed.
        if (c == 'g' || c == 'q') r = i + 2, state = kPenultimate;
        else r = i + 1, stop = true;
        break;
      case kPenultimateAfterU:
        // After g or q the stress stays on the i, as in "seguida" (5); otherwise it goes to the u,
        // as in "cuida" (2).
        r = (c == 'g' || c == 'q') ? i + 2 : i + 1;
        stop = true;
        break;
      case kFinalU:
        // A vowel before the final u forms a diphthong and takes the stress: "museu" gives 4,
        // while "peru" keeps the u.
        if (c == 'a' || c == 'e' || c == 'i' || c == 'o') r = i;
        stop = true;
        break;
      case kFinalI:
        if (c == 'a' || c == 'e' || c == 'o') r = i;
        else if (c == 'u') state = kFinalUI;
        else stop = true;
        break;
      case kFinalUI:
        // The same rule at the end of a word: "aqui" gives the i at 4, "fui" the u at 2.
        r = (c == 'g' || c == 'q') ? i + 2 : i + 1;
        stop = true;
        break;
      case kFinalConsonant:
        if (isVowel(c)) r = i, stop = true;
        break;
      case kFinalM:
        // Final im, om and um are stressed themselves: "jardim" gives 5. With am or em the vowel
        // is only a fallback and the search goes on: "homem" gives 2.
        if (c == 'i' || c == 'o' || c == 'u') r = i, stop = true;
        else if (c == 'a' || c == 'e') r = i, state = kAfterVowel;
        else state = kStart;
        break;
    }
    if (stop) break;
  }
  return r;
}

// This matters when the next call opens with a word line, which sets no phoneme of its own and is
// checked with the remembered one.
void ResetPhoState() { g_currentPhoneme.assign(1, '_'); }

TextList BuildPhoLines(const TextList& phonemeList, double pitchFactor, double durationFactor) {
  TextList out;
  std::string previous = "_";
  std::string pattern = "555";
  int percentage = 100;
  int pitchStep = 0;
  size_t wordLength = 0;
  const ProsodyTables& t = g_tables;
  // At factor 0.8 a bridge is 50 ms, at 0.4 it is 25, and at 0.2 the computed 12.5 is raised to
  // 20. Slower speech does not lengthen it beyond 50.
  const double bridgeRaw = 50 * durationFactor / kDefaultDurationFactor;
  const int bridgeMs =
      bridgeRaw > kShortestPhonemeMs ? static_cast<int>(std::min(bridgeRaw, 50.0)) : kShortestPhonemeMs;

  auto frequency = [&](char digit) -> int {
    if (!IsDigitChar(digit)) return 0;
    int step = t.hertzSteps[digit - '0'];
    if (step == 0) return 0;
    // The steps are percentages, hence the division by 100 below: step 110 with factor 1 and base
    // 230 gives 253 Hz. A result of 0 means that no pitch point is written.
    double f = step * pitchFactor * t.baseHertz;
    // Written as a negated range so that NaN is refused too, before the casts.
    if (!(f > -2e9 && f < 2e9)) return 0;
    return static_cast<int>(static_cast<long long>(f) / 100);
  };

  for (size_t i = 0; i < phonemeList.size(); ++i) {
    std::string line = phonemeList[i];
    bool nextIsEnd = i + 1 == phonemeList.size() || phonemeList[i + 1].empty();
    if (line.empty()) {
      percentage = 100;
      // Clearing this skips the diphone check until the next phoneme, which is then checked
      // against the last one before the blank line, as previous is kept.
      g_currentPhoneme = "";
      out.push_back("");
      continue;
    }
    // ";543|casa" sets the pattern to "543" and is passed on as ";casa", a comment to MBROLA. The
    // length includes the ";", so the limits 9 and 13 below are first passed by words of 9 and 13
    // characters.
    if (line[0] == ';' && line.size() >= 5 && line[4] == '|') {
      pattern = line.substr(1, 3);
      line = ";" + line.substr(5);
      wordLength = line.size();
      pitchStep = 0;
    } else {
      // Marks the stressed phoneme. A phoneme with no mark keeps the percentage in force, so 145
      // lasts until a rule mark or a blank line.
      if (line[0] == '>') {
        percentage = 145;
        pitchStep = 2;
        line.erase(0, 1);
        if (!line.empty() && line[0] == kRuleMark) line.erase(0, 1);
      } else if (line[0] == kRuleMark) {
        percentage = 100;
        line.erase(0, 1);
      }
      long long d;
      if (!line.empty() && line[0] == '_') {
        int value;
        // A plain "_" lasts 100 ms, "_ 250" lasts 250, and any other pause name is looked up in
        // the table. MBROLA gets "_" for all of them.
        if (line == "_") d = 100;
        else if (line.size() > 2 && line[1] == ' ' && ParseInt(line.substr(2), value)) d = value;
        else d = PhonemeDuration(line);
        line = "_";
      } else {
        d = PhonemeDuration(line);
        // Long words are hurried only up to the stress; from the stressed phoneme on, the full
        // duration is kept.
        if (pitchStep < 2) {
          if (wordLength > 13) d = d * 80 / 100;
          else if (wordLength > 9) d = d * 90 / 100;
        }
      }
      g_currentPhoneme = line;
      // A stressed phoneme of 100 ms at factor 0.8 gives 11600, so 116 ms. The range test below
      // keeps the cast to long long defined.
      double raw = static_cast<double>(d) * percentage * durationFactor;
      long long duration = raw >= 9.2e18 || raw <= -9.2e18 ? 0 : static_cast<long long>(raw) / 100;
      // Pauses are exempt from the minimum, so they may shrink to 0.
      if (line != "_" && duration < kShortestPhonemeMs) duration = kShortestPhonemeMs;
      line += " " + std::to_string(duration);
      int position = 0;
      int hertz = 0;
      auto digit = [&](size_t k) { return k < pattern.size() ? pattern[k] : ' '; };
      // The pattern's three digits go to the word's first phoneme, the stressed one, and the last
      // one before a blank line or the end. Step 1 waits for the stress. If the first phoneme is
      // stressed, step 2 is already set and the first digit is not used.
      if (pitchStep == 0) {
        position = 50, hertz = frequency(digit(0));
        pitchStep = 1;
      } else if (pitchStep == 2) {
        position = 80, hertz = frequency(digit(1));
        pitchStep = 3;
      } else if (pitchStep == 3 && nextIsEnd) {
        position = 50, hertz = frequency(digit(2));
      }
      if (hertz != 0) line += " " + std::to_string(position) + " " + std::to_string(hertz);
    }
    if (!g_currentPhoneme.empty()) {
      // The bridge goes out before the phoneme's own line, between the two that have no diphone.
      // With "a" then "o", no A-O but A-Y listed, "y 50" comes first at the default speed. After
      // r2 a pause is preferred to the glide if R2-_ exists.
      if (!Listed(previous, g_currentPhoneme)) {
        const std::string bridge = " " + std::to_string(bridgeMs);
        if (previous == "r2" && Listed("r2", "_")) out.push_back("_" + bridge);
        else if (Listed(previous, "y")) out.push_back("y" + bridge);
        else out.push_back("_" + bridge);
      }
      previous = g_currentPhoneme;
    }
    out.push_back(line);
  }
  return out;
}

}  // namespace synth
