// PCM of any of the player's formats (8-bit unsigned or 16-bit signed,
// mono or stereo, any rate) turned into the one format the sound device is
// kept open in: 16-bit signed mono at a fixed rate. The rate is changed by
// linear interpolation whose phase carries over from one piece of a sound
// to the next, so pieces join without a seam; equal rates copy the samples
// exactly, 8-bit samples becoming (x - 128) * 256.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace speech {

class PcmConverter {
 public:
  // A new sound in this format begins; the phase starts afresh.
  void Start(unsigned rate, unsigned bits, unsigned channels, unsigned outRate);
  bool SameFormat(unsigned rate, unsigned bits, unsigned channels, unsigned outRate) const {
    return rate == rate_ && bits == bits_ && channels == channels_ && outRate == outRate_;
  }
  // Appends the converted samples of whole frames; a partial frame at the
  // end is ignored.
  void Convert(const uint8_t* data, size_t bytes, std::vector<int16_t>& out);
  // Forgets the phase (after a stop), keeping the format.
  void Restart();

 private:
  int Sample(const uint8_t* frame) const;
  unsigned rate_ = 0, bits_ = 0, channels_ = 0, outRate_ = 0;
  // The next output sample's position in input samples, counted from prev_
  // at 0, in units of 1/outRate_: exact, so pieces join without drift.
  uint64_t pos_ = 0;
  int prev_ = 0;
};

}  // namespace speech
