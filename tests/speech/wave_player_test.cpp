// The wave player on its real devices: numbered .wav files (ECOTERM_AUDIO=wav:DIR)
// and SDL audio on SDL's disk and dummy drivers, with keys from a key script.
#include "speech/wave_player.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "speech/pcm_convert.h"
#include "support/test_support.h"
#include "support/wave_done_mark.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::ScopedEnv;
using testsupport::TempDir;

void Put16(Bytes& b, unsigned v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void PutId(Bytes& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back((uint8_t)id[i]);
}

struct Chunk {
  std::string id;
  Bytes body;
  uint32_t claimedSize = 0xFFFFFFFF;  // the body's size unless set
};

// A RIFF/WAVE image: "fmt " (fmtExtra bytes beyond the 16 of PCM), then the chunks.
Bytes MakeWave(unsigned rate, unsigned bits, unsigned channels, const std::vector<Chunk>& chunks,
               unsigned fmtExtra = 0) {
  Bytes b;
  PutId(b, "RIFF");
  Put32(b, 0);
  PutId(b, "WAVE");
  PutId(b, "fmt ");
  Put32(b, 16 + fmtExtra);
  Put16(b, 1);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * channels * bits / 8);
  Put16(b, channels * bits / 8);
  Put16(b, bits);
  b.insert(b.end(), fmtExtra, 0);
  for (const Chunk& c : chunks) {
    PutId(b, c.id.c_str());
    Put32(b, c.claimedSize != 0xFFFFFFFF ? c.claimedSize : (uint32_t)c.body.size());
    b.insert(b.end(), c.body.begin(), c.body.end());
    if (c.body.size() % 2) b.push_back(0);
  }
  uint32_t riff = (uint32_t)b.size() - 8;
  std::memcpy(b.data() + 4, &riff, 4);
  return b;
}

Bytes Data8(size_t n, uint8_t value) { return Bytes(n, value); }

// A block the device received, read back from its .wav file.
struct Played {
  unsigned rate = 0, bits = 0, channels = 0;
  Bytes data;
};

std::vector<Played> PlayedBlocks(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  std::vector<Played> blocks;
  for (const std::string& name : names) {
    std::string s = testsupport::ReadFile(name);
    Played p;
    if (s.size() < 44) {
      ADD_FAILURE() << name << " is too short";
      continue;
    }
    auto u = [&](size_t at, int n) {
      uint32_t v = 0;
      for (int i = n - 1; i >= 0; --i) v = v << 8 | (uint8_t)s[at + i];
      return v;
    };
    EXPECT_EQ(s.substr(0, 4), "RIFF");
    EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(s.substr(36, 4), "data");
    EXPECT_EQ(u(40, 4), s.size() - 44);
    p.channels = u(22, 2);
    p.rate = u(24, 4);
    p.bits = u(34, 2);
    EXPECT_EQ(u(28, 4), p.rate * p.channels * p.bits / 8);
    p.data.assign(s.begin() + 44, s.end());
    blocks.push_back(std::move(p));
  }
  return blocks;
}

class WaveTest : public ::testing::Test {
 protected:
  // audio: the ECOTERM_AUDIO value, or "" for the wav folder; keys: the key script.
  explicit WaveTest(const std::string& audio = "", const char* keys = nullptr)
      : audioValue_(audio.empty() ? "wav:" + (dir_ / "out") : audio),
        keysPath_(dir_ / "keys.txt"),
        console_("ECOTERM_CONSOLE", "headless"),
        home_("QUIRVA_HOME", dir_.path().c_str()),
        audio_("ECOTERM_AUDIO", audioValue_.c_str()),
        keys_("ECOTERM_KEYS", keys ? keysPath_.c_str() : nullptr) {
    if (keys) testsupport::WriteFile(keysPath_, keys);
    std::filesystem::create_directories(dir_ / "out");
    console::ResetForTests();
    speech::ResetWaveForTests();
    console::EnsureCreated();
  }
  ~WaveTest() override {
    speech::ResetWaveForTests();
    console::ResetForTests();
  }

