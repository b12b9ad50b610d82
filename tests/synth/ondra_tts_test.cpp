// The Ondra engine with the real mbrola and br4: start, its settings and
// factors, and the play buffers of samples it hands out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "support/test_support.h"
#include "synth/ondra_fixture.h"
#include "synth/mbrola.h"
#include "synth/ondra_prosody.h"
#include "synth/ondra_tts.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::LinesMs;
using testsupport::TempDir;

// Reads n bytes at offset at as a little-endian number, from the highest byte down, so 80 3E 00 00
// gives 0x3E80, or 16000. Nothing checks the range: the caller must know that at + n lies inside
// b, and n may be 4 at most.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

class OndraTtsTest : public testsupport::OndraFixture {
 protected:
  // The images SpeakTo hands out.
  std::vector<std::vector<uint8_t>> SpeakTo(const std::string& text, bool* ok = nullptr) {
    std::vector<std::vector<uint8_t>> images;
    // The callback copies each image, so the tests can look at the bytes after the engine has
    // returned. Images keep the order in which they were handed out.
    bool spoke = synth::OndraTts::SpeakTo(text, [&images](const uint8_t* image, size_t size) {
      images.emplace_back(image, image + size);
    });
    if (ok) *ok = spoke;
    return images;
  }

};

TEST_F(OndraTtsTest, StartIsFalseWithoutVoiceProgramOrData) {
  TempDir other;
  for (const char* ext : {".nrl", ".exc", ".abr", ".dfn"})
    std::filesystem::copy_file(testsupport::kSourceDataDir + "/ondra/portug" + ext, other / (std::string("portug") + ext));
  testsupport::WriteFile(other / "portug.pro", "[CHAVES]\n[PROSODIA]\n");
  // Each row spoils one thing the start needs. Only the prosody file that is found but cannot be
  // used gives a message; the other rows fail silently.
  const struct {
    const char* what;
    std::string settings;
    std::string program;
    size_t messages;
  } cases[] = {
      {"missing voice by path", "MBROLA_DB=" + (dir_ / "no-voice") + "\n", "mbrola", 0},
      {"missing voice by name", "MBROLA_DB=zz9\n", "mbrola", 0},
      {"missing program", "", dir_ / "no-mbrola", 0},
      {"missing data folder", "DIR=" + (dir_ / "nothing") + "\n", "mbrola", 0},
      {"missing base", "BASE=outro\n", "mbrola", 0},
      {"broken prosody file", "DIR=" + other.path() + "\n", "mbrola", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    Settings(c.settings);
    // Set in every row, because the program that cannot be found in the third row would otherwise
    // still be in force for the rows after it.
    synth::SetMbrolaProgram(c.program);
    EXPECT_FALSE(Start());
    EXPECT_FALSE(synth::OndraTts::Started());
    EXPECT_EQ(messages.size(), c.messages);
    // The factors are set whatever the start gave.
    EXPECT_DOUBLE_EQ(synth::OndraTts::DurationFactor(), 0.8);
    EXPECT_DOUBLE_EQ(synth::OndraTts::PitchFactor(), 1.0);
    bool ok = true;
    // ok starts as true, so the false expected below can only have been written by SpeakTo.
    EXPECT_TRUE(SpeakTo("casa", &ok).empty());
    EXPECT_FALSE(ok);
  }
}

TEST_F(OndraTtsTest, SettingsNameTheDataFiles) {
  Settings("MBROLA_DB=/opt/v/br4\nDIR=c:\\dados\\ondra\nBASE=pt\n");
  synth::OndraSettings s = synth::ReadOndraSettings();
  EXPECT_EQ(s.DatabasePath(), "/opt/v/br4");
  // Backslashes in DIR come out as forward slashes, and BASE takes the place of the default base
  // name portug in front of the extension.
  EXPECT_EQ(s.DataFile(".pro"), "c:/dados/ondra/pt.pro");
  Settings("");
  s = synth::ReadOndraSettings();
  EXPECT_EQ(s.DatabasePath(), "/usr/share/mbrola/br4/br4");
  EXPECT_EQ(s.DataFile(".dfn"), testsupport::kSourceDataDir + "/ondra/portug.dfn");
}

TEST_F(OndraTtsTest, FactorsFromSpeedAndPitch) {
  const struct {
    int speed, pitch;
    // The rows fit duration = 0.8 - speed / 15 and pitch = 1 + pitch / 11. Speed 3 gives 0.8 - 0.2
    // = 0.6, and pitch -5 gives 1 - 5 / 11 = 6 / 11.
    double duration, pitchFactor;
  } cases[] = {{0, 0, 0.8, 1.0}, {10, 0, 0.8 - 10 / 15.0, 1.0}, {0, 11, 0.8, 2.0}, {3, -5, 0.6, 6 / 11.0}};
  for (const auto& c : cases) {
    Start(c.speed, c.pitch);
    EXPECT_DOUBLE_EQ(synth::OndraTts::DurationFactor(), c.duration);
    EXPECT_DOUBLE_EQ(synth::OndraTts::PitchFactor(), c.pitchFactor);
  }
}

// At every speed, up to the fastest, no sounding phoneme (bridging glides
// included) is shorter than the shortest br4 renders cleanly; the bridges
// shrink with the speed as the phonemes do.
TEST_F(OndraTtsTest, NoSpeedAsksForAPhonemeShorterThanTheVoiceRenders) {
  Settings("");
  const std::string text = codepage::Utf8ToCp1252(
      "Bom dia! O terminal já está ligado, você quer começar? Copiando o arquivo, operação possível.");
  int previousMs = 1 << 30;
  // The speeds must rise, since each total is compared with the one before it; previousMs starts
  // far above any real total so that the first speed passes.
  for (int speed : {0, 3, 5, 8, 10}) {
    SCOPED_TRACE(speed);
    ASSERT_TRUE(Start(speed));
    const synth::TextList lines = synth::OndraTts::PhoLines(text);
    int sounding = 0;
    for (const std::string& line : lines) {
      if (line.empty() || line[0] == ';') continue;
      const size_t blank = line.find(' ');
      ASSERT_NE(blank, std::string::npos) << line;
      // A line named _ is a pause, and pauses may be shorter than the shortest phoneme.
      if (line.substr(0, blank) == "_") continue;
      ++sounding;
      // stoi stops at the first character that is not a digit, so pitch points after the duration
      // do no harm.
      EXPECT_GE(std::stoi(line.substr(blank + 1)), synth::kShortestPhonemeMs) << line;
    }
    // Without this count the loop would also pass on a text that gave no phonemes.
    EXPECT_GT(sounding, 40);
    const int ms = LinesMs(lines);
    EXPECT_LT(ms, previousMs);
    previousMs = ms;
  }
}

TEST_F(OndraTtsTest, ASentenceComesOutIn16kHz16BitPlayBuffers) {
  Settings("");
  ASSERT_TRUE(Start());
  const std::string text = codepage::Utf8ToCp1252("Bom dia! O terminal já está ligado, você quer começar?");
  int ms = LinesMs(synth::OndraTts::PhoLines(text));
  bool ok = false;
  std::vector<std::vector<uint8_t>> images = SpeakTo(text, &ok);
  EXPECT_TRUE(ok);
  EXPECT_GT(images.size(), 1u);
  size_t samples = 0;
  for (const std::vector<uint8_t>& image : images) {
    ASSERT_GT(image.size(), 44u);
    // 44 bytes of WAVE header and at most 32000 bytes of samples, which is one second at 16000
    // samples of two bytes. The text lasts over 2000 ms, so it needs more than one image.
    EXPECT_LE(image.size(), 44u + 32000u);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "RIFF");
    // Offsets in the standard WAVE header: 22 holds the channels, 24 the sample rate, 34 the bits
    // per sample and 40 the byte count of the data after the header.
    EXPECT_EQ(Le(image, 22, 2), 1u);
    EXPECT_EQ(Le(image, 24, 4), 16000u);
    EXPECT_EQ(Le(image, 34, 2), 16u);
    EXPECT_EQ(Le(image, 40, 4), image.size() - 44);
    samples += (image.size() - 44) / 2;
  }
  EXPECT_GT(ms, 2000);
  // 16 samples make a millisecond, so 3000 ms of phonemes should give 48000 samples, give or take
  // 4800.
  EXPECT_NEAR(static_cast<double>(samples), ms * 16.0, ms * 16.0 * 0.1);
}

