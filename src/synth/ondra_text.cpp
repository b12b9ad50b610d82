// Ondra text normalisation: numbers, ordinals, symbol and letter names,
// abbreviations, and the tokenizer that follows it.
#include "synth/ondra_text.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "base/codepage.h"

namespace synth {
namespace {

// The tables are written here in UTF-8 and turned into Windows-1252 once.
std::string Ansi(const char* utf8) { return codepage::Utf8ToCp1252(utf8); }

std::vector<std::string> AnsiList(std::initializer_list<const char*> items) {
  std::vector<std::string> out;
  for (const char* item : items) out.push_back(Ansi(item));
  return out;
}

// Takes an unsigned code for the range tests of the callers and casts it back, since the set holds
// plain char.
bool InSet(unsigned char c, const std::string& set) {
  return set.find(static_cast<char>(c)) != std::string::npos;
}

const std::string& AccentedLetters() {
  static const std::string set = Ansi("ÀÁÂÃÇÉÊÌÍÑÓÔÕÙÚÜàáâãçéêìíñóôõùúü");
  return set;
}

// W and Y count as consonants, as do Ç and Ñ. A word made up of these alone is spelled out by
// ReadWord.
const std::string& ConsonantLetters() {
  static const std::string set =
      Ansi("BCDFGHJKLMNPQRSTVWXYZbcdfghjklmnpqrstvwxyzÇÑçñ");
  return set;
}

// Indexed by digit. "zero" is used when digits are read one by one; ThreeDigitWords leaves a zero
// digit out.
const std::vector<std::string>& Units() {
  static const auto t = AnsiList({"zero", "um", "dois", "três", "quatro",
                                  "cinco", "seis", "sete", "oito", "nove"});
  return t;
}
const std::vector<std::string>& Teens() {
  static const auto t =
      AnsiList({"dez", "onze", "doze", "treze", "quatorze", "quinze",
                "dezesseis", "dezessete", "dezoito", "dezenove"});
  return t;
}
// Entries 0 and 1 are empty because 10 to 19 come from Teens.
const std::vector<std::string>& Tens() {
  static const auto t =
      AnsiList({"", "", "vinte", "trinta", "quarenta", "cinqüenta",
                "sessenta", "setenta", "oitenta", "noventa"});
  return t;
}
// Entry 1 is the form used before a remainder, as in "cento e dois"; an exact hundred is handled
// in ThreeDigitWords.
const std::vector<std::string>& Hundreds() {
  static const auto t = AnsiList(
      {"", "cento", "duzentos", "trezentos", "quatrocentos", "quinhentos",
       "seiscentos", "setecentos", "oitocentos", "novecentos"});
  return t;
}

// The words in the three ordinal tables must end in a plain "o", the byte OrdinalWords changes for
// the feminine. Entry 0 is a filler that is not looked up.
const std::vector<std::string>& OrdinalUnits() {
  static const auto t =
      AnsiList({"", "primeiro", "segundo", "terceiro", "quarto", "quinto",
                "sexto", "sétimo", "oitavo", "nono"});
  return t;
}
const std::vector<std::string>& OrdinalTens() {
  static const auto t = AnsiList(
      {"", "décimo", "vigésimo", "trigésimo", "quadragésimo", "quinquagésimo",
       "sexagésimo", "septuagésimo", "octagésimo", "nonagésimo"});
  return t;
}
const std::vector<std::string>& OrdinalHundreds() {
  static const auto t = AnsiList(
      {"", "centésimo", "ducentésimo", "tricentésimo", "quadrigentésimo",
       "quingentésimo", "seiscentésimo", "septigentésimo", "octigentésimo",
       "nongentésimo"});
  return t;
}

// Names of 0x20-0x7E, 0xA1-0xBF and 0xC0-0xDC, indexed by code.
const std::array<std::string, 256>& NameTable() {
  // Built on the first call. Codes that no list reaches, such as the control characters and 0x7F
  // to 0xA0, keep an empty name.
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    const auto ascii = AnsiList(
        {"espaço", "exclamação", "aspas", "sustenido", "cifrão", "porcento",
         "é comercial", "apóstrofo", "abre parênteses", "fecha parênteses",
         "asterisco", "mais", "vírgula", "traço", "ponto", "barra", "zéro",
         "um", "dois", "três", "quatro", "cinco", "seis", "séte", "oito",
         "nóve", "dois pontos", "ponto e vírgula", "menor que", "igual",
         "maior que", "interrogação", "arrôba"});
    const auto letters = AnsiList(
        {"a", "bê", " sê", " dê", "é", "éfe", "jê", "agá", "i", "jóta", "cá",
         "éle", "ême", "êne", "ó", "pê", "quê", "érre", "ésse", "tê", "u", "vê",
         "dábliu", "xis", "ípsilon", "zê"});
    const auto brackets =
        AnsiList({"abre colchete", "barra invertida", "fecha colchete",
                  "circunflexo", "sublinhado", "crase"});
    const auto braces =
        AnsiList({"abre chave", "barra vertical", "fecha chave", "til"});
    const auto latin = AnsiList(
        {"exclamação reversa", "centavos de dólar", "libras",
         "símbolo de moeda", "iene", "barra interrompida", "parágrafo",
         "trema", "copyright", "ordinal feminino", "Aspas esquerdas",
         "negação", "hífen", "Marca registrada", "mácron", "grau",
         "mais ou menos", "elevado ao quadrado", "elevado ao cubo",
         "acento agudo", "mi", "pi", "ponto no meio", "cedilha",
         "expoente um", "ordinal masculino", "aspas direitas", "um quarto",
         "um meio", "três quartos", "interrogação reversa"});
    const auto capitals = AnsiList(
        {"A grave", "A agudo", "A circunflexo", "A com til", "A com trema",
         "A bola", "A É", "Cê cedilha", "É grave", "É agudo", "É circunflexo",
         "É com trema", "I grave", "I agudo", "I circunflexo", "I com trema",
         "Dê cortado", "N com til", "Ó grave", "Ó agudo", "Ó circunflexo",
         "Ó com til", "Ó tremado", "vezes", "Ó cortado", "U grave", "U agudo",
         "U circunflexo", "U com trema"});
    // One running code places the lists end to end, so a name added or dropped shifts every later
    // one up to the next reset of code. The 33 names from 0x20 must end at "@" for the letters to
    // begin at "A".
    std::size_t code = 0x20;
    for (const auto& n : ascii) t[code++] = n;
    for (const auto& n : letters) t[code++] = n;
    for (const auto& n : brackets) t[code++] = n;
    // After the brackets code stands at "a", and the small letters take the names of the capitals.
    for (std::size_t i = 0; i < letters.size(); ++i) t[code++] = letters[i];
    // These two replace names the loop above has just set, so they must follow it.
    t['j'] = Ansi("jota");
    t['n'] = "ene";
    for (const auto& n : braces) t[code++] = n;
    code = 0xA1;
    for (const auto& n : latin) t[code++] = n;
    code = 0xC0;
    for (const auto& n : capitals) t[code++] = n;
    // Small accented letters lie 32 above their capitals and share their names. Slots without a
    // capital name, such as 0xFD to 0xFF, stay empty.
    for (code = 0xE0; code <= 0xFF; ++code) t[code] = t[code - 32];
    // ÷ shares its slot with ×; reading a division as "vezes" would say the
    // opposite of the text.
    t[0xF7] = "dividido por";
    return t;
  }();
  return table;
}

struct Abbreviation {
  std::string key;
  std::string expansion;
};
constexpr std::size_t kMaxAbbreviations = 2000;
// In file order. firstEntry holds indexes into this vector, so the two must be cleared and filled
// together.
std::vector<Abbreviation> abbreviations;
// Key to its first entry, so that a long text does not scan the whole table
// for every word.
std::unordered_map<std::string, std::size_t> firstEntry;

// Removes blanks and tabs at both ends; a text of nothing else gives an empty string.
std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Positions are 1-based. Anything outside the text gives a zero char, so callers can look one
// before the start or past the end without a test of their own.
char CharAt(const std::string& text, std::size_t position) {
  return position >= 1 && position <= text.size() ? text[position - 1] : '\0';
}

bool DigitAt(const std::string& text, std::size_t position) {
  return position >= 1 && position <= text.size() &&
         IsDigit(static_cast<unsigned char>(text[position - 1]));
}

// Takes three digits of 0 to 9. 115 gives "cento e " and then Teens()[5], "quinze"; 205 skips the
// tens and gives "duzentos e cinco".
std::string ThreeDigitWords(int h, int t, int u) {
  // An empty string tells CardinalWords to leave the group and its scale name out.
  if (h == 0 && t == 0 && u == 0) return "";
  // 100 on its own has a form different from the "cento" used before a remainder.
  if (h == 1 && t == 0 && u == 0) return "cem";
  std::string out;
  if (h != 0) {
    out += Hundreds()[h];
    if (t == 0 && u == 0) return out;
    out += " e ";
  }
  if (t == 1) return out + Teens()[u];
  if (t != 0) {
    out += Tens()[t];
    if (u == 0) return out;
    out += " e ";
  }
  if (u != 0) out += Units()[u];
  return out;
}

// A group of digits said as written: its leading zeros one by one, then the
// rest as a number ("007" is zero zero sete, "0" is zero).
std::string DigitGroupWords(const std::string& digits) {
  std::size_t zeros = 0;
  while (zeros + 1 < digits.size() && digits[zeros] == '0') ++zeros;
  // The callers pass at most three digits, so the value cannot overflow.
  std::uint64_t value = 0;
  for (std::size_t i = zeros; i < digits.size(); ++i)
    value = value * 10 + static_cast<std::uint64_t>(digits[i] - '0');
  std::string out;
  for (std::size_t i = 0; i < zeros; ++i) out += "zero ";
  return out + CardinalWords(value);
}

// The run of at most `limit` digits at position; "" when there is none or
// the run is longer.
std::string DigitRun(const std::string& text, std::size_t position,
                     std::size_t limit) {
  std::size_t end = position;
  while (DigitAt(text, end)) ++end;
  if (end == position || end - position > limit) return "";
  return text.substr(position - 1, end - position);
}

// Dotted groups that make an address or a document number rather than a
// quantity: an IPv4 address (four groups of at most three digits, each at
// most 255 and written without leading zeros) or a CPF (123.456.789-00).
// Read group by group; position moves past them. "" when neither matches.
std::string ReadDottedGroups(const std::string& text, std::size_t& position) {
  // Works on the copy p; position is changed just before a successful return. After "" the caller
  // can read the same digits again as an ordinary number.
  std::vector<std::string> groups;
  std::size_t p = position;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (CharAt(text, p) != '.') break;
      ++p;
    }
    const std::string group = DigitRun(text, p, 3);
    if (group.empty()) break;
    groups.push_back(group);
    p += group.size();
  }
  // A further group or a decimal part means the four groups are part of something longer:
  // "1.2.3.4.5" is not taken as an address.
  const bool continues =
      DigitAt(text, p) || ((CharAt(text, p) == '.' || CharAt(text, p) == ',') &&
                           DigitAt(text, p + 1));
  // CPF: three groups of three digits, a hyphen and two check digits.
  if (groups.size() == 3 && CharAt(text, p) == '-' &&
      std::all_of(groups.begin(), groups.end(),
                  [](const std::string& g) { return g.size() == 3; })) {
    const std::string check = DigitRun(text, p + 1, 2);
    const std::size_t after = p + 1 + check.size();
    // Requires exactly two check digits with no further hyphen and digit after them.
    // "123.456.789-00" ends in "traço zero zero".
    if (check.size() == 2 && !DigitAt(text, after) &&
        !(CharAt(text, after) == '-' && DigitAt(text, after + 1))) {
      std::string out;
      for (const std::string& g : groups)
        out += (out.empty() ? "" : " ponto ") + DigitGroupWords(g);
      position = after;
      return out + Ansi(" traço ") + DigitGroupWords(check);
    }
  }
  // "1.234.567" has three groups and no hyphen, so it leaves here and ReadNumber takes its dots as
  // thousands separators.
  if (groups.size() != 4 || continues) return "";
  for (const std::string& g : groups)
    if ((g.size() > 1 && g[0] == '0') || std::stoi(g) > 255) return "";
  std::string out;
  for (const std::string& g : groups)
    out += (out.empty() ? "" : " ponto ") + CardinalWords(std::stoul(g));
  position = p;
  return out;
}