  std::vector<Played> Blocks() { return PlayedBlocks(dir_ / "out"); }
  std::string WriteWave(const Bytes& wave, const std::string& name = "sound.wav") {
    testsupport::WriteFile(dir_ / name, std::string(wave.begin(), wave.end()));
    return dir_ / name;
  }
  int Play(const Bytes& wave) { return speech::PlayWaveFile(WriteWave(wave)); }
  static void Drain() { speech::WaitWaveDone(); }

  TempDir dir_;
  std::string audioValue_, keysPath_;
  ScopedEnv console_, home_, audio_, keys_;
};

// ---- blocks, padding, rate ----

struct PadCase {
  const char* name;
  unsigned bits, channels;
  size_t bytes;
  uint8_t fill;   // what the padding must hold
  bool lastZeroLine;  // the last data byte is put on the zero line (8-bit mono)
};

TEST_F(WaveTest, ShortBlocksArePaddedTo256WithSilence) {
  const PadCase cases[] = {
      {"8-bit mono, 100 bytes", 8, 1, 100, 128, true},
      {"8-bit mono, 255 bytes", 8, 1, 255, 128, true},
      {"8-bit stereo, 100 bytes", 8, 2, 100, 128, false},
      {"16-bit mono, 100 bytes", 16, 1, 100, 0, false},
      {"16-bit stereo, 8 bytes", 16, 2, 8, 0, false},
  };
  for (const PadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "out");
    Bytes sound = Data8(c.bytes, 200);
    ASSERT_EQ(speech::PlaySamples(sound.data(), sound.size(), 11025, c.channels, c.bits), 0);
    Drain();
    auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].data.size(), 256u);
    size_t kept = c.lastZeroLine ? c.bytes - 1 : c.bytes;
    for (size_t i = 0; i < 256; ++i)
      ASSERT_EQ(blocks[0].data[i], i < kept ? 200 : c.fill) << "byte " << i;
  }
}

TEST_F(WaveTest, FastPlaysOneAndAHalfTimesTheRate) {
  const struct {
    unsigned rate, expected;
  } cases[] = {{11025, 16537}, {16000, 24000}, {22050, 33075}, {8001, 12001}};
  speech::SetFastWave(true);
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_ / "out");
    Bytes sound = Data8(300, 90);
    ASSERT_EQ(Play(MakeWave(c.rate, 8, 1, {{"data", sound}})), 0);
    auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].rate, c.expected) << c.rate;
    EXPECT_EQ(blocks[0].data.size(), 300u);
  }
  speech::SetFastWave(false);
  std::filesystem::remove_all(dir_ / "out");
  ASSERT_EQ(Play(MakeWave(11025, 8, 1, {{"data", Data8(300, 90)}})), 0);
  EXPECT_EQ(Blocks().at(0).rate, 11025u);
}

// Piece sizes of a file's data: the last piece never falls below 256 bytes
// when it can be avoided, and a block of exactly 65,534 bytes keeps its last byte.
TEST_F(WaveTest, FileDataIsCutIntoPieces) {
  const struct {
    size_t bytes;
    std::vector<size_t> pieces;
  } cases[] = {
      {65534, {65534}},
      {65535, {65278, 257}},
      {65600, {65278, 322}},
      {65789, {65278, 511}},
      {65790, {65534, 256}},
      {131068, {65534, 65534}},
      {131100, {65534, 65278, 288}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::filesystem::remove_all(dir_ / "out");
    Bytes sound(c.bytes);
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = (uint8_t)(1 + i % 250);
    ASSERT_EQ(Play(MakeWave(11025, 8, 1, {{"data", sound}})), 0);
    auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), c.pieces.size());
    size_t at = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const Bytes& d = blocks[i].data;
      ASSERT_EQ(d.size(), std::max<size_t>(c.pieces[i], 256));
      size_t n = c.pieces[i];
      EXPECT_TRUE(std::equal(d.begin(), d.begin() + (long)n - 1, sound.begin() + (long)at));
      EXPECT_EQ(d[n - 1], n == 65534 ? sound[at + n - 1] : 128);
      at += n;
    }
  }
}

