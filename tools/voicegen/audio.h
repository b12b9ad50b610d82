// Sound helpers of the voice data generator: 16 kHz to 11,025 Hz
// resampling, 8-bit conversion, fades, trimming, DTMF tones and WAV files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voicegen {

constexpr int kInputRate = 16000;
constexpr int kOutputRate = 11025;

// How every recording and unit is brought to 8 bits at 11,025 Hz: see
// Resample (fold) and LiftHighs (boost).
constexpr float kFold = 0.7f;
constexpr float kHighBoost = 1.0f;

// Windowed-sinc low-pass and rate change; output length is
// input length * 11025 / 16000. fold (0-1) mixes in that share of the plain
// interpolated signal, whose energy above the new Nyquist frequency folds
// down: br4's s and x lie mostly above 5.5 kHz and would else be lost.
std::vector<float> Resample(const std::vector<int16_t>& input, float fold = 0);

// Output sample position of an input sample position.
double ToOutputPosition(double inputPosition);

// Lifts what lies above about 2 kHz by boost (1.5: +8 dB), so that
// fricatives, whose energy mostly lies above the new Nyquist frequency,
// stay heard in 8 bits.
void LiftHighs(std::vector<float>& samples, float boost);

// Linear fade-in over the first n samples and fade-out over the last n.
void FadeEnds(std::vector<float>& samples, size_t n);

// Drops leading and trailing quiet samples, keeping margin samples of
// what was dropped on each side; empty when everything is quiet.
std::vector<float> TrimSilence(const std::vector<float>& samples, float threshold, size_t margin);

// Unsigned 8-bit with rounding (128 is silence); peaks past about 80 % of
// full scale are bent smoothly under it rather than clipped.
std::vector<uint8_t> ToUnsigned8(const std::vector<float>& samples, float gain);

// Two sines (row and column frequency) of the given length at 11,025 Hz.
std::vector<float> DualTone(double lowHz, double highHz, double seconds);

// A canonical 44-byte-header PCM WAV file of 8-bit mono 11,025 Hz data.
bool WriteWave8(const std::string& path, const std::vector<uint8_t>& data);

}  // namespace voicegen
