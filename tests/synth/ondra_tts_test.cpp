// The Ondra engine with the real mbrola and br4, speaking into numbered .wav
// files (ECOTERM_AUDIO=wav:DIR), and the ecoterm-say tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "base/codepage.h"
#include "speech/wave_player.h"
#include "support/test_support.h"
#include "synth/mbrola.h"
#include "synth/ondra_prosody.h"
#include "synth/ondra_tts.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

const std::string kDataDir = std::string(SOURCE_DIR) + "/data";

struct Sound {
  unsigned rate = 0, bits = 0, channels = 0;
  std::vector<short> samples;
};

// All blocks written to the folder, in order, as one sound.
Sound PlayedSound(const std::string& folder, int* blockCount = nullptr) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  if (blockCount) *blockCount = static_cast<int>(names.size());
  Sound sound;
  for (const std::string& name : names) {
    std::string s = testsupport::ReadFile(name);
    if (s.size() < 44) {
      ADD_FAILURE() << name << " is too short";
      continue;
    }
    auto u = [&](size_t at, int n) {
      unsigned v = 0;
      for (int i = n - 1; i >= 0; --i) v = v * 256 + static_cast<uint8_t>(s[at + i]);
      return v;
    };
    sound.rate = u(24, 4);
    sound.channels = u(22, 2);
    sound.bits = u(34, 2);
    for (size_t i = 44; i + 1 < s.size(); i += 2)
      sound.samples.push_back(static_cast<short>(u(i, 2)));
  }
  return sound;
}

double Rms(const std::vector<short>& s) {
  double sum = 0;
  for (short v : s) sum += static_cast<double>(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / s.size());
}

// Milliseconds the phoneme lines ask for.
int LinesMs(const synth::TextList& lines) {
  int ms = 0;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == ';') continue;
    size_t blank = line.find(' ');
    if (blank != std::string::npos) ms += std::atoi(line.c_str() + blank + 1);
  }
  return ms;
}

class OndraTtsTest : public ::testing::Test {
 protected:
  OndraTtsTest()
      : console_("ECOTERM_CONSOLE", "headless"),
        home_("QUIRVA_HOME", dir_.path().c_str()),
        audio_("ECOTERM_AUDIO", ("wav:" + (dir_ / "out")).c_str()),
        data_("ECOTERM_DATA", kDataDir.c_str()) {
    std::filesystem::create_directories(dir_ / "out");
    console::ResetForTests();
    speech::ResetWaveForTests();
    synth::SetMbrolaProgram("mbrola");
    synth::SetProsodyMessageHook([this](const std::string& m) { messages.push_back(m); });
  }
  ~OndraTtsTest() override {
    synth::close_MBR();
    synth::SetMbrolaProgram("mbrola");
    synth::SetProsodyMessageHook(nullptr);
    speech::ResetWaveForTests();
    console::ResetForTests();
  }
  void SetUp() override {
    ASSERT_TRUE(testsupport::HaveProgram("mbrola")) << "needs the Debian package mbrola (contrib)";
    ASSERT_TRUE(testsupport::FileExists("/usr/share/mbrola/br4/br4"))
        << "needs the Debian package mbrola-br4 (non-free)";
  }
  void Settings(const std::string& ondratts) {
    testsupport::WriteFile(dir_ / "QUIRVA.INI", "[ONDRATTS]\n" + ondratts);
  }

  TempDir dir_;
  ScopedEnv console_, home_, audio_, data_;
  std::vector<std::string> messages;
};

