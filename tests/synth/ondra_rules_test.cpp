// Ondra letter-to-sound: the rule engine's contexts on small rule fixtures,
// the loaders with broken lines, exceptions with the S/M suffix, Phonetise,
// liaison, and the shipped Rio rules.
#include "synth/ondra_rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "base/codepage.h"
#include "support/test_support.h"

namespace {

using synth::TextList;

// Checks that written words turn into phoneme lines as the rule text prescribes. A word is first
// respelled from the exception table, then given a stress position by a callback, then read from
// left to right by the rules, the first match winning; after that a liaison pass adjusts a word's
// final s2 or r2. Rules and exceptions are global tables filled by the loaders, so the tests load
// what they need and the fixtures free it afterwards. Small rule texts pin down single features,
// and the shipped files are then checked on real words and for the symbols they use.
std::string A(const std::string& utf8) { return codepage::Utf8ToCp1252(utf8); }

// The phoneme lines of one word joined by blanks; the closing empty line is
// checked here once for every case.
std::string Convert(const std::string& word, int stress = 0) {
  TextList lines;
  synth::ConvertWord(word, stress, lines);
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "") << word;
  std::string out;
  // i + 1 < size() leaves out the closing empty line and, unlike size() - 1, cannot wrap round
  // when the list is empty.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    out += (out.empty() ? "" : " ") + lines[i];
  return out;
}

class OndraRules : public ::testing::Test {
 protected:
  void TearDown() override { synth::FreeLetterToSound(); }
};

struct ContextCase {
  // Rule lines of the form left(match)right=output|, tried from top to bottom.
  const char* rules;
  const char* word;
  const char* phonemes;
};

// Vowel rules every fixture shares, after its own rules.
const char kVowels[] = "(A)=a|\n(E)=e|\n(I)=i|\n(O)=o|\n(U)=u|\n";

TEST_F(OndraRules, EveryContextSymbolDecidesAsDocumented) {
  // Contexts are tested but not consumed: with (A)\%=x| the word "AS" gives "x s", so the S is
  // still read on its own. When a context fails, the next rule for the letter is tried, as "EC"
  // falls from ](C) to (C)=s|. A letter without a rule is silent yet still serves as context, as
  // the T of "tr" does for T(R).
  const ContextCase cases[] = {
      // left context, read backwards from the letter before the match
      {"#(B)=v|\n(B)=b|", "AB", "a v"},
      {"#(B)=v|\n(B)=b|", "B", "b"},
      {"#(B)=v|\n(B)=b|", "XB", "b"},
      {"%(B)=p|\n(B)=b|", "BAB", "p a b"},
      {"](C)=k|\n(C)=s|", "AC", "a k"},
      {"](C)=k|\n(C)=s|", "EC", "e s"},
      {"](C)=k|\n(C)=s|\n(Ô)=o|", "ÔC", "o k"},
      {"_(S)=z|\n(S)=s|", "S", "z"},
      {"_(S)=z|\n(S)=s|", "AS", "a z"},
      {"_(S)=z|\n(S)=s|", "TS", "s"},
      {"%_(S)=q|\n(S)=s|", "AS", "a q"},  // "_" stands still at the start
      {"%_(S)=q|\n(S)=s|", "EAS", "e a s"},
      {"|(R)=rr|\n(R)=r|", "NR", "rr"},
      {"|(R)=rr|\n(R)=r|", "SR", "rr"},
      {"|(R)=rr|\n(R)=r|", "AR", "a r"},
      {"|(R)=rr|\n(R)=r|", "R", "r"},
      {"QU(I)=i|\n(I)=y|", "QUI", "u i"},
      {"QU(I)=i|\n(I)=y|", "GUI", "u y"},
      {"T(R)=x|\n(R)=r|", "tr", "x"},
      // right context, read forwards from the letter after the match
      {"(B)#=v|\n(B)=b|", "BA", "v a"},
      {"(B)#=v|\n(B)=b|", "B", "b"},
      {"(B)%=p|\n(B)=b|", "BAB", "b a p"},
      {"(B)&=m|\n(B)=b|\n(L)=l|\n(Z)=z|", "BL", "m l"},
      {"(B)&=m|\n(B)=b|\n(L)=l|\n(Z)=z|", "BZ", "m z"},
      {"(B)&=m|\n(B)=b|", "BT", "b"},
      {"(B)*=q|\n(B)=b|", "BH", "q"},
      {"(B)*=q|\n(B)=b|\n(L)=l|", "BL", "b l"},
      {"(B)*=q|\n(B)=b|", "BA", "b a"},
      {"(B)*T=q|\n(B)=b|", "BT", "q"},  // "*" does not step over the letter
      {"(C)+=s|\n(C)=k|", "CE", "s e"},
      {"(C)+=s|\n(C)=k|\n(Í)=i|", "CÍ", "s i"},
      {"(C)+=s|\n(C)=k|\n(Ê)=e|", "CÊ", "k e"},
      {"(C)+=s|\n(C)=k|", "CA", "k a"},
      {"(L)[=w|\n(L)=l|", "AL", "a w"},
      {"(L)[=w|\n(L)=l|", "LT", "w"},
      {"(L)[=w|\n(L)=l|", "LH", "l"},
      {"(L)[=w|\n(L)=l|", "LA", "l a"},
      {"(A)\\%=x|\n(S)=s|", "A", "x"},
      {"(A)\\%=x|\n(S)=s|", "AS", "x s"},
      {"(A)\\%=x|", "AT", "a"},
      {"(A)BC=x|", "ABC", "x"},
      {"(A)BC=x|", "AB", "a"},
      // the match itself
      {"(CH)=x|\n(C)=k|", "CHA", "x a"},
      {"(ABC)=x|", "AB", "a"},
      {"(ÇÃ)=s@|", "ação", "a s@ o"},
      // upper-cased before comparing
      {"(CH)=x|", "cha", "x a"},
  };
  for (const auto& c : cases) {
    // The fixture's rules must come before the shared vowels, since (A)=a| would otherwise win
    // over (A)\%=x| and (A)BC=x|. The added line break ends the fixture's last rule.
    synth::LoadRulesFromText(A(c.rules) + "\n" + kVowels);
    EXPECT_EQ(Convert(A(c.word)), c.phonemes) << c.rules << " / " << c.word;
  }
}

