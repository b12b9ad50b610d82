// The unit inventory, its rendering through MBROLA and the .IND/.DIF files.
#include "units.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "audio.h"
#include "steps.h"
#include "synth/mbrola.h"

namespace voicegen {
namespace {

constexpr int kPitchHz = 200;   // br4's natural level, held flat
constexpr int kEdgeMs = 60;     // silence around each carrier
constexpr int kVowelMs = 120;   // vowel of a CV or vowel unit (cut later when unstressed)
constexpr int kNasalMs = 130;
constexpr int kFadeSamples = kOutputRate * 3 / 1000;

struct Consonant {
  const char* token;  // as the rules write it
  const char* br4;
  int ms;
};
// The tap r is the onset r; as a unit of its own r and s close a syllable.
constexpr Consonant kConsonants[] = {
    {"b", "b", 60},  {"d", "d", 60},  {"f", "f", 85},   {"g", "g", 60},   {"j", "j", 80},
    {"k", "k", 75},  {"l", "l", 60},  {"m", "m", 70},   {"n", "n", 65},   {"p", "p", 80},
    {"r", "r", 35},  {"s", "s", 95},  {"t", "t", 75},   {"v", "v", 65},   {"x", "x", 95},
    {"z", "z", 75},  {"rr", "rr", 85}, {"lh", "lh", 80}, {"nh", "nh", 80},
};

// "^" after i or u is not written by the rules, but the split of a nasal
// diphthong after a consonant asks for it: muito "mU~y" plays "$MUCIRC" then
// "$UYTIL".
struct Vowel {
  const char* name;  // unit name part: "A", "ACIRC", "ATIL"
  const char* br4;
  int ms;
};
constexpr Vowel kVowels[] = {
    {"A", "a", kVowelMs},      {"E", "ee", kVowelMs},     {"I", "i", kVowelMs},
    {"O", "oo", kVowelMs},     {"U", "u", kVowelMs},      {"ACIRC", "a", kVowelMs},
    {"ECIRC", "e", kVowelMs},  {"OCIRC", "o", kVowelMs},  {"ICIRC", "i", kVowelMs},
    {"UCIRC", "u", kVowelMs},  {"ATIL", "an", kNasalMs},
    {"ETIL", "en", kNasalMs},  {"ITIL", "in", kNasalMs},  {"OTIL", "on", kNasalMs},
    {"UTIL", "un", kNasalMs},
};

struct Diphthong {
  const char* name;
  const char* vowel;
  const char* glide;
};
// br4 has no "an y", "en y" or "un y": mãe takes the -ão vowel, bem and
// muito a nasal i as their glide.
constexpr Diphthong kDiphthongs[] = {
    {"AY", "a", "y"},     {"EY", "ee", "y"},    {"OY", "oo", "y"},    {"UY", "u", "y"},
    {"AW", "a", "w"},     {"EW", "ee", "w"},    {"IW", "i", "w"},     {"OW", "oo", "w"},
    {"EYCIRC", "e", "y"}, {"OYCIRC", "o", "y"}, {"EWCIRC", "e", "w"}, {"OWCIRC", "o", "w"},
    {"AWTIL", "@", "w"},  {"AYTIL", "@", "y"},  {"EYTIL", "en", "in"}, {"OYTIL", "on", "y"},
    {"UYTIL", "un", "in"},
};

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool IsCoda(const std::string& c) {
  return c == "r" || c == "s" || c == "z" || c == "l" || c == "m" || c == "n";
}

// Stops and fricatives are cut from a cluster onset; these have no pair with
// r in br4, so they are cut from before a vowel.
bool HasNoClusterWithR(const std::string& c) {
  return c == "j" || c == "x" || c == "rr" || c == "lh" || c == "nh";
}

UnitRecipe SingleConsonant(const Consonant& c) {
  const std::string token = c.token;
  UnitRecipe r{"$" + Upper(token), {}, 0, 0};
  if (IsCoda(token)) {
    const std::string sym = token == "r" ? "r2" : token == "s" ? "s2" : c.br4;
    // br4 has no "m _" or "z _": those two close on a following vowel.
    const bool beforeVowel = token == "m" || token == "z";
    r.phones = {{"_", kEdgeMs}, {"a", 100}, {sym, token == "r" ? 50 : c.ms}};
    if (beforeVowel) r.phones.push_back({"a", 100});
    r.phones.push_back({"_", kEdgeMs});
    r.cutFrom = r.cutTo = 2;
  } else {
    r.phones = {{"_", kEdgeMs}, {c.br4, c.ms}};
    if (!HasNoClusterWithR(token)) r.phones.push_back({"r", 35});
    r.phones.push_back({"a", 100});
    r.phones.push_back({"_", kEdgeMs});
    r.cutFrom = r.cutTo = 1;
  }
  return r;
}

float FricativeGain(const std::string& symbol) {
  if (symbol == "s" || symbol == "s2" || symbol == "f") return 3.0f;
  if (symbol == "x") return 2.0f;
  if (symbol == "z" || symbol == "j" || symbol == "v") return 1.5f;
  return 1.0f;
}

}  // namespace

void LiftFricatives(std::vector<float>& samples, const std::vector<Phone>& phones, double scale) {
  const double perMs = ToOutputPosition(kInputRate / 1000.0) * scale;
  const double ramp = kOutputRate * 0.006;
  double startMs = 0;
  for (const Phone& p : phones) {
    const float gain = FricativeGain(p.symbol);
    const double from = startMs * perMs, to = (startMs + p.ms) * perMs;
    startMs += p.ms;
    if (gain == 1.0f) continue;
    // Full gain inside the phone, ramps at its edges; the neighbours keep
    // their level.
    const long first = std::max(0L, std::lround(from));
    const long last = std::min(static_cast<long>(samples.size()), std::lround(to));
    for (long i = first; i < last; ++i) {
      const double in = std::min({1.0, (i - from) / ramp, (to - i) / ramp});
      samples[static_cast<size_t>(i)] *= static_cast<float>(1 + (gain - 1) * std::clamp(in, 0.0, 1.0));
    }
  }
}

std::vector<Phone> ParsePhoLines(const std::vector<std::string>& lines) {
  std::vector<Phone> phones;
  for (const std::string& line : lines) {
    const size_t a = line.find_first_not_of(" \t");
    if (a == std::string::npos || line[a] == ';') continue;
    const size_t b = line.find_first_of(" \t", a);
    if (b == std::string::npos) continue;
    const std::string symbol = line.substr(a, b - a);
    const double ms = std::atof(line.c_str() + b);
    if (ms > 0) phones.push_back({symbol, static_cast<int>(std::lround(ms))});
  }
  return phones;
}

std::vector<UnitRecipe> UnitInventory() {
  std::vector<UnitRecipe> list;
  // Vowel-initial units mostly begin words (amor, olho, outro), so they are
  // cut from a vowel said after silence.
  for (const Vowel& v : kVowels)
    list.push_back({"$" + std::string(v.name), {{"_", kEdgeMs}, {v.br4, v.ms}, {"_", kEdgeMs}}, 1, 1});
  for (const Consonant& c : kConsonants) {
    list.push_back(SingleConsonant(c));
    for (const Vowel& v : kVowels) {
      UnitRecipe r{"$" + Upper(c.token) + v.name,
                   {{"_", kEdgeMs}, {c.br4, c.ms}, {v.br4, v.ms}, {"_", kEdgeMs}},
                   1,
                   2};
      if (r.name.size() <= 8) list.push_back(std::move(r));
    }
  }
  list.push_back({"$NN", {{"_", kEdgeMs}, {"t", 60}, {"@", 100}, {"m2", 70}, {"_", kEdgeMs}}, 3, 3});
  for (const Diphthong& d : kDiphthongs)
    list.push_back({"$" + std::string(d.name),
                    {{"_", kEdgeMs}, {d.vowel, 100}, {d.glide, 70}, {"_", kEdgeMs}},
                    1,
                    2});
  return list;
}

std::vector<Unit> RenderUnits(const std::vector<UnitRecipe>& recipes, float gain,
                              std::string* error) {
  std::vector<Unit> units;
  std::vector<short> buffer(16000);
  for (const UnitRecipe& recipe : recipes) {
    synth::reset_MBR();
    std::string lines;
    int totalMs = 0;
    for (const Phone& p : recipe.phones) {
      lines += p.symbol + " " + std::to_string(p.ms) + " 50 " + std::to_string(kPitchHz) + "\n";
      totalMs += p.ms;
    }
    if (synth::write_MBR(lines.c_str()) < 0 || synth::lastError_MBR() != 0 ||
        synth::flush_MBR() < 0) {
      char text[200] = "";
      synth::lastErrorStr_MBR(text, sizeof text);
      *error = "mbrola failed on unit " + recipe.name + ": " + text;
      return {};
    }
    std::vector<int16_t> samples;
    for (int got; (got = synth::read_MBR(buffer.data(), static_cast<int>(buffer.size()))) > 0;)
      samples.insert(samples.end(), buffer.begin(), buffer.begin() + got);
    if (samples.empty()) {
      *error = "mbrola gave no sound for unit " + recipe.name;
      return {};
    }
    // MBROLA's phoneme lengths come out a little off the asked ones; spread
    // the difference evenly over the line.
    const double scale = static_cast<double>(samples.size()) / (totalMs * (kInputRate / 1000.0));
    int beforeMs = 0, throughMs = 0;
    for (size_t i = 0; i < recipe.phones.size(); ++i) {
      if (i < recipe.cutFrom) beforeMs += recipe.phones[i].ms;
      if (i <= recipe.cutTo) throughMs += recipe.phones[i].ms;
    }
    std::vector<float> resampled = Resample(samples, kFold);
    LiftHighs(resampled, kHighBoost);
    LiftFricatives(resampled, recipe.phones, scale);
    auto at = [&](int ms) {
      const double pos = ToOutputPosition(ms * (kInputRate / 1000.0) * scale);
      return std::min(resampled.size(), static_cast<size_t>(std::lround(pos)));
    };
    // Both ends on a zero crossing near the phone boundary, then faded, so
    // that a unit never starts or stops mid-wave.
    const size_t window = kOutputRate * 2 / 1000;
    const size_t from = NearestZeroCrossing(resampled, at(beforeMs), window);
    const size_t to = std::min(resampled.size(), NearestZeroCrossing(resampled, at(throughMs), window) + 1);
    std::vector<float> cut(resampled.begin() + static_cast<long>(from),
                           resampled.begin() + static_cast<long>(std::max(from, to)));
    FadeEnds(cut, kFadeSamples);
    // MBROLA leaves a few sudden steps inside some units: spread out.
    std::vector<uint8_t> bytes = ToUnsigned8(cut, gain);
    MendInnerSteps(bytes);
    units.push_back({recipe.name, std::move(bytes)});
  }
  return units;
}

bool WriteDatabase(const std::string& folder, const std::string& name, std::vector<Unit> units,
                   std::string* error) {
  std::sort(units.begin(), units.end(),
            [](const Unit& a, const Unit& b) { return a.name < b.name; });
  std::string index;
  std::string sound;
  for (size_t i = 0; i < units.size(); ++i) {
    const Unit& u = units[i];
    if (u.name.empty() || u.name.size() > 8 || u.samples.size() > 0xFFFF ||
        (i > 0 && units[i - 1].name == u.name)) {
      *error = "bad unit " + u.name;
      return false;
    }
    const uint32_t offset = static_cast<uint32_t>(sound.size());
    const uint16_t length = static_cast<uint16_t>(u.samples.size());
    char record[15] = {};
    record[0] = static_cast<char>(u.name.size());
    std::copy(u.name.begin(), u.name.end(), record + 1);
    record[9] = static_cast<char>(length & 0xFF);
    record[10] = static_cast<char>(length >> 8);
    for (int b = 0; b < 4; ++b) record[11 + b] = static_cast<char>((offset >> (8 * b)) & 0xFF);
    index.append(record, sizeof record);
    sound.append(u.samples.begin(), u.samples.end());
  }
  const std::filesystem::path base = std::filesystem::path(folder) / name;
  std::ofstream ind(base.string() + ".IND", std::ios::binary | std::ios::trunc);
  ind.write(index.data(), static_cast<std::streamsize>(index.size()));
  std::ofstream dif(base.string() + ".DIF", std::ios::binary | std::ios::trunc);
  dif.write(sound.data(), static_cast<std::streamsize>(sound.size()));
  if (!ind || !dif) {
    *error = "cannot write " + base.string() + ".IND/.DIF";
    return false;
  }
  return true;
}

}  // namespace voicegen
