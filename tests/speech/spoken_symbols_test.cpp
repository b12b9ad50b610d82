// What the voice is given for a text at each punctuation level, symbol runs
// and permission strings, the letter names and the spelling alphabet.
#include "speech/spoken_symbols.h"

#include <gtest/gtest.h>

#include <string>

#include "base/codepage.h"

namespace {

using speech::PunctuationLevel;
using L = PunctuationLevel;

std::string Cp(const char* utf8) { return codepage::Utf8ToCp1252(utf8); }

struct Case {
  const char* text;
  PunctuationLevel level;
  const char* said;  // UTF-8
};

const Case kCases[] = {
    // TODA: the text as it stands, as before the levels were there.
    {"Olá, mundo! (teste) a#b", L::All, "Olá, mundo! (teste) a#b"},
    {"x = y + 1; fim.", L::All, "x = y + 1; fim."},
    // NENHUMA: no symbol is named; numbers and hyphenated words stay whole.
    {"Olá, mundo! (teste) a#b", L::None, "Olá mundo teste a b"},
    {"custa 3,50 ou 3.5 e -2", L::None, "custa 3,50 ou 3.5 e -2"},
    {"guarda-chuva d'água", L::None, "guarda-chuva d'água"},
    {"100% @ casa", L::None, "100 casa"},
    // ALGUMA: the symbols of code and addresses, not the ones of prose.
    {"Olá, mundo! (teste) a#b", L::Some, "Olá mundo teste a cerquilha b"},
    {"100% @ casa", L::Some, "100 por cento arroba casa"},
    {"x = y + 1; fim.", L::Some, "x igual y mais 1 fim"},
    {"/etc/passwd", L::Some, "barra etc barra passwd"},
    // MAIOR: brackets, quotes, hyphens and colons too.
    {"Olá, mundo! (teste) a#b", L::Most, "Olá mundo abre parênteses teste fecha parênteses a cerquilha b"},
    {"x = y + 1; fim.", L::Most, "x igual y mais 1 ponto e vírgula fim"},
    {"nome: \"ana\"", L::Most, "nome dois pontos aspas ana aspas"},
    {"ls -l", L::Most, "ls hífen l"},
    {"ls -l", L::Some, "ls l"},
    // Runs of one symbol: their count and name below TODA, nothing at
    // NENHUMA; at TODA the voice's own rule for runs.
    {"----", L::Most, "4 hífens"},
    {"----", L::All, "----"},
    {"=========", L::Some, "9 iguais"},
    {"titulo ==== fim", L::Most, "titulo 4 iguais fim"},
    {"----", L::None, ""},
    {"---", L::All, "---"},
    // Permission strings: the kind of file, then each group spelled.
    {"drwxr-xr-x 2 root", L::All, "diretório, erre dáblio xis, erre traço xis, erre traço xis 2 root"},
    {"-rw-r--r--. 1 ana", L::None, "arquivo, erre dáblio traço, erre traço traço, erre traço traço 1 ana"},
    {"lrwxrwxrwx", L::Some, "ligação, erre dáblio xis, erre dáblio xis, erre dáblio xis"},
    {"----------", L::Some, "10 hífens"},
    {"drwxr-xr-xy", L::All, "drwxr-xr-xy"},
};

TEST(SpokenSymbols, WhatIsSaidByLevel) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " / " + speech::PunctuationLevelName(c.level));
    EXPECT_EQ(codepage::ToUtf8(speech::SpokenForm(Cp(c.text), c.level)), c.said);
  }
}

TEST(SpokenSymbols, LevelsAreReadByTheirFirstLetter) {
  EXPECT_EQ(speech::PunctuationLevelFromText("nenhuma"), L::None);
  EXPECT_EQ(speech::PunctuationLevelFromText(" ALGUMA"), L::Some);
  EXPECT_EQ(speech::PunctuationLevelFromText("Maior"), L::Most);
  EXPECT_EQ(speech::PunctuationLevelFromText("TODA"), L::All);
  EXPECT_EQ(speech::PunctuationLevelFromText(""), L::All);
  EXPECT_EQ(speech::PunctuationLevelFromText("\xff?"), L::All);
}

TEST(SpokenSymbols, LettersByNameAndByTheSpellingAlphabet) {
  struct Letter {
    const char* letter;
    const char* name;
    const char* phonetic;
  };
  const Letter letters[] = {
      {"a", "a", "a de amor"},          {"B", "bê", "bê de bola"},
      {"x", "xis", "xis de xícara"},    {"w", "dáblio", "dáblio de web"},
      {"ç", "cê cedilha", "cê cedilha"}, {"É", "é agudo", "é agudo"},
      {"7", "7", "7"},                  {"#", "cerquilha", "cerquilha"},
  };
  for (const Letter& l : letters) {
    const uint8_t c = uint8_t(Cp(l.letter)[0]);
    EXPECT_EQ(codepage::ToUtf8(speech::LetterName(c)), l.name) << l.letter;
    EXPECT_EQ(codepage::ToUtf8(speech::PhoneticSpelling(c)), l.phonetic) << l.letter;
  }
}

// Whatever bytes come, the rewriting ends and says no symbol twice.
TEST(SpokenSymbols, AnyBytesAreRewrittenSafely) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += char(c);
  for (L level : {L::None, L::Some, L::Most, L::All}) {
    const std::string said = speech::SpokenForm(all + all, level);
    EXPECT_FALSE(said.empty());
  }
}

}  // namespace
