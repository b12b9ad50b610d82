// The diphone voice's translator on any text with our rules and exceptions,
// and its two loaders on any file contents.
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "synth/diphone_translator.h"

namespace {

std::string ourRules;
std::string ourExceptions;

std::string ReadData(const std::string& name) {
  std::ifstream in(std::string(ECOTERM_DATA_DIR) + "/difones/" + name,
                   std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InitHeadless();
  ourRules = ReadData("regras.rgr");
  ourExceptions = ReadData("portug.exc");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte says what the rest is: text for our rules, or a rule
  // file, or an exception file (then a few words go through it).
  const int mode = data[0] % 3;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string sample =
      "casa d'\xE1gua a\xE7\xE3o BCD quando mar\xE9 \x01 ~a`e^o\"u' " + input.substr(0, 64);

  synth::LoadDiphoneRulesFromText(mode == 1 ? input : ourRules);
  synth::LoadDiphoneExceptionsFromText(mode == 2 ? input : ourExceptions);
  if (mode == 0) {
    synth::PhonemeTranslator::Translate(input);
  } else {
    synth::PhonemeTranslator::Translate(sample);
    synth::PhonemeTranslator::Translate(input.substr(0, 256));
  }
  return 0;
}
