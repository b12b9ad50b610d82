// The diphone voice's translator: preparation, word reading and stress, the
// rule contexts on small rule fixtures, broken rule and exception files, and
// real words through our regras.rgr and portug.exc.
#include "synth/diphone_translator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "support/test_support.h"

namespace {

using synth::PhonemeTranslator::Prepare;
using synth::PhonemeTranslator::Translate;

std::string A(const std::string& utf8) { return codepage::Utf8ToCp1252(utf8); }

const std::string kDifones = testsupport::SourceDir() + "/data/difones";

class DiphoneTranslator : public ::testing::Test {
 protected:
  void TearDown() override { synth::FreeDiphoneRules(); }
};

// Each vowel (with any mark after it) gives itself, so that the stress
// capital and the marks show in the output.
const char kEcho[] =
    "(A)=a|\n(E)=e|\n(I)=i|\n(O)=o|\n(U)=u|\n"
    "(B)=b|\n(C)=c|\n(D)=d|\n(L)=l|\n(M)=m|\n(N)=n|\n(R)=r|\n(S)=s|\n(T)=t|\n";

TEST_F(DiphoneTranslator, PreparationRewritesBeforeWordsAreRead) {
  const struct {
    const char* input;  // UTF-8, turned to Windows-1252
    const char* prepared;
  } cases[] = {
      {"d'água", "da'gua"},
      {"D'Água", "Da'gua"},
      {"o'clock", "o'clock"},  // only after d
      {"ação", "assa~o"},
      {"pingüim", "pinguim"},  // 1252 ü loses its diaeresis
      {"Ñandu", "nhandu"},
      {"café à noite", "cafe' a` noite"},
      {"web", "ueb"},
      {"Yara", "iara"},
      {"w y", "w y"},  // alone they stay letters
      {"×", "x"},
      {"a\tb", "a \x01 b"},
      {"a€b", "assb"},
      {"a\xA6" "b", "a \x01 b"},  // no transliteration
      {"§ « »", "§ ª º"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Prepare(A(c.input)), A(c.prepared)) << c.input;
  EXPECT_EQ(Prepare(std::string("a\0b", 3)), "a \x01 b");
  // The old DOS code page letters too.
  EXPECT_EQ(Prepare("\x81\x87\x94"), "u\"sso~");
}

TEST_F(DiphoneTranslator, StressFollowsTheEndingsAndWrittenMarksSuppressIt) {
  synth::LoadDiphoneRulesFromText(kEcho);
  const struct {
    const char* word;
    const char* phonemes;
  } cases[] = {
      {"casa", "[c/A/s/a]"},
      {"ela", "[E/l/a]"},       // the mark may fall on the first letter
      {"mar", "[m/a/r]"},       // one vowel: no stress
      {"sol", "[s/O/l]"},       // ... unless it ends in l
      {"falar", "[ /_F/a/l/A/r]"},
      {"tatu", "[t/a/t/U]"},
      {"aqui", "[a/ /_Q/u/I]"},  // u after q is no vowel for stress
      {"rio", "[r/I/o]"},
      {"rainha", "[r/a/I/n/ /_H/a]"},
      {"caixa", "[c/A/i/ /_X/a]"},
      {"bairro", "[b/a/I/r/r/o]"},
      {"homem", "[ /_H/O/m/e/m]"},
      {"isso", "[I/s/s/o]"},    // a first-letter i/u gets the stress
      {"uva", "[U/ /_V/a]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Translate(c.word), c.phonemes) << c.word;
  // A written mark (not the diaeresis) means no automatic capital.
  EXPECT_EQ(Translate(A("mamã")), "[m/a/m/a/ /_~]");
  EXPECT_EQ(Translate(A("café")), "[c/a/ /_F/e/ /_']");
  EXPECT_EQ(Translate("dagua"), "[d/a/ /_G/U/a]");
  EXPECT_EQ(Translate(A("d'água")), "[d/a/ /_'/ /_G/u/a]");
}

TEST_F(DiphoneTranslator, WordsAreSpelledWhenTheyHaveNoVowel) {
  synth::LoadDiphoneRulesFromText(kEcho);
  EXPECT_EQ(Translate("BCD"), "[ /_b][ /_c][ /_d]");
  EXPECT_EQ(Translate("ok BCD"), "[o/ /_K][ /_b][ /_c][ /_d]");
  EXPECT_EQ(Translate("!"), "[ /_!]");
  EXPECT_EQ(Translate("\xA6"), "[ /_\x01]");
  // Not a letter, not punctuation: through the rules (none here).
  EXPECT_EQ(Translate("7"), "[ /_7]");
  EXPECT_EQ(Translate("ab-cd"), "[a/b][ /_-][ /_c][ /_d]");
  EXPECT_EQ(Translate("   "), "");
  EXPECT_EQ(Translate(""), "");
}

struct ContextCase {
  const char* rules;
  const char* word;
  const char* phonemes;
};

// Vowels echoed, other letters through their default letter token.
const char kVowels[] = "(A)=a|\n(E)=e|\n(I)=i|\n(O)=o|\n(U)=u|\n";

TEST_F(DiphoneTranslator, EveryContextSymbolDecidesAsDocumented) {
  const ContextCase cases[] = {
      // left: # one or more vowels or marks, the index moves past them all
      {"#(B)=v|\n(B)=b|", "ab", "[a/v]"},
      {"#(B)=v|\n(B)=b|", "b", "[ /_b]"},
      {"#(B)=v|\n(B)=b|", "tba", "[ /_T/b/a]"},
      {"%#(B)=v|\n(B)=b|", "ae'b", "[a/e/ /_'/v]"},
      {"T#(B)=v|\n(B)=b|", "tae'b", "[ /_T/a/e/ /_'/v]"},
      // % word start
      {"%(B)=p|\n(B)=b|", "bab", "[p/a/b]"},
      // ] A-or-O, or a mark with A-or-O before it
      {"](C)=k|\n(C)=s|", "ac", "[a/k]"},
      {"](C)=k|\n(C)=s|", "ec", "[e/s]"},
      {"](C)=k|\n(C)=s|", "o^c", "[o/ /_^/k]"},
      {"%](C)=k|\n(C)=s|", "o^c", "[o/ /_^/k]"},
      {"](C)=k|\n(C)=s|", "e^c", "[e/ /_^/s]"},
      // _ word start, a vowel, or a mark after a vowel
      {"_(S)=z|\n(S)=s|", "sa", "[z/a]"},
      {"_(S)=z|\n(S)=s|", "as", "[a/z]"},
      {"_(S)=z|\n(S)=s|", "e'sa", "[e/ /_'/z/a]"},
      {"T_(S)=z|\n(S)=s|", "tes", "[ /_T/e/z]"},
      {"_(S)=z|\n(S)=s|", "tsa", "[ /_T/s/a]"},
      // | n, r or s
      {"|(R)=rr|\n(R)=r|", "honra", "[ /_H/O/ /_N/rr/a]"},
      {"|(R)=rr|\n(R)=r|", "ara", "[A/r/a]"},
      // a literal letter compares capitals, never before the word
      {"A(B)=v|\n(B)=b|", "ab", "[a/v]"},
      {"A(B)=v|\n(B)=b|", "ba", "[b/a]"},
      // right: # vowels or marks, stepped over all
      {"(B)#T=v|\n(B)=b|", "bae't", "[v/a/e/ /_'/ /_T]"},
      {"(B)#=v|\n(B)=b|", "eb", "[e/b]"},
      // % word end
      {"(S)%=s2|\n(S)=s|", "as", "[a/s2]"},
      {"(S)%=s2|\n(S)=s|", "sa", "[s/a]"},
      // & l m n r z
      {"(B)&A=v|\n(B)=b|", "bza", "[v/ /_Z/a]"},
      {"(B)&=v|\n(B)=b|", "bta", "[b/ /_T/a]"},
      // * a consonant but not r or l, not stepped over
      {"(B)*T=v|\n(B)=b|", "bta", "[v/ /_T/a]"},
      {"(B)*=v|\n(B)=b|", "bra", "[b/ /_R/a]"},
      {"(B)*=v|\n(B)=b|", "ba", "[b/a]"},
      // + E-or-I, and a mark after it is stepped over too
      {"(C)+T=s|\n(C)=k|", "ce't", "[s/e/ /_'/ /_T]"},
      {"(C)+=s|\n(C)=k|", "ca", "[k/a]"},
      // [ word end or a consonant other than h, not stepped over
      {"(L)[=w|\n(L)=l|", "al", "[A/w]"},
      {"(L)[=w|\n(L)=l|", "alt", "[a/w/ /_T]"},
      {"(L)[=w|\n(L)=l|", "alh", "[a/l/ /_H]"},
      {"(L)[=w|\n(L)=l|", "ala", "[A/l/a]"},
      // \ an optional s
      {"(E)LA\\%=open|\n(E)=e|", "ela", "[Open/ /_L/a]"},
      {"(E)LA\\%=open|\n(E)=e|", "elas", "[Open/ /_L/a/ /_S]"},
      {"(E)LA\\%=open|\n(E)=e|", "elat", "[E/ /_L/a/ /_T]"},
  };
  for (const auto& c : cases) {
    synth::LoadDiphoneRulesFromText(std::string(c.rules) + "\n" + kVowels);
    EXPECT_EQ(Translate(c.word), c.phonemes) << c.rules << " / " << c.word;
  }
}

TEST_F(DiphoneTranslator, RuleFileLayoutDecidesWhichRulesAreTried) {
  // A later block of a letter is never reached; the first match wins; the
  // stressed vowel makes the first vowel of the output a capital; outputs
  // stop at 11 characters, contexts and matches at 5.
  synth::LoadDiphoneRulesFromText(
      "(B)A=ba|\n(C)=k|\n(B)=never|\n(A)=a|\n"
      "(T)=t12345678901234|\n"
      "ABCDEFG(D)=left cut|\n(D)=d|\n"
      "(EEEEEEE)=e|\n");
  EXPECT_EQ(Translate("bab"), "[ba/a/ /_B]");
  EXPECT_EQ(Translate("tat"), "[t1234567890/a/t1234567890]");
  EXPECT_EQ(Translate("cded"), "[k/d/ /_E/d]");
  EXPECT_EQ(Translate("abcded"), "[A/ /_B/k/d/ /_E/left cut]");
  EXPECT_EQ(Translate("eeeeeee"), "[e/ /_E/ /_E]");
  synth::LoadDiphoneRulesFromText("(CA)=ko|\n(A)=xa|\n");
  EXPECT_EQ(Translate("caca"), "[ko/ko]");
  EXPECT_EQ(Translate("cAcA"), "[ko/ko]");
  synth::LoadDiphoneRulesFromText("(A)=xay|\n(L)=l|\n");
  EXPECT_EQ(Translate("sala"), "[ /_S/xAy/l/xay]");
  // A line that is not a rule ends the run of the letter before it.
  synth::LoadDiphoneRulesFromText("(B)A=b1|\n\n(B)=b2|\n(A)=a|\n");
  EXPECT_EQ(Translate("bab"), "[b1/a/ /_B]");
  EXPECT_EQ(synth::DiphoneRuleCount(), 3);
}

TEST_F(DiphoneTranslator, ExceptionsRespellAndKeepAPluralEnding) {
  synth::LoadDiphoneRulesFromText(kEcho);
  synth::LoadDiphoneExceptionsFromText(A(
      "ola=ao'|\r\nbem=mal\r\n\r\nd=\nsom=ton|rest ignored\nbom=first\nbom=second\n"));
  EXPECT_EQ(synth::DiphoneExceptionCount(), 6);
  EXPECT_EQ(Translate("ola"), "[a/o/ /_']");
  EXPECT_EQ(Translate("olas"), "[a/o/ /_'/s]");  // the s comes back
  EXPECT_EQ(Translate("bens"), "[b/e/n/s]");      // no entry for "ben"
  EXPECT_EQ(Translate("bemm"), "[m/a/l/m]");      // only the last letter
  EXPECT_EQ(Translate("bemss"), "[b/e/m/s/s]");
  EXPECT_EQ(Translate("som"), "[t/o/n]");
  EXPECT_EQ(Translate("bom"), "[ /_F/i/r/s/t]");  // first of equal keys
  EXPECT_EQ(Translate("d"), "");                   // an empty respelling
  EXPECT_EQ(Translate("Ola"), "[a/o/ /_']");      // words are lower-cased
}

TEST_F(DiphoneTranslator, BadFilesNeverBreakTheTranslator) {
  testsupport::TempDir dir;
  EXPECT_FALSE(synth::LoadDiphoneRules(dir.path() + "/none.rgr"));
  EXPECT_FALSE(synth::LoadDiphoneExceptions(dir.path() + "/none.exc"));
  EXPECT_EQ(synth::DiphoneRuleCount(), 0);
  EXPECT_EQ(Translate("casa"), "[ /_C/ /_A/ /_S/ /_A]");

  std::string garbage;
  for (int i = 0; i < 5000; ++i) garbage += static_cast<char>((i * 7919) % 256);
  const std::string huge(300000, 'A');
  const struct {
    const char* name;
    std::string content;
  } files[] = {
      {"garbage", garbage},
      {"huge", "(" + huge + ")" + huge + "=" + huge + "|" + huge},
      {"no-paren", "A=B|\n==|\n)(\n(\n(A\n(A)\n(A)B\n(A)=\n"},
      {"marks", "(~)=x|\n(`)=y|\n(\x01)=z|\n(\xC7)=c|\n"},
  };
  for (const auto& f : files) {
    const std::string path = dir.path() + "/" + f.name;
    testsupport::WriteFile(path, f.content);
    EXPECT_TRUE(synth::LoadDiphoneRules(path)) << f.name;
    EXPECT_TRUE(synth::LoadDiphoneExceptions(path)) << f.name;
    Translate(garbage);
    Translate("a~ a` " + huge);
  }

  std::string many;
  for (int i = 0; i < 16000; ++i) many += "w" + std::to_string(i) + "=x\n";
  testsupport::WriteFile(dir.path() + "/many.exc", many);
  EXPECT_TRUE(synth::LoadDiphoneExceptions(dir.path() + "/many.exc"));
  EXPECT_EQ(synth::DiphoneExceptionCount(), 15000);

  // Lines are read up to 255 characters: what lies beyond is lost.
  synth::LoadDiphoneExceptionsFromText(std::string(253, 'c') + "=d\n" +
                                       std::string(254, 'e') + "=xyz\n");
  EXPECT_EQ(synth::DiphoneExceptionCount(), 2);
  synth::LoadDiphoneRulesFromText(kEcho);
  EXPECT_EQ(Translate(std::string(253, 'c')), "[ /_d]");
  EXPECT_EQ(Translate(std::string(254, 'e')), "");
}

TEST_F(DiphoneTranslator, LongVowelRunsStayLinear) {
  // "#" contexts over a run of vowels must not rescan it for every letter.
  synth::LoadDiphoneRulesFromText("#(A)#=a|\n(A)=a|\n");
  const std::string word(200000, 'a');
  const std::string out = Translate(word);
  EXPECT_EQ(out.size(), 2 * word.size() + 1);
}

// Real words through our regras.rgr and portug.exc, Rio pronunciation.
TEST_F(DiphoneTranslator, OurRulesSpeakRioPortuguese) {
  ASSERT_TRUE(synth::LoadDiphoneRules(kDifones + "/regras.rgr"));
  ASSERT_TRUE(synth::LoadDiphoneExceptions(kDifones + "/portug.exc"));
  const struct {
    const char* word;
    const char* phonemes;
  } cases[] = {
      {"casa", "[ k/A/ z/a]"},
      {"ela", "[E/ l/a]"},
      {"prato", "[ p/r/A/ t/u]"},
      {"mar", "[ m/a/r]"},
      {"caiu", "[ k/a/ I/w]"},  // i and u after a vowel: a syllable of their own
      {"café", "[ k/a/ f/E]"},
      {"você", "[ v/o^/ s/E^]"},
      {"avó", "[a/ v/O]"},
      {"avô", "[a/ v/O^]"},
      {"cidade", "[ s/i/ d/A/ d/i]"},
      {"pessoas", "[ p/e^/ s/O^/ a/s]"},
      {"mão", "[ m/A~w]"},
      {"põe", "[ p/O~y]"},
      {"mãe", "[ m/A~y]"},
      {"irmãos", "[i/ r/ m/A~w/s]"},
      {"bem", "[ b/e/~y]"},
      {"jovens", "[ j/O/ v/e/~y/s]"},
      {"falam", "[ f/A/ l/a/~w]"},
      {"campo", "[ k/A/~/ p/u]"},
      {"ainda", "[a/ I/~/ d/a]"},
      {"muito", "[ m/U~y/ t/u]"},
      {"papel", "[ p/a/ p/E/w]"},
      {"azul", "[a/ z/U/]"},
      {"filho", "[ f/I/ lh/u]"},
      {"banho", "[ b/A~/ nh/u]"},
      {"chave", "[ x/A/ v/i]"},
      {"caixa", "[ k/A/y/ x/a]"},
      {"exame", "[e^/ z/A~/ m/i]"},
      {"ação", "[a/ s/A~w]"},
      {"nascer", "[ n/a/ s/E^/r]"},
      {"gente", "[ j/E/~/ t/i]"},
      {"guerra", "[ g/E/ rr/a]"},
      {"aqui", "[a/ k/I]"},
      {"quando", "[ ku/ A/~/ d/u]"},
      {"carro", "[ k/A/ rr/u]"},
      {"rua", "[ rr/U/ a]"},
      {"honra", "[/O/~/ rr/a]"},
      {"caro", "[ k/A/ r/u]"},
      {"porta", "[ p/O/r/ t/a]"},
      {"arte", "[A/ r/ t/i]"},
      {"sair", "[ s/a/ I/ r]"},
      {"horas", "[/O/ r/a/s]"},
      {"hoje", "[/O^/ j/i]"},
      {"estado", "[e^/s/ t/A/ d/u]"},
      {"pacto", "[ p/A/ ki/ t/u]"},
      {"táxi", "[ t/A/ ki/ s/i]"},
      {"de", "[ d/i]"},
      {"que", "[ k/i]"},
      {"e", "[i]"},
      {"o", "[u]"},
      {"zero", "[ z/E/ r/u]"},
      {"quero", "[ k/E/ r/u]"},
      {"posso", "[ p/O/ s/u]"},
      {"volta", "[ v/O/w/ t/a]"},
      {"dezessete", "[ d/e^/ z/e^/ s/E/ t/i]"},
      {"conexão", "[ k/o^/ n/e^/ ki/ s/A~w]"},
      {"frequência", "[ f/r/e^/ ku/ E/~/ s/i/ a]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Translate(A(c.word)), c.phonemes) << c.word;
  EXPECT_EQ(Translate(A("Bom dia, Brasil!")),
            "[ b/o/~][ d/I/ a][ /_,][ b/r/a/ z/I/w][ /_!]");
}

// The ordinal indicators and the degree sign are said as words, never as an
// unknown character, and nº and °C as the words they stand for.
TEST_F(DiphoneTranslator, OrdinalAndDegreeSignsAreSaidAsWords) {
  ASSERT_TRUE(synth::LoadDiphoneRules(kDifones + "/regras.rgr"));
  ASSERT_TRUE(synth::LoadDiphoneExceptions(kDifones + "/portug.exc"));
  const struct {
    const char* text;
    const char* sameAs;
  } cases[] = {
      {"ª", "ordinal feminino"},
      {"º", "ordinal masculino"},
      {"°", "grau"},
      {"ª vez", "ordinal feminino vez"},
      {"°C", "graus célsius"},
      {"° C", "grau C"},
      {"°Celsius", "grau Celsius"},
      {"nº", "número"},
      {"Nº", "número"},
      {"n°", "número"},
      {"nº.", "número."},
      {"um nº", "um número"},
      {"anº", "an ordinal masculino"},
  };
  for (const auto& c : cases) {
    const std::string out = Translate(A(c.text));
    EXPECT_EQ(out, Translate(A(c.sameAs))) << c.text;
    EXPECT_EQ(out.find('\x01'), std::string::npos) << c.text;
  }
}

// The tokens of a phoneme string: a blank or "]" ends one, "/" does not.
std::vector<std::string> Tokens(const std::string& phonemes) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : phonemes) {
    if (c == '[' || c == '/') continue;
    if (c == ' ' || c == ']') {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return tokens;
}

// Every output of our rules keeps to the voice's alphabet.
TEST_F(DiphoneTranslator, OurRulesWriteOnlyTheVoiceAlphabet) {
  ASSERT_TRUE(synth::LoadDiphoneRules(kDifones + "/regras.rgr"));
  ASSERT_TRUE(synth::LoadDiphoneExceptions(kDifones + "/portug.exc"));
  std::istringstream words(testsupport::ReadFile(testsupport::SourceDir() +
                                                 "/tools/words-pt.txt"));
  std::string line;
  int count = 0;
  while (std::getline(words, line)) {
    if (line.empty() || line.find('-') != std::string::npos) continue;
    ++count;
    const std::string out = Translate(A(line));
    ASSERT_FALSE(out.empty()) << line;
    EXPECT_EQ(out.find("_"), std::string::npos) << line << " " << out;
    EXPECT_EQ(out.find_first_not_of("[]/ abdefghijklmnoprstuvwxyzAEIOU^~"),
              std::string::npos)
        << line << " " << out;
    // A token of a vowel and a coda consonant other than s has no unit:
    // such a coda must stand as its own token.
    for (const std::string& token : Tokens(out))
      EXPECT_FALSE(token.size() == 2 && std::strchr("aeiouAEIOU", token[0]) &&
                   std::strchr("rlmnzx", token[1]))
          << line << " " << out;
  }
  EXPECT_GT(count, 600);
}

}  // namespace
