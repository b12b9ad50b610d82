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

// The position within window samples of at (and inside the samples) where
// the wave crosses zero, the sample nearest to zero preferred; at itself
// when there is none, so that a cut there stops on silence.
size_t NearestZeroCrossing(const std::vector<float>& samples, size_t at, size_t window);

// Drops leading and trailing quiet samples, keeping margin samples of
// what was dropped on each side; empty when everything is quiet.
std::vector<float> TrimSilence(const std::vector<float>& samples, float threshold, size_t margin);

// Unsigned 8-bit with rounding (128 is silence); peaks past about 80 % of
// full scale are bent smoothly under 124 steps of 128 rather than clipped,
// so no sample ever reaches full scale.
std::vector<uint8_t> ToUnsigned8(const std::vector<float>& samples, float gain);

// The loudness of speech in unsigned 8-bit data: the RMS (full scale 1) of
// its 10 ms frames that are no more than 30 dB below the loudest one, so
// that pauses and the silence around a word do not count; 0 for silence.
double SpeechLevel(const std::vector<uint8_t>& data);

// Every recording's speech level, about -17 dBFS: that of the diphone voice.
constexpr double kSpeechLevel = 0.141;

// ToUnsigned8 with the gain that brings the speech level of the result to
// level (the limiter lowers loud words a little, so the gain is found
// again on what came out).
std::vector<uint8_t> ToUnsigned8AtLevel(const std::vector<float>& samples, double level);

// Two sines (row and column frequency) of the given length at 11,025 Hz.
std::vector<float> DualTone(double lowHz, double highHz, double seconds);

// A canonical 44-byte-header PCM WAV file of 8-bit mono 11,025 Hz data.
bool WriteWave8(const std::string& path, const std::vector<uint8_t>& data);

}  // namespace voicegen