TEST_F(OndraTtsTest, StartIsFalseWithoutVoiceProgramOrData) {
  TempDir other;
  for (const char* ext : {".nrl", ".exc", ".abr", ".dfn"})
    std::filesystem::copy_file(kDataDir + "/ondra/portug" + ext, other / (std::string("portug") + ext));
  testsupport::WriteFile(other / "portug.pro", "[CHAVES]\n[PROSODIA]\n");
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
    synth::SetMbrolaProgram(c.program);
    EXPECT_FALSE(synth::OndraTts::Start("", 0, 0));
    EXPECT_FALSE(synth::OndraTts::Started());
    EXPECT_EQ(messages.size(), c.messages);
    // The factors are set whatever the start gave.
    EXPECT_DOUBLE_EQ(synth::OndraTts::DurationFactor(), 0.8);
    EXPECT_DOUBLE_EQ(synth::OndraTts::PitchFactor(), 1.0);
    EXPECT_FALSE(synth::OndraTts::Speak("casa"));
  }
  EXPECT_EQ(PlayedSound(dir_ / "out").samples.size(), 0u);
}

TEST_F(OndraTtsTest, SettingsNameTheDataFiles) {
  Settings("MBROLA_DB=/opt/v/br4\nDIR=c:\\dados\\ondra\nBASE=pt\n");
  synth::OndraSettings s = synth::ReadOndraSettings();
  EXPECT_EQ(s.DatabasePath(), "/opt/v/br4");
  EXPECT_EQ(s.DataFile(".pro"), "c:/dados/ondra/pt.pro");
  Settings("");
  s = synth::ReadOndraSettings();
  EXPECT_EQ(s.DatabasePath(), "/usr/share/mbrola/br4/br4");
  EXPECT_EQ(s.DataFile(".dfn"), kDataDir + "/ondra/portug.dfn");
}

TEST_F(OndraTtsTest, FactorsFromSpeedAndPitch) {
  const struct {
    int speed, pitch;
    double duration, pitchFactor;
  } cases[] = {{0, 0, 0.8, 1.0}, {10, 0, 0.8 - 10 / 15.0, 1.0}, {0, 11, 0.8, 2.0}, {3, -5, 0.6, 6 / 11.0}};
  for (const auto& c : cases) {
    synth::OndraTts::Start("", c.speed, c.pitch);
    EXPECT_DOUBLE_EQ(synth::OndraTts::DurationFactor(), c.duration);
    EXPECT_DOUBLE_EQ(synth::OndraTts::PitchFactor(), c.pitchFactor);
  }
}

TEST_F(OndraTtsTest, ASentenceIsSpokenAs16kHz16BitSound) {
  Settings("");
  ASSERT_TRUE(synth::OndraTts::Start("", 0, 0));
  // The engine speaks at the voice's own rate even with the fast switch on,
  // and gives the switch back.
  speech::SetFastWave(true);
  const std::string text = codepage::Utf8ToCp1252("Bom dia! O terminal já está ligado, você quer começar?");
  int ms = LinesMs(synth::OndraTts::PhoLines(text));
  EXPECT_TRUE(synth::OndraTts::Speak(text));
  EXPECT_TRUE(speech::FastWave());
  speech::WaitWaveDone();
  int blocks = 0;
  Sound sound = PlayedSound(dir_ / "out", &blocks);
  EXPECT_EQ(sound.rate, 16000u);
  EXPECT_EQ(sound.bits, 16u);
  EXPECT_EQ(sound.channels, 1u);
  EXPECT_GT(blocks, 1);  // play buffers of at most 32,000 bytes
  EXPECT_GT(ms, 2000);
  EXPECT_NEAR(static_cast<double>(sound.samples.size()), ms * 16.0, ms * 16.0 * 0.1);
  EXPECT_GT(Rms(sound.samples), 500.0);
}

