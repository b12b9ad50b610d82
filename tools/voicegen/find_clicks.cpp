// ecoterm-find-clicks: counts the clicks in speech, in WAV files or in what
// the diphone voice says, so that a change to the voice can be judged.
//
//   ecoterm-find-clicks [--list] FILE.wav...
//   ecoterm-find-clicks [--list] [--wav OUT.wav] [--speed 1-5] --diphone TEXT...
//   ecoterm-find-clicks [--list] --units [FOLDER/NAME]
//
// What counts as a click (full scale = 1.0; 8-bit data has 128 steps a side):
//   - digital silence: a run of at least 1 ms of samples exactly at the zero
//     level (128 in 8-bit, 0 in 16-bit data);
//   - abrupt cut: the sample just before digital silence is at least 1/16 of
//     full scale (-24 dBFS; 8 steps of 8-bit data) away from zero: the wave
//     stops mid-swing instead of dying away;
//   - abrupt start: likewise the first sample after digital silence;
//   - join step (the diphone voice only, where the pieces it joins are
//     known): between the last sample of one piece and the first of the next
//     the step is at least 1/8 of full scale and more than twice the largest
//     step among the 8 samples on either side, so a jump the wave itself
//     does not make;
//   - inner step (anywhere else): the step is at least 1/4 of full scale and
//     more than three times the largest step among the 8 samples on either
//     side (steps.h).
// Each file gets one line: its length and the four counts; --list adds one
// line per click with its time. --units checks every unit of a diphone
// database (NAME.IND and NAME.DIF; by default the one the settings name for
// speed level 3) for inner steps. The exit status is 0 when everything could
// be read, whatever the counts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "base/family_settings.h"
#include "base/settings.h"
#include "speech/audio_sdl.h"
#include "speech/speech.h"
#include "synth/diphone_synth.h"
#include "synth/diphone_translator.h"
#include "steps.h"

