// The diphone voice played by the speech layer: its blocks reach the wave
// device (ECOTERM_AUDIO=wav:DIR) with the speed level's switches, and a key
// stops it after the block that is sounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "speech/speech.h"
#include "speech/wave_player.h"
#include "support/test_support.h"
#include "support/wave_done_mark.h"
#include "synth/diphone_synth.h"
#include "synth/diphone_test_database.h"

namespace {

namespace ds = synth::DiphoneSynth;
using diphonetest::Backslashed;
using diphonetest::U;
using diphonetest::Unit;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// A scratch settings folder naming the letters and diphone folders, rules,
// exceptions and database TESTE, tuning without cuts.
class DiphonePlaybackTest : public ::testing::Test {
 protected:
  // keys: a key script for the console, or nullptr.
  explicit DiphonePlaybackTest(const char* keys = nullptr)
      : home_("QUIRVA_HOME", dir_.path().c_str()),
        console_("ECOTERM_CONSOLE", "headless"),
        out_(dir_ / "out"),
        wav_("ECOTERM_AUDIO", ("wav:" + out_).c_str()),
        script_(dir_ / "keys.txt"),
        keyScript_("ECOTERM_KEYS", keys ? script_.c_str() : nullptr) {
    // The member initialisers have already set the environment. The settings, the key script and
    // the output folder are written before the console and the speech layer are reset, so both
    // start from them.
    diphonetest::WriteVoiceSettings(dir_.path());
    if (keys) WriteFile(script_, keys);
    std::filesystem::create_directories(out_);
    console::ResetForTests();
    speech::ResetSpeechForTests();
    speech::ResetWaveForTests();
    console::EnsureCreated();
    ds::SetDatabaseName("TESTE");
    ds::SetTuning(0, 0, 100);
    ds::ResetStats();
  }
  // This body runs before the members are destroyed, so the voice finishes while the folder and
  // the environment are still in place. The tuning is global to the synthesizer and outlives the
  // fixture, so its first value goes back from 0 to 400.
  ~DiphonePlaybackTest() override {
    ds::Finish();
    ds::SetTuning(400, 0, 100);
    ds::ResetStats();
    speech::ResetSpeechForTests();
    speech::ResetWaveForTests();
    console::ResetForTests();
  }

  std::string Letters() { return dir_ / "letras"; }
  std::string Diphones() { return dir_ / "difones"; }
  void Database(std::vector<Unit> units) { diphonetest::WriteDatabase(Diphones(), "TESTE", std::move(units)); }
  void StartOk() { ASSERT_EQ(ds::Start(), 0); }
  void Say(const std::string& phonemes) { speech::SpeakPhonemes(phonemes, false); }

  struct Played {
    unsigned rate = 0, bits = 0, channels = 0;
    size_t bytes = 0;
  };
  // Reads the files without removing them, so a later call would count earlier blocks again.
  // directory_iterator promises no order, hence the sort by name.
  std::vector<Played> Written() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out_)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    std::vector<Played> out;
    for (const std::string& name : names) {
      std::string s = testsupport::ReadFile(name);
      // The header takes 44 bytes. A shorter file is reported and left out, which keeps the fixed
      // offsets below inside the string.
      if (s.size() < 44) {
        ADD_FAILURE() << name;
        continue;
      }
      // Builds a little-endian number from its highest byte down: 11025 is stored as 11 2B 00 00,
      // so v goes 0, 0, 0x2B, 0x2B11. The cast keeps bytes from 0x80 up from turning negative.
      auto u = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | (uint8_t)s[at + i];
        return v;
      };
      out.push_back({u(24, 4), u(34, 2), u(22, 2), s.size() - 44});
    }
    return out;
  }

  // Members are built in this order: dir_ must come before the paths made from it, and out_ and
  // script_ before the variables that carry them.
  TempDir dir_;
  ScopedEnv home_;
  ScopedEnv console_;
  std::string out_;
  ScopedEnv wav_;
  std::string script_;
  ScopedEnv keyScript_;
};

TEST_F(DiphonePlaybackTest, BlocksReachTheWaveDevice) {
  Database({U("$KA", 40000, 100), U("$ZA", 40000, 150)});
  StartOk();
  Say("[ kA/ za]");
  std::vector<Played> written = Written();
  ASSERT_EQ(written.size(), 2u);
  for (const Played& p : written) {
    EXPECT_EQ(p.rate, 11025u);
    EXPECT_EQ(p.bits, 8u);
    EXPECT_EQ(p.channels, 1u);
    EXPECT_LE(p.bytes, synth::kDiphoneBufferBytes - 44);
  }
  EXPECT_EQ(written[0].bytes, 40000u);
  EXPECT_EQ(written[1].bytes, 40000u);

  // RAPIDINHO and CORTAFALA of the speed level reach the player.
  std::filesystem::remove_all(out_);
  // The two earlier blocks must go or Written would count them again, and remove_all took the
  // folder with them.
  std::filesystem::create_directories(out_);
  // Both rewrites below start from this text, so the second one drops RAPIDINHO3 and the fast
  // switch has to go off again.
  const std::string folders = testsupport::ReadFile(dir_ / "QUIRVA.INI");
  WriteFile(dir_ / "QUIRVA.INI", folders + "[SINTETIZADOR]\nDIFONES3=TESTE\nRAPIDINHO3=S\n");
  speech::ApplySpeedLevel(3);
  Say("[kA]");
  written = Written();
  ASSERT_EQ(written.size(), 1u);
  // Half as fast again: 11025 * 3 / 2 is 16537.5, cut to 16537.
  EXPECT_EQ(written[0].rate, 16537u);
  EXPECT_TRUE(speech::FastWave());
  WriteFile(dir_ / "QUIRVA.INI", folders + "[SINTETIZADOR]\nDIFONES3=TESTE\nCORTAFALA3=S\n");
  speech::ApplySpeedLevel(3);
  EXPECT_FALSE(speech::FastWave());
  EXPECT_TRUE(speech::ShortenWave());
}

// The key is typed when the first block has been played.
class DiphonePlaybackKeyTest : public DiphonePlaybackTest {
 protected:
  // The base constructor has created the console with the script waiting for BLOCKDONE before the
  // marker is set up here.
  DiphonePlaybackKeyTest() : DiphonePlaybackTest("{waitfor BLOCKDONE}x") {
    testsupport::MarkFirstWaveBlockDone(done_);
  }
  int done_ = 0;
};

TEST_F(DiphonePlaybackKeyTest, AKeyStopsTheVoiceWithinOneBlockAndStaysQueued) {
  Database({U("$KA", 50000, 100)});
  StartOk();
  ds::ResetStats();
  Say("[ ka ka ka ka ka ka ka ka]");
  EXPECT_EQ(Written().size(), 1u);
  // ResetStats ran just before Say, so the count covers this text alone.
  EXPECT_LT(ds::Stats().requested, 8);  // the rest of the text was not assembled
  ASSERT_TRUE(console::KeyWaiting());
  EXPECT_EQ(console::NextKey(), 'x');
}

}  // namespace