// "°" at position, with a C or F scale letter standing alone after it:
// "graus Celsius" (or "grau" for one); position moves past what was read.
std::string ReadDegrees(const std::string& text, std::size_t& position,
                        bool plural) {
  std::string out = plural ? "graus" : "grau";
  ++position;
  const char scale = CharAt(text, position);
  // The scale letter must stand alone, so a word beginning with C after the sign is left for the
  // caller. At the end of the text CharAt gives a zero char, which is no letter, and the scale is
  // accepted.
  if ((scale == 'C' || scale == 'F') &&
      !IsLetter(static_cast<unsigned char>(CharAt(text, position + 1)))) {
    out = std::string("graus ") + (scale == 'C' ? "Celsius" : "Fahrenheit");
    ++position;
  }
  return out;
}

constexpr unsigned char kDegreeSign = 0xB0;
constexpr unsigned char kOrdinalMasculine = 0xBA;

}  // namespace

// Accented letters outside the list, such as ä, are not letters here: they end a word, and
// NormaliseText says their name instead.
bool IsLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         InSet(c, AccentedLetters());
}

bool IsConsonant(unsigned char c) { return InSet(c, ConsonantLetters()); }

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

char AnsiUpper(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  // In Windows-1252 the accented capitals lie 32 below the small letters. 0xF7 is the division
  // sign in the middle of that range and must not turn into the multiplication sign.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char>(c - 32);
  switch (c) {
    case 0x9A: return '\x8A';
    case 0x9C: return '\x8C';
    case 0x9E: return '\x8E';
    // ÿ is an exception because the code 32 below it is ß.
    case 0xFF: return '\x9F';
    default: return ch;
  }
}

