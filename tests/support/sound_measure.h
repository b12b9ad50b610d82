// Measures of played speech for tests and benchmarks: the blocks a wav:
// audio folder received, read back as one sound; its speech level, how long
// it sounds, and its pitch (median F0 by autocorrelation).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

struct Pcm {
  unsigned rate = 0;
  std::vector<double> x;  // -1..1, first channel
  double Seconds() const { return rate ? static_cast<double>(x.size()) / rate : 0; }
};

inline uint32_t LittleEndian(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

// Appends the data of a canonical PCM WAVE image (8 or 16 bits) to pcm;
// false when it is not one or its rate differs from what pcm holds.
inline bool AppendWave(const std::string& w, Pcm& pcm) {
  if (w.size() < 44 || w.compare(0, 4, "RIFF") != 0 || w.compare(36, 4, "data") != 0) return false;
  const unsigned channels = LittleEndian(w, 22, 2), rate = LittleEndian(w, 24, 4),
                 bits = LittleEndian(w, 34, 2);
  if ((bits != 8 && bits != 16) || channels == 0 || (pcm.rate != 0 && pcm.rate != rate)) return false;
  pcm.rate = rate;
  const size_t frame = channels * bits / 8;
  const size_t end = std::min<size_t>(w.size(), 44 + LittleEndian(w, 40, 4));
  for (size_t i = 44; i + frame <= end; i += frame)
    pcm.x.push_back(bits == 8 ? (static_cast<uint8_t>(w[i]) - 128) / 128.0
                              : static_cast<int16_t>(LittleEndian(w, i, 2)) / 32768.0);
  return true;
}

// Every block a wav: device wrote into folder, in order, as one sound (the
// files are removed); blocks of another rate than the first are skipped.
inline Pcm TakePlayed(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  Pcm pcm;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string w((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    AppendWave(w, pcm);
    std::filesystem::remove(file);
  }
  return pcm;
}

// The energy of each 10 ms frame.
inline std::vector<double> FrameEnergy(const Pcm& p, size_t* frameLength) {
  const size_t n = std::max<size_t>(1, p.rate / 100);
  *frameLength = n;
  std::vector<double> energy;
  for (size_t at = 0; at + n <= p.x.size(); at += n) {
    double sum = 0;
    for (size_t i = at; i < at + n; ++i) sum += p.x[i] * p.x[i];
    energy.push_back(sum);
  }
  return energy;
}

// The speech level in dB of full scale: the RMS of the 10 ms frames no
// more than 30 dB below the loudest one (pauses do not count); -100 for
// silence.
inline double SpeechLevelDb(const Pcm& p) {
  size_t n = 0;
  const std::vector<double> energy = FrameEnergy(p, &n);
  if (energy.empty()) return -100;
  const double loudest = *std::max_element(energy.begin(), energy.end());
  double sum = 0;
  size_t frames = 0;
  for (double e : energy)
    if (e >= loudest / 1000) sum += e, ++frames;
  return sum > 0 ? 10 * std::log10(sum / static_cast<double>(frames * n)) : -100;
}

// Seconds from the first to the last 10 ms frame within 40 dB of the
// loudest: the speech without the silence around it.
inline double SoundingSeconds(const Pcm& p) {
  size_t n = 0;
  const std::vector<double> energy = FrameEnergy(p, &n);
  if (energy.empty()) return 0;
  const double loudest = *std::max_element(energy.begin(), energy.end());
  size_t first = energy.size(), last = 0;
  for (size_t i = 0; i < energy.size(); ++i)
    if (energy[i] > 0 && energy[i] >= loudest / 10000) first = std::min(first, i), last = i;
  return first > last ? 0 : static_cast<double>((last - first + 1) * n) / p.rate;
}

// The median pitch in hertz: 40 ms frames every 10 ms within 20 dB of the
// loudest, each whose normalised autocorrelation peaks above 0.6 at a lag
// of 70 to 450 Hz counting as voiced; 0 when none is.
inline double MedianF0(const Pcm& p) {
  if (p.rate == 0) return 0;
  const size_t window = p.rate * 40 / 1000, hop = p.rate / 100;
  const size_t minLag = p.rate / 450, maxLag = p.rate / 70;
  std::vector<double> energies;
  for (size_t at = 0; at + window + maxLag <= p.x.size(); at += hop) {
    double e = 0;
    for (size_t i = at; i < at + window; ++i) e += p.x[i] * p.x[i];
    energies.push_back(e);
  }
  if (energies.empty()) return 0;
  const double loudest = *std::max_element(energies.begin(), energies.end());
  std::vector<double> f0;
  for (size_t k = 0; k < energies.size(); ++k) {
    if (energies[k] < loudest / 100 || energies[k] <= 0) continue;
    const size_t at = k * hop;
    std::vector<double> r(maxLag + 2, 0);
    for (size_t lag = minLag; lag <= maxLag + 1; ++lag) {
      double xy = 0, yy = 0;
      for (size_t i = at; i < at + window; ++i) {
        xy += p.x[i] * p.x[i + lag];
        yy += p.x[i + lag] * p.x[i + lag];
      }
      r[lag] = yy > 0 ? xy / std::sqrt(energies[k] * yy) : 0;
    }
    size_t best = minLag;
    for (size_t lag = minLag; lag <= maxLag; ++lag)
      if (r[lag] > r[best]) best = lag;
    if (r[best] < 0.6 || best == minLag || best == maxLag) continue;
    // The first lag near the best one's height: a period, not a multiple.
    for (size_t lag = minLag + 1; lag < best; ++lag)
      if (r[lag] >= 0.9 * r[best] && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
        best = lag;
        break;
      }
    const double a = r[best - 1], b = r[best], c = r[best + 1];
    const double denominator = a - 2 * b + c;
    const double shift = denominator != 0 ? std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5) : 0;
    f0.push_back(p.rate / (static_cast<double>(best) + shift));
  }
  if (f0.empty()) return 0;
  std::nth_element(f0.begin(), f0.begin() + static_cast<long>(f0.size() / 2), f0.end());
  return f0[f0.size() / 2];
}

}  // namespace testsupport
