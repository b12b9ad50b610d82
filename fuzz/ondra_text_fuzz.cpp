// Any text through the Ondra normaliser, tokenizer and letter-to-sound stage,
// and any bytes as a rule, exception or abbreviation file.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "synth/ondra_rules.h"
#include "synth/ondra_text.h"

namespace {

// Every input loads these rules first. The hex escape in the last line ends at the O only because
// O is not a hex digit; a letter A to F there would be absorbed into it.
const char kRules[] =
    "(CH)=x|\n(C)+=s|\n(C)=k|\n#(S)#=z|\n(S)%=s2|\n(S)=s|\n(R)%=r2|\n%(R)=rr|\n"
    "(R)=r|\n(A)\\%=a|\n(E)%=y|\n(EM)%=en|\n](L)[=w|\n(L)=l|\n_(X)=x|\n(X)*=s2|\n"
    "(O)&=o|\n(O)=w|\n(A)=a|\n(E)=e|\n(I)=i|\n(U)=u|\n(T)=t|\n(M)=m|\n(N)=n|\n"
    "(QU)+=k|\n(\xC3O)=@&w|\n(H)=|\n(D)=d|\n";

// Depends on length alone, giving 0 to 4, so runs repeat exactly: a seven-byte word gives 2.
int Stress(const std::string& word) { return static_cast<int>(word.size() % 5); }

void Speak(const std::string& text) {
  synth::TextList tokens = synth::Tokenise(
      synth::NormaliseText(text),
      [](const std::string& w) { return w.size() == 1 ? std::string("AR") : ""; });
  synth::TextList patterns;
  // The first four bytes of each token give way to a fixed "555|", so "abcdef" becomes "555|ef";
  // the size test keeps substr from throwing on shorter tokens.
  for (const std::string& t : tokens)
    patterns.push_back("555|" + (t.size() > 4 ? t.substr(4) : std::string()));
  synth::Phonetise(patterns, Stress);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InitHeadless();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without a first byte there is no mode, and size - 1 would wrap.
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 4;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // Clearing comes before any load, so tables from an earlier input do not affect this one.
  synth::FreeLetterToSound();
  synth::FreeAbbreviations();
  synth::LoadRulesFromText(kRules);
  switch (mode) {
    case 0:  // text
      synth::LoadAbbreviationsFromText("DR=doutor\nSR=senhor\n");
      Speak(rest);
      break;
    case 1:  // a rule file
      synth::LoadRulesFromText(rest);
      // Fixed words exercise the loaded rules even when the input's own bytes hold few usable
      // words.
      Speak("casa carro exame 12 RJ xyz");
      Speak(rest);
      break;
    case 2:  // an exception file
      synth::LoadExceptionsFromText(rest);
      Speak("casas homens mesmo");
      Speak(rest);
      break;
    case 3:  // an abbreviation file
      synth::LoadAbbreviationsFromText(rest);
      Speak(rest);
      break;
  }
  return 0;
}