char AnsiLower(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  // The mirror of AnsiUpper, leaving out the multiplication sign; ß at 0xDF lies just past the
  // range and stays as it is.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char>(c + 32);
  switch (c) {
    case 0x8A: return '\x9A';
    case 0x8C: return '\x9C';
    case 0x8E: return '\x9E';
    case 0x9F: return '\xFF';
    default: return ch;
  }
}

std::string AnsiUpper(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = AnsiUpper(c);
  return out;
}

std::string AnsiLower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = AnsiLower(c);
  return out;
}

void LoadAbbreviationsFromText(const std::string& content) {
  abbreviations.clear();
  firstEntry.clear();
  std::istringstream in(content);
  std::string line;
  while (std::getline(in, line)) {
    if (abbreviations.size() >= kMaxAbbreviations) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Trimmed before the test for ";", so an indented comment line is skipped too.
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    std::size_t eq = line.find('=');
    Abbreviation entry;
    if (eq == std::string::npos) {
      entry.expansion = line;  // an empty key never matches a word
    } else {
      // Upper case because ExpandAbbreviation folds the word it looks up; the expansion keeps its
      // case.
      entry.key = AnsiUpper(Trim(line.substr(0, eq)));
      entry.expansion = Trim(line.substr(eq + 1));
    }
    if (entry.expansion.size() > 999) entry.expansion.resize(999);
    // emplace leaves an existing key alone, so the first of duplicate entries wins. It must run
    // before push_back: size() is still the index of the new entry, and the key has not been moved
    // away.
    firstEntry.emplace(entry.key, abbreviations.size());
    abbreviations.push_back(std::move(entry));
  }
}

