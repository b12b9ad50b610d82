// Ondra prosody: stress positions, patterns, phoneme lines and the loaders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codepage.h"
#include "support/test_support.h"
#include "synth/ondra_prosody.h"

namespace {

using synth::TextList;
using testsupport::TempDir;

// Runs the prosody code on small in-memory configurations: text becomes class tokens, each token
// gets a three-digit pitch pattern, and phoneme lines gain durations and pitch points. The
// duration, keyword, pattern and diphone tables, and the phoneme carried from one call to the
// next, are state shared by the whole program, so the fixture clears them before a test loads its
// own. Expected strings pass through the code page conversion because the functions work on one
// byte per letter. The last test loads the shipped files instead.
std::string A(const std::string& utf8) { return codepage::Utf8ToCp1252(utf8); }

// Catches the loaders' messages for one test.
class ProsodyTest : public ::testing::Test {
 protected:
  // The reset of the carried phoneme is needed too: a call that ended without an empty line would
  // otherwise decide whether the next test's output starts with a bridge.
  ProsodyTest() {
    synth::FreeProsody();
    synth::FreeDiphoneList();
    synth::ResetPhoState();
  }
  ~ProsodyTest() override {
    synth::FreeProsody();
    synth::FreeDiphoneList();
  }
  std::vector<std::string> messages;
  synth::MessageReport report = [this](const std::string& m) { messages.push_back(m); };
};

// Sections that load; tests replace one part.
const std::string kDurations = A("[DURAÇÃO]\na=100\nk=80\nz=60\n_,=200\n__=40\n");
const std::string kKeywords = "[CHAVES]\no=ar\nde = pr\n";
// Each pattern digit is an index into TABHERTZ, and the entry is a percentage of HERTZ: digit 3
// gives 110, so 230 * 110 / 100 = 253. Entries of 0 give no pitch point.
const std::string kPatterns = A("[PROSÓDIA]\nHERTZ=230\nTABHERTZ=0,0,0,110,0,100,0,130,0,0\n|XX|=375\n");

TEST(OndraStress, StressedLetterOfEachWordShape) {
  const struct {
    const char* word;
    // Counted from 1 in code page letters; 0 means no vowel was found, as for "rst", "bb" and the
    // empty word.
    int position;
  } cases[] = {
      {"casa", 2},   {"casas", 2},   {"amor", 3},  {"homem", 2}, {"jardim", 5},
      {"rua", 2},    {"pai", 2},     {"saia", 3},  {"fui", 2},   {"qui", 3},
      {"lingua", 2}, {"urubu", 5},   {"meu", 2},   {"táxi", 2},  {"CASA", 2},
      {"café", 4},   {"você", 4},    {"mãe", 2},   {"pássaro", 2}, {"rst", 0},
      {"", 0},       {"falam", 2},   {"papéis", 4}, {"quais", 3}, {"lápis", 2},
      {"bb", 0},
      // -ens keeps the stress of -em; other plurals in -ns are oxytones
      {"imagens", 3}, {"homens", 2},  {"itens", 1}, {"jardins", 5}, {"bons", 2},
      // an acute or circumflex, not the tilde, marks the stress
      {"órgão", 1},   {"sótão", 2},   {"bênção", 2}, {"irmão", 4},  {"põe", 2},
      // hiatus before nh or a consonant closing the i
      {"rainha", 3},  {"moinho", 3},  {"ainda", 2}, {"bairro", 2}, {"coisa", 2},
      {"primeira", 5}, {"caiu", 3},   {"juiz", 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(synth::StressPosition(A(c.word)), c.position) << c.word;
}

TEST_F(ProsodyTest, LoaderMessagesAndResults) {
  const std::string bad = "Configuração da prosódia: ";
  const struct {
    const char* what;
    std::string content;
    // A line without "=" makes the load fail, while a duration that is not a number is reported
    // and the load still succeeds. A section whose lines are all comments counts as present, as
    // the last case shows for keywords and patterns.
    bool result;
    std::string message;  // UTF-8; "" for none
  } cases[] = {
      {"all three sections", kDurations + kKeywords + kPatterns, true, ""},
      {"no durations", kKeywords + kPatterns, false, "Duração dos difones errada ou ausente"},
      {"duration without =", A("[DURAÇÃO]\na 100\n") + kKeywords + kPatterns, false,
       bad + "fonema errado: a 100"},
      {"duration not a number", A("[DURAÇÃO]\na=cem\nk=80\n") + kKeywords + kPatterns, true,
       bad + "fonema errado: a=cem"},
      {"no keywords", kDurations + kPatterns, false, "Prosódia: palavras chaves ausentes"},
      {"keyword without =", kDurations + "[CHAVES]\nde pr\n" + kPatterns, false,
       bad + "chave errada: de pr"},
      {"no patterns", kDurations + kKeywords, false, "Prosódia: especificações ausentes"},
      {"pattern without =", kDurations + kKeywords + A("[PROSÓDIA]\n|XX| 375\n"), false,
       bad + "chave errada: |XX| 375"},
      {"sections in any order", kPatterns + kKeywords + kDurations, true, ""},
      {"comments and blanks are skipped",
       A("[DURAÇÃO]\n; c\n* s\n\n  a = 90 \n[CHAVES]\n;x\n[PROSÓDIA]\n*y\n"), true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    EXPECT_EQ(synth::LoadProsodyFromText(c.content, report), c.result);
    if (c.message.empty()) {
      // gtest evaluates the streamed part just when the check fails, so front() is not called on
      // an empty vector.
      EXPECT_TRUE(messages.empty()) << codepage::ToUtf8(messages.front());
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(codepage::ToUtf8(messages[0]), c.message);
    }
  }
}

TEST_F(ProsodyTest, AMissingFileSaysSoAndFails) {
  TempDir dir;
  EXPECT_FALSE(synth::LoadProsody(dir / "nothing.pro", report));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(codepage::ToUtf8(messages[0]), "Configuração da prosódia não foi achada");
  EXPECT_FALSE(synth::LoadDiphoneList(dir / "nothing.dfn"));
}

TEST_F(ProsodyTest, TablesAsTheFileGivesThem) {
  // The input mixes cases, blanks and overlong names: "que=cjx" is stored as class "CJ", " xx | ,,
  // =  ?75 " is trimmed and upper-cased, and the three TABHERTZ values fill indexes 0 to 2 and
  // leave the rest at 0.
  std::string content = A("[DURAÇÃO]\nabc=70\na=cem\n_?=300\n") +
                        "[CHAVES]\nque=cjx\nde=pr\nA=ar\n" +
                        A("[PROSÓDIA]\nhertz=210\nTABHERTZ=1,2,3\n xx | ,, =  ?75 \n|XX|=375\n");
  ASSERT_TRUE(synth::LoadProsodyFromText(content, report));
  // Names are cut to 2 characters; a longer lookup is never found.
  EXPECT_EQ(synth::PhonemeDuration("ab"), 70);
  EXPECT_EQ(synth::PhonemeDuration("abc"), 100);
  EXPECT_EQ(synth::PhonemeDuration("a"), 100);  // not an integer
  EXPECT_EQ(synth::PhonemeDuration("_?"), 300);
  EXPECT_EQ(synth::WordClass("Que"), "CJ");
  EXPECT_EQ(synth::WordClass("a"), "AR");
  EXPECT_EQ(synth::WordClass("casa"), "");
  const synth::ProsodyTables& t = synth::Prosody();
  EXPECT_EQ(t.baseHertz, 210);
  EXPECT_EQ(t.hertzSteps[2], 3);
  EXPECT_EQ(t.hertzSteps[9], 0);
  ASSERT_EQ(t.patterns.size(), 2u);
  EXPECT_EQ(t.patterns[0].previous, "XX");
  EXPECT_EQ(t.patterns[0].current, ",,");
  EXPECT_EQ(t.patterns[0].next, "");
  EXPECT_EQ(t.patterns[0].pattern, "?75");
}

TEST_F(ProsodyTest, PatternsByNeighboursInFileOrder) {
  // The first matching pattern wins and an empty field matches anything. "gato" follows an
  // article, yet ||.. stands before AR|| and gives 561. "rato" has no full stop after it, so
  // AR||=?75 applies, and "?" takes the 4 of the preceding 334, which makes 475. Tokens that match
  // nothing get 555.
  ASSERT_TRUE(synth::LoadProsodyFromText(
      kDurations + kKeywords +
      A("[PROSÓDIA]\n||..=561\nAR||=?75\n|AR|=334\n|XX|=?64\n"), report));
  TextList tokens = synth::TokeniseWithClasses("o gato. o rato");
  EXPECT_EQ(tokens, (TextList{"[--]", "[AR]o", "[XX]gato", "[..].", "[--]", "[AR]o", "[XX]rato"}));
  // "?" takes the third digit of the line before; the first line has "5" before it.
  EXPECT_EQ(synth::ChoosePatterns(tokens),
            (TextList{"555|", "334|o", "561|gato", "555|.", "555|", "334|o", "475|rato"}));
  EXPECT_EQ(synth::ChoosePatterns({"[XX]casa"}), TextList{"564|casa"});
  EXPECT_TRUE(synth::ChoosePatterns({}).empty());
}

// The prosody of the worked example: base 230, steps 3 = 110, 7 = 130, 5 = 100.
class PhoLinesTest : public ProsodyTest {
 protected:
  // The base constructor has emptied the tables by now. EXPECT is used because gtest's ASSERT
  // macros return from the function and do not work in a constructor.
  PhoLinesTest() {
    EXPECT_TRUE(synth::LoadProsodyFromText(kDurations + kKeywords + kPatterns, report));
    synth::LoadDiphoneListFromText("_ k\nk a\na z\nz a\na _\n_ _\nr2 _\nr2 y\na y\n");
  }
};

TEST_F(PhoLinesTest, WorkedExample) {
  TextList lines = synth::BuildPhoLines({";375|casa", "k", ">a", "z", "a", ""}, 1.0, 1.0);
  // The stressed vowel and what follows it in the word are lengthened by 1.45: 100 gives 145 and
  // 60 gives 87, while "k" before the stress keeps 80. The digits 3, 7 and 5 go to the first
  // phoneme, the stressed vowel and the final "a": 253, 299 and 230.
  EXPECT_EQ(lines, (TextList{";casa", "k 80 50 253", "a 145 80 299", "z 87", "a 145 50 230", ""}));
}

TEST_F(PhoLinesTest, FactorsScaleDurationsAndPitch) {
  TextList lines = synth::BuildPhoLines({";375|casa", "k", ">a", "z", "a", ""}, 2.0, 0.5);
  // The first factor scales pitch (253 * 2 = 506), the second duration. Fractions are dropped: 145
  // * 0.5 = 72.5 gives 72, and 87 * 0.5 = 43.5 gives 43.
  EXPECT_EQ(lines, (TextList{";casa", "k 40 50 506", "a 72 80 598", "z 43", "a 72 50 460", ""}));
}

TEST_F(PhoLinesTest, RuleMarkEndsTheLengtheningAndPausesTakeTheirDurations) {
  TextList lines = synth::BuildPhoLines(
      {";375|casa", "k", A(">¨a"), "z", A("¨a"), "", ";555|,", "_,", "_ 30", "_", "__"}, 1.0, 1.0);
  // The mark on the stressed vowel leaves its 145 alone; on the final "a" it brings back the plain
  // 100. "_ 30" already has a duration and passes through, and "_", which has no entry, gets the
  // default 100. The pauses are all written as "_".
  EXPECT_EQ(lines, (TextList{";casa", "k 80 50 253", "a 145 80 299", "z 87", "a 100 50 230", "",
                             ";,", "_ 200 50 230", "_ 30", "_ 100", "_ 40"}));
}

TEST_F(PhoLinesTest, LongWordsShortenOnlyBeforeTheStress) {
  // Word length counts the comment's ";": 13 letters > 13, 9 letters > 9.
  const struct {
    std::string word;
    int before;  // duration of "k" before the stress
  } cases[] = {{"abcdefghijklm", 64}, {"abcdefghijkl", 72}, {"abcdefghi", 72},
               {"abcdefgh", 80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    TextList lines = synth::BuildPhoLines({";375|" + c.word, "k", ">a", "z", "a", ""}, 1.0, 1.0);
    ASSERT_EQ(lines.size(), 6u);
    // 80 * 0.8 = 64 for the longest word and 80 * 0.9 = 72 for the middle two; the pitch is
    // untouched.
    EXPECT_EQ(lines[1], "k " + std::to_string(c.before) + " 50 253");
    EXPECT_EQ(lines[2], "a 145 80 299");
    EXPECT_EQ(lines[3], "z 87");
  }
}

TEST_F(PhoLinesTest, AStepOfZeroGivesNoPitchPoint) {
  TextList lines = synth::BuildPhoLines({";105|casa", "k", ">a", "z", "a", ""}, 1.0, 1.0);
  EXPECT_EQ(lines, (TextList{";casa", "k 80", "a 145", "z 87", "a 145 50 230", ""}));
  lines = synth::BuildPhoLines({";3x5|casa", "k", ">a", ""}, 1.0, 1.0);
  EXPECT_EQ(lines[2], "a 145");  // not a digit
}

TEST_F(PhoLinesTest, MissingDiphonesAreBridged) {
  // z-k is missing; z-y is not listed but a-y is: a y bridge only after "a".
  TextList lines = synth::BuildPhoLines({";555|x", "a", "k", "z", "k", ""}, 1.0, 1.0);
  // At the start _-a is missing, so a pause of 50 comes first; a-k is bridged by y because a-y is
  // listed, and k-z and z-k get pauses. Without a ">" no phoneme is lengthened.
  EXPECT_EQ(lines, (TextList{";x", "_ 50", "a 100 50 230", "y 50", "k 80", "_ 50", "z 60",
                             "_ 50", "k 80", ""}));
  // After r2 the bridge is a pause when r2-_ is listed, even when r2-y is too.
  lines = synth::BuildPhoLines({";555|x", "k", "r2", "k", ""}, 1.0, 1.0);
  EXPECT_EQ(lines, (TextList{";x", "k 80 50 230", "_ 50", "r2 100", "_ 50", "k 80", ""}));
}

TEST_F(PhoLinesTest, TheCurrentPhonemeCarriesIntoTheNextCall) {
  synth::BuildPhoLines({";555|x", "k", "a"}, 1.0, 1.0);
  // No empty line ended the word: the comment that opens the next call is
  // checked with "a" after the fresh "_", and _-a is not listed.
  TextList lines = synth::BuildPhoLines({";555|y", "z", ""}, 1.0, 1.0);
  EXPECT_EQ(lines, (TextList{"_ 50", ";y", "z 60 50 230", ""}));
}

TEST_F(ProsodyTest, DiphoneListFormat) {
  synth::LoadDiphoneListFromText(
      "! heading\n* star\n; comment\n\n  a  b  \nR2-_\n@,an\nlh\tw extra\nx\n");
  // The heading, star, comment and blank lines are skipped, a third word is ignored, and a lone
  // "x" is stored with an empty second half. Order counts: a-b does not imply b-a.
  EXPECT_EQ(synth::DiphoneCount(), 5u);
  EXPECT_TRUE(synth::HasDiphone("a", "b"));
  EXPECT_TRUE(synth::HasDiphone("A", "B"));
  EXPECT_TRUE(synth::HasDiphone("r2", "_"));
  EXPECT_TRUE(synth::HasDiphone("@", "an"));
  EXPECT_TRUE(synth::HasDiphone("lh", "w"));
  EXPECT_TRUE(synth::HasDiphone("x", ""));
  EXPECT_FALSE(synth::HasDiphone("b", "a"));
}

TEST_F(ProsodyTest, OurDataFilesLoad) {
  ASSERT_TRUE(synth::LoadProsody(testsupport::SourceDir() + "/data/ondra/portug.pro", report));
  EXPECT_TRUE(messages.empty());
  ASSERT_TRUE(synth::LoadDiphoneList(testsupport::SourceDir() + "/data/ondra/portug.dfn"));
  EXPECT_EQ(synth::DiphoneCount(), 1026u);
  // Every phoneme of the voice and every pause has its own duration.
  for (const char* p : {"a", "an", "@", "b", "d", "e", "ee", "en", "f", "g", "h", "i", "in", "j",
                        "k", "l", "lh", "m", "m2", "n", "nh", "o", "on", "oo", "p", "r", "r2",
                        "rr", "s", "s2", "t", "u", "un", "v", "w", "x", "y", "z", "_!", "_(", "_)",
                        "_,", "_.", "_:", "_;", "_?", "__"}) {
    // PhonemeDuration cannot be used here: it answers 100 for an unknown name too, which would
    // hide a missing entry.
    bool found = false;
    for (const auto& e : synth::Prosody().durations) found = found || e.phoneme == p;
    EXPECT_TRUE(found) << p;
  }
  // Statements fall, questions rise, lists continue upward.
  auto last = [](const std::string& text) {
    TextList patterns = synth::ChoosePatterns(synth::TokeniseWithClasses(A(text)));
    return patterns[1];  // after the opening boundary
  };
  std::string statement = last("casa."), question = last("casa?"), list = last("casa,");
  EXPECT_GT(statement[1], statement[2]) << statement;
  EXPECT_LT(question[1], question[2]) << question;
  EXPECT_LT(list[1], list[2]) << list;
  EXPECT_EQ(synth::WordClass(A("não")), "NG");
}

}  // namespace
