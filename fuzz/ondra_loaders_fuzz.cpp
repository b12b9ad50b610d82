// Ondra's prosody and diphone list loaders, and the stages that read their
// tables (patterns, stress, phoneme lines), on any bytes.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "synth/ondra_prosody.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InitHeadless();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the factors, the rest is the file and the lines.
  const double pitchFactor = (static_cast<int>(data[0] % 23) - 11 + 11) / 11.0;
  const double durationFactor = 0.8 - (data[0] >> 4) / 15.0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  synth::ResetPhoState();
  synth::LoadProsodyFromText(text, {});
  synth::LoadDiphoneListFromText(text);

  synth::TextList lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  synth::BuildPhoLines(lines, pitchFactor, durationFactor);
  synth::ChoosePatterns(lines);
  for (const std::string& line : lines) {
    synth::StressPosition(line);
    synth::WordClass(line);
  }
  synth::TokeniseWithClasses(text);
  return 0;
}