TEST_F(WaveTest, StereoSixteenBitPiecesHoldWholeFrames) {
  Bytes sound(70003);  // ends with a partial frame, which cannot sound
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = (uint8_t)(i * 7);
  ASSERT_EQ(speech::PlaySamples(sound.data(), sound.size(), 22050, 2, 16), 0);
  Drain();
  sound.resize(70000);
  auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].data.size(), 65532u);
  EXPECT_EQ(blocks[1].data.size() % 4, 0u);
  Bytes joined = blocks[0].data;
  joined.insert(joined.end(), blocks[1].data.begin(), blocks[1].data.end());
  joined.resize(sound.size());
  EXPECT_EQ(joined, sound);
}

// ---- the chunk walk ----

TEST_F(WaveTest, ChunksBeforeTheDataAreSkipped) {
  Bytes sound(500);
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = (uint8_t)(10 + i % 200);
  Bytes wave = MakeWave(11025, 8, 1,
                        {{"LIST", Data8(33, 'L')},  // odd size: one pad byte follows
                         {"fact", Data8(4, 'F')},
                         {"data", sound},
                         {"data", Data8(400, 7)}},
                        2);
  ASSERT_EQ(Play(wave), 0);
  auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].data.size(), 500u);
  EXPECT_TRUE(std::equal(sound.begin(), sound.end() - 1, blocks[0].data.begin()));

  std::filesystem::remove_all(dir_ / "out");
  ASSERT_EQ(speech::PlayWaveImage(wave.data(), wave.size()), 0);
  Drain();
  blocks = Blocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(std::equal(sound.begin(), sound.end() - 1, blocks[0].data.begin()));
}

TEST_F(WaveTest, AnImageIsQueuedWithoutWaiting) {
  Bytes wave = MakeWave(16000, 16, 1, {{"data", Data8(1000, 3)}});
  ASSERT_EQ(speech::PlayWaveImage(wave.data(), wave.size()), 0);
  EXPECT_EQ(speech::BlocksInFlight(), 1);
  EXPECT_TRUE(speech::WaveBusy() == false);
  EXPECT_EQ(speech::BlocksInFlight(), 0);
  auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].rate, 16000u);
  EXPECT_EQ(blocks[0].bits, 16u);
}

// ---- bad files and images ----

Bytes Truncated(Bytes b, size_t n) {
  b.resize(std::min(n, b.size()));
  return b;
}

Bytes WithFmtSize(Bytes b, uint32_t size) {
  std::memcpy(b.data() + 16, &size, 4);
  return b;
}

TEST_F(WaveTest, BadFilesPlayNothing) {
  const Bytes good = MakeWave(11025, 8, 1, {{"data", Data8(300, 60)}});
  Bytes notRiff = good;
  std::memcpy(notRiff.data(), "RIFX", 4);
  Bytes notWave = good;
  std::memcpy(notWave.data() + 8, "AVI ", 4);
  const struct {
    const char* name;
    Bytes file;
    int result;
    size_t bytesPlayed;
  } cases[] = {
      {"empty", {}, -1, 0},
      {"ten bytes", Truncated(good, 10), -1, 0},
      {"not RIFF", notRiff, -1, 0},
      {"not WAVE", notWave, -1, 0},
      {"format cut short", Truncated(good, 30), -1, 0},
      {"format chunk of 8 bytes", WithFmtSize(good, 8), -1, 0},
      {"format chunk of 4 GB", WithFmtSize(good, 0xFFFFFFF0), -1, 0},
      {"no data chunk", MakeWave(11025, 8, 1, {{"LIST", Data8(10, 1)}}), -1, 0},
      {"chunk header cut short", Truncated(good, 40), -1, 0},
      {"a chunk claiming 4 GB", MakeWave(11025, 8, 1, {{"JUNK", Data8(10, 1), 0xFFFFFFF0}, {"data", Data8(300, 60)}}), -1, 0},
      {"data claiming 4 GB", MakeWave(11025, 8, 1, {{"data", Data8(300, 60), 0xFFFFFFF0}}), 0, 300},
      {"data cut short", Truncated(good, 44 + 120), 0, 256},
      {"data of 0 bytes", MakeWave(11025, 8, 1, {{"data", {}}}), 0, 0},
      {"24-bit samples", MakeWave(11025, 24, 1, {{"data", Data8(300, 60)}}), 32, 0},
      {"no channels", MakeWave(11025, 8, 0, {{"data", Data8(300, 60)}}), 32, 0},
      {"rate 0", MakeWave(0, 8, 1, {{"data", Data8(300, 60)}}), 32, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "out");
    EXPECT_EQ(Play(c.file), c.result);
    size_t played = 0;
    for (const Played& b : Blocks()) played += b.data.size();
    EXPECT_EQ(played, c.bytesPlayed);
    EXPECT_EQ(speech::BlocksInFlight(), 0);

    // The same bytes as an image in memory, exactly as long as they are.
    Bytes image = c.file;
    int imageResult = speech::PlayWaveImage(image.data(), image.size());
    if (c.result != 0) {
      EXPECT_NE(imageResult, 0);
    }
    Drain();
  }
  EXPECT_EQ(speech::PlayWaveFile(dir_ / "missing.wav"), -1);
  EXPECT_EQ(speech::PlayWaveFile(dir_.path()), -1);
  EXPECT_EQ(speech::PlayWaveImage(nullptr, 100), -1);
}