TEST_F(OndraRules, OutputsSplitMarkAndTruncate) {
  // "&" separates the phonemes of one output, and an output with nothing before "|" makes a letter
  // silent, as (H)=| does.
  synth::LoadRulesFromText(std::string("(X)=k&s|\n(H)=|\n(C)=k|\n(S)=s|\n") +
                           "(Q)=abcdefghijklmnop|\n" + kVowels);
  EXPECT_EQ(Convert("XA"), "k s a");
  EXPECT_EQ(Convert("CASA", 2), "k >a s a");
  EXPECT_EQ(Convert("CASA", 0), "k a s a");
  EXPECT_EQ(Convert("CASA", 1), ">k a s a");
  EXPECT_EQ(Convert("AHA", 2), "a >a");   // a silent stressed letter passes it on
  EXPECT_EQ(Convert("AXA", 2), "a >k s a");
  EXPECT_EQ(Convert("Q"), "abcdefghijk");  // only 11 characters are said
  EXPECT_EQ(Convert("CA", 9), "k a");      // stress beyond the word: no mark
  EXPECT_EQ(Convert("ZZZ"), "");           // no rule: no phoneme
}

TEST_F(OndraRules, LoaderTakesBrokenLinesAsDocumented) {
  struct Case {
    const char* rules;
    std::size_t count;
    // Overlong parts keep their first five characters. On the left that drops the letter next to
    // the match: QQQQQA(B) becomes QQQQQ(B), so "QQQQQB" fires it.
    const char* word;
    const char* phonemes;
  } cases[] = {
      {";(A)=z|\n(A)=a|", 1, "A", "a"},          // comment
      {"(B=x|", 1, "B", ""},                      // no ")": the rest is the match
      {"(B)C\n(C)=k|", 2, "BC", "k"},             // no "=": B says nothing
      {"(B)\n(B)=b|", 2, "B", ""},                // the first rule wins, silent
      {"(B)=b", 1, "B", "b"},                     // no "|"
      {"(B)=b|junk", 1, "B", "b"},
      {"B=b|\n", 0, "B", ""},                     // no "(": no rule
      {"()=x|", 0, "A", ""},                      // empty match
      {"(\x01)=x|", 0, "\x01", ""},               // match below code 32
      {"QQQQQA(B)=v|\n(B)=b|", 2, "QQQQQB", "v"},  // left cut to 5
      {"(B)CCCCCX=v|\n(B)=b|", 2, "BCCCCC", "v"},  // right cut to 5
      {"(ABCDEFG)=v|", 1, "ABCDE", "v"},          // match cut to 5
      {"(B)=b|\r\n(A)=a|\r\n", 2, "BA", "b a"},   // CRLF
      {"", 0, "CASA", ""},
  };
  for (const auto& c : cases) {
    // Loaded without the shared vowels, so the count covers the case's own lines, and with the
    // empty rule text "CASA" stays silent.
    synth::LoadRulesFromText(c.rules);
    EXPECT_EQ(synth::RuleCount(), c.count) << c.rules;
    EXPECT_EQ(Convert(c.word), c.phonemes) << c.rules;
  }
  synth::LoadRulesFromText("(B)=" + std::string(30, 'x') + "|");
  EXPECT_EQ(Convert("B"), std::string(11, 'x'));
}

