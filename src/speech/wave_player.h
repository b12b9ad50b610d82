// The wave player: every recorded sound and all synthesizer audio goes out
// here, in blocks of at most 65,534 bytes with at most four in flight on the
// wave device (ECOTERM_AUDIO). Playback stops as soon as a key is waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace speech {

constexpr size_t kWaveBlockBytes = 65534;
constexpr int kMaxBlocksInFlight = 4;

// Plays the first data chunk of a RIFF/WAVE file and waits until it has
// sounded or a key stopped it. 0: played (or skipped because a key was
// waiting); -1: cannot open, not RIFF/WAVE, no data; else the device's code.
int PlayWaveFile(const std::string& fileName);

// Queues the data of a RIFF/WAVE image in memory and returns at once.
// Images that are malformed or shorter than they claim play nothing (or
// only the part that is really there). Returns like PlaySamples, -1 for a
// malformed image.
int PlayWaveImage(const uint8_t* image, size_t size);

// Queues raw PCM (rate, fast and shorten applied here). 0, or the device's code.
int PlaySamples(const uint8_t* samples, size_t byteCount, unsigned rate,
                unsigned channels, unsigned bits);

// Pumps messages; stops playback when stop-on-key is on and a key is waiting.
// True while blocks are in flight. The device stays open between sounds.
bool WaveBusy();

// Silences everything queued at once (the device stays open).
void StopWave();

// True when sounds go nowhere (ECOTERM_AUDIO=null): a caller may skip them.
bool WaveSilentDevice();

// Waits (pumping messages, no spinning) while WaveBusy; ends early when a
// key is waiting and stop-on-key is on.
void WaitWaveDone();

// Work that must not wait for speech (host text drawn at once while a
// reading goes on): while sound is waited for, fn runs after every short
// wait, and the wait also wakes when fd (when not negative) turns
// readable. An empty fn: none. fn is not run again from inside itself.
void SetWhileSoundPlays(std::function<void()> fn, int fd);
// One short wait for sound (at most ms), as the player's own waits make it.
void WaitForSoundBriefly(int ms);

// Switches. Stop-on-key starts on, the other two off.
bool StopOnKey();
void SetStopOnKey(bool on);
// RAPIDINHO: rate x 1.5.
bool FastWave();
void SetFastWave(bool on);
// CORTAFALA: mono sound played as 8-bit with every other pitch period dropped.
bool ShortenWave();
void SetShortenWave(bool on);
// The speech rate (RITMO): sound is time-scaled by this factor, its pitch
// kept, before it is played (1: as recorded; held to 0.25..8).
double SpeechRate();
void SetSpeechRate(double factor);
// Time-scales PCM (8-bit unsigned or 16-bit, 1 or 2 channels) by factor
// with the pitch kept; the result is in the same format.
std::vector<uint8_t> ScaleTime(const uint8_t* samples, size_t byteCount, unsigned rate,
                               unsigned channels, unsigned bits, double factor);

// Blocks queued on the device and not yet finished.
int BlocksInFlight();

// The format of the sound played last (0, 0, 0 before the first).
struct WaveFormat {
  unsigned rate = 0;
  unsigned bits = 0;
  unsigned channels = 0;
};
WaveFormat CurrentWaveFormat();

// The CORTAFALA shortening of one piece, in place: 16-bit samples become
// unsigned 8-bit first. Returns the new length in bytes (8-bit samples).
size_t ShortenPiece(uint8_t* data, size_t byteCount, unsigned bits,
                    unsigned rate);

// Closes the device and frees the blocks (program end).
void FinishWave();

// Forgets all state, switches back to their initial values, and chooses the
// device again from ECOTERM_AUDIO on the next sound; for tests.
void ResetWaveForTests();

}  // namespace speech