// ---- shortening ----

// A voiced sound with one peak (250) per pitch period; everything else stays
// between 100 and 149 and tells its own position.
Bytes Voiced(size_t n, const std::vector<size_t>& peaks) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(100 + i % 50);
  for (size_t p : peaks) b[p] = 250;
  return b;
}

// The same sound as 16-bit samples whose high bytes are those values.
Bytes As16(const Bytes& b) {
  Bytes out;
  for (size_t i = 0; i < b.size(); ++i) {
    out.push_back((uint8_t)(i * 37));
    out.push_back(b[i] ^ 0x80);
  }
  return out;
}

struct ShortenCase {
  const char* name;
  unsigned rate;
  size_t samples;
  std::vector<size_t> peaks;
  size_t firstPeak;
  std::vector<std::pair<size_t, size_t>> copied;  // input ranges kept, inclusive
  size_t tailEnd;  // input copied after the last range, up to here (exclusive)
};

const ShortenCase kShortenCases[] = {
    // start 200, period 80, window 50: the first peak of the tie at 210 and
    // 300 is taken, then every other period goes.
    {"11025 Hz", 11025, 1000, {210, 300, 390, 480, 570, 660, 750}, 210,
     {{300, 390}, {480, 570}, {660, 750}}, 759},
    // start 800, period 320, window 200 at any other rate.
    {"16000 Hz", 16000, 3000, {850, 1210, 1570, 1930, 2290, 2650}, 850,
     {{1210, 1570}, {1930, 2290}}, 2292},
};

Bytes Expected(const ShortenCase& c, const Bytes& in) {
  Bytes out(in.begin(), in.begin() + (long)c.firstPeak);
  for (auto [from, to] : c.copied) out.insert(out.end(), in.begin() + (long)from, in.begin() + (long)to + 1);
  size_t tailStart = c.copied.back().second + 1;
  out.insert(out.end(), in.begin() + (long)tailStart, in.begin() + (long)c.tailEnd);
  return out;
}

TEST(WaveShorten, DropsEveryOtherPitchPeriod) {
  for (const ShortenCase& c : kShortenCases) {
    SCOPED_TRACE(c.name);
    Bytes in = Voiced(c.samples, c.peaks);
    Bytes expected = Expected(c, in);
    Bytes piece8 = in;
    piece8.resize(speech::ShortenPiece(piece8.data(), piece8.size(), 8, c.rate));
    EXPECT_EQ(piece8, expected);
    Bytes piece16 = As16(in);
    piece16.resize(speech::ShortenPiece(piece16.data(), piece16.size(), 16, c.rate));
    EXPECT_EQ(piece16, expected);
  }
}