bool LoadAbbreviations(const std::string& fileName) {
  // Cleared before the file is opened, so a failed load leaves an empty table rather than the
  // previous one.
  abbreviations.clear();
  firstEntry.clear();
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  LoadAbbreviationsFromText(content.str());
  return true;
}

void FreeAbbreviations() {
  abbreviations.clear();
  firstEntry.clear();
}

std::size_t AbbreviationCount() { return abbreviations.size(); }

std::string ExpandAbbreviation(const std::string& word) {
  // An empty word must not reach the map, where lines without "=" are stored under an empty key.
  if (word.empty()) return "";
  auto it = firstEntry.find(AnsiUpper(word));
  // An unknown word and an entry with nothing after "=" both give "", and the callers treat them
  // alike.
  return it == firstEntry.end() ? "" : abbreviations[it->second].expansion;
}

std::string CharacterName(unsigned char code) { return NameTable()[code]; }

std::string CardinalWords(std::uint64_t value) {
  if (value == 0) return "zero";
  static const char* const kSingular[] = {"trilhão ", "bilhão ", "milhão ",
                                          "mil "};
  static const char* const kPlural[] = {"trilhões ", "bilhões ", "milhões ",
                                        "mil "};
  // The scale names reach five groups of three digits, so higher digits are dropped here.
  // ReadNumber reads unbroken runs of sixteen digits or more one by one before it comes to this.
  value %= 1000000000000000ULL;
  int digits[15];
  for (int i = 14; i >= 0; --i) {
    digits[i] = static_cast<int>(value % 10);
    value /= 10;
  }
  std::string groups[5];
  int lastNonEmpty = -1;
  // Group 0 is the trillions, 3 the thousands and 4 the units, which have no scale name.
  for (int g = 0; g < 5; ++g) {
    int h = digits[g * 3], t = digits[g * 3 + 1], u = digits[g * 3 + 2];
    groups[g] = ThreeDigitWords(h, t, u);
    if (g < 4 && (h || t || u)) {
      // The singular is used for a group of exactly 1: 1000000 is "um milhão ", 2000000 "dois
      // milhões ".
      bool one = h == 0 && t == 0 && u == 1;
      groups[g] += " ";
      groups[g] += Ansi(one ? kSingular[g] : kPlural[g]);
    }
    if (!groups[g].empty()) lastNonEmpty = g;
  }
  std::string out;
  bool earlier = false;
  for (int g = 0; g < 5; ++g) {
    if (groups[g].empty()) continue;
    // "e" joins the last spoken group to those before it. 1234 becomes "um mil " + "e " +
    // "duzentos e trinta e quatro". Round thousands and above keep the blank that ends the scale
    // name.
    if (g == lastNonEmpty && earlier) out += "e ";
    out += groups[g];
    earlier = true;
  }
  // A leading "um mil" is said as "mil", so 1234 starts "mil e duzentos". "um milhão" begins with
  // the same letters, hence the second test.
  if (out.rfind("um mil", 0) == 0 && out.rfind("um milh", 0) != 0)
    out.erase(0, 3);
  return out;
}