TEST_F(OndraRules, LoadFromFiles) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "r.nrl", "(A)=a|\n");
  testsupport::WriteFile(dir / "e.exc", "CASA=KAZA\n");
  testsupport::WriteFile(dir / "empty", "");
  // The rules are read before the exceptions, and the checks below depend on that order: a missing
  // rule file ends the load before the exceptions, while a missing exception file leaves the new
  // rules in place.
  EXPECT_TRUE(synth::LoadLetterToSound(dir / "r.nrl", dir / "e.exc"));
  EXPECT_EQ(synth::RuleCount(), 1u);
  EXPECT_EQ(synth::ExceptionCount(), 1u);
  EXPECT_TRUE(synth::LoadLetterToSound(dir / "empty", dir / "empty"));
  EXPECT_EQ(synth::RuleCount(), 0u);
  EXPECT_FALSE(synth::LoadLetterToSound(dir / "missing", dir / "e.exc"));
  EXPECT_EQ(synth::ExceptionCount(), 0u);  // exceptions never read
  EXPECT_FALSE(synth::LoadLetterToSound(dir / "r.nrl", dir / "missing"));
  EXPECT_EQ(synth::RuleCount(), 1u);
  EXPECT_FALSE(synth::LoadRules(dir / "missing"));
  EXPECT_EQ(synth::RuleCount(), 0u);  // emptied first
}

