// The conversion of player PCM to the sound device's 16-bit mono stream.
#include "speech/pcm_convert.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

// Writes each value as two bytes, low byte first: -50 is 0xFFCE and becomes CE FF.
Bytes Le16(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) {
    b.push_back((uint8_t)(v & 0xFF));
    b.push_back((uint8_t)((v >> 8) & 0xFF));
  }
  return b;
}

// Uses a new converter for each sound, so no state passes between cases.
Samples Convert(const Bytes& in, unsigned rate, unsigned bits, unsigned channels, unsigned outRate) {
  speech::PcmConverter c;
  c.Start(rate, bits, channels, outRate);
  Samples out;
  c.Convert(in.data(), in.size(), out);
  return out;
}

// Samples of 8 bits are centred on 128 and scaled by 256: 255 becomes 127 * 256 = 32512. Doubling
// the rate of three samples gives five and not six, since no point follows the last one.
TEST(PcmConvert, FormatsAndRates) {
  const struct {
    const char* name;
    Bytes in;
    unsigned rate, bits, channels, outRate;
    Samples out;
  } cases[] = {
      {"8-bit, same rate: exact", {128, 0, 255, 129}, 22050, 8, 1, 22050, {0, -32768, 32512, 256}},
      {"16-bit, same rate: exact", Le16({-32768, 5, 32767}), 22050, 16, 1, 22050, {-32768, 5, 32767}},
      {"stereo: the two sides averaged", Le16({100, 300, -50, 50}), 22050, 16, 2, 22050, {200, 0}},
      {"half the rate: the points between", {128, 132, 136}, 11025, 8, 1, 22050,
       {0, 512, 1024, 1536, 2048}},
      {"twice the rate: every other sample", Le16({1, 2, 3, 4, 5, 6}), 44100, 16, 1, 22050, {1, 3, 5}},
      {"a partial frame is ignored", {1, 2, 3}, 22050, 16, 1, 22050, {513}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Convert(c.in, c.rate, c.bits, c.channels, c.outRate), c.out);
  }
}

TEST(PcmConvert, PiecesJoinAsOneSound) {
  // A sound cut into pieces of odd sizes gives exactly what it gives whole.
  Bytes sound;
  // The values stay between 28 and 228, so they fit a byte.
  for (int i = 0; i < 3001; ++i) sound.push_back((uint8_t)(128 + 100 * ((i * 7) % 13 - 6) / 6));
  for (unsigned rate : {8000u, 11025u, 16000u, 16537u, 44100u}) {
    SCOPED_TRACE(rate);
    const Samples whole = Convert(sound, rate, 8, 1, 22050);
    speech::PcmConverter c;
    c.Start(rate, 8, 1, 22050);
    Samples pieces;
    for (size_t at = 0; at < sound.size();) {
      // Pieces hold 1 to 257 bytes, cut to what is left. Convert adds to the end of the output, so
      // the pieces line up.
      const size_t n = std::min<size_t>(1 + at % 257, sound.size() - at);
      c.Convert(sound.data() + at, n, pieces);
      at += n;
    }
    EXPECT_EQ(pieces, whole);
    // Length follows the rates.
    EXPECT_NEAR((double)whole.size(), sound.size() * 22050.0 / rate, 22050.0 / rate + 1);
  }
}

TEST(PcmConvert, RestartBeginsAfreshAfterAStop) {
  speech::PcmConverter c;
  c.Start(11025, 8, 1, 22050);
  Samples out;
  const Bytes a{200, 200, 200};
  c.Convert(a.data(), a.size(), out);
  // The value 200 stands for 18432. Had the converter kept it, the next sound would start with a
  // slope down to zero. The rates survive the restart, so two samples still give three.
  c.Restart();
  out.clear();
  const Bytes b{128, 128};
  c.Convert(b.data(), b.size(), out);
  // Nothing of the stopped sound leaks into the next one.
  EXPECT_EQ(out, (Samples{0, 0, 0}));
}

}  // namespace
