// Sound helpers of the voice data generator.
#include "audio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>

#include "speech/audio_sdl.h"

namespace voicegen {
namespace {

// 11,025 / 16,000 = 441 / 640: the filter phase repeats every 441 outputs.
constexpr int kUp = 441;
constexpr int kDown = 640;
// Input samples used on each side of an output: 48 in all, for each of the 441 phases.
constexpr int kHalfTaps = 24;
constexpr double kCutoffHz = 4800.0;  // below the new Nyquist of 5,512 Hz

// One low-pass filter for each position an output can take between two input samples: a sinc cut
// at kCutoffHz under a Blackman window. Working them out once leaves only multiplications for
// Resample.
struct FilterBank {
  std::array<std::array<float, 2 * kHalfTaps>, kUp> taps{};
  FilterBank() {
    const double fc = kCutoffHz / kInputRate;  // cycles per input sample
    for (int phase = 0; phase < kUp; ++phase) {
      const double frac = static_cast<double>(phase) / kUp;
      double sum = 0;
      for (int k = 0; k < 2 * kHalfTaps; ++k) {
        // Input sample i - kHalfTaps + 1 + k, distance d from the output time.
        const double d = (k - kHalfTaps + 1) - frac;
        const double x = 2 * fc * d;
        // At phase 0 the tap with k = 23 falls exactly on the output time. Sine over zero would be
        // undefined there, so its limit of 1 is used.
        const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
        const double w = d / kHalfTaps;  // -1..1
        const double blackman =
            std::abs(w) >= 1 ? 0 : 0.42 + 0.5 * std::cos(M_PI * w) + 0.08 * std::cos(2 * M_PI * w);
        taps[phase][k] = static_cast<float>(sinc * blackman);
        sum += sinc * blackman;
      }
      // Each phase is scaled to add up to one. Without this a steady level would waver slightly
      // from phase to phase.
      for (float& t : taps[phase]) t = static_cast<float>(t / sum);
    }
  }
};

const FilterBank& Bank() {
  // Built on the first call and shared by all later ones.
  static const FilterBank bank;
  return bank;
}

}  // namespace

// A fold of 0 gives the filtered sound and 1 gives plain interpolation between neighbours, which
// lets sound above the new Nyquist fold back as lower tones. Values between mix the two.
std::vector<float> Resample(const std::vector<int16_t>& input, float fold) {
  const FilterBank& bank = Bank();
  // Rounded down: 1600 samples give 1102 outputs, not 1102.5. This also keeps whole below the
  // input size for every n, so input[whole] is a valid read.
  const size_t outputs = input.size() * kUp / kDown;
  std::vector<float> out(outputs);
  const long size = static_cast<long>(input.size());
  for (size_t n = 0; n < outputs; ++n) {
    const long whole = static_cast<long>(n * kDown / kUp);
    // Whole numbers keep the position exact however long the input is: output 1 lies at 640/441,
    // that is sample 1 and phase 199.
    const int phase = static_cast<int>(n * kDown % kUp);
    const auto& taps = bank.taps[phase];
    double acc = 0;
    const long first = whole - kHalfTaps + 1;
    for (int k = 0; k < 2 * kHalfTaps; ++k) {
      const long i = first + k;
      // Samples beyond either end count as silence.
      if (i >= 0 && i < size) acc += taps[k] * input[i];
    }
    const double frac = static_cast<double>(phase) / kUp;
    const double next = whole + 1 < size ? input[whole + 1] : 0;
    const double plain = input[whole] * (1 - frac) + next * frac;
    out[n] = static_cast<float>(acc + fold * (plain - acc));
  }
  return out;
}

// The ratio must match Resample, so that marks set on the input still fit the new sound: 640
// becomes 441. The fraction is kept.
double ToOutputPosition(double inputPosition) { return inputPosition * kUp / kDown; }

void LiftHighs(std::vector<float>& samples, float boost) {
  const float a = static_cast<float>(std::exp(-2 * M_PI * 2000.0 / kOutputRate));
  float low = 0;
  for (float& x : samples) {
    // The low-pass part follows the sample before it is changed. What remains after taking it away
    // is the part mostly above 2000 Hz, and boost times that is added back; a boost of 0 changes
    // nothing.
    low = (1 - a) * x + a * low;
    x += boost * (x - low);
  }
}

void FadeEnds(std::vector<float>& samples, size_t n) {
  // At most half the sound, so the two ramps never overlap. For n = 0 the loop does not run and
  // nothing is divided by zero.
  n = std::min(n, samples.size() / 2);
  for (size_t i = 0; i < n; ++i) {
    const float g = static_cast<float>(i) / static_cast<float>(n);
    samples[i] *= g;
    samples[samples.size() - 1 - i] *= g;
  }
}

// Gives a place to cut where the sound is close to zero, so that joins do not click. If the window
// holds no crossing, at comes back unchanged.
size_t NearestZeroCrossing(const std::vector<float>& samples, size_t at, size_t window) {
  const size_t size = samples.size();
  if (size < 2) return at;
  const auto distance = [at](size_t p) { return p > at ? p - at : at - p; };
  bool found = false;
  size_t best = at;
  float bestLevel = 0;
  // Never below 1, because the loop looks at the sample before i. The test before subtracting
  // keeps the unsigned value from wrapping.
  const size_t from = std::max<size_t>(at > window ? at - window : 0, 1);
  const size_t to = std::min(size - 1, at + window);
  for (size_t i = from; i <= to; ++i) {
    // A crossing between i - 1 and i: the cut falls on whichever is nearer
    // zero; among crossings the quietest, then the nearest, wins.
    if ((samples[i - 1] < 0) == (samples[i] < 0) && samples[i] != 0) continue;
    const size_t pick = std::abs(samples[i - 1]) < std::abs(samples[i]) ? i - 1 : i;
    const float level = std::abs(samples[pick]);
    if (!found || level < bestLevel || (level == bestLevel && distance(pick) < distance(best))) {
      found = true;
      best = pick;
      bestLevel = level;
    }
  }
  return best;
}

std::vector<float> TrimSilence(const std::vector<float>& samples, float threshold, size_t margin) {
  auto loud = [&](float s) { return std::abs(s) > threshold; };
  auto first = std::find_if(samples.begin(), samples.end(), loud);
  if (first == samples.end()) return {};
  // The base of the reverse iterator points one past the last loud sample, so the end is
  // exclusive. Loud samples 100 to 199 with a margin of 50 keep 50 up to, but not including, 250.
  auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
  size_t from = static_cast<size_t>(first - samples.begin());
  size_t to = static_cast<size_t>(last - samples.begin());
  from = from > margin ? from - margin : 0;
  to = std::min(samples.size(), to + margin);
  return std::vector<float>(samples.begin() + static_cast<long>(from),
                            samples.begin() + static_cast<long>(to));
}

std::vector<uint8_t> ToUnsigned8(const std::vector<float>& samples, float gain) {
  std::vector<uint8_t> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    constexpr float kKnee = 100, kRoom = 24;
    float v = samples[i] * gain / 256.0f;
    // Values past 100 are bent smoothly toward 124 instead of being clipped: 124 becomes about 118
    // and is stored as 246. Quieter samples are only scaled and rounded.
    if (std::abs(v) > kKnee) v = std::copysign(kKnee + kRoom * std::tanh((std::abs(v) - kKnee) / kRoom), v);
    out[i] = static_cast<uint8_t>(std::clamp(std::lround(v) + 128, 0L, 255L));
  }
  return out;
}