TEST(WaveShorten, ShortPiecesAreOnlyConverted) {
  Bytes in = Voiced(999, {210, 300});
  Bytes piece = As16(in);
  ASSERT_EQ(piece.size(), 1998u);
  EXPECT_EQ(speech::ShortenPiece(piece.data(), piece.size(), 16, 11025), 999u);
  piece.resize(999);
  EXPECT_EQ(piece, in);

  Bytes eight = in;
  EXPECT_EQ(speech::ShortenPiece(eight.data(), eight.size(), 8, 11025), 999u);
  EXPECT_EQ(eight, in);
}

TEST(WaveShorten, SilenceAndFlatSoundsEndAndStayInside) {
  // No peak anywhere (all samples equal, or all at the lowest value) must
  // still move forward and end.
  for (uint8_t value : {0, 128, 255}) {
    for (unsigned rate : {11025u, 22050u}) {
      for (size_t n : {1000u, 1001u, 1040u, 5000u, 65534u}) {
        Bytes b(n, value);
        size_t out = speech::ShortenPiece(b.data(), b.size(), 8, rate);
        EXPECT_LE(out, n);
        EXPECT_GT(out, 0u);
      }
    }
  }
}

TEST_F(WaveTest, ShortenPlaysSixteenBitMonoAsEightBit) {
  speech::SetShortenWave(true);
  const ShortenCase& c = kShortenCases[0];
  Bytes in = Voiced(c.samples, c.peaks);
  Bytes expected = Expected(c, in);
  expected.back() = 128;  // every block ends on the zero line
  ASSERT_EQ(Play(MakeWave(11025, 16, 1, {{"data", As16(in)}})), 0);
  auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].bits, 8u);
  EXPECT_EQ(blocks[0].rate, 11025u);
  EXPECT_EQ(blocks[0].data, expected);

  // 3,000 bytes of 16-bit become at most 1,500 bytes.
  std::filesystem::remove_all(dir_ / "out");
  Bytes sound(3000);
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = (uint8_t)(i * 13);
  ASSERT_EQ(Play(MakeWave(11025, 16, 1, {{"data", sound}})), 0);
  blocks = Blocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_LE(blocks[0].data.size(), 1500u);

  // Stereo is left alone.
  std::filesystem::remove_all(dir_ / "out");
  ASSERT_EQ(Play(MakeWave(11025, 16, 2, {{"data", sound}})), 0);
  blocks = Blocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].bits, 16u);
  EXPECT_EQ(blocks[0].data, sound);
}

// With both switches on, the pitch periods are those of the sound itself,
// not of the faster playback rate.
TEST_F(WaveTest, FastAndShortenTogether) {
  speech::SetShortenWave(true);
  speech::SetFastWave(true);
  const ShortenCase& c = kShortenCases[0];
  Bytes in = Voiced(c.samples, c.peaks);
  Bytes expected = Expected(c, in);
  expected.back() = 128;
  ASSERT_EQ(Play(MakeWave(11025, 8, 1, {{"data", in}})), 0);
  auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].rate, 16537u);
  EXPECT_EQ(blocks[0].data, expected);
}

// ---- keys ----

class WaveKeyWaiting : public WaveTest {
 protected:
  WaveKeyWaiting() : WaveTest("", "x") {}
};

TEST_F(WaveKeyWaiting, AFileIsNotStartedAndTheKeyStays) {
  ASSERT_EQ(Play(MakeWave(11025, 8, 1, {{"data", Data8(5000, 50)}})), 0);
  EXPECT_TRUE(Blocks().empty());
  ASSERT_TRUE(console::KeyWaiting());
  EXPECT_EQ(console::NextKey(), 'x');
}

TEST_F(WaveKeyWaiting, WithStopOnKeyOffEverythingPlays) {
  speech::SetStopOnKey(false);
  Bytes sound(300000, 77);
  ASSERT_EQ(Play(MakeWave(11025, 8, 1, {{"data", sound}})), 0);
  EXPECT_EQ(Blocks().size(), 5u);
  EXPECT_EQ(speech::BlocksInFlight(), 0);
  ASSERT_TRUE(console::KeyWaiting());
  EXPECT_EQ(console::NextKey(), 'x');
}

