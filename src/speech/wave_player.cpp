// The wave player: files, RIFF images and raw PCM out to the wave device in
// blocks, with the fast and shorten switches and the stop on a key. A
// device that finishes no block for longer than the blocks it holds last,
// plus a slack (engine_limits.h), is taken for stuck: what it holds is
// dropped, so that no wait for sound lasts for ever.
#include "speech/wave_player.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "console/console.h"
#include "speech/audio_sdl.h"
#include "speech/engine_limits.h"

extern "C" {
#include <sonic.h>
}

namespace speech {
namespace {

constexpr int kBadFormat = 32;  // what a wave device answers to a format it cannot play
constexpr size_t kMinBlock = 256;
constexpr unsigned kMaxRate = 400000;

using Clock = std::chrono::steady_clock;

struct PlayerState {
  std::unique_ptr<WaveDevice> device;
  WaveFormat format;
  std::array<bool, kMaxBlocksInFlight> busy{};
  std::array<long, kMaxBlocksInFlight> blockMs{};  // how long each block sounds
  // The watch on the device: blocks in flight when it last changed, and when.
  int watchedInFlight = 0;
  Clock::time_point changedAt;
  int stuck = 0;  // times the device was taken for stuck
  int lastBuffer = kMaxBlocksInFlight - 1;
  int inFlight = 0;
  // Tags carry the device generation so that a done message from a device
  // already closed counts for nothing.
  uintptr_t generation = 1;
  bool stopOnKey = true;
  bool fast = false;
  bool shorten = false;
  double speechRate = 1.0;
  std::vector<uint8_t> block = std::vector<uint8_t>(kWaveBlockBytes);
  std::vector<uint8_t> work = std::vector<uint8_t>(kWaveBlockBytes);
  std::vector<uint8_t> readBuffer = std::vector<uint8_t>(kWaveBlockBytes);
  std::function<void()> whilePlaying;
  int whilePlayingFd = -1;
  bool inWhilePlaying = false;
};

PlayerState& P() {
  static PlayerState* state = new PlayerState;  // outlives atexit handlers that may still play
  return *state;
}

WaveDevice& Device() {
  PlayerState& p = P();
  if (!p.device) p.device = MakeWaveDevice(audio::AudioTargetFromEnv());
  return *p.device;
}

void OnWaveDone(uintptr_t tag, intptr_t) {
  PlayerState& p = P();
  if ((tag >> 8) != p.generation) return;
  size_t index = tag & 0xFF;
  if (index >= p.busy.size() || !p.busy[index]) return;
  p.busy[index] = false;
  if (p.inFlight > 0) --p.inFlight;
}

void ForgetBlocks() {
  PlayerState& p = P();
  p.busy.fill(false);
  p.inFlight = 0;
  ++p.generation;
}

void CloseDevice() {
  PlayerState& p = P();
  if (p.device && p.device->IsOpen()) p.device->Close();
  ForgetBlocks();
}

void PollDevice() {
  PlayerState& p = P();
  if (p.device) p.device->Poll();
}

// Without a console (a command-line speaker) there are no keys to stop on
// and no pump to deliver done messages; playing must not open a window.
bool ConsoleUp() { return console::Created(); }

void Pump() {
  if (ConsoleUp()) console::PumpMessages();
}

bool StopKeyWaiting() { return P().stopOnKey && ConsoleUp() && console::KeyWaiting(); }

// Drops what the device holds when it finished nothing for longer than
// that lasts plus the slack; true when it did.
bool DropIfStuck() {
  PlayerState& p = P();
  const Clock::time_point now = Clock::now();
  if (p.inFlight != p.watchedInFlight) {
    p.watchedInFlight = p.inFlight;
    p.changedAt = now;
    return false;
  }
  if (p.inFlight == 0) return false;
  long ms = kEngineLimits.waveSlackMs;
  for (size_t i = 0; i < p.busy.size(); ++i)
    if (p.busy[i]) ms += p.blockMs[i];
  if (now - p.changedAt <= std::chrono::milliseconds(ms)) return false;
  ++p.stuck;
  if (p.device && p.device->IsOpen()) p.device->Reset();
  Pump();
  ForgetBlocks();
  p.watchedInFlight = 0;
  return true;
}

// Takes the device's news. Every done message posted so far has then been
// pumped, so the device's own count is the truth even when a message went
// astray (or there is no console to carry it).
void Settle() {
  PlayerState& p = P();
  PollDevice();
  Pump();
  int pending = p.device ? p.device->Pending() : 0;
  if (p.inFlight > pending) {
    p.busy.fill(false);
    for (int i = 0; i < pending; ++i)
      p.busy[(size_t)((p.lastBuffer - i + kMaxBlocksInFlight) % kMaxBlocksInFlight)] = true;
    p.inFlight = pending;
  }
  DropIfStuck();
}

// A short wait that wakes on keys and messages; it never spins, not even
// with a key left waiting (that makes the event wait return at once).
void WaitBriefly(int ms) {
  PlayerState& p = P();
  int hint = p.device ? p.device->MsUntilNextDone() : -1;
  if (hint >= 0) ms = std::min(ms, hint);
  ms = std::clamp(ms, 1, 20);
  if (console::InstantPauses())
    Pump();
  else if (!ConsoleUp())
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  else if (console::KeyWaiting())
    console::Pause((unsigned)ms);
  else
    console::WaitForEvents(ms, p.inWhilePlaying ? -1 : p.whilePlayingFd);
  PollDevice();
  if (p.whilePlaying && !p.inWhilePlaying && ConsoleUp()) {
    p.inWhilePlaying = true;
    p.whilePlaying();
    p.inWhilePlaying = false;
  }
}

// The device stays open from the first sound to the program's end; a
// sound in another format is converted and queued behind what plays.
int OpenFor(unsigned rate, unsigned bits, unsigned channels) {
  PlayerState& p = P();
  WaveDevice& device = Device();
  const bool same = p.format.rate == rate && p.format.bits == bits && p.format.channels == channels;
  p.format = {rate, bits, channels};
  if (same && device.IsOpen()) return 0;
  console::SetWaveDoneHook(OnWaveDone);
  return device.Open(rate, bits, channels);
}

void QueueBlock(const uint8_t* data, size_t count) {
  PlayerState& p = P();
  count = std::min(count, kWaveBlockBytes);
  for (int tries = 0; p.inFlight >= kMaxBlocksInFlight && tries < 40; ++tries) {
    Settle();
    if (p.inFlight >= kMaxBlocksInFlight) WaitBriefly(50);
  }
  if (p.inFlight >= kMaxBlocksInFlight) return;  // the device is stuck: drop it
  int slot = p.lastBuffer;
  do slot = (slot + 1) % kMaxBlocksInFlight;
  while (p.busy[(size_t)slot]);
  p.lastBuffer = slot;
  p.busy[(size_t)slot] = true;
  ++p.inFlight;

  const WaveFormat& f = p.format;
  bool eightBitMono = f.bits == 8 && f.channels == 1;
  size_t length = std::max(count, kMinBlock);
  std::memcpy(p.block.data(), data, count);
  std::memset(p.block.data() + count, f.bits == 8 ? 128 : 0, length - count);
  // Ending each 8-bit block on the zero line keeps the joins from clicking.
  if (eightBitMono && count > 0 && count != kWaveBlockBytes) p.block[count - 1] = 128;

  const unsigned bytesPerSecond = std::max(1u, f.rate * f.channels * f.bits / 8);
  p.blockMs[(size_t)slot] = (long)(length * 1000 / bytesPerSecond) + 1;

  uintptr_t tag = (p.generation << 8) | (uintptr_t)slot;
  WaveDevice& device = Device();
  if (!device.Write(p.block.data(), length, tag) || device.Silent()) {
    p.busy[(size_t)slot] = false;  // refused, or done the moment it was written
    --p.inFlight;
  }
}

bool SameId(const uint8_t* a, const char* b) {
  for (int i = 0; i < 4; ++i)
    if (std::tolower(a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

uint32_t Get32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
unsigned Get16(const uint8_t* p) { return (unsigned)p[0] | (unsigned)p[1] << 8; }

struct FmtChunk {
  unsigned channels, rate, bits;
};
FmtChunk ReadFmt(const uint8_t* f) { return {Get16(f + 2), Get32(f + 4), Get16(f + 14)}; }

// RIFF chunks are word-aligned: an odd-sized chunk is followed by a pad byte.
uint64_t Padded(uint64_t size) { return size + (size & 1); }

// The largest piece of whole frames, and the one used while the rest would
// leave a last piece shorter than a block's minimum.
size_t MaxPiece(size_t frameBytes) { return kWaveBlockBytes - kWaveBlockBytes % frameBytes; }

int Argmax(const uint8_t* d, long from, long to) {
  long best = from;
  for (long i = from + 1; i <= to; ++i)
    if (d[i] > d[best]) best = i;
  return (int)best;
}

}  // namespace

std::vector<uint8_t> ScaleTime(const uint8_t* samples, size_t byteCount, unsigned rate,
                               unsigned channels, unsigned bits, double factor) {
  std::vector<uint8_t> out;
  const size_t frame = channels * bits / 8;
  if (!samples || frame == 0 || byteCount < frame || (bits != 8 && bits != 16)) return out;
  const int frames = static_cast<int>(std::min<size_t>(byteCount / frame, INT_MAX / 4));
  sonicStream stream = sonicCreateStream(static_cast<int>(rate), static_cast<int>(channels));
  if (!stream) return out;
  sonicSetSpeed(stream, static_cast<float>(factor));
  // Room for the whole result and the stream's rounding.
  const size_t room = static_cast<size_t>(frames / factor) + 4096;
  out.resize(room * frame);
  int got = 0;
  if (bits == 8) {
    sonicWriteUnsignedCharToStream(stream, const_cast<uint8_t*>(samples), frames);
    sonicFlushStream(stream);
    got = sonicReadUnsignedCharFromStream(stream, out.data(), static_cast<int>(room));
  } else {
    std::vector<short> in(static_cast<size_t>(frames) * channels);
    std::memcpy(in.data(), samples, in.size() * 2);
    sonicWriteShortToStream(stream, in.data(), frames);
    sonicFlushStream(stream);
    std::vector<short> result(room * channels);
    got = sonicReadShortFromStream(stream, result.data(), static_cast<int>(room));
    std::memcpy(out.data(), result.data(), static_cast<size_t>(std::max(got, 0)) * frame);
  }
  sonicDestroyStream(stream);
  out.resize(static_cast<size_t>(std::max(got, 0)) * frame);
  return out;
}

size_t ShortenPiece(uint8_t* d, size_t byteCount, unsigned bits, unsigned rate) {
  long n = (long)byteCount;
  if (bits == 16) {
    n /= 2;
    for (long i = 0; i < n; ++i) d[i] = d[2 * i + 1] ^ 0x80;
  }
  if (n < 1000) return (size_t)n;
  const bool base = rate == 11025;
  const long start = base ? 200 : 800, period = base ? 80 : 320, window = base ? 50 : 200;

  long first = Argmax(d, start, std::min(start + period + window, n - 1));
  long out = first, in = first, next = first;  // next: first input sample not yet copied
  while (in < n - 2 * (period + window)) {
    long a = Argmax(d, in + period, in + period + window);
    long b = Argmax(d, a + period, a + period + window);
    std::memmove(d + out, d + a, (size_t)(b - a + 1));
    out += b - a + 1;
    in = b;
    next = b + 1;
  }
  while (next < n && (out == 0 || std::abs(d[out - 1] - 128) > 20)) d[out++] = d[next++];
  return (size_t)out;
}

int PlaySamples(const uint8_t* samples, size_t byteCount, unsigned rate, unsigned channels,
                unsigned bits) {
  PlayerState& p = P();
  if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2) || rate < 1000 ||
      rate > kMaxRate)
    return kBadFormat;
  if (!samples) byteCount = 0;
  // Local: the waits below may run work that plays a sound of its own.
  std::vector<uint8_t> scaled;
  if (p.speechRate != 1.0 && byteCount > 0) {
    scaled = ScaleTime(samples, byteCount, rate, channels, bits, p.speechRate);
    samples = scaled.data();
    byteCount = scaled.size();
  }
  const unsigned soundRate = rate;
  if (p.fast) rate = rate * 3 / 2;
  const bool shortenIt = p.shorten && channels == 1;
  int result = OpenFor(rate, shortenIt ? 8 : bits, channels);
  if (result != 0) return result;

  const size_t frame = channels * bits / 8;
  byteCount -= byteCount % frame;  // a partial frame cannot be played
  const size_t maxPiece = MaxPiece(frame);
  const int stuck = p.stuck;
  for (size_t pos = 0; pos < byteCount;) {
    while (p.inFlight >= kMaxBlocksInFlight) {
      Settle();
      if (p.stuck != stuck) return 0;  // the rest would meet the same device
      if (StopKeyWaiting()) {
        StopWave();
        return 0;
      }
      if (p.inFlight >= kMaxBlocksInFlight) WaitBriefly(10);
    }
    if (StopKeyWaiting()) {
      StopWave();
      return 0;
    }
    size_t piece = std::min(maxPiece, byteCount - pos);
    if (shortenIt) {
      std::memcpy(p.work.data(), samples + pos, piece);
      QueueBlock(p.work.data(), ShortenPiece(p.work.data(), piece, bits, soundRate));
    } else {
      QueueBlock(samples + pos, piece);
    }
    pos += piece;
  }
  return 0;
}

int PlayWaveImage(const uint8_t* image, size_t size) {
  if (!image || size < 20 || !SameId(image, "RIFF") || !SameId(image + 8, "WAVE") ||
      !SameId(image + 12, "fmt "))
    return -1;
  uint64_t fmtSize = Get32(image + 16);
  if (fmtSize < 16 || 20 + fmtSize > size) return -1;
  FmtChunk fmt = ReadFmt(image + 20);
  uint64_t pos = 20 + Padded(fmtSize);
  while (pos + 8 <= size) {
    uint64_t chunkSize = Get32(image + pos + 4);
    if (SameId(image + pos, "data")) {
      size_t available = (size_t)std::min<uint64_t>(chunkSize, size - pos - 8);
      return PlaySamples(image + pos + 8, available, fmt.rate, fmt.channels, fmt.bits);
    }
    pos += 8 + Padded(chunkSize);
  }
  return -1;
}

int PlayWaveFile(const std::string& fileName) {
  PlayerState& p = P();
  if (StopKeyWaiting()) return 0;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(fileName.c_str(), "rb"), std::fclose);
  if (!file) return -1;
  uint8_t head[20];
  if (std::fread(head, 1, 20, file.get()) != 20 || !SameId(head, "RIFF") ||
      !SameId(head + 8, "WAVE") || !SameId(head + 12, "fmt "))
    return -1;
  uint64_t fmtSize = Get32(head + 16);
  uint8_t fmtBytes[16];
  if (fmtSize < 16 || std::fread(fmtBytes, 1, 16, file.get()) != 16) return -1;
  FmtChunk fmt = ReadFmt(fmtBytes);
  if (std::fseek(file.get(), (long)(Padded(fmtSize) - 16), SEEK_CUR) != 0) return -1;

