// Any bytes as a WAVE image through the player (null device), and as 8- and
// 16-bit sound through the shortening.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "speech/wave_player.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InitHeadless();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  speech::ResetWaveForTests();
  speech::SetFastWave(size % 2 == 1);
  speech::PlayWaveImage(data, size);
  speech::StopWave();
  for (unsigned bits : {8u, 16u}) {
    for (unsigned rate : {11025u, 16000u}) {
      std::vector<uint8_t> piece(data, data + size);
      speech::ShortenPiece(piece.data(), piece.size(), bits, rate);
    }
  }
  return 0;
}
