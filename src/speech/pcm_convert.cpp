// Conversion of player PCM to the sound device's format.
#include "speech/pcm_convert.h"

#include <algorithm>

namespace speech {

void PcmConverter::Start(unsigned rate, unsigned bits, unsigned channels, unsigned outRate) {
  rate_ = rate;
  bits_ = bits;
  channels_ = channels;
  outRate_ = outRate;
  if (outRate_ == 0) outRate_ = 1;
  Restart();
}

void PcmConverter::Restart() {
  pos_ = outRate_;
  prev_ = 0;
}

int PcmConverter::Sample(const uint8_t* frame) const {
  auto one = [this](const uint8_t* p) {
    return bits_ == 8 ? ((int)p[0] - 128) * 256 : (int)(int16_t)(uint16_t)(p[0] | p[1] << 8);
  };
  if (channels_ < 2) return one(frame);
  return (one(frame) + one(frame + bits_ / 8)) / 2;
}

void PcmConverter::Convert(const uint8_t* data, size_t bytes, std::vector<int16_t>& out) {
  const size_t frameBytes = (size_t)channels_ * bits_ / 8;
  if (frameBytes == 0 || !data) return;
  const size_t n = bytes / frameBytes;
  if (n == 0) return;
  if (rate_ == outRate_ && pos_ == outRate_) {  // the same rate: a plain copy
    out.reserve(out.size() + n);
    for (size_t i = 0; i < n; ++i) out.push_back((int16_t)Sample(data + i * frameBytes));
    prev_ = out.back();
    return;
  }
  // Input sample k of this piece sits at k + 1; the last sample of the
  // previous piece (prev_) at 0.
  auto at = [&](uint64_t k) { return k == 0 ? prev_ : Sample(data + (k - 1) * frameBytes); };
  const uint64_t end = (uint64_t)n * outRate_;
  out.reserve(out.size() + (size_t)(end / std::max(1u, rate_)) + 2);
  while (pos_ <= end) {
    const uint64_t k = pos_ / outRate_, frac = pos_ % outRate_;
    const int a = at(k);
    int v = a;
    if (frac != 0) {
      const int64_t delta = (int64_t)(at(k + 1) - a) * (int64_t)frac;
      // Rounded to the nearest, halves away from zero.
      v = a + (int)((delta >= 0 ? delta + outRate_ / 2 : delta - outRate_ / 2) / (int64_t)outRate_);
    }
    out.push_back((int16_t)v);
    pos_ += std::max(1u, rate_);
  }
  pos_ -= end;
  prev_ = at(n);
}

}  // namespace speech
