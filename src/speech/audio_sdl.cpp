// Wave output devices: SDL queued audio, the null device and the .wav folder.
#include "speech/audio_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <optional>
#include <string>

#include "console/console.h"

namespace speech {
namespace {

using Clock = std::chrono::steady_clock;

void PostDone(uintptr_t tag) { console::PostMessage({console::kMsgWaveDone, tag, 0}); }


// Blocks finish the moment they are written.
class NullDevice : public WaveDevice {
 public:
  int Open(unsigned, unsigned, unsigned) override {
    open_ = true;
    return 0;
  }
  bool IsOpen() const override { return open_; }
  bool Write(const uint8_t*, size_t, uintptr_t tag) override {
    PostDone(tag);
    return true;
  }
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

// SDL queued audio. Which blocks are done follows from how many bytes the
// device still holds.
class SdlDevice : public WaveDevice {
 public:
  ~SdlDevice() override {
    CloseDevice();
    if (sdlStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  int Open(unsigned rate, unsigned bits, unsigned channels) override {
    CloseDevice();
    open_ = true;
    if (!sdlTried_) {
      sdlTried_ = true;
      sdlStarted_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    if (!sdlStarted_) {
      console::NoSoundDevice(SDL_GetError());
      return 0;  // no audio at all: play nothing
    }
    SDL_AudioSpec want{}, have{};
    want.freq = (int)rate;
    want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = (Uint8)channels;
    // About 20 ms of device buffer, so that a key silences speech at once.
    Uint16 frames = 64;
    while (frames < 4096 && frames * 2u * 50u <= rate) frames = (Uint16)(frames * 2);
    want.samples = frames;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      console::NoSoundDevice(SDL_GetError());
      return 0;
    }
    bytesPerSecond_ = rate * channels * (bits / 8);
    // What the device and SDL's converter still hold after the queue is
    // empty: twice the device buffer.
    tailMs_ = (int)(2000u * have.samples / std::max(1, have.freq)) + 5;
    return 0;  // started by the first block, so that no silence comes first
  }

  bool IsOpen() const override { return open_; }

  bool Write(const uint8_t* data, size_t count, uintptr_t tag) override {
    if (device_ == 0) {
      PostDone(tag);
      return true;
    }
    if (SDL_QueueAudio(device_, data, (Uint32)count) != 0) return false;
    if (written_ == 0) SDL_PauseAudioDevice(device_, 0);
    written_ += count;
    blocks_.push_back({tag, written_});
    emptySince_.reset();
    return true;
  }

  void Poll() override {
    if (device_ == 0 || blocks_.empty()) return;
    uint64_t played = written_ - SDL_GetQueuedAudioSize(device_);
    while (!blocks_.empty() && blocks_.front().end <= played) {
      if (blocks_.front().end == written_) {
        // The queue is empty but the last samples are still sounding.
        if (!emptySince_) emptySince_ = Clock::now();
        if (Clock::now() - *emptySince_ < std::chrono::milliseconds(tailMs_)) return;
      }
      PostDone(blocks_.front().tag);
      blocks_.pop_front();
    }
  }

  int Pending() const override { return (int)blocks_.size(); }

  int MsUntilNextDone() const override {
    if (blocks_.empty()) return -1;
    if (device_ == 0) return 0;
    uint64_t played = written_ - SDL_GetQueuedAudioSize(device_);
    uint64_t left = blocks_.front().end > played ? blocks_.front().end - played : 0;
    int ms = (int)(left * 1000 / std::max(1u, bytesPerSecond_));
    if (blocks_.front().end == written_) ms += tailMs_;
    return ms;
  }

  void Reset() override {
    if (device_ != 0) SDL_ClearQueuedAudio(device_);
    ReportAll();
  }

  void Close() override {
    CloseDevice();
    open_ = false;
  }

 private:
  struct Block {
    uintptr_t tag;
    uint64_t end;  // byte count written up to the end of this block
  };

  void ReportAll() {
    for (const Block& b : blocks_) PostDone(b.tag);
    blocks_.clear();
    emptySince_.reset();
  }

  void CloseDevice() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    ReportAll();
    written_ = 0;
  }

  bool sdlTried_ = false, sdlStarted_ = false;
  bool open_ = false;
  SDL_AudioDeviceID device_ = 0;
  unsigned bytesPerSecond_ = 1;
  int tailMs_ = 0;
  uint64_t written_ = 0;
  std::deque<Block> blocks_;
  std::optional<Clock::time_point> emptySince_;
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