  int result = -1;
  for (;;) {
    uint8_t chunk[8];
    if (std::fread(chunk, 1, 8, file.get()) != 8) return -1;
    uint64_t size = Get32(chunk + 4);
    if (!SameId(chunk, "data")) {
      // Skipped by seeking, however large it claims to be.
      if (std::fseek(file.get(), (long)Padded(size), SEEK_CUR) != 0) return -1;
      continue;
    }
    result = 0;
    size_t frame = std::max(1u, fmt.channels * fmt.bits / 8);
    if (frame > 4) frame = 1;  // a format PlaySamples refuses anyway
    const size_t maxPiece = MaxPiece(frame);
    uint64_t remaining = size;
    while (remaining > 0) {
      size_t piece = remaining > maxPiece && remaining < maxPiece + kMinBlock
                         ? maxPiece - kMinBlock
                         : (size_t)std::min<uint64_t>(remaining, maxPiece);
      size_t got = std::fread(p.readBuffer.data(), 1, piece, file.get());
      if (got == 0) break;
      result = PlaySamples(p.readBuffer.data(), got, fmt.rate, fmt.channels, fmt.bits);
      if (result != 0) break;
      remaining -= got;
      if (StopKeyWaiting()) break;
    }
    break;
  }
  file.reset();
  WaitWaveDone();
  return result;
}

bool WaveBusy() {
  PlayerState& p = P();
  if (p.inFlight == 0 && (!p.device || p.device->Pending() == 0)) {
    // Nothing queued: only a key's stop could matter, and there is nothing to stop.
    return false;
  }
  Settle();
  if (StopKeyWaiting()) StopWave();
  return p.inFlight > 0;
}

void WaitWaveDone() {
  while (WaveBusy()) WaitBriefly(20);
}

void StopWave() {
  PlayerState& p = P();
  if (p.device && p.device->IsOpen() && (p.inFlight > 0 || p.device->Pending() > 0)) {
    p.device->Reset();
    Pump();
  }
  ForgetBlocks();
}

void SetWhileSoundPlays(std::function<void()> fn, int fd) {
  PlayerState& p = P();
  p.whilePlaying = std::move(fn);
  p.whilePlayingFd = p.whilePlaying ? fd : -1;
}

void WaitForSoundBriefly(int ms) { WaitBriefly(ms); }

bool StopOnKey() { return P().stopOnKey; }
void SetStopOnKey(bool on) { P().stopOnKey = on; }
bool FastWave() { return P().fast; }
void SetFastWave(bool on) { P().fast = on; }
bool ShortenWave() { return P().shorten; }
void SetShortenWave(bool on) { P().shorten = on; }
double SpeechRate() { return P().speechRate; }
void SetSpeechRate(double factor) {
  P().speechRate = !(factor > 0) || (factor > 0.99 && factor < 1.01) ? 1.0
                                                                   : std::clamp(factor, 0.25, 8.0);
}
int BlocksInFlight() { return P().inFlight; }
WaveFormat CurrentWaveFormat() { return P().format; }

bool WaveSilentDevice() { return Device().Silent(); }

void FinishWave() {
  PlayerState& p = P();
  StopWave();
  CloseDevice();
  p.device.reset();
}

void ResetWaveForTests() {
  FinishWave();
  PlayerState& p = P();
  p.format = {};
  p.lastBuffer = kMaxBlocksInFlight - 1;
  p.stopOnKey = true;
  p.fast = p.shorten = false;
  p.speechRate = 1.0;
}

}  // namespace speech
