// The wave output device behind the wave player: SDL queued audio, nothing
// at all, or numbered .wav files in a folder (ECOTERM_AUDIO). A finished
// block is reported by posting console::kMsgWaveDone with the block's tag
// (the null device reports nothing: its blocks are never pending).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/audio_target.h"
#include "synth/wave_header.h"

namespace speech {

class WaveDevice {
 public:
  virtual ~WaveDevice() = default;
  // Opens for PCM in this format, or takes the format of the blocks that
  // follow when already open (nothing queued is cut); 0, or a non-zero
  // error code. A device that cannot open for want of hardware still
  // answers 0 and plays nothing.
  virtual int Open(unsigned rate, unsigned bits, unsigned channels) = 0;
  virtual bool IsOpen() const = 0;
  // Queues one block; false when the device refused it (nothing will be
  // reported for it).
  virtual bool Write(const uint8_t* data, size_t count, uintptr_t tag) = 0;
  // Posts the done message of every block that has finished sounding.
  virtual void Poll() = 0;
  // Blocks written and not yet reported by Poll.
  virtual int Pending() const = 0;
  // How long until Poll will probably have something to report, in ms; -1
  // when nothing is pending.
  virtual int MsUntilNextDone() const = 0;
  // Silences everything queued; every pending block is reported as done.
  virtual void Reset() = 0;
  // Closes (at the program's end); pending blocks are reported as done.
  virtual void Close() = 0;
  // Plays nothing at all (ECOTERM_AUDIO=null): sounds may be skipped.
  virtual bool Silent() const { return false; }
};

std::unique_ptr<WaveDevice> MakeWaveDevice(const audio::AudioTarget& target);

using synth::WriteWaveHeader;

}  // namespace speech
