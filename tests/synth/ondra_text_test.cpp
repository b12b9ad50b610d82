// Ondra text normalisation: number, ordinal and name tables, abbreviations,
// the golden INPUT/OUTPUT file, and the tokenizer.
#include "synth/ondra_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/codepage.h"
#include "support/test_support.h"

namespace {

using synth::NormaliseText;

// Checks how text is made speakable: numbers, single characters, consonant runs and abbreviations
// become words, and text is cut into class tokens. The abbreviation table is global, and both
// NormaliseText and ReadWord depend on it, so tests that need entries load them first. The number,
// name and word readers are also called directly, where exact blanks and end positions count.
// Normalised text is mostly compared after blanks are collapsed, and literals are converted to the
// code page that the functions use.
std::string A(const std::string& utf8) { return codepage::Utf8ToCp1252(utf8); }

// Blanks are collapsed and trimmed: what is said does not depend on them.
std::string Words(const std::string& text) {
  std::istringstream in(text);
  std::string word, out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

class OndraText : public ::testing::Test {
 protected:
  void SetUp() override { synth::LoadAbbreviationsFromText("DR=doutor\nSr = senhor\n"); }
  void TearDown() override { synth::FreeAbbreviations(); }
};

TEST_F(OndraText, EdgeCasesReadAsDocumented) {
  // The surroundings decide the reading. "1.000" is a grouped thousand, but "1.5" says its point;
  // "007" and "12-34" are read digit by digit; "Dr." is expanded before a further word and kept at
  // the end of the text; "RJ" is spelled while "casa" stands.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"à", "A grave"},
      {"é", "É agudo"},
      {"7", "séte"},
      {"1.000", "mil"},
      {"1.000 reais", "mil reais"},
      {"1.5", "um ponto cinco"},
      {"3,14", "três vírgula quatorze"},
      {"007", "zero zero sete"},
      {"12-34", "um dois traço três quatro"},
      {"-5", "menos cinco"},
      {"casa - mesa", "casa , mesa"},
      {"2º", "segundo"},
      {"2ª", "segunda"},
      {"2os.", "segundos"},
      {"2000º", "dois mil"},
      {"Dr. Silva", "doutor Silva"},
      {"fui ao Dr.", "fui ao Dr."},
      {"site.com", "site ponto com"},
      {"RJ", "érrejóta"},
      {"casa", "casa"},
      {"tv", "têvê"},
      {"CD", "sê dê"},
      {"guarda-chuva", "guarda-chuva"},
      {"Sr. José", "senhor José"},
      {"o 21º lugar", "o vigésimo primeiro lugar"},
      {"a 21ª vez", "a vigésima primeira vez"},
      {"100", "cem"},
      {"1.234.567", "um milhão duzentos e trinta e quatro mil e quinhentos e "
                   "sessenta e sete"},
      {"...", "..."},
      {"espera... pronto", "espera... pronto"},
      {"a\te\r\no", "a e o"},
      {"x@y", "xis arrôba ípsilon"},
      {"50%", "cinqüenta porcento"},
      {"R$ 10", "érre cifrão dez"},
      {"\x01\x7F", ""},
      {"÷", "dividido por"},
      {"fim.\nNovo", "fim. Novo"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Words(NormaliseText(A(c.in))), A(c.out)) << c.in;
}

TEST_F(OndraText, PunctuationIsKeptAsItStands) {
  EXPECT_EQ(NormaliseText(A("Olá, tudo bem? Sim!")), A("Olá, tudo bem? Sim!"));
  EXPECT_EQ(NormaliseText("(a; e: o)"), "(a; e: o)");
}

TEST_F(OndraText, NoByteReachesTheWordsAsAControlCode) {
  std::string all;
  for (int c = 0; c < 256; ++c) {
    const std::string one(1, static_cast<char>(c));
    all += one;
    // Tries each byte alone, doubled, and between a letter and a digit, since neighbours change
    // how a character is read.
    for (const std::string& text : {one, one + one, "a" + one + "1"}) {
      // Plain char may be signed, so a byte such as 0xE7 has to be made unsigned before it is
      // compared with 32.
      for (char out : NormaliseText(text))
        EXPECT_GE(static_cast<unsigned char>(out), 32) << c;
    }
  }
  for (char out : NormaliseText(all + all))
    EXPECT_GE(static_cast<unsigned char>(out), 32);
  EXPECT_EQ(NormaliseText(""), "");
  std::string dots;
  for (int i = 0; i < 1000; ++i) dots += i ? " ..." : "...";
  EXPECT_EQ(Words(NormaliseText(std::string(3000, '.'))), dots);
}

TEST(OndraNumbers, CardinalWords) {
  struct Case {
    std::uint64_t value;
    const char* words;
  } cases[] = {
      {0, "zero"},
      {1, "um"},
      {10, "dez"},
      {15, "quinze"},
      {20, "vinte"},
      {21, "vinte e um"},
      {55, "cinqüenta e cinco"},
      {100, "cem"},
      {101, "cento e um"},
      {105, "cento e cinco"},
      {120, "cento e vinte"},
      {200, "duzentos"},
      {999, "novecentos e noventa e nove"},
      {1000, "mil "},
      {1001, "mil e um"},
      {2000, "dois mil "},
      {1100, "mil e cem"},
      {1000000, "um milhão "},
      {2000000, "dois milhões "},
      {1500000, "um milhão e quinhentos mil "},
      {1234567,
       "um milhão duzentos e trinta e quatro mil e quinhentos e sessenta e sete"},
      {1000000000, "um bilhão "},
      {3000000000000ULL, "três trilhões "},
      {1000000001, "um bilhão e um"},
      {999999999999999ULL,
       "novecentos e noventa e nove trilhões novecentos e noventa e nove "
       "bilhões novecentos e noventa e nove milhões novecentos e noventa e "
       "nove mil e novecentos e noventa e nove"},
  };
  // Compared without collapsing blanks: a scale word keeps a trailing blank when nothing follows,
  // as in "mil ". The "e" between groups comes before the last non-zero one: 1500000 has it before
  // "quinhentos mil", 1234567 before "quinhentos e sessenta e sete" but not before "duzentos".
  for (const auto& c : cases)
    EXPECT_EQ(synth::CardinalWords(c.value), A(c.words)) << c.value;
}

TEST(OndraNumbers, OrdinalWords) {
  struct Case {
    // 'm' or 'f' selects the ending. Values up to 1999 are built part by part without "e"; 0, 2000
    // and 2001 come out as cardinals.
    char gender;
    std::uint64_t value;
    const char* words;
  } cases[] = {
      {'m', 1, "primeiro"},
      {'f', 1, "primeira"},
      {'m', 10, "décimo"},
      {'m', 21, "vigésimo primeiro"},
      {'f', 21, "vigésima primeira"},
      {'m', 100, "centésimo"},
      {'m', 1999, "milésimo nongentésimo nonagésimo nono"},
      {'f', 1002, "milésima segunda"},
      {'m', 0, "zero"},
      {'m', 2000, "dois mil "},
      {'f', 2001, "dois mil e um"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(synth::OrdinalWords(c.gender, c.value), A(c.words)) << c.value;
}

TEST(OndraNumbers, ReadNumberAdvancesPastWhatItRead) {
  struct Case {
    const char* text;
    std::size_t start;
    const char* words;
    // The first position not read, counted from 1, which may lie one past the end: "x 42" has 4
    // characters and gives 5. The dot of "2os." is taken along, but "1.0000" stops at its dot, as
    // four digits are no thousands group, and "2ovos" stops after the 2 because the "o" begins a
    // word.
    std::size_t after;
  } cases[] = {
      {"12 casas", 1, "doze", 3},
      {"2os. lugares", 1, "segundos", 5},
      {"3as. vezes", 1, "terceiras", 5},
      {"4o. andar", 1, "quarto", 4},
      {"5a. série", 1, "quinta", 4},
      {"6º", 1, "sexto", 3},
      {"007", 1, "zero zero sete", 4},
      {"00", 1, "zero zero", 3},
      {"1.000.000!", 1, "um milhão ", 10},
      {"1.0000", 1, "um", 2},
      {"x 42", 3, "quarenta e dois", 5},
      {"2ovos", 1, "dois", 2},
  };
  for (const auto& c : cases) {
    std::size_t p = c.start;
    const std::string text = A(c.text);
    EXPECT_EQ(synth::ReadNumber(text, p), A(c.words)) << c.text;
    EXPECT_EQ(p, c.after) << c.text;
  }
}

TEST(OndraNumbers, SixteenDigitsAndMoreAreReadDigitByDigit) {
  // Fifteen digits fill five groups of three, up to trilhões, the largest scale word in these
  // tests; one digit more and the run is spelled out.
  EXPECT_EQ(Words(NormaliseText("1234567890123456")),
            A("um dois três quatro cinco seis sete oito nove zero um dois "
              "três quatro cinco seis"));
  // Fifteen digits are still a quantity.
  EXPECT_EQ(Words(NormaliseText("100000000000000")), A("cem trilhões"));
  const std::string many(5000, '9');
  const std::string said = Words(NormaliseText(many));
  EXPECT_EQ(said.size(), 5000 * 5 - 1);  // "nove" and a blank, 5000 times
}

TEST(OndraNames, CharacterNameRanges) {
  struct Case {
    unsigned char code;
    // Some names start with a blank: " sê" and " dê" do, "jóta" does not. This is why "CD" is said
    // as two words while "RJ" runs together as "érrejóta".
    const char* name;
  } cases[] = {
      {' ', "espaço"},     {'"', "aspas"},         {'0', "zéro"},
      {'@', "arrôba"},     {'C', " sê"},           {'D', " dê"},
      {'J', "jóta"},       {'j', "jota"},          {'N', "êne"},
      {'n', "ene"},        {'W', "dábliu"},        {'~', "til"},
      {'`', "crase"},      {0xA1, "exclamação reversa"},
      {0xBF, "interrogação reversa"},              {0xC0, "A grave"},
      {0xD7, "vezes"},     {0xDC, "U com trema"},  {0xE7, "Cê cedilha"},
      {0xFC, "U com trema"},                       {0xF7, "dividido por"},
      {0x00, ""},          {0x1F, ""},             {0x7F, ""},
      {0x80, ""},          {0xA0, ""},             {0xDD, ""},
      {0xDF, ""},          {0xFD, ""},             {0xFF, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(synth::CharacterName(c.code), A(c.name)) << int(c.code);
}

TEST(OndraNames, ReadWordSpellsOnlyConsonantRuns) {
  synth::LoadAbbreviationsFromText("SR=senhor\n");
  struct Case {
    const char* text;
    const char* word;
    std::size_t after;
  } cases[] = {
      {"RJ", "érrejóta", 3},
      {"mp3", "êmepê", 3},
      {"Sr. X", "Sr", 3},
      {"Sr X", "ésseérre", 3},
      {"ok!", "ok", 3},
      {"b-c d", "bêtraço sê", 4},
      {"guarda-chuva", "guarda-chuva", 13},
      {"ônibus", "ônibus", 7},
  };
  for (const auto& c : cases) {
    // ReadWord moves this past what it read. With the entry loaded above, "Sr" before a dot stays
    // whole and can still be expanded; without the dot the same letters are spelled, "ésse" and
    // "érre".
    std::size_t p = 1;
    const std::string text = A(c.text);
    const std::string word = synth::ReadWord(text, p);
    EXPECT_EQ(word, A(c.word)) << c.text;
    EXPECT_EQ(p, c.after) << c.text;
  }
  synth::FreeAbbreviations();
}

TEST(OndraAbbreviations, LoaderKeepsFileOrderAndSkipsWhatItShould) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "a.abr",
                         "; comment\r\n"
                         "\r\n"
                         "   av   =   avenida  \r\n"
                         "sem igual\r\n"
                         "AV=avenida segunda\r\n"
                         "=vazio\r\n"
                         "exmo=" + std::string(1500, 'x') + "\r\n");
  ASSERT_TRUE(synth::LoadAbbreviations(dir / "a.abr"));
  // Comment and blank lines are not stored, but "sem igual" and "=vazio" are, and so is the second
  // "AV", which makes five with "av" and "exmo".
  EXPECT_EQ(synth::AbbreviationCount(), 5u);
  EXPECT_EQ(synth::ExpandAbbreviation("Av"), "avenida");  // the first key wins
  EXPECT_EQ(synth::ExpandAbbreviation("sem igual"), "");
  EXPECT_EQ(synth::ExpandAbbreviation(""), "");
  EXPECT_EQ(synth::ExpandAbbreviation("EXMO").size(), 999u);
  EXPECT_EQ(synth::ExpandAbbreviation("xyz"), "");

  testsupport::WriteFile(dir / "empty.abr", "");
  EXPECT_TRUE(synth::LoadAbbreviations(dir / "empty.abr"));
  EXPECT_EQ(synth::AbbreviationCount(), 0u);

  // Loads an entry first, so that the count of 0 after the failed load shows that the old table
  // was dropped.
  synth::LoadAbbreviationsFromText("AV=avenida\n");
  EXPECT_FALSE(synth::LoadAbbreviations(dir / "missing.abr"));
  EXPECT_EQ(synth::AbbreviationCount(), 0u);  // emptied even on failure
}

TEST(OndraAbbreviations, KeysAreUpperCasedTheWindowsWay) {
  // Upper-casing has to cover the code page letters, ç to Ç, and not just a to z.
  synth::LoadAbbreviationsFromText(A("pça=praça\n"));
  EXPECT_EQ(synth::ExpandAbbreviation(A("PÇA")), A("praça"));
  EXPECT_EQ(Words(NormaliseText(A("Pça. XV"))), A("praça xisvê"));
  synth::FreeAbbreviations();
}

TEST(OndraAbbreviations, TableStopsAtTwoThousandEntries) {
  std::string text;
  // Writes K0 to K2499; the limit of 2000 applies in file order, so K1999 is the last one kept.
  for (int i = 0; i < 2500; ++i) text += "K" + std::to_string(i) + "=v\n";
  synth::LoadAbbreviationsFromText(text);
  EXPECT_EQ(synth::AbbreviationCount(), 2000u);
  EXPECT_EQ(synth::ExpandAbbreviation("K1999"), "v");
  EXPECT_EQ(synth::ExpandAbbreviation("K2000"), "");
  synth::FreeAbbreviations();
}

TEST(OndraAbbreviations, ShippedFileExpandsCommonTitles) {
  ASSERT_TRUE(synth::LoadAbbreviations(testsupport::BuiltDataDir() +
                                       "/ondra/portug.abr"));
  EXPECT_EQ(Words(NormaliseText("Sra. Lima e Dr. Reis, av. Brasil")),
            A("senhora Lima e doutor Reis, avenida Brasil"));
  EXPECT_EQ(Words(NormaliseText("etc. e tal")), A("etcétera e tal"));
  synth::FreeAbbreviations();
}

// tests/synth/golden/normalise.txt: "INPUT: text" then "OUTPUT: words", in
// UTF-8, read with the shipped abbreviations.
TEST(OndraGolden, NormalisationMatchesGoldenFile) {
  ASSERT_TRUE(synth::LoadAbbreviations(testsupport::BuiltDataDir() +
                                       "/ondra/portug.abr"));
  std::ifstream in(testsupport::SourceDir() +
                   "/tests/synth/golden/normalise.txt");
  ASSERT_TRUE(in.good());
  std::string line, input;
  int checked = 0;
  bool haveInput = false;
  while (std::getline(in, line)) {
    // rfind with position 0 looks at the start of the line alone, so this tests for a prefix.
    // Lines with neither prefix are ignored.
    if (line.rfind("INPUT: ", 0) == 0) {
      input = line.substr(7);
      haveInput = true;
    } else if (line.rfind("OUTPUT: ", 0) == 0) {
      // Each OUTPUT needs its own INPUT: the flag is cleared after a comparison, so a stray second
      // OUTPUT is caught instead of being compared with the old text.
      ASSERT_TRUE(haveInput) << line;
      EXPECT_EQ(codepage::ToUtf8(Words(NormaliseText(A(input)))),
                Words(line.substr(8)))
          << input;
      haveInput = false;
      ++checked;
    }
  }
  // A file whose prefixes had changed would give no comparisons at all and pass unnoticed without
  // this.
  EXPECT_GE(checked, 20);
  synth::FreeAbbreviations();
}

TEST(OndraTokens, ClassesAndPhraseBoundaries) {
  const auto classOf = [](const std::string& w) -> std::string {
    return synth::AnsiUpper(w) == "O" ? "AR" : "";
  };
  // The text opens with a boundary "[--]", and one more follows each sentence end, the last
  // included; the comma adds none. "..." is one token with class ".-", a word without a class
  // becomes XX, and the spaced hyphen is a token of its own.
  const synth::TextList expected = {
      "[--]",      "[AR]o",   "[XX]gato", "[,,],",    "[XX]foi", "[.-].",
      "[--]",      "[XX]sim", "[??]?",    "[--]",     "[XX]ok",  "[!!]!",
      "[--]",      "[--]-",   "[XX]fim",  "[..].",    "[--]",
  };
  EXPECT_EQ(synth::Tokenise("o gato, foi... sim? ok! - fim.", classOf),
            expected);
  // Blank text still gives the opening boundary. With no classifier, as in the next check, a word
  // gets XX and a number gets 99.
  EXPECT_EQ(synth::Tokenise("   ", classOf), synth::TextList{"[--]"});
  EXPECT_EQ(synth::Tokenise(A("ação 9"), nullptr),
            (synth::TextList{"[--]", A("[XX]ação"), "[99]9"}));
}

TEST(OndraTokens, ALongClassIsCutToTwoCharacters) {
  const auto classOf = [](const std::string&) { return std::string("ABCD"); };
  EXPECT_EQ(synth::Tokenise("casa", classOf),
            (synth::TextList{"[--]", "[AB]casa"}));
}

}  // namespace