// The key is typed when the first block has been reported done.
class WaveKeyAfterFirstBlock : public WaveTest {
 protected:
  explicit WaveKeyAfterFirstBlock(const std::string& audio = "")
      : WaveTest(audio, "{waitfor BLOCKDONE}x") {
    console::EnsureCreated();
    testsupport::MarkFirstWaveBlockDone(done_);
  }
  int done_ = 0;
};

TEST_F(WaveKeyAfterFirstBlock, StopsTheFileWithinOneBlock) {
  Bytes sound(6 * 65534, 99);
  ASSERT_EQ(Play(MakeWave(11025, 8, 1, {{"data", sound}})), 0);
  EXPECT_EQ(Blocks().size(), 1u);
  EXPECT_EQ(speech::BlocksInFlight(), 0);
  ASSERT_TRUE(console::KeyWaiting());
  EXPECT_EQ(console::NextKey(), 'x');
}

// A command-line speaker has no console: sound plays without opening one.
TEST(WaveWithoutConsole, PlaysAndOpensNoConsole) {
  TempDir dir;
  ScopedEnv console("ECOTERM_CONSOLE", "headless"), home("QUIRVA_HOME", dir.path().c_str());
  ScopedEnv audio("ECOTERM_AUDIO", ("wav:" + (dir / "out")).c_str());
  console::ResetForTests();
  speech::ResetWaveForTests();
  Bytes sound(5 * 65534, 60);
  ASSERT_EQ(speech::PlaySamples(sound.data(), sound.size(), 11025, 1, 8), 0);
  speech::WaitWaveDone();
  EXPECT_EQ(speech::BlocksInFlight(), 0);
  Bytes wave = MakeWave(11025, 8, 1, {{"data", Data8(1000, 60)}});
  testsupport::WriteFile(dir / "s.wav", std::string(wave.begin(), wave.end()));
  EXPECT_EQ(speech::PlayWaveFile(dir / "s.wav"), 0);
  EXPECT_EQ(PlayedBlocks(dir / "out").size(), 6u);
  EXPECT_FALSE(console::Created());
  speech::ResetWaveForTests();
  console::ResetForTests();
}

// ---- the real SDL device on SDL's disk and dummy drivers ----

// SDL's disk driver writes what it plays to a file, in real time.
struct SdlDisk {
  explicit SdlDisk(const TempDir& dir)
      : path(dir / "disk.raw"),
        driver("SDL_AUDIODRIVER", "disk"),
        file("SDL_DISKAUDIOFILE", path.c_str()) {}
  // The device stays open and SDL buffers the file: it is closed first.
  Bytes Played() const {
    speech::FinishWave();
    std::string s = testsupport::ReadFile(path);
    return Bytes(s.begin(), s.end());
  }
  std::string path;
  ScopedEnv driver, file;
};

class WaveSdlKey : public WaveKeyAfterFirstBlock {
 protected:
  WaveSdlKey() : WaveKeyAfterFirstBlock("sdl"), disk_(dir_) {}
  SdlDisk disk_;
};

class WaveSdl : public WaveTest {
 protected:
  WaveSdl() : WaveTest("sdl"), disk_(dir_) {
    console::EnsureCreated();
    console::SetMessageHook([this](const console::Message& m) -> intptr_t {
      if (m.id == console::kMsgWaveDone) ++done_;
      return 0;
    });
  }
  SdlDisk disk_;
  int done_ = 0;
};