std::string OrdinalWords(char gender, std::uint64_t value) {
  // The tables cover values up to 1999; from 2000 on the cardinal is said instead.
  if (value >= 2000) return CardinalWords(value);
  if (value == 0) return "zero";
  const int u = static_cast<int>(value % 10), t = static_cast<int>(value / 10 % 10),
            h = static_cast<int>(value / 100 % 10),
            th = static_cast<int>(value / 1000 % 10);
  std::string out;
  // Words go in at the front because the digits are taken from the units up. 121 with gender "f"
  // grows from "primeira" to "vigésima primeira" to "centésima vigésima primeira". Any gender
  // other than "f" leaves the masculine.
  auto put = [&](std::string word) {
    if (gender == 'f' && !word.empty()) word.back() = 'a';
    out = word + " " + out;
  };
  if (u) put(OrdinalUnits()[u]);
  if (t) put(OrdinalTens()[t]);
  if (h) put(OrdinalHundreds()[h]);
  // th can be just 0 or 1 here, so no multiplier is needed.
  if (th) put(Ansi("milésimo"));
  return Trim(out);
}

std::string ReadNumber(const std::string& text, std::size_t& position) {
  // Returns "" with position unchanged when neither a digit nor a hyphen stands there; otherwise
  // position ends up past what was read.
  if (!DigitAt(text, position) && CharAt(text, position) != '-') return "";
  std::string out;
  // A run of digits and hyphens (a telephone or code) is read digit by digit.
  std::size_t end = position;
  bool hyphen = false;
  while (end <= text.size() && (DigitAt(text, end) || text[end - 1] == '-')) {
    // One hyphen anywhere in the run, even at its end, is enough for digit-by-digit reading.
    hyphen = hyphen || text[end - 1] == '-';
    ++end;
  }
  if (!hyphen) {
    // Tried before the dots are taken as thousands separators. The hyphen of a CPF does not count
    // above, because that scan stops at the first dot.
    std::string grouped = ReadDottedGroups(text, position);
    if (!grouped.empty()) return grouped;
  }
  if (hyphen) {
    // "12-3" gives " um dois traço três", with a blank before each word, the first included.
    for (std::size_t p = position; p < end; ++p) {
      if (text[p - 1] == '-')
        out += Ansi(" traço");
      else
        out += " " + Units()[text[p - 1] - '0'];
    }
    position = end;
    return out;
  }
  // Sixteen digits or more (card and account numbers) cannot be said as a
  // quantity without losing digits: they are read one by one.
  std::size_t digitsEnd = position;
  while (DigitAt(text, digitsEnd)) ++digitsEnd;
  if (digitsEnd - position >= 16) {
    for (std::size_t p = position; p < digitsEnd; ++p) {
      if (p > position) out += " ";
      out += Units()[text[p - 1] - '0'];
    }
    position = digitsEnd;
    return out;
  }
  std::string zeros;
  // The last zero of a run stays for the value, so "0" is one "zero" and "007" is "zero zero
  // sete".
  while (CharAt(text, position) == '0' && DigitAt(text, position + 1)) {
    zeros += "zero ";
    ++position;
  }
  std::uint64_t value = 0;
  constexpr std::uint64_t kLimit = 1000000000000000ULL;
  for (;;) {
    if (DigitAt(text, position)) {
      // Tested before the multiplication, so value stays below ten times the limit, well inside 64
      // bits.
      if (value >= kLimit) break;
      value = value * 10 + static_cast<std::uint64_t>(text[position - 1] - '0');
      ++position;
    } else if (CharAt(text, position) == '.' && DigitAt(text, position + 1) &&
               DigitAt(text, position + 2) && DigitAt(text, position + 3) &&
               !DigitAt(text, position + 4)) {
      // A dot counts as a separator just when exactly three digits follow. "1.234" is 1234, while
      // "1.23" stops at the dot and NormaliseText says "ponto" for it.
      ++position;  // thousands separator
    } else {
      break;
    }
  }
  // Three characters are enough for the longest suffix tested, "os.". At the end of the text rest
  // is empty and the plain cardinal is returned.
  const std::string rest =
      position <= text.size() ? text.substr(position - 1, 3) : std::string();
  auto startsWith = [&](const char* s) { return rest.rfind(s, 0) == 0; };
  if (rest.empty() || rest[0] == ' ') return zeros + CardinalWords(value);
  if (static_cast<unsigned char>(rest[0]) == kDegreeSign)
    return zeros + CardinalWords(value) + " " + ReadDegrees(text, position, value != 1);
  if (rest[0] == '\xBA') {
    position += 1;
    return OrdinalWords('m', value);
  }
  if (rest[0] == '\xAA') {
    position += 1;
    return OrdinalWords('f', value);
  }
  // The typed forms need their full stop, which is consumed with them: "1o." gives "primeiro" and
  // "1os." gives "primeiros". Without the stop the letter stays in the text.
  if (startsWith("o.")) {
    position += 2;
    return OrdinalWords('m', value);
  }
  if (startsWith("a.")) {
    position += 2;
    return OrdinalWords('f', value);
  }
  if (startsWith("os.")) {
    position += 3;
    return OrdinalWords('m', value) + "s";
  }
  if (startsWith("as.")) {
    position += 3;
    return OrdinalWords('f', value) + "s";
  }
  // Whatever follows is left at position for the caller.
  return zeros + CardinalWords(value);
}

