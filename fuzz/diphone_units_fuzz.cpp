// The diphone voice's sound assembly on fuzzed input: phoneme strings with
// any tuning over a small database, a fuzzed letter recording, and a fuzzed
// index and sound file. Every block handed on must be a well-formed image
// of at most 64,000 bytes.
//
// First input byte: 0-63 letter file, 64-95 database, otherwise a phoneme
// string (the next three bytes choose the tuning).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "synth/diphone_synth.h"
#include "synth/wave_header.h"

namespace {

namespace ds = synth::DiphoneSynth;

std::string g_home;

void Write(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void Put(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += (char)(v >> (8 * i) & 0xFF);
}

std::string LetterFile(const std::string& data) {
  uint8_t header[44];
  synth::WriteWaveHeader(header, 11025, 8, 1, (uint32_t)data.size());
  return std::string(reinterpret_cast<const char*>(header), sizeof header) + data;
}

// A sorted database of the common unit shapes, 40 to 2,000 bytes each.
void WriteDatabase(const std::string& folder) {
  std::vector<std::string> names = {"$A",     "$ACIRC", "$AW",   "$AWTIL", "$AY",  "$E",    "$ECIRC",
                                    "$ETIL",  "$EY",    "$I",    "$K",     "$KA",  "$KACIRC", "$KATIL",
                                    "$KE",    "$KI",    "$L",    "$LA",    "$M",   "$MA",   "$NHA",
                                    "$NN",    "$O",     "$OCIRC", "$P",    "$R",   "$RA",   "$RR",
                                    "$S",     "$SA",    "$T",    "$TA",    "$U",   "$Z",    "$ZA"};
  std::sort(names.begin(), names.end());
  std::string ind, dif;
  for (size_t i = 0; i < names.size(); ++i) {
    const size_t length = 40 + (i * 577) % 1960;
    std::string rec(1, (char)names[i].size());
    rec += names[i];
    rec.resize(9, ' ');
    Put(rec, (uint32_t)length, 2);
    Put(rec, (uint32_t)dif.size(), 4);
    ind += rec;
    dif.append(length, (char)(100 + i));
  }
  Write(folder + "/TESTE.IND", ind);
  Write(folder + "/TESTE.DIF", dif);
}

uint32_t Get32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void CheckBlock(const uint8_t* image, size_t size) {
  if (size < 44 || size > synth::kDiphoneBufferBytes || std::memcmp(image, "RIFF", 4) != 0 ||
      std::memcmp(image + 36, "data", 4) != 0 || Get32(image + 40) != size - 44 || Get32(image + 24) != 11025)
    std::abort();
  // Touch every byte so that a sanitizer sees a read outside the block.
  volatile uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum = sum + image[i];
}

void StartWith(const char* database) {
  ds::SetDatabaseName(database);
  if (ds::Start() != 0 && std::strcmp(database, "TESTE") == 0) {
    std::fprintf(stderr, "diphone_units_fuzz: the fixture database does not start\n");
    std::abort();
  }
}

const char* const kPhrase = "[ kA/ za][ ma~w][ ke^y][ /_A][ /_,][ prA/ tu][ mAr][ |][ nha~][ rrA][ kas]";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InitHeadless();
  g_home = std::getenv("QUIRVA_HOME");
  const std::string letters = g_home + "/letras", diphones = g_home + "/difones";
  std::filesystem::create_directories(letters);
  std::filesystem::create_directories(diphones);
  Write(g_home + "/QUIRVA.INI", "[TRADUTOR]\nDIRLETRAS=" + letters + "\nDIRDIFONES=" + diphones + "\n");
  Write(diphones + "/regras.rgr", "(A)=a|\n(B)= b|\n");
  Write(diphones + "/portug.exc", "casa=kAza|\n");
  WriteDatabase(diphones);
  for (int code : {44, 46, 65, 66, 67})
    Write(letters + "/_" + std::to_string(code) + ".wav", LetterFile(std::string(150 + code, (char)code)));
  Write(letters + "/_TRACO.wav", LetterFile(std::string(300, 'x')));
  StartWith("TESTE");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  const std::string input(reinterpret_cast<const char*>(data), size);
  ds::SetTuning(400, 0, 100);
  if (mode < 64) {
    // A letter recording of any bytes.
    Write(g_home + "/letras/_90.wav", input);
    ds::SpeakPhonemes("[ /_Z][ ka/ _Z/ _Z]", mode & 1, CheckBlock);
  } else if (mode < 96) {
    // An index and sound file of any bytes: the first byte gives the index's
    // length in records, the rest is the index and then the sound file.
    const std::string rest = size == 0 ? std::string() : input.substr(1);
    const size_t cut = size == 0 ? 0 : std::min(rest.size(), (size_t)data[0] * synth::kDiphoneIndexRecord);
    Write(g_home + "/difones/FUZZ.IND", rest.substr(0, cut));
    Write(g_home + "/difones/FUZZ.DIF", rest.substr(cut));
    StartWith("FUZZ");
    ds::SpeakPhonemes(kPhrase, false, CheckBlock);
    StartWith("TESTE");
  } else {
    int cut = 0, keep = 0, gap = 0;
    if (size >= 3) {
      cut = (int8_t)data[0] * 20;
      keep = (int8_t)data[1] * 20;
      gap = (int8_t)data[2] * 20;
    }
    ds::SetTuning(cut, keep, gap);
    ds::SpeakPhonemes(input.size() >= 3 ? std::string_view(input).substr(3) : std::string_view(input),
                      mode & 1, CheckBlock);
  }
  return 0;
}