// What the device received, as the 16-bit mono samples it plays, without
// the silence written while it started.
std::vector<int16_t> Samples(const Bytes& raw) {
  std::vector<int16_t> out(raw.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = (int16_t)(raw[2 * i] | raw[2 * i + 1] << 8);
  size_t lead = 0;
  while (lead < out.size() && out[lead] == 0) ++lead;
  out.erase(out.begin(), out.begin() + (long)lead);
  return out;
}

std::vector<int16_t> Converted(const Bytes& sound, unsigned rate, unsigned bits, unsigned channels) {
  speech::PcmConverter c;
  c.Start(rate, bits, channels, 22050);
  std::vector<int16_t> out;
  c.Convert(sound.data(), sound.size(), out);
  return out;
}

size_t Count(const std::vector<int16_t>& v, int16_t value) {
  return (size_t)std::count(v.begin(), v.end(), value);
}

TEST_F(WaveSdlKey, AKeyStopsPlaybackWithinOneBlock) {
  // 16-bit stereo at 44,100 Hz: a block of 65,532 bytes sounds for 0.37 s.
  Bytes sound(6 * 65532);
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = (uint8_t)(1 + i % 251);
  ASSERT_EQ(Play(MakeWave(44100, 16, 2, {{"data", sound}})), 0);
  EXPECT_EQ(speech::BlocksInFlight(), 0);
  EXPECT_FALSE(speech::WaveBusy());
  ASSERT_TRUE(console::KeyWaiting());
  EXPECT_EQ(console::NextKey(), 'x');
  // The sound from its start, converted to the device's format; then only
  // silence after the stop (the device stays open, paused).
  std::vector<int16_t> out = Samples(disk_.Played()), expected = Converted(sound, 44100, 16, 2);
  const size_t block = 65532 / 4 / 2;  // device samples of one block
  size_t same = 0;
  while (same < out.size() && same < expected.size() && out[same] == expected[same]) ++same;
  EXPECT_GE(same, block);
  EXPECT_LT(same, 2 * block + 2);
  RecordProperty("ms_played_after_first_block", (int)((same - std::min(same, block)) * 1000 / 22050));
  EXPECT_TRUE(std::all_of(out.begin() + (long)same, out.end(), [](int16_t v) { return v == 0; }));
}

TEST_F(WaveSdl, AShortSoundSoundsPaddedThenSilent) {
  Bytes sound(100);
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = (uint8_t)(30 + i);
  ASSERT_EQ(speech::PlaySamples(sound.data(), sound.size(), 11025, 1, 8), 0);
  EXPECT_EQ(speech::BlocksInFlight(), 1);
  Drain();
  EXPECT_EQ(speech::BlocksInFlight(), 0);
  // 11,025 Hz on a 22,050 Hz device: every sample, then the point between
  // it and the next; the last byte is put on the zero line, the padding is
  // silence.
  std::vector<int16_t> out = Samples(disk_.Played());
  ASSERT_GE(out.size(), 2u * 256u);
  for (size_t j = 0; j < 99; ++j) ASSERT_EQ(out[2 * j], (sound[j] - 128) * 256) << "sample " << j;
  for (size_t i = 2 * 99; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "sample " << i;
}

TEST_F(WaveSdl, AnotherFormatIsQueuedBehindWithoutWaiting) {
  Bytes first(4000, 140);  // 0.36 s at 11,025 Hz
  Bytes second;
  for (int i = 0; i < 1000; ++i) Put16(second, 1000);  // 62 ms at 16,000 Hz, 16-bit
  ASSERT_EQ(speech::PlaySamples(first.data(), first.size(), 11025, 1, 8), 0);
  ASSERT_EQ(speech::PlaySamples(second.data(), second.size(), 16000, 1, 16), 0);
  EXPECT_EQ(done_, 0) << "the second sound waited for the first";
  EXPECT_EQ(speech::BlocksInFlight(), 2);
  speech::WaveFormat f = speech::CurrentWaveFormat();
  EXPECT_EQ(f.rate, 16000u);
  EXPECT_EQ(f.bits, 16u);
  Drain();
  std::vector<int16_t> out = Samples(disk_.Played());
  EXPECT_GE(Count(out, 12 * 256), 7990u);
  EXPECT_GE(Count(out, 1000), 1370u);
  auto firstOf = [&](int16_t v) { return std::find(out.begin(), out.end(), v) - out.begin(); };
  EXPECT_LT(firstOf(12 * 256), firstOf(1000)) << "in the order played";
}

TEST_F(WaveSdl, StopWaveSilencesAtOnceAndTheDeviceStaysOpen) {
  Bytes sound(3 * 65534, 200);
  ASSERT_EQ(speech::PlaySamples(sound.data(), sound.size(), 11025, 1, 8), 0);
  EXPECT_EQ(speech::BlocksInFlight(), 3);
  speech::StopWave();
  EXPECT_EQ(speech::BlocksInFlight(), 0);
  EXPECT_FALSE(speech::WaveBusy());
  // The next sound plays on the same stream, right after the stop.
  Bytes next(2000, 60);
  ASSERT_EQ(speech::PlaySamples(next.data(), next.size(), 11025, 1, 8), 0);
  Drain();
  std::vector<int16_t> out = Samples(disk_.Played());
  EXPECT_LT(Count(out, 72 * 256), 65534u) << "the stopped sound went on";
  EXPECT_GE(Count(out, -68 * 256), 3990u);
}

// A sound device that stops taking samples (SDL's disk driver writing into
// a pipe that nobody reads): the wait for the sound ends once the block's
// own length and the slack are over, dropping what the device holds.
TEST(WaveStuckDevice, TheWaitEndsAndTheSoundIsDropped) {
  TempDir dir;
  const std::string fifo = dir / "disk.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // never read until the end
  ASSERT_GE(reader, 0);
  ScopedEnv console("ECOTERM_CONSOLE", "headless"), home("QUIRVA_HOME", dir.path().c_str()),
      audio("ECOTERM_AUDIO", "sdl"), driver("SDL_AUDIODRIVER", "disk"),
      file("SDL_DISKAUDIOFILE", fifo.c_str());
  console::ResetForTests();
  speech::ResetWaveForTests();
  console::EnsureCreated();
  // Two seconds of sound: more than the pipe holds.
  Bytes sound(2 * 11025, 200);
  ASSERT_EQ(speech::PlaySamples(sound.data(), sound.size(), 11025, 1, 8), 0);
  EXPECT_EQ(speech::BlocksInFlight(), 1);
  // The limit is some seconds; this only guards against a wait for ever.
  const auto start = std::chrono::steady_clock::now();
  while (speech::WaveBusy() && std::chrono::steady_clock::now() - start < std::chrono::minutes(1))
    console::WaitForEvents(50);
  EXPECT_FALSE(speech::WaveBusy());
  EXPECT_EQ(speech::BlocksInFlight(), 0);
  // The pipe is drained so that SDL's own thread gets through and the
  // device can close.
  std::atomic<bool> done{false};
  std::thread drain([&] {
    char buffer[65536];
    while (!done)
      if (read(reader, buffer, sizeof buffer) <= 0) usleep(5000);
  });
  speech::ResetWaveForTests();
  console::ResetForTests();
  done = true;
  drain.join();
  close(reader);
}

TEST(WaveDevices, NoAudioOrDummyDriverPlaysQuietly) {
  TempDir dir;
  ScopedEnv console("ECOTERM_CONSOLE", "headless"), home("QUIRVA_HOME", dir.path().c_str());
  const struct {
    const char* audio;
    const char* driver;
  } cases[] = {{"null", nullptr}, {"sdl", "dummy"}, {"sdl", "no-such-driver"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.audio) + " " + (c.driver ? c.driver : ""));
    ScopedEnv audio("ECOTERM_AUDIO", c.audio), driver("SDL_AUDIODRIVER", c.driver);
    console::ResetForTests();
    speech::ResetWaveForTests();
    Bytes sound(3000, 100);
    Bytes wave = MakeWave(22050, 8, 1, {{"data", sound}});
    testsupport::WriteFile(dir / "s.wav", std::string(wave.begin(), wave.end()));
    EXPECT_EQ(speech::PlayWaveFile(dir / "s.wav"), 0);
    EXPECT_EQ(speech::BlocksInFlight(), 0);
    EXPECT_FALSE(speech::WaveBusy());
    speech::ResetWaveForTests();
    console::ResetForTests();
  }
}

}  // namespace