std::string ReadWord(const std::string& text, std::size_t& position) {
  const std::size_t start = position;
  bool allConsonants = true;
  while (position <= text.size() &&
         IsLetter(static_cast<unsigned char>(text[position - 1]))) {
    if (!IsConsonant(static_cast<unsigned char>(text[position - 1])))
      allConsonants = false;
    ++position;
    // A hyphen after a letter is taken into the word, so "guarda-chuva" comes back in one piece.
    if (CharAt(text, position) == '-') ++position;
  }
  std::string word = text.substr(start - 1, position - start);
  // One letter that is not a consonant is enough to return the word as written.
  if (word.empty() || !allConsonants) return word;
  // An abbreviation such as "Sr." would otherwise be spelled out; returned whole, it can be
  // expanded by NormaliseText.
  if (CharAt(text, position) == '.' && !ExpandAbbreviation(word).empty())
    return word;
  std::string spelled;
  // The names are joined without a separator, apart from the blanks some of them begin with: "TV"
  // gives "têvê" and "BC" gives "bê sê".
  for (char c : word) spelled += CharacterName(static_cast<unsigned char>(c));
  return spelled;
}

std::string NormaliseText(const std::string& input) {
  // A single character is read by its name, so "?" gives "interrogação" and not a bare mark.
  const std::string text = input.size() == 1
                               ? CharacterName(static_cast<unsigned char>(input[0]))
                               : input;
  std::string out;
  std::size_t p = 1;
  const std::size_t n = text.size();
  // Every branch must move p forward, or the loop would not end. The order matters where
  // conditions overlap: a hyphen between blanks is tested first, and "..." before the single full
  // stop.
  while (p <= n) {
    const char c = text[p - 1];
    const unsigned char uc = static_cast<unsigned char>(c);
    if (c == '-' && CharAt(text, p - 1) == ' ' && CharAt(text, p + 1) == ' ') {
      // A dash between blanks becomes a comma, which Tokenise passes on as punctuation.
      out += ",";
      ++p;
    } else if (c == '-' && p < n && DigitAt(text, p + 1)) {
      // Just the sign is consumed; the digits are read on the next pass, so "-5" gives "menos
      // cinco ". A hyphen after digits does not get here, as ReadNumber takes it.
      out += "menos ";
      ++p;
    } else if (IsDigit(uc)) {
      // Digits right after a word (F1, mp3) are said apart from it, not
      // glued into one unpronounceable word.
      if (!out.empty() && IsLetter(static_cast<unsigned char>(out.back())))
        out += ' ';
      out += ReadNumber(text, p) + " ";
      // The digit test leaves a comma or full stop that ends a phrase alone. "3,14" gives "três
      // vírgula quatorze ".
      while ((CharAt(text, p) == ',' || CharAt(text, p) == '.') &&
             DigitAt(text, p + 1)) {
        out += CharAt(text, p) == ',' ? Ansi("vírgula ") : std::string("ponto ");
        ++p;
        out += ReadNumber(text, p) + " ";
      }
    } else if ((c == 'n' || c == 'N') && !IsLetter(static_cast<unsigned char>(CharAt(text, p - 1))) &&
               (static_cast<unsigned char>(CharAt(text, p + 1)) == kOrdinalMasculine ||
                static_cast<unsigned char>(CharAt(text, p + 1)) == kDegreeSign)) {
      // nº (and n° typed with the degree sign) abbreviates "número".
      out += Ansi("número");
      p += 2;
      // Skips the stop of "nº." before a blank, which would otherwise end the sentence.
      if (CharAt(text, p) == '.' && CharAt(text, p + 1) == ' ') ++p;
    } else if (uc == kDegreeSign) {
      out += " " + ReadDegrees(text, p, false) + " ";
    } else if (IsLetter(uc)) {
      std::string word = ReadWord(text, p);
      std::string expansion;
      // The stop must be followed by a blank. A stop at the very end of the text stays and closes
      // the sentence.
      if (CharAt(text, p) == '.' && CharAt(text, p + 1) == ' ')
        expansion = ExpandAbbreviation(word);
      if (!expansion.empty()) {
        out += expansion;
        // The stop belonged to the abbreviation, so it is dropped and Tokenise sees no sentence
        // border.
        ++p;
      } else {
        out += word;
      }
    } else if (text.compare(p - 1, 3, "...") == 0) {
      // The dots are kept together because Tokenise folds a run of them into one token.
      out += "... ";
      p += 3;
    } else if (c == '.' && p < n && text[p] != ' ' && text[p] != '\t' &&
               text[p] != '\n' && text[p] != '\r') {
      // A full stop before a line break ends a sentence like one before a blank.
      out += " ponto ";
      ++p;
    } else if (c == ' ' || c == '!' || c == '(' || c == ')' || c == ',' ||
               c == '.' || c == ':' || c == ';' || c == '?') {
      // These reach Tokenise unchanged: blanks separate tokens and the marks become tokens of
      // their own.
      out += c;
      ++p;
    } else if (c == '\t' || c == '\n' || c == '\r') {
      // Dropping them outright would glue the words of two lines together.
      if (!out.empty() && out.back() != ' ') out += ' ';
      ++p;
    } else {
      // The blanks keep the name apart from its neighbours: "%" becomes " porcento ". A code
      // without a name leaves just the blanks.
      out += " " + CharacterName(uc) + " ";
      ++p;
    }
  }
  return out;
}

