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
constexpr int kHalfTaps = 24;
constexpr double kCutoffHz = 4800.0;  // below the new Nyquist of 5,512 Hz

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
        const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
        const double w = d / kHalfTaps;  // -1..1
        const double blackman =
            std::abs(w) >= 1 ? 0 : 0.42 + 0.5 * std::cos(M_PI * w) + 0.08 * std::cos(2 * M_PI * w);
        taps[phase][k] = static_cast<float>(sinc * blackman);
        sum += sinc * blackman;
      }
      for (float& t : taps[phase]) t = static_cast<float>(t / sum);
    }
  }
};

const FilterBank& Bank() {
  static const FilterBank bank;
  return bank;
}

}  // namespace

std::vector<float> Resample(const std::vector<int16_t>& input, float fold) {
  const FilterBank& bank = Bank();
  const size_t outputs = input.size() * kUp / kDown;
  std::vector<float> out(outputs);
  const long size = static_cast<long>(input.size());
  for (size_t n = 0; n < outputs; ++n) {
    const long whole = static_cast<long>(n * kDown / kUp);
    const int phase = static_cast<int>(n * kDown % kUp);
    const auto& taps = bank.taps[phase];
    double acc = 0;
    const long first = whole - kHalfTaps + 1;
    for (int k = 0; k < 2 * kHalfTaps; ++k) {
      const long i = first + k;
      if (i >= 0 && i < size) acc += taps[k] * input[i];
    }
    const double frac = static_cast<double>(phase) / kUp;
    const double next = whole + 1 < size ? input[whole + 1] : 0;
    const double plain = input[whole] * (1 - frac) + next * frac;
    out[n] = static_cast<float>(acc + fold * (plain - acc));
  }
  return out;
}

double ToOutputPosition(double inputPosition) { return inputPosition * kUp / kDown; }

void LiftHighs(std::vector<float>& samples, float boost) {
  const float a = static_cast<float>(std::exp(-2 * M_PI * 2000.0 / kOutputRate));
  float low = 0;
  for (float& x : samples) {
    low = (1 - a) * x + a * low;
    x += boost * (x - low);
  }
}

void FadeEnds(std::vector<float>& samples, size_t n) {
  n = std::min(n, samples.size() / 2);
  for (size_t i = 0; i < n; ++i) {
    const float g = static_cast<float>(i) / static_cast<float>(n);
    samples[i] *= g;
    samples[samples.size() - 1 - i] *= g;
  }
}

std::vector<float> TrimSilence(const std::vector<float>& samples, float threshold, size_t margin) {
  auto loud = [&](float s) { return std::abs(s) > threshold; };
  auto first = std::find_if(samples.begin(), samples.end(), loud);
  if (first == samples.end()) return {};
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
    constexpr float kKnee = 100, kRoom = 27;
    float v = samples[i] * gain / 256.0f;
    if (std::abs(v) > kKnee) v = std::copysign(kKnee + kRoom * std::tanh((std::abs(v) - kKnee) / kRoom), v);
    out[i] = static_cast<uint8_t>(std::clamp(std::lround(v) + 128, 0L, 255L));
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
    out[i] = static_cast<float>(kAmplitude * (std::sin(2 * M_PI * lowHz * t) +
                                              std::sin(2 * M_PI * highHz * t)));
  }
  FadeEnds(out, kOutputRate * 5 / 1000);
  return out;
}

bool WriteWave8(const std::string& path, const std::vector<uint8_t>& data) {
  uint8_t header[44];
  speech::WriteWaveHeader(header, kOutputRate, 8, 1, static_cast<uint32_t>(data.size()));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

}  // namespace voicegen