TEST_F(OndraRules, ExceptionsWithTheSOrMSuffix) {
  // Six entries come from seven lines: the blank one is skipped, while the second "CASA" and the
  // "XYZ" without "=" are stored and counted. What follows "|" in a value is dropped, so LUZ
  // becomes LUS.
  synth::LoadExceptionsFromText(A(
      "zebra=ZÉBRA\n"
      "casa=caza\n"
      "\n"
      "LUZ=LUS|ignorado\n"
      "OM=ON\n"
      "XYZ\n"
      "CASA=outra\n"));
  EXPECT_EQ(synth::ExceptionCount(), 6u);
  struct Case {
    const char* word;
    const char* respelled;
  } cases[] = {
      {"CASA", "CAZA"},      // upper-cased, sorted, the first duplicate wins
      {"CASAS", "CAZAS"},    // plural keeps its S
      {"CASASM", "CAZASM"},  // S and M are both taken off and put back
      {"CASAT", "CASAT"},    // T stops the search
      {"CASAXS", "CASAXS"},
      {"LUZ", "LUS"},
      {"OMS", "ONS"},
      {"ZEBRA", "ZÉBRA"},
      {"XYZ", "XYZ"},        // a line without "=" never matches a word
      {"SSS", "SSS"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string word = A(c.word);
    // Edits its argument in place. For "CASAS" the S is taken off, "CASA" is found and gives
    // "CAZA", and the S goes back on.
    synth::ApplyExceptions(word);
    EXPECT_EQ(word, A(c.respelled)) << c.word;
  }
}

TEST_F(OndraRules, ExceptionLinesAreCutAt255AndTheTableAt15000) {
  synth::LoadExceptionsFromText(std::string(300, 'A') + "=B\n");
  std::string longWord(255, 'A');
  synth::ApplyExceptions(longWord);
  EXPECT_EQ(longWord, std::string(255, 'A'));  // the key became 255 A + "|"

  std::string text;
  for (int i = 0; i < 15005; ++i) text += "W" + std::to_string(i) + "=X\n";
  synth::LoadExceptionsFromText(text);
  EXPECT_EQ(synth::ExceptionCount(), 15000u);
  std::string first = "W0", last = "W14999", over = "W15000";
  synth::ApplyExceptions(first);
  synth::ApplyExceptions(last);
  synth::ApplyExceptions(over);
  EXPECT_EQ(first, "X");
  EXPECT_EQ(last, "X");
  EXPECT_EQ(over, "W15000");
}

TEST_F(OndraRules, PhonetiseMakesCommentsPausesAndWords) {
  synth::LoadRulesFromText(A(std::string("(C)=k|\n(S)=s|\n(D)=d|\n(P)=p|\n(R)=r|\n(N)=n|\n") +
                             kVowels + "(Ã)=@|\n"));
  const auto stressTwo = [](const std::string&) { return 2; };
  const TextList patterns = {"555|",    "375|casa", "555|,",   "555|de",
                             "555|por", A("555|não"), "555| ", "555|!"};
  // An empty pattern text gives the long pause "__", a punctuation mark gives "_" plus the mark
  // without a closing empty line, and a blank gives its comment alone. "de" and "por" carry no ">"
  // although the callback answers 2, while "casa" and "não" do. One more "__" ends the list.
  const TextList expected = {
      ";555|",    "__",  "",    ";375|casa", "k",     ">a",     "s",
      "a",        "",    ";555|,", "_,",     ";555|de", "d",    "e",
      "",         ";555|por", "p", "o",     "r",     "",       A(";555|não"),
      "n",        ">@",  "o",   "",         ";555| ", ";555|!", "_!",
      "__"};
  EXPECT_EQ(synth::Phonetise(patterns, stressTwo), expected);

  // With no stress callback no phoneme is marked. There is no opening pattern either, so the list
  // starts with the word, but the closing "__" is still added.
  TextList noStress = synth::Phonetise({"555|casa"}, nullptr);
  EXPECT_EQ(noStress, (TextList{";555|casa", "k", "a", "s", "a", "", "__"}));
}

TEST_F(OndraRules, EmptyRulesGiveOnlyCommentAndEndOfWord) {
  synth::LoadRulesFromText("");
  EXPECT_EQ(synth::Phonetise({"555|casa", "555|mesa"}, nullptr),
            (TextList{";555|casa", "", ";555|mesa", "", "__"}));
}

TEST_F(OndraRules, ExceptionRespellingGoesThroughStressAndRules) {
  synth::LoadRulesFromText(A(std::string("(Z)=z|\n(É)=ee|\n(B)=b|\n(R)=r|\n") + kVowels));
  synth::LoadExceptionsFromText(A("ZEBRA=ZÉBRA\n"));
  std::string seen;
  const auto stress = [&](const std::string& w) {
    // Keeps what the callback was given: the upper-cased word after respelling, with its plural S
    // back on. The comment line still shows "zebras" as written.
    seen = w;
    return 2;
  };
  EXPECT_EQ(synth::Phonetise({"555|zebras"}, stress),
            (TextList{";555|zebras", "z", ">ee", "b", "r", "a", "", "__"}));
  EXPECT_EQ(seen, A("ZÉBRAS"));
}

TEST_F(OndraRules, LiaisonBeforeAVowelPhoneme) {
  // The literal is split after \xA8 because a hex escape takes as many hex digits as follow, and
  // "a" is one. (R)%=r2| and (S)%=s2| produce the word-final sounds that liaison then turns into r
  // and z.
  synth::LoadRulesFromText(
      "(R)%=r2|\n(R)=r|\n(S)%=s2|\n(S)=s|\n(M)=m|\n(T)=t|\n(A)=\xA8" "a|\n" +
      std::string("(O)=o|\n(E)=e|\n(I)=i|\n(U)=u|\n"));
  struct Case {
    TextList patterns;
    int stress;
    // Index 3, because "mar" gives its comment at 0, then m, the vowel and the final consonant.
    std::size_t line;  // the previous word's last phoneme
    const char* phoneme;
  } cases[] = {
      {{"555|mar", "555|amo"}, 0, 3, "r"},
      {{"555|mas", "555|amo"}, 0, 3, "z"},
      {{"555|mar", "555|tom"}, 0, 3, "r2"},
      {{"555|mas", "555|tom"}, 0, 3, "s2"},
      {{"555|mar", "555|amo"}, 1, 3, "r"},        // ">¨a" still starts with a vowel
      {{"555|mar", "555|,", "555|amo"}, 0, 3, "r2"},  // a pause keeps r2
      {{"555|mar", "555|uma"}, 0, 3, "r"},
      {{"555|mar", "555|mar"}, 0, 3, "r2"},
  };
  for (const auto& c : cases) {
    const int stress = c.stress;
    TextList out = synth::Phonetise(c.patterns, [stress](const std::string&) {
      return stress;
    });
    ASSERT_GT(out.size(), c.line);
    EXPECT_EQ(out[c.line], c.phoneme) << c.patterns[0] << " " << c.patterns.back();
  }
  // The pass only looks at the line after a comment: a word starting with
  // "e" turns r2 into r, one whose second phoneme is a vowel does not.
  TextList list = {";", "__", "", ";x", "m", "r2", "", ";y", "t", "e", "", "__"};
  synth::ApplyLiaison(list);
  EXPECT_EQ(list[5], "r2");
  list[8] = "e";
  synth::ApplyLiaison(list);
  EXPECT_EQ(list[5], "r");
}

// --- the shipped Rio rules and exceptions ---

class OndraRioRules : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = testsupport::BuiltDataDir() + "/ondra/";
    // A failed ASSERT in SetUp makes gtest skip the test body, so no word is checked against
    // half-loaded tables.
    ASSERT_TRUE(synth::LoadLetterToSound(dir + "portug.nrl", dir + "portug.exc"));
  }
  void TearDown() override { synth::FreeLetterToSound(); }

  // Symbols only: marks are the prosody's business.
  static std::string Say(const std::string& utf8Text) {
    // Splits at blanks and gives each word the pattern 555, without normalising or tokenising it
    // first. All words go through one Phonetise call, so liaison between them takes effect.
    TextList patterns;
    std::istringstream in(A(utf8Text));
    std::string word;
    while (in >> word) patterns.push_back("555|" + word);
    std::string out;
    for (const std::string& line : synth::Phonetise(patterns, nullptr)) {
      if (line.empty() || line[0] == ';' || line[0] == '_') continue;
      std::string symbol;
      for (char c : line)
        if (c != '>' && c != '\xA8') symbol += c;
      out += (out.empty() ? "" : " ") + symbol;
    }
    return out;
  }
};

