// Numbers, the time and the date from recorded words.
#include "speech/number_voice.h"

#include <array>
#include <cctype>
#include <vector>

#include "console/console.h"
#include "speech/speech.h"

namespace speech {

namespace {

// Turns numbers, times and dates into Portuguese words and plays a recording for each word that
// has one. NumberToWords builds Windows-1252 text, SpeakWords splits it at blanks, NumberWordSound
// makes a recording name of each word and PlayWord plays it. PlayWord returns false when a key is
// waiting, and the callers then drop the rest of the phrase.
constexpr std::array<const char*, 10> kUnits = {"zero", "um",   "dois", "tres", "quatro",
                                               "cinco", "seis", "sete", "oito", "nove"};
constexpr std::array<const char*, 10> kTenPlus = {"dez",       "onze",      "doze",   "treze",
                                                 "quatorze",  "quinze",    "dezesseis",
                                                 "dezessete", "dezoito",   "dezenove"};
// The first two stay empty: a tens digit of 0 has no word, and 10 to 19 come from kTenPlus.
constexpr std::array<const char*, 10> kTens = {"",         "",          "vinte",    "trinta",
                                              "quarenta", "cinquenta", "sessenta", "setenta",
                                              "oitenta",  "noventa"};
constexpr std::array<const char*, 10> kHundreds = {
    "cem",        "cento",       "duzentos",   "trezentos",  "quatrocentos",
    "quinhentos", "seiscentos",  "setecentos", "oitocentos", "novecentos"};
// Group 0 is the most significant; "\xE3" is ã and "\xF5" õ in Windows-1252.
constexpr std::array<const char*, 4> kScaleOne = {"trilh\xE3o ", "bilh\xE3o ", "milh\xE3o ",
                                                  "mil "};
constexpr std::array<const char*, 4> kScaleMany = {"trilh\xF5" "es ", "bilh\xF5" "es ",
                                                   "milh\xF5" "es ", "mil "};
constexpr const char* kJoin = " e ";

// Sunday first, matching WeekDay's 0 to 6. With "_" in front none is longer than kCutLength, so
// SpeakDate uses them uncut.
constexpr std::array<const char*, 7> kWeekDays = {"Domingo", "Segunda", "Terca", "Quarta",
                                                  "Quinta",  "Sexta",   "Sabado"};
constexpr std::array<const char*, 12> kMonths = {
    "Janeiro", "Fevereiro", "Marco",    "Abril",   "Maio",     "Junho",
    "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};

// "_quatrocentos" becomes "_quatroc", still distinct from "_quatro".
constexpr size_t kCutLength = 8;  // recording names are cut to 8 characters, "_" included

// Words for one group of three digits, each 0 to 9: 1, 2, 5 gives "cento e vinte e cinco". A zero
// group gives nothing, so "zero" has to come from NumberToWords.
std::string GroupWords(int h, int t, int u) {
  if (h == 0 && t == 0 && u == 0) return "";
  // Exactly 100 is "cem"; with anything after it, "cento", as in "cento e um" for 101.
  if (h == 1 && t == 0 && u == 0) return kHundreds[0];
  std::string words;
  if (h != 0) {
    words += kHundreds[h];
    if (t != 0 || u != 0) words += kJoin;
  }
  if (t == 1) {
    words += kTenPlus[u];
  } else {
    if (t != 0) {
      words += kTens[t];
      if (u != 0) words += kJoin;
    }
    if (u != 0) words += kUnits[u];
  }
  return words;
}

// Plays one recording unless a key is waiting; false when a key stopped it.
// A recording that is not there is left out, so the log holds only what
// is heard.
bool PlayWord(const std::string& name) {
  if (console::KeyWaiting()) return false;
  if (!name.empty() && SoundExists(name)) PlayNamedSound(name);
  return true;
}

// Only the last word takes the feminine form: 21 gives "vinte", "e", "uma". No words at all counts
// as success.
bool SpeakWords(std::string_view words, bool feminine) {
  // These views point into words, so the caller's text must outlive the call.
  std::vector<std::string_view> list;
  size_t i = 0;
  while (i < words.size()) {
    while (i < words.size() && static_cast<unsigned char>(words[i]) <= ' ') ++i;
    size_t start = i;
    while (i < words.size() && static_cast<unsigned char>(words[i]) > ' ') ++i;
    if (i > start) list.push_back(words.substr(start, i - start));
  }
  for (size_t k = 0; k < list.size(); ++k)
    if (!PlayWord(NumberWordSound(list[k], feminine && k + 1 == list.size()))) return false;
  return true;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table unchecked; WeekDay tests its range before calling.
int DaysInMonth(int month, int year) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::string NumberToWords(uint64_t n) {
  if (n > kMaxSpokenNumber) return "";
  if (n == 0) return kUnits[0];
  // Fifteen digits, most significant first, padded with zeros: five groups of three, from
  // trillions down to units.
  std::array<int, 15> digit{};
  for (int k = 14; k >= 0; --k) {
    digit[k] = static_cast<int>(n % 10);
    n /= 10;
  }
  std::array<std::string, 5> group;
  int last = -1;
  for (int g = 0; g < 5; ++g) {
    int h = digit[g * 3], t = digit[g * 3 + 1], u = digit[g * 3 + 2];
    const bool one = h == 0 && t == 0 && u == 1;
    // One thousand is "mil" wherever it stands, not only at the front:
    // 1,001,000 is "um milhão e mil".
    std::string words = g == 3 && one ? "" : GroupWords(h, t, u);
    if (g < 4 && (h | t | u) != 0) {
      if (!words.empty()) words += ' ';
      words += one ? kScaleOne[g] : kScaleMany[g];
    }
    // After the loop this is the lowest group that has words, the one that may need "e" before it.
    if (!words.empty()) last = g;
    group[g] = std::move(words);
  }
  std::string result;
  for (int g = 0; g < 5; ++g) {
    // 1,234 gives "mil e duzentos e trinta e quatro". A lone group gets no "e": 2,000 is "dois mil
    // ", with the scale word's trailing blank left on.
    if (g == last && !result.empty()) result += "e ";
    result += group[g];
  }
  return result;
}

// Empty text, a non-digit or more than 15 digits after the leading zeros gives an empty string.
// "007" reads as "sete" and "000" as "zero".
std::string DigitsToWords(std::string_view digits) {
  if (digits.empty()) return "";
  for (char c : digits)
    if (c < '0' || c > '9') return "";
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > 15) return "";
  uint64_t n = 0;
  for (char c : digits) n = n * 10 + static_cast<uint64_t>(c - '0');
  return NumberToWords(n);
}

// Takes ã and õ in Windows-1252 or UTF-8. Any other accented letter gives an empty name, which
// PlayWord skips.
std::string NumberWordSound(std::string_view word, bool feminine) {
  std::string plain;
  for (size_t i = 0; i < word.size(); ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    const auto next = i + 1 < word.size() ? static_cast<unsigned char>(word[i + 1]) : 0;
    if (c == 0xC3 && (next == 0xA3 || next == 0xB5)) {  // UTF-8 ã, õ
      plain += next == 0xA3 ? 'a' : 'o';
      ++i;
    } else if (c == 0xE3) {
      plain += 'a';
    } else if (c == 0xF5) {
      plain += 'o';
    } else if (std::isalpha(c) && c < 0x80) {
      plain += static_cast<char>(c);
    } else {
      // Only letters reach a file name: "../" or a slash must never pick a
      // file outside the letters folder.
      return "";
    }
  }
  if (plain.empty()) return "";
  // dezessete and dezesseis would share the cut name _dezesse.
  if (plain == "dezessete") plain = "dezeset";
  std::string name = "_" + plain;
  if (name.size() > kCutLength) name.resize(kCutLength);
  if (feminine) {
    if (name == "_um") name = "_uma";
    else if (name == "_dois") name = "_duas";
  }
  return name;
}

// Words, not recording names: pass them through NumberWordSound for those. Trailing blanks and
// empty entries are dropped, but "mil" comes twice, once from each scale table.
std::vector<std::string> AllNumberWords() {
  std::vector<std::string> words;
  auto add = [&](std::string word) {
    while (!word.empty() && word.back() == ' ') word.pop_back();
    if (!word.empty()) words.push_back(std::move(word));
  };
  for (const char* w : kUnits) add(w);
  for (const char* w : kTenPlus) add(w);
  for (const char* w : kTens) add(w);
  for (const char* w : kHundreds) add(w);
  for (const char* w : kScaleOne) add(w);
  for (const char* w : kScaleMany) add(w);
  for (const char* w : {"e", "uma", "duas", "hora", "horas", "minuto", "minutos", "primeiro", "de"})
    add(w);
  for (const char* w : kWeekDays) add(w);
  for (const char* w : kMonths) add(w);
  return words;
}

void SpeakNumberWords(std::string_view words, bool feminine) { SpeakWords(words, feminine); }

// Hours are feminine and minutes masculine: 2:02 is "duas horas dois minutos". Values outside the
// clock's range are silent.
void SpeakTime(int hour, int minute) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return;
  if (!SpeakWords(NumberToWords(static_cast<uint64_t>(hour)), true)) return;
  // Zero takes the singular too: "zero hora".
  if (!PlayWord(hour < 2 ? "_hora" : "_horas")) return;
  if (minute == 0) return;
  if (!SpeakWords(NumberToWords(static_cast<uint64_t>(minute)), false)) return;
  PlayWord(minute < 2 ? "_minuto" : "_minutos");
}

void SpeakTimeNow() {
  const console::Time now = console::CurrentTime();
  SpeakTime(now.hour, now.minute);
}

// Gives 0 for Sunday to 6 for Saturday, or -1 for a date that does not exist.
int WeekDay(int day, int month, int year) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(month, year))
    return -1;
  static constexpr std::array<int, 12> kShift = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, so a leap day falls at the year's end. For 1
  // January 2000: 1999 + 499 - 19 + 4 + 0 + 1 = 2484, and 2484 % 7 = 6, Saturday.
  if (month < 3) --year;
  return (year + year / 4 - year / 100 + year / 400 + kShift[month - 1] + day) % 7;
}

void SpeakDate(int day, int month, int year) {
  const int w = WeekDay(day, month, year);
  // This also keeps a bad month from indexing kMonths below.
  if (w < 0) return;
  if (!PlayWord(std::string("_") + kWeekDays[w])) return;
  if (day == 1) {
    // The first of the month is the ordinal "primeiro", its name written here already cut to 8
    // characters.
    if (!PlayWord("_primeir")) return;
  } else if (!SpeakWords(NumberToWords(static_cast<uint64_t>(day)), false)) {
    return;
  }
  if (!PlayWord("_de")) return;
  // Month names bypass NumberWordSound, so they are cut here: "_Fevereiro" becomes "_Feverei".
  if (!PlayWord(("_" + std::string(kMonths[month - 1])).substr(0, kCutLength))) return;
  if (!PlayWord("_de")) return;
  // The whole year through the number words: for 2000-2099 this is the same
  // row of recordings as "2000", "e", the last two digits, and other years
  // come out whole (2100 as "dois mil e cem", not "dois mil e").
  SpeakWords(NumberToWords(static_cast<uint64_t>(year)), false);
}

void SpeakDateNow() {
  const console::Date today = console::CurrentDate();
  SpeakDate(today.day, today.month, today.year);
}

}  // namespace speech