// Root mean square of the louder frames, as a share of full scale. Frames last about 10 ms, and a
// last partial one is left out. Silence, or data shorter than a frame, gives 0.
double SpeechLevel(const std::vector<uint8_t>& data) {
  constexpr size_t kFrame = kOutputRate / 100;
  std::vector<double> energy;  // sum of squares per frame
  for (size_t at = 0; at + kFrame <= data.size(); at += kFrame) {
    double sum = 0;
    for (size_t i = at; i < at + kFrame; ++i) {
      const double v = (static_cast<int>(data[i]) - 128) / 128.0;
      sum += v * v;
    }
    energy.push_back(sum);
  }
  const double loudest = energy.empty() ? 0 : *std::max_element(energy.begin(), energy.end());
  if (loudest <= 0) return 0;
  const double gate = loudest / 1000;  // 30 dB down, in energy
  double sum = 0;
  size_t frames = 0;
  for (double e : energy) {
    // Pauses are skipped so they do not pull the level down. The loudest frame always passes, so
    // frames is at least 1 in the division.
    if (e < gate) continue;
    sum += e;
    ++frames;
  }
  return std::sqrt(sum / static_cast<double>(frames * kFrame));
}

std::vector<uint8_t> ToUnsigned8AtLevel(const std::vector<float>& samples, double level) {
  float gain = 1;
  std::vector<uint8_t> out = ToUnsigned8(samples, gain);
  // The knee and the rounding keep the level from following the gain exactly, so it is measured
  // again after each change, up to four times. A level of 0.05 with 0.1 wanted doubles the gain.
  // Silence stops the loop before the division by now.
  for (int round = 0; round < 4; ++round) {
    const double now = SpeechLevel(out);
    if (now <= 0 || std::abs(20 * std::log10(now / level)) < 0.05) break;
    gain = static_cast<float>(gain * level / now);
    out = ToUnsigned8(samples, gain);
  }
  return out;
}

std::vector<float> DualTone(double lowHz, double highHz, double seconds) {
  const size_t n = static_cast<size_t>(seconds * kOutputRate);
  std::vector<float> out(n);
  // Each tone at about a third of full scale (in 16-bit units).
  constexpr double kAmplitude = 10000;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kOutputRate;
    // Both peaks together reach 20000, which stays inside the 16-bit range.
    out[i] = static_cast<float>(kAmplitude * (std::sin(2 * M_PI * lowHz * t) +
                                              std::sin(2 * M_PI * highHz * t)));
  }
  // Five milliseconds, 55 samples, at each end keep the tone from starting or stopping with a
  // click.
  FadeEnds(out, kOutputRate * 5 / 1000);
  return out;
}

// Replaces an existing file. The result is false if the file could not be opened or a write
// failed.
bool WriteWave8(const std::string& path, const std::vector<uint8_t>& data) {
  uint8_t header[44];
  speech::WriteWaveHeader(header, kOutputRate, 8, 1, static_cast<uint32_t>(data.size()));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

}  // namespace voicegen
