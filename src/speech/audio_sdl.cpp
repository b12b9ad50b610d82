// Wave output devices: SDL queued audio, the null device and the .wav folder.
#include "speech/audio_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/quiet_libraries.h"
#include "speech/pcm_convert.h"

namespace speech {
namespace {

using Clock = std::chrono::steady_clock;

void PostDone(uintptr_t tag) { console::PostMessage({console::kMsgWaveDone, tag, 0}); }


// Blocks finish the moment they are written: nothing is posted, the
// player reads Pending, so a sound costs no system call at all.
class NullDevice : public WaveDevice {
 public:
  int Open(unsigned, unsigned, unsigned) override {
    open_ = true;
    return 0;
  }
  bool IsOpen() const override { return open_; }
  bool Write(const uint8_t*, size_t, uintptr_t) override { return true; }
  bool Silent() const override { return true; }
  void Poll() override {}
  int Pending() const override { return 0; }
  int MsUntilNextDone() const override { return -1; }
  void Reset() override {}
  void Close() override { open_ = false; }

 protected:
  bool open_ = false;
};

// Every block becomes one numbered .wav file in the device's format.
class WavFolderDevice : public NullDevice {
 public:
  explicit WavFolderDevice(std::string folder) : folder_(std::move(folder)) {}
  int Open(unsigned rate, unsigned bits, unsigned channels) override {
    rate_ = rate;
    bits_ = bits;
    channels_ = channels;
    return NullDevice::Open(rate, bits, channels);
  }
  bool Silent() const override { return false; }
  bool Write(const uint8_t* data, size_t count, uintptr_t tag) override {
    uint8_t header[44];
    WriteWaveHeader(header, rate_, bits_, channels_, (uint32_t)count);
    std::ofstream out(audio::NextWavFileName(folder_), std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(data), (std::streamsize)count);
    PostDone(tag);
    return true;
  }

 private:
  std::string folder_;
  unsigned rate_ = 0, bits_ = 0, channels_ = 0;
};

// SDL queued audio on one stream opened at the first sound and kept for the
// program's life: every sound is converted to its format (pcm_convert.h) and
// queued; the stream is paused while nothing is queued, so an idle program
// costs nothing, and a stop clears the queue and pauses at once, leaving at
// most one device period (about 10 ms) to sound. Which blocks are done
// follows from how many bytes the stream still holds.
class SdlDevice : public WaveDevice {
 public:
  ~SdlDevice() override {
    CloseDevice();
    if (sdlStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  int Open(unsigned rate, unsigned bits, unsigned channels) override {
    open_ = true;
    if (!converter_.SameFormat(rate, bits, channels, kDeviceRate))
      converter_.Start(rate, bits, channels, kDeviceRate);
    if (device_ != 0 || triedDevice_) return 0;
    triedDevice_ = true;
    if (!sdlTried_) {
      sdlTried_ = true;
      console::QuietLibraries();
      sdlStarted_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    if (!sdlStarted_) {
      console::NoSoundDevice(SDL_GetError());
      return 0;  // no audio at all: play nothing
    }
    SDL_AudioSpec want{}, have{};
    want.freq = (int)kDeviceRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kDeviceFrames;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      console::NoSoundDevice(SDL_GetError());
      return 0;
    }
    paused_ = true;  // started by the first block, so that no silence comes first
    periodMs_ = (int)(1000u * have.samples / std::max(1, have.freq)) + 1;
    return 0;
  }

  bool IsOpen() const override { return open_; }

  bool Write(const uint8_t* data, size_t count, uintptr_t tag) override {
    if (device_ == 0) {
      PostDone(tag);
      return true;
    }
    converted_.clear();
    converter_.Convert(data, count, converted_);
    const Uint32 bytes = (Uint32)(converted_.size() * sizeof(int16_t));
    if (bytes > 0 && SDL_QueueAudio(device_, converted_.data(), bytes) != 0) return false;
    written_ += bytes;
    blocks_.push_back({tag, written_});
    emptySince_.reset();
    if (paused_) {
      SDL_PauseAudioDevice(device_, 0);
      paused_ = false;
    }
    return true;
  }

  void Poll() override {
    if (device_ == 0 || blocks_.empty()) return;
    uint64_t played = written_ - SDL_GetQueuedAudioSize(device_);
    while (!blocks_.empty() && blocks_.front().end <= played) {
      if (blocks_.front().end == written_) {
        // The queue is empty but the last period is still sounding.
        if (!emptySince_) emptySince_ = Clock::now();
        if (Clock::now() - *emptySince_ < std::chrono::milliseconds(periodMs_)) return;
      }
      PostDone(blocks_.front().tag);
      blocks_.pop_front();
    }
    if (blocks_.empty()) Idle();
  }

  int Pending() const override { return (int)blocks_.size(); }

  int MsUntilNextDone() const override {
    if (blocks_.empty()) return -1;
    if (device_ == 0) return 0;
    uint64_t played = written_ - SDL_GetQueuedAudioSize(device_);
    uint64_t left = blocks_.front().end > played ? blocks_.front().end - played : 0;
    int ms = (int)(left * 1000 / (kDeviceRate * sizeof(int16_t)));
    if (blocks_.front().end == written_) ms += periodMs_;
    return ms;
  }

  void Reset() override {
    if (device_ != 0) {
      SDL_ClearQueuedAudio(device_);
      Idle();
    }
    converter_.Restart();
    ReportAll();
  }

  void Close() override {
    CloseDevice();
    open_ = false;
  }

 private:
  static constexpr unsigned kDeviceRate = 22050;
  static constexpr Uint16 kDeviceFrames = 256;  // 11.6 ms

  struct Block {
    uintptr_t tag;
    uint64_t end;  // byte count written up to the end of this block
  };

  // Nothing left to play: the stream stops asking for samples.
  void Idle() {
    if (!paused_) SDL_PauseAudioDevice(device_, 1);
    paused_ = true;
    SDL_ClearQueuedAudio(device_);
    written_ = 0;
    emptySince_.reset();
  }

  void ReportAll() {
    for (const Block& b : blocks_) PostDone(b.tag);
    blocks_.clear();
    emptySince_.reset();
  }

  void CloseDevice() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    triedDevice_ = false;
    ReportAll();
    written_ = 0;
  }

  bool sdlTried_ = false, sdlStarted_ = false, triedDevice_ = false;
  bool open_ = false, paused_ = true;
  SDL_AudioDeviceID device_ = 0;
  int periodMs_ = 12;
  uint64_t written_ = 0;
  std::deque<Block> blocks_;
  std::optional<Clock::time_point> emptySince_;
  PcmConverter converter_;
  std::vector<int16_t> converted_;
};

}  // namespace

std::unique_ptr<WaveDevice> MakeWaveDevice(const audio::AudioTarget& target) {
  switch (target.kind) {
    case audio::AudioTarget::kNull:
      return std::make_unique<NullDevice>();
    case audio::AudioTarget::kWavDir:
      return std::make_unique<WavFolderDevice>(target.folder);
    case audio::AudioTarget::kSdl:
      break;
  }
  return std::make_unique<SdlDevice>();
}

}  // namespace speech