TEST_F(OndraTtsTest, AShortSoundIsPaddedTo256Bytes) {
  TempDir other;
  for (const char* ext : {".nrl", ".exc", ".abr", ".dfn"})
    std::filesystem::copy_file(testsupport::kSourceDataDir + "/ondra/portug" + ext, other / (std::string("portug") + ext));
  // Every pause 2 ms long.
  testsupport::WriteFile(other / "portug.pro",
                         codepage::Utf8ToCp1252("[DURAÇÃO]\n__=3\n_,=3\n[CHAVES]\n[PROSÓDIA]\n"
                                                "TABHERTZ=100,100,100,100,100,100,100,100,100,100\n"));
  Settings("DIR=" + other.path() + "\n");
  ASSERT_TRUE(Start());
  // Durations are 100 ms unless listed: only the pauses are short here, so
  // speak a lone pause-like token.
  std::vector<std::vector<uint8_t>> images = SpeakTo("   ,   ");
  ASSERT_EQ(images.size(), 1u);
  const std::vector<uint8_t>& last = images[0];
  // A pause of 2 ms is 32 samples, or 64 bytes, well below the 256 to which the data is filled up.
  EXPECT_EQ(last.size(), 44u + 256u);
  // The padding is silence.
  EXPECT_EQ(last[last.size() - 1], 0);
  EXPECT_EQ(last[last.size() - 2], 0);
}

}  // namespace
