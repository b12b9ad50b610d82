// The canonical PCM RIFF/WAVE header.
#include "synth/wave_header.h"

#include <algorithm>

namespace synth {
namespace {

// Fills in a 44-byte PCM header field by field, low byte first as RIFF requires, whatever the
// machine's own byte order.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

}  // namespace

void WriteWaveHeader(uint8_t* h, unsigned rate, unsigned bits, unsigned channels,
                     uint32_t dataBytes) {
  unsigned align = channels * bits / 8;
  std::copy_n("RIFF", 4, h);
  // The size of what follows this field: 44 - 8 = 36 header bytes plus the data, so 1000 data
  // bytes give 1036.
  Put32(h + 4, 36 + dataBytes);
  std::copy_n("WAVEfmt ", 8, h + 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, channels);
  Put32(h + 24, rate);
  Put32(h + 28, rate * align);
  Put16(h + 32, align);
  Put16(h + 34, bits);
  std::copy_n("data", 4, h + 36);
  Put32(h + 40, dataBytes);
}

}  // namespace synth
