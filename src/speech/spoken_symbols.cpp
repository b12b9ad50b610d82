// The symbol table by punctuation level, the letter names and the spelling
// alphabet, and the rewriting of a text into what the voice is given.
#include "speech/spoken_symbols.h"

#include <array>
#include <string_view>

#include "base/char_class.h"
#include "base/codepage.h"

namespace speech {
namespace {

using Level = PunctuationLevel;

// A symbol, the lowest level at which it is named, its name and the name of
// several (for a run). UTF-8 here; Windows-1252 once read.
struct SymbolRow {
  char symbol;
  Level level;
  const char* name;
  const char* plural;
};

constexpr SymbolRow kSymbols[] = {
    {'#', Level::Some, "cerquilha", "cerquilhas"},
    {'$', Level::Some, "cifrão", "cifrões"},
    {'%', Level::Some, "por cento", "por centos"},
    {'&', Level::Some, "e comercial", "e comerciais"},
    {'*', Level::Some, "asterisco", "asteriscos"},
    {'+', Level::Some, "mais", "mais"},
    {'/', Level::Some, "barra", "barras"},
    {'<', Level::Some, "menor", "menores"},
    {'=', Level::Some, "igual", "iguais"},
    {'>', Level::Some, "maior", "maiores"},
    {'@', Level::Some, "arroba", "arrobas"},
    {'\\', Level::Some, "barra invertida", "barras invertidas"},
    {'^', Level::Some, "circunflexo", "circunflexos"},
    {'_', Level::Some, "sublinhado", "sublinhados"},
    {'|', Level::Some, "barra vertical", "barras verticais"},
    {'~', Level::Some, "til", "tis"},
    {'`', Level::Some, "crase", "crases"},
    {'(', Level::Most, "abre parênteses", "abre parênteses"},
    {')', Level::Most, "fecha parênteses", "fecha parênteses"},
    {'[', Level::Most, "abre colchetes", "abre colchetes"},
    {']', Level::Most, "fecha colchetes", "fecha colchetes"},
    {'{', Level::Most, "abre chaves", "abre chaves"},
    {'}', Level::Most, "fecha chaves", "fecha chaves"},
    {'"', Level::Most, "aspas", "aspas"},
    {'\'', Level::Most, "apóstrofo", "apóstrofos"},
    {'-', Level::Most, "hífen", "hífens"},
    {':', Level::Most, "dois pontos", "dois pontos"},
    {';', Level::Most, "ponto e vírgula", "pontos e vírgulas"},
    {',', Level::All, "vírgula", "vírgulas"},
    {'.', Level::All, "ponto", "pontos"},
    {'!', Level::All, "exclamação", "exclamações"},
    {'?', Level::All, "interrogação", "interrogações"},
};

// The spelling alphabet: each letter's name and a word that starts with it.
struct LetterRow {
  char letter;
  const char* name;
  const char* word;
};

constexpr LetterRow kLetters[] = {
    {'a', "a", "amor"},      {'b', "bê", "bola"},      {'c', "cê", "casa"},
    {'d', "dê", "dado"},     {'e', "é", "escola"},     {'f', "efe", "faca"},
    {'g', "gê", "gato"},     {'h', "agá", "hotel"},    {'i', "i", "igreja"},
    {'j', "jota", "janela"}, {'k', "cá", "quilo"},     {'l', "ele", "lua"},
    {'m', "eme", "mala"},    {'n', "ene", "navio"},    {'o', "ó", "ovo"},
    {'p', "pê", "pato"},     {'q', "quê", "queijo"},   {'r', "erre", "rato"},
    {'s', "esse", "sapo"},   {'t', "tê", "tatu"},      {'u', "u", "uva"},
    {'v', "vê", "vaca"},     {'w', "dáblio", "web"},   {'x', "xis", "xícara"},
    {'y', "ípsilon", "iate"}, {'z', "zê", "zebra"},
};

// Accented letters: the plain letter's name and the mark.
struct AccentRow {
  const char* letter;  // UTF-8, small
  char plain;
  const char* mark;
};

constexpr AccentRow kAccents[] = {
    {"á", 'a', "agudo"},     {"à", 'a', "crase"},     {"â", 'a', "circunflexo"},
    {"ã", 'a', "til"},       {"é", 'e', "agudo"},     {"ê", 'e', "circunflexo"},
    {"í", 'i', "agudo"},     {"ó", 'o', "agudo"},     {"ô", 'o', "circunflexo"},
    {"õ", 'o', "til"},       {"ú", 'u', "agudo"},     {"ü", 'u', "trema"},
    {"ç", 'c', "cedilha"},   {"ñ", 'n', "til"},
};

struct Tables {
  std::array<Level, 256> level{};
  std::array<std::string, 256> name, plural, letterName, word;
  std::array<bool, 256> symbol{};
  std::string dash;  // "traço", for the permission strings
};

const Tables& T() {
  static const Tables tables = [] {
    Tables t;
    for (const SymbolRow& r : kSymbols) {
      const uint8_t c = uint8_t(r.symbol);
      t.symbol[c] = true;
      t.level[c] = r.level;
      t.name[c] = codepage::Utf8ToCp1252(r.name);
      t.plural[c] = codepage::Utf8ToCp1252(r.plural);
    }
    for (const LetterRow& r : kLetters) {
      for (uint8_t c : {uint8_t(r.letter), chars::ToAsciiUpper(uint8_t(r.letter))}) {
        t.letterName[c] = codepage::Utf8ToCp1252(r.name);
        t.word[c] = codepage::Utf8ToCp1252(r.word);
      }
    }
    for (const AccentRow& r : kAccents) {
      const std::string small = codepage::Utf8ToCp1252(r.letter);
      if (small.size() != 1) continue;
      const uint8_t c = uint8_t(small[0]);
      const std::string name = t.letterName[uint8_t(r.plain)] + " " + r.mark;
      t.letterName[c] = name;
      // Windows-1252 puts the capital 32 below the small letter.
      t.letterName[uint8_t(c - 32)] = name;
    }
    t.dash = codepage::Utf8ToCp1252("traço");
    return t;
  }();
  return tables;
}

bool Alnum(uint8_t c) { return chars::IsAsciiDigit(c) || chars::IsLetterOrUpperHalf(c); }

// "drwxr-xr-x" and its kin, with an optional ".", "+" or "@" after it.
bool PermissionString(std::string_view w) {
  if (w.size() == 11 && (w[10] == '.' || w[10] == '+' || w[10] == '@')) w.remove_suffix(1);
  if (w.size() != 10 || std::string_view("-dlcbps").find(w[0]) == std::string_view::npos) return false;
  for (int g = 0; g < 3; ++g) {
    const char r = w[1 + 3 * g], wr = w[2 + 3 * g], x = w[3 + 3 * g];
    if (r != 'r' && r != '-') return false;
    if (wr != 'w' && wr != '-') return false;
    if (std::string_view("-xsStT").find(x) == std::string_view::npos) return false;
  }
  // A run of hyphens alone is a line, not a file's rights.
  return w.find_first_not_of('-') != std::string_view::npos;
}

std::string KindOfFile(char c) {
  switch (c) {
    case 'd': return codepage::Utf8ToCp1252("diretório");
    case 'l': return codepage::Utf8ToCp1252("ligação");
    case 'c': return "caractere";
    case 'b': return "bloco";
    case 'p': return "pipe";
    case 's': return "soquete";
    default: return "arquivo";
  }
}

std::string SpellPermissions(std::string_view w) {
  std::string out = KindOfFile(w[0]);
  for (int g = 0; g < 3; ++g) {
    out += ',';
    for (int i = 1; i <= 3; ++i) {
      const uint8_t c = uint8_t(w[3 * g + i]);
      out += ' ';
      out += c == '-' ? T().dash : LetterName(c);
    }
  }
  return out;
}

// Whether the symbol at i, between what stands around it, belongs to a
// number or a word ("3.5", "1,5", "-2", "guarda-chuva", "d'água").
bool InsideWord(const std::string& text, size_t i) {
  const uint8_t c = uint8_t(text[i]);
  const uint8_t before = i > 0 ? uint8_t(text[i - 1]) : ' ';
  const uint8_t after = i + 1 < text.size() ? uint8_t(text[i + 1]) : ' ';
  const bool digitsAround = chars::IsAsciiDigit(before) && chars::IsAsciiDigit(after);
  if (c == '.' || c == ',') return digitsAround;
  if (c == '-') return (Alnum(before) && Alnum(after)) || (before == ' ' && chars::IsAsciiDigit(after));
  if (c == '\'') return chars::IsLetterOrUpperHalf(before) && chars::IsLetterOrUpperHalf(after);
  return false;
}

void AppendWords(std::string& out, const std::string& words) {
  if (!out.empty() && out.back() != ' ') out += ' ';
  out += words;
  out += ' ';
}

}  // namespace

PunctuationLevel PunctuationLevelFromText(const std::string& text) {
  const size_t at = text.find_first_not_of(" \t");
  switch (at == std::string::npos ? 'T' : chars::ToAsciiUpper(uint8_t(text[at]))) {
    case 'N': return Level::None;
    case 'A': return Level::Some;
    case 'M': return Level::Most;
    default: return Level::All;
  }
}

const char* PunctuationLevelName(PunctuationLevel level) {
  switch (level) {
    case Level::None: return "NENHUMA";
    case Level::Some: return "ALGUMA";
    case Level::Most: return "MAIOR";
    case Level::All: break;
  }
  return "TODA";
}

std::string SpokenForm(const std::string& text, PunctuationLevel level) {
  const Tables& t = T();
  std::string out;
  out.reserve(text.size() + 16);
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t c = uint8_t(text[i]);
    // A permission string standing as a word of its own.
    if ((i == 0 || text[i - 1] == ' ') && (c == '-' || chars::IsAsciiLower(c))) {
      size_t end = text.find(' ', i);
      if (end == std::string::npos) end = text.size();
      const std::string_view word(text.data() + i, end - i);
      if (PermissionString(word)) {
        AppendWords(out, SpellPermissions(word));
        i = end;
        continue;
      }
    }
    if (!t.symbol[c]) {
      out += char(c);
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < text.size() && uint8_t(text[i + run]) == c) ++run;
    // At TODA the voice's own rule for runs stays: the first few named,
    // a click for each of the rest.
    if (run >= 4 && level != Level::All) {
      if (level != Level::None) AppendWords(out, std::to_string(run) + " " + t.plural[c]);
      else out += ' ';
      i += run;
      continue;
    }
    // Below the highest level, the voice hears names, not symbols.
    if (level == Level::All || InsideWord(text, i)) {
      out += char(c);
    } else if (t.level[c] <= level) {
      AppendWords(out, t.name[c]);
    } else {
      out += ' ';
    }
    ++i;
  }
  if (level == Level::All && out == text) return out;
  // Blanks made by the rewriting are not the text's own: one is enough.
  std::string tidy;
  tidy.reserve(out.size());
  for (char ch : out)
    if (ch != ' ' || (!tidy.empty() && tidy.back() != ' ')) tidy += ch;
  while (!tidy.empty() && tidy.back() == ' ') tidy.pop_back();
  return tidy;
}

std::string SymbolName(uint8_t c) { return T().name[c]; }

std::string LetterName(uint8_t c) {
  const Tables& t = T();
  if (!t.letterName[c].empty()) return t.letterName[c];
  if (!t.name[c].empty()) return t.name[c];
  return std::string(1, char(c));
}

std::string PhoneticSpelling(uint8_t c) {
  const Tables& t = T();
  if (t.word[c].empty()) return LetterName(c);
  return t.letterName[c] + " de " + t.word[c];
}

}  // namespace speech
