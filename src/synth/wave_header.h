// The 44-byte canonical header of a PCM RIFF/WAVE image.
#pragma once

#include <cstdint>

namespace synth {

constexpr unsigned kWaveHeaderBytes = 44;

// The header of a PCM sound of dataBytes bytes.
void WriteWaveHeader(uint8_t* header, unsigned rate, unsigned bits, unsigned channels,
                     uint32_t dataBytes);

}  // namespace synth