TEST_F(OndraTtsTest, BlankOrOddTextNeverFails) {
  Settings("");
  ASSERT_TRUE(synth::OndraTts::Start("", 0, 0));
  EXPECT_TRUE(synth::OndraTts::Speak(""));
  EXPECT_TRUE(synth::OndraTts::Speak("   \t "));
  speech::WaitWaveDone();
  EXPECT_EQ(PlayedSound(dir_ / "out").samples.size(), 0u);
  std::string bytes;
  for (int c = 1; c < 256; ++c) bytes += static_cast<char>(c);
  for (const std::string& text :
       {bytes, std::string("\x7f\x80\x81\x90\xa0"), std::string("1234567890123456"),
        std::string("?!.,;:()..."), std::string(3000, 'a'), std::string("r2 _ ; # \\ |")}) {
    synth::OndraTts::Speak(text);
    speech::StopWave();
  }
  // Still speaking after all of that.
  std::filesystem::remove_all(dir_ / "out");
  std::filesystem::create_directories(dir_ / "out");
  EXPECT_TRUE(synth::OndraTts::Speak("casa"));
  speech::WaitWaveDone();
  EXPECT_GT(Rms(PlayedSound(dir_ / "out").samples), 300.0);
}

TEST_F(OndraTtsTest, AShortSoundIsPaddedTo256Bytes) {
  TempDir other;
  for (const char* ext : {".nrl", ".exc", ".abr", ".dfn"})
    std::filesystem::copy_file(kDataDir + "/ondra/portug" + ext, other / (std::string("portug") + ext));
  // Every pause 2 ms long.
  testsupport::WriteFile(other / "portug.pro",
                         codepage::Utf8ToCp1252("[DURAÇÃO]\n__=3\n_,=3\n[CHAVES]\n[PROSÓDIA]\n"
                                                "TABHERTZ=100,100,100,100,100,100,100,100,100,100\n"));
  Settings("DIR=" + other.path() + "\n");
  ASSERT_TRUE(synth::OndraTts::Start("", 0, 0));
  // Durations are 100 ms unless listed: only the pauses are short here, so
  // speak a lone pause-like token.
  std::vector<size_t> sizes;
  std::vector<uint8_t> last;
  synth::OndraTts::SpeakTo("   ,   ", [&](const uint8_t* image, size_t size) {
    sizes.push_back(size);
    last.assign(image, image + size);
  });
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0], 44u + 256u);
  // The padding is silence.
  EXPECT_EQ(last[last.size() - 1], 0);
  EXPECT_EQ(last[last.size() - 2], 0);
}

#ifdef ECOTERM_SAY_BINARY
TEST_F(OndraTtsTest, EcotermSayPrintsLinesAndWritesWav) {
  std::map<std::string, std::string> env = {{"ECOTERM_DATA", kDataDir},
                                            {"QUIRVA_HOME", dir_.path()}};
  auto pho = testsupport::Run({ECOTERM_SAY_BINARY, "--engine", "ondra", "--pho", "Olá,", "mundo."}, env);
  ASSERT_EQ(pho.status, 0) << pho.out;
  EXPECT_NE(pho.out.find(";Olá\n"), std::string::npos) << pho.out;
  EXPECT_NE(pho.out.find("\nm "), std::string::npos) << pho.out;
  auto wav = testsupport::Run({ECOTERM_SAY_BINARY, "--engine", "ondra", "--wav", dir_ / "say.wav", "--speed", "3", "bom dia"}, env);
  ASSERT_EQ(wav.status, 0) << wav.out;
  std::filesystem::create_directories(dir_ / "say");
  std::filesystem::rename(dir_ / "say.wav", dir_ / "say/say.wav");
  Sound sound = PlayedSound(dir_ / "say");
  EXPECT_EQ(sound.rate, 16000u);
  EXPECT_GT(sound.samples.size(), 16u * 300);
  EXPECT_GT(Rms(sound.samples), 300.0);
  auto bad = testsupport::Run({ECOTERM_SAY_BINARY, "--engine", "sapi", "x"}, env);
  EXPECT_NE(bad.status, 0);
  auto missing = testsupport::Run({ECOTERM_SAY_BINARY, "--engine", "ondra", "--pho", "x"},
                                  {{"ECOTERM_DATA", dir_ / "none"}, {"QUIRVA_HOME", dir_.path()}});
  EXPECT_EQ(missing.status, 1) << missing.out;
}
#endif

}  // namespace