// Both files are loaded, so an expected line may come from an exception rather than a rule. "casa"
// and "casas" show the S between vowels as z and the final one as s2; "mar" keeps its r2 since no
// vowel follows.
TEST_F(OndraRioRules, CommonWords) {
  struct Case {
    const char* text;
    const char* phonemes;
  } cases[] = {
      {"casa", "k a z a"},          {"casas", "k a z a s2"},
      {"carro", "k a rr w"},        {"rato", "rr a t w"},
      {"honra", "on rr a"},         {"mar", "m a r2"},
      {"porta", "p oo r2 t a"},     {"noite", "n o y t y"},
      {"chave", "x a v y"},         {"táxi", "t a k s i"},
      {"exame", "e z an m y"},      {"texto", "t e s2 t w"},
      {"enxame", "en x an m y"},    {"lixo", "l i x w"},
      {"fixo", "f i k s w"},        {"mão", "m @ w"},
      {"falam", "f a l @ m2"},      {"bem", "b en in"},
      {"homens", "o m en in s2"},      {"filho", "f i lh w"},
      {"sol", "s oo w"},            {"Brasil", "b r a z i w"},
      {"quando", "k w an d w"},     {"que", "k y"},
      {"água", "a g w a"},          {"mesmo", "m e s2 m w"},
      {"você", "v o s e"},          {"ação", "a s @ w"},
      {"mãe", "m an y"},            {"põe", "p on y"},
      {"guerra", "g ee rr a"},      {"gente", "j en t y"},
      {"cinqüenta", "s in k w en t a"},
      {"nascer", "n a s e r2"},     {"feliz", "f e l i s2"},
      {"cama", "k an m a"},         {"café", "k a f ee"},
      {"avô", "a v o"},             {"avó", "a v oo"},
      {"agora", "a g oo r a"},      {"olhos", "oo lh w s2"},
      {"mouse", "m a w z y"},
  };
  for (const auto& c : cases) EXPECT_EQ(Say(c.text), c.phonemes) << c.text;
}

