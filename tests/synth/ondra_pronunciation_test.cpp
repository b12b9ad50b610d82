// Ondra's pronunciation of words users hear every day, through the shipped
// rules, exceptions and prosody, against a hand-written golden file; and the
// accent that stressed one-syllable words carry.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/codepage.h"
#include "support/test_support.h"
#include "synth/ondra_prosody.h"
#include "synth/ondra_rules.h"
#include "synth/ondra_text.h"

namespace {

using synth::TextList;

const std::string kOndra = testsupport::SourceDir() + "/data/ondra/portug";

class OndraPronunciation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(synth::LoadLetterToSound(kOndra + ".nrl", kOndra + ".exc"));
    ASSERT_TRUE(synth::LoadAbbreviations(kOndra + ".abr"));
    ASSERT_TRUE(synth::LoadProsody(kOndra + ".pro", nullptr));
    ASSERT_TRUE(synth::LoadDiphoneList(kOndra + ".dfn"));
  }
  void TearDown() override {
    synth::FreeLetterToSound();
    synth::FreeAbbreviations();
    synth::FreeProsody();
    synth::FreeDiphoneList();
  }

  // The lines MBROLA would read for a UTF-8 text, at the default speed.
  static TextList Lines(const std::string& utf8Text) {
    synth::ResetPhoState();
    const TextList tokens =
        synth::TokeniseWithClasses(synth::NormaliseText(codepage::Utf8ToCp1252(utf8Text)));
    const TextList phonemes = synth::Phonetise(
        synth::ChoosePatterns(tokens), [](const std::string& w) { return synth::StressPosition(w); });
    return synth::BuildPhoLines(phonemes, 1.0, 1.0);
  }

  // The phoneme symbols MBROLA is given, bridges included, pauses only
  // inside a word; the stressed phoneme (the one with the accent's pitch
  // point at 80 %) is written with a ' in front.
  static std::string Pronounce(const std::string& utf8Word) {
    std::string out, pending;
    for (const std::string& line : Lines(utf8Word)) {
      if (line.empty() || line[0] == ';') continue;
      std::istringstream fields(line);
      std::string symbol, duration, position;
      fields >> symbol >> duration >> position;
      if (symbol == "_") {
        if (!out.empty()) pending += " _";
        continue;
      }
      out += pending + (out.empty() ? "" : " ") + (position == "80" ? "'" : "") + symbol;
      pending.clear();
    }
    return out;
  }

  // Duration in milliseconds and pitch position of the phoneme lines.
  struct Phone {
    std::string symbol;
    int ms = 0;
    std::string position;
  };
  static std::vector<Phone> Phones(const std::string& utf8Text) {
    std::vector<Phone> out;
    for (const std::string& line : Lines(utf8Text)) {
      if (line.empty() || line[0] == ';' || line[0] == '_') continue;
      std::istringstream fields(line);
      Phone p;
      fields >> p.symbol >> p.ms >> p.position;
      out.push_back(p);
    }
    return out;
  }
};

// tests/synth/golden/pronunciation.txt: "word = phonemes" lines in UTF-8.
TEST_F(OndraPronunciation, WordsMatchTheGoldenFile) {
  std::ifstream in(testsupport::SourceDir() + "/tests/synth/golden/pronunciation.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t eq = line.find(" = ");
    ASSERT_NE(eq, std::string::npos) << line;
    const std::string word = line.substr(0, eq);
    std::istringstream expected(line.substr(eq + 3));
    std::string words, symbol;
    while (expected >> symbol) words += (words.empty() ? "" : " ") + symbol;
    EXPECT_EQ(Pronounce(word), words) << word;
    ++checked;
  }
  EXPECT_GE(checked, 60);
}

// A stressed word of one syllable is lengthened and accented like the
// stressed syllable of a longer word; a clitic is not.
TEST_F(OndraPronunciation, StressedMonosyllablesCarryTheAccent) {
  const struct {
    const char* word;
    const char* vowel;
    bool stressed;
  } cases[] = {
      {"já", "a", true},   {"só", "oo", true},  {"é", "ee", true},  {"pé", "ee", true},
      {"não", "@", true},  {"sim", "in", true}, {"três", "e", true}, {"eu", "e", true},
      {"da", "a", false},  {"do", "w", false},  {"por", "o", false}, {"às", "a", false},
  };
  const int unstressedA = Phones("da")[1].ms;
  for (const auto& c : cases) {
    bool found = false;
    for (const Phone& p : Phones(c.word)) {
      if (p.symbol != c.vowel) continue;
      found = true;
      EXPECT_EQ(p.position == "80", c.stressed) << c.word;
      const int plain = synth::PhonemeDuration(c.vowel);
      EXPECT_EQ(p.ms, c.stressed ? plain * 145 / 100 : plain) << c.word;
    }
    EXPECT_TRUE(found) << c.word;
  }
  EXPECT_GT(Phones("já")[1].ms, unstressedA);
}

}  // namespace