namespace {

constexpr double kSilenceMs = 1.0;
constexpr double kCutLevel = 1.0 / 16;
constexpr double kJoinStep = 1.0 / 8;
constexpr double kJoinRatio = 2.0;
constexpr long kJoinNeighbours = 8;

struct Sound {
  unsigned rate = 0;
  std::vector<double> samples;  // -1..1
  std::vector<size_t> joins;    // sample positions where a new piece begins
};

struct Click {
  const char* kind;
  size_t at;
};

uint32_t Le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

// A PCM WAV file, 8 or 16 bits; of several channels only the first is read.
bool ReadWave(const std::string& path, Sound* sound, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  const std::string f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (f.size() < 12 || f.compare(0, 4, "RIFF") != 0 || f.compare(8, 4, "WAVE") != 0) {
    *why = "not a RIFF WAVE file";
    return false;
  }
  unsigned bits = 0, channels = 0;
  for (size_t at = 12; at + 8 <= f.size();) {
    const std::string id = f.substr(at, 4);
    const size_t size = Le(f, at + 4, 4);
    const size_t body = at + 8;
    const size_t end = std::min(f.size(), body + size);
    if (id == "fmt " && size >= 16 && body + 16 <= f.size()) {
      if (Le(f, body, 2) != 1) {
        *why = "not PCM";
        return false;
      }
      channels = Le(f, body + 2, 2);
      sound->rate = Le(f, body + 4, 4);
      bits = Le(f, body + 14, 2);
    } else if (id == "data") {
      if ((bits != 8 && bits != 16) || channels == 0 || sound->rate == 0) {
        *why = "not 8- or 16-bit PCM";
        return false;
      }
      const size_t frame = channels * bits / 8;
      for (size_t i = body; i + frame <= end; i += frame) {
        if (bits == 8)
          sound->samples.push_back((static_cast<uint8_t>(f[i]) - 128) / 128.0);
        else
          sound->samples.push_back(static_cast<int16_t>(Le(f, i, 2)) / 32768.0);
      }
      return true;
    }
    at = body + size + (size & 1);
  }
  *why = "no data chunk";
  return false;
}

bool WriteWave8(const std::string& path, const std::vector<uint8_t>& data) {
  uint8_t header[44];
  speech::WriteWaveHeader(header, 11025, 8, 1, static_cast<uint32_t>(data.size()));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

std::vector<Click> FindClicks(const Sound& sound) {
  std::vector<Click> clicks;
  const std::vector<double>& x = sound.samples;
  const size_t minRun = static_cast<size_t>(std::ceil(sound.rate * kSilenceMs / 1000));
  for (size_t i = 0; i < x.size();) {
    if (x[i] != 0) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < x.size() && x[end] == 0) ++end;
    if (end - i >= minRun) {
      if (i > 0 && std::abs(x[i - 1]) >= kCutLevel) clicks.push_back({"abrupt cut", i});
      if (end < x.size() && std::abs(x[end]) >= kCutLevel) clicks.push_back({"abrupt start", end});
    }
    i = end;
  }
  const long size = static_cast<long>(x.size());
  for (size_t join : sound.joins) {
    const long p = static_cast<long>(join);
    if (p <= 0 || p >= size) continue;
    const double step = std::abs(x[p] - x[p - 1]);
    double around = 0;
    for (long i = std::max(1L, p - kJoinNeighbours); i <= std::min(size - 1, p + kJoinNeighbours); ++i)
      if (i != p) around = std::max(around, std::abs(x[i] - x[i - 1]));
    if (step >= kJoinStep && step > kJoinRatio * around) clicks.push_back({"join step", join});
  }
  std::vector<size_t> joins = sound.joins;
  std::sort(joins.begin(), joins.end());
  for (size_t at : voicegen::InnerSteps(x))
    if (!std::binary_search(joins.begin(), joins.end(), at)) clicks.push_back({"inner step", at});
  return clicks;
}

int Report(const std::string& name, const Sound& sound, bool list) {
  const std::vector<Click> clicks = FindClicks(sound);
  int cuts = 0, starts = 0, steps = 0, inner = 0;
  for (const Click& c : clicks) {
    const std::string kind = c.kind;
    (kind == "abrupt cut" ? cuts : kind == "abrupt start" ? starts : kind == "join step" ? steps : inner)++;
    if (list)
      std::printf("  %.3f s %s\n", static_cast<double>(c.at) / sound.rate, c.kind);
  }
  std::printf("%s: %.1f s, %d abrupt cuts, %d abrupt starts, %d join steps, %d inner steps\n",
              name.c_str(), static_cast<double>(sound.samples.size()) / sound.rate, cuts, starts,
              steps, inner);
  return cuts + starts + steps + inner;
}

// The diphone voice as ecoterm-say drives it, with the pieces' boundaries.
bool SpeakDiphone(const std::string& text, int level, Sound* sound, std::vector<uint8_t>* bytes,
                  std::string* why) {
  setenv("ECOTERM_CONSOLE", "headless", 0);
  std::string problem;
  settings::EnsureDefaultSettings(&problem);
  speech::ApplySpeedLevel(level);
  if (int r = synth::DiphoneSynth::Start(); r != 0) {
    *why = "the diphone voice did not start (error " + std::to_string(r) + ")";
    return false;
  }
  size_t position = 0;
  synth::DiphoneSynth::SetUnitTrace([&](const std::string&, size_t n) {
    position += n;
    sound->joins.push_back(position);
  });
  synth::DiphoneSynth::SpeakPhonemes(
      synth::PhonemeTranslator::Translate(codepage::Utf8ToCp1252(text)), false,
      [&](const uint8_t* image, size_t size) {
        if (size > 44) bytes->insert(bytes->end(), image + 44, image + size);
      });
  synth::DiphoneSynth::SetUnitTrace(nullptr);
  synth::DiphoneSynth::Finish();
  sound->rate = 11025;
  for (uint8_t b : *bytes) sound->samples.push_back((b - 128) / 128.0);
  return true;
}

// Every unit of a diphone database checked for inner steps; false when the
// database cannot be read.
bool CheckUnits(std::string base, bool list, std::string* why) {
  setenv("ECOTERM_CONSOLE", "headless", 0);
  std::string problem;
  settings::EnsureDefaultSettings(&problem);
  if (base.empty()) {
    std::string folder = settings::NativePath(settings::GetFamilySetting("TRADUTOR", "DIRDIFONES"));
    if (!folder.empty() && folder.back() != '/') folder += '/';
    base = folder + settings::GetFamilySetting("SINTETIZADOR", "DIFONES3");
  }
  std::ifstream indFile(base + ".IND", std::ios::binary), difFile(base + ".DIF", std::ios::binary);
  const std::string ind((std::istreambuf_iterator<char>(indFile)), std::istreambuf_iterator<char>());
  const std::string dif((std::istreambuf_iterator<char>(difFile)), std::istreambuf_iterator<char>());
  if (ind.empty() || dif.empty() || ind.size() % synth::kDiphoneIndexRecord != 0) {
    *why = "cannot read the units of " + base + ".IND and .DIF";
    return false;
  }
  int units = 0, steps = 0, withSteps = 0;
  for (size_t at = 0; at + synth::kDiphoneIndexRecord <= ind.size(); at += synth::kDiphoneIndexRecord) {
    const size_t nameLength = std::min<size_t>(8, static_cast<uint8_t>(ind[at]));
    const std::string name = ind.substr(at + 1, nameLength);
    const size_t length = Le(ind, at + 9, 2), offset = Le(ind, at + 11, 4);
    if (offset > dif.size() || length > dif.size() - offset) {
      *why = "unit " + name + " lies outside " + base + ".DIF";
      return false;
    }
    std::vector<uint8_t> bytes(dif.begin() + static_cast<long>(offset),
                               dif.begin() + static_cast<long>(offset + length));
    const std::vector<size_t> found = voicegen::InnerSteps(voicegen::FromUnsigned8(bytes));
    ++units;
    steps += static_cast<int>(found.size());
    if (!found.empty()) ++withSteps;
    if (list)
      for (size_t p : found) std::printf("  %s %.4f s inner step\n", name.c_str(), p / 11025.0);
  }
  std::printf("%s: %d units, %d inner steps in %d units\n", base.c_str(), units, steps, withSteps);
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "Use: ecoterm-find-clicks [--list] FILE.wav...\n"
               "     ecoterm-find-clicks [--list] [--wav OUT.wav] [--speed 1-5] --diphone TEXT...\n"
               "     ecoterm-find-clicks [--list] --units [FOLDER/NAME]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool list = false, diphone = false, units = false;
  std::string wavOut, text;
  int level = 3;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (diphone) {
      text += (text.empty() ? "" : " ") + a;
    } else if (a == "--list") {
      list = true;
    } else if (a == "--diphone") {
      diphone = true;
    } else if (a == "--units") {
      units = true;
    } else if (a == "--wav" && i + 1 < argc) {
      wavOut = argv[++i];
    } else if (a == "--speed" && i + 1 < argc) {
      level = std::atoi(argv[++i]);
      if (level < 1 || level > 5) return Usage();
    } else if (a.rfind("--", 0) == 0) {
      return Usage();
    } else {
      files.push_back(a);
    }
  }
  if (units) {
    if (diphone || files.size() > 1) return Usage();
    std::string why;
    if (!CheckUnits(files.empty() ? "" : files[0], list, &why)) {
      std::fprintf(stderr, "ecoterm-find-clicks: %s\n", why.c_str());
      return 1;
    }
    return 0;
  }
  if (diphone == !files.empty() || (diphone && text.empty())) return Usage();

  if (diphone) {
    Sound sound;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!SpeakDiphone(text, level, &sound, &bytes, &why)) {
      std::fprintf(stderr, "ecoterm-find-clicks: %s\n", why.c_str());
      return 1;
    }
    if (!wavOut.empty() && !WriteWave8(wavOut, bytes)) {
      std::fprintf(stderr, "ecoterm-find-clicks: cannot write %s\n", wavOut.c_str());
      return 1;
    }
    Report("diphone voice", sound, list);
    return 0;
  }
  int status = 0;
  for (const std::string& file : files) {
    Sound sound;
    std::string why;
    if (!ReadWave(file, &sound, &why)) {
      std::fprintf(stderr, "ecoterm-find-clicks: %s: %s\n", file.c_str(), why.c_str());
      status = 1;
      continue;
    }
    Report(file, sound, list);
  }
  return status;
}