TEST_F(OndraRioRules, ExceptionFileHoldsOnlyWellFormedEntries) {
  std::ifstream in(testsupport::BuiltDataDir() + "/ondra/portug.exc");
  std::string line;
  std::size_t entries = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    ++entries;
    const std::size_t eq = line.find('=');
    // The loader also stores and counts a line without "=", so equal counts below would not reveal
    // one; the form of each line is checked here.
    ASSERT_NE(eq, std::string::npos) << line;
    EXPECT_GT(eq, 0u) << line;
    EXPECT_LT(eq + 1, line.size()) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
  }
  EXPECT_EQ(synth::ExceptionCount(), entries);
  // Plurals reach their singular's entry through the S suffix.
  EXPECT_EQ(Say("sites"), "s a y t y s2");
  EXPECT_EQ(Say("podem"), "p oo d en in");
}

TEST_F(OndraRioRules, LiaisonJoinsFinalSAndR) {
  EXPECT_EQ(Say("mas agora"), "m a z a g oo r a");
  EXPECT_EQ(Say("falar inglês"), "f a l a r in g l e s2");
  EXPECT_EQ(Say("mas tudo"), "m a s2 t u d w");
}

TEST_F(OndraRioRules, EveryLetterIsSaidAndOnlyBr4SymbolsAreUsed) {
  const std::set<std::string> br4 = {
      "_", "a",  "an", "@", "b",  "d",  "e",  "ee", "en", "f",  "g",  "h",  "i",
      "in", "j", "k",  "l", "lh", "m",  "m2", "n",  "nh", "o",  "on", "oo", "p",
      "r",  "r2", "rr", "s", "s2", "t",  "u",  "un", "v",  "w",  "x",  "y",  "z"};
  // A set drops duplicates, so the size confirms that the list names 39 different symbols.
  ASSERT_EQ(br4.size(), 39u);
  const std::string letters =
      A("ABCDEFGIJKLMNOPQRSTUVWXYZÀÁÂÃÇÉÊÍÓÔÕÚÜ");
  for (char letter : letters) {
    TextList lines;
    synth::ConvertWord(std::string(1, letter), 0, lines);
    // ConvertWord adds an empty line at the end in any case, so more than one line means the
    // letter gave at least one phoneme.
    EXPECT_GT(lines.size(), 1u) << codepage::ToUtf8(std::string(1, letter));
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      std::string symbol;
      for (char c : lines[i])
        if (c != '>' && c != '\xA8') symbol += c;
      EXPECT_TRUE(br4.count(symbol)) << symbol;
    }
  }
  // Every output of the file, not just those the letters above reach.
  std::ifstream in(testsupport::BuiltDataDir() + "/ondra/portug.nrl");
  std::string line;
  int outputs = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ';') continue;
    const std::size_t close = line.find(')');
    // find() started from npos returns npos again, so a line lacking ")" or "=" goes through all
    // three searches and is caught by the check below.
    const std::size_t eq = line.find('=', close);
    const std::size_t bar = line.find('|', eq);
    ASSERT_TRUE(close != std::string::npos && eq != std::string::npos &&
                bar != std::string::npos)
        << line;
    std::stringstream parts(line.substr(eq + 1, bar - eq - 1));
    std::string part;
    // An output with nothing in it yields no part at all, so silent rules pass without a lookup.
    while (std::getline(parts, part, '&')) {
      if (!part.empty() && part[0] == '\xA8') part.erase(0, 1);
      EXPECT_TRUE(br4.count(part)) << line;
      ++outputs;
    }
  }
  // Guards against a file that cannot be read, which would leave the loop with nothing to check.
  EXPECT_GT(outputs, 100);
}

}  // namespace