TextList Tokenise(const std::string& text, const WordClassFunction& wordClass) {
  // Lines have the form "[cc]token", and "[--]" without a token marks a sentence border, the first
  // one standing before any text.
  TextList list{"[--]"};
  // 0-based, unlike the positions in the reading functions above.
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (true) {
    while (i < n && text[i] == ' ') ++i;
    if (i >= n) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::string cls, token;
    if (c == '.' && i + 1 < n && text[i + 1] == '.') {
      while (i < n && text[i] == '.') ++i;
      // Two or more dots become one token with a class of its own, apart from the ".." of a single
      // full stop.
      cls = ".-";
      token = ".";
    } else if (!IsLetter(c)) {
      // A mark is classed by its own character doubled, so a comma gives "[,,],".
      cls = std::string(2, text[i]);
      token = std::string(1, text[i]);
      ++i;
    } else {
      std::size_t start = i;
      while (i < n && IsLetter(static_cast<unsigned char>(text[i]))) ++i;
      token = text.substr(start, i - start);
      // The callback may be null; the word then gets the default class below.
      if (wordClass) cls = wordClass(token);
      if (cls.empty()) cls = "XX";
      if (cls.size() > 2) cls.resize(2);
      // The class is brought to exactly two characters to keep the token at a fixed offset: "N"
      // becomes "NX".
      if (cls.size() < 2) cls += 'X';
    }
    list.push_back("[" + cls + "]" + token);
    // The end of a sentence adds a border. The token holds at least one character in each branch,
    // so token[0] is valid.
    if (token[0] == '!' || token[0] == '.' || token[0] == '?')
      list.push_back("[--]");
  }
  return list;
}

}  // namespace synth
