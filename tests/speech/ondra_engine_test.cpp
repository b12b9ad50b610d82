// The Ondra engine played by the speech layer with the real mbrola and br4,
// into numbered .wav files (ECOTERM_AUDIO=wav:DIR), and the ecoterm-say tool.
#include "speech/ondra_engine.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "console/console.h"
#include "speech/wave_player.h"
#include "support/test_support.h"
#include "synth/ondra_fixture.h"
#include "synth/mbrola.h"
#include "synth/ondra_tts.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::LinesMs;
using testsupport::TempDir;


// The format fields keep the values of the last file read, while the samples of all files are
// joined.
struct Sound {
  unsigned rate = 0, bits = 0, channels = 0;
  std::vector<short> samples;
};

// All blocks written to the folder, in order, as one sound.
Sound PlayedSound(const std::string& folder, int* blockCount = nullptr) {
  std::vector<std::string> names;
  // With an error code a folder that does not exist gives an empty list instead of an exception,
  // so silence reads as zero samples.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    names.push_back(e.path().string());
  // A folder lists its entries in no set order. The sort goes by text, so it gives the playing
  // order as long as the numbers in the names have equal width.
  std::sort(names.begin(), names.end());
  if (blockCount) *blockCount = static_cast<int>(names.size());
  Sound sound;
  for (const std::string& name : names) {
    std::string s = testsupport::ReadFile(name);
    // The fields are read at fixed places in the 44-byte header, so a shorter file would be read
    // past its end.
    if (s.size() < 44) {
      ADD_FAILURE() << name << " is too short";
      continue;
    }
    // Reads n bytes as a little-endian number, starting from the highest: 80 3E 00 00 gives
    // 0x3E80, which is 16000.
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

// The root of the mean square, used to tell speech from silence: 300 and -400 give about 354. No
// samples give 0, which avoids a division by zero.
double Rms(const std::vector<short>& s) {
  double sum = 0;
  for (short v : s) sum += static_cast<double>(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / s.size());
}

// Settings in a scratch folder, the console headless, the sound into
// numbered .wav files; the prosody loader's messages caught.
class OndraEngineTest : public testsupport::OndraFixture {
 protected:
  // Both variables are set in the initializer list, so the resets in the body already run under
  // them. The scratch folder belongs to the base class and therefore exists by then.
  OndraEngineTest()
      : console_("ECOTERM_CONSOLE", "headless"),
        audio_("ECOTERM_AUDIO", ("wav:" + (dir_ / "out")).c_str()) {
    console::ResetForTests();
    speech::ResetWaveForTests();
  }
  // The body runs before the members are destroyed, so the wave player and the console are reset
  // while the test's variables still hold.
  ~OndraEngineTest() override {
    speech::ResetWaveForTests();
    console::ResetForTests();
  }
  ScopedEnv console_, audio_;
};

TEST_F(OndraEngineTest, ASentenceIsSpokenAs16kHz16BitSound) {
  Settings("");
  ASSERT_TRUE(Start());
  // The engine speaks at the voice's own rate even with the fast switch on,
  // and gives the switch back.
  speech::SetFastWave(true);
  // The source is UTF-8, while the engine and the phoneme lines take Windows-1252.
  const std::string text = codepage::Utf8ToCp1252("Bom dia! O terminal já está ligado, você quer começar?");
  int ms = LinesMs(synth::OndraTts::PhoLines(text));
  EXPECT_TRUE(speech::OndraEngine::Speak(text));
  EXPECT_TRUE(speech::FastWave());
  // The files are read only after playing has ended, or the last blocks could be missing.
  speech::WaitWaveDone();
  int blocks = 0;
  Sound sound = PlayedSound(dir_ / "out", &blocks);
  EXPECT_EQ(sound.rate, 16000u);
  EXPECT_EQ(sound.bits, 16u);
  EXPECT_EQ(sound.channels, 1u);
  EXPECT_GT(blocks, 1);  // play buffers of at most 32,000 bytes
  // More than 2,000 ms means over 64,000 bytes of sound, which is why more than one block is
  // expected above.
  EXPECT_GT(ms, 2000);
  // At 16,000 Hz a millisecond is 16 samples, so 3,000 ms of phoneme lines should give 48,000
  // samples, give or take 4,800.
  EXPECT_NEAR(static_cast<double>(sound.samples.size()), ms * 16.0, ms * 16.0 * 0.1);
  EXPECT_GT(Rms(sound.samples), 500.0);
}

TEST_F(OndraEngineTest, BlankOrOddTextNeverFails) {
  Settings("");
  ASSERT_TRUE(Start());
  // Text with nothing to say counts as spoken: the result is true, and no samples are written.
  EXPECT_TRUE(speech::OndraEngine::Speak(""));
  EXPECT_TRUE(speech::OndraEngine::Speak("   \t "));
  speech::WaitWaveDone();
  EXPECT_EQ(PlayedSound(dir_ / "out").samples.size(), 0u);
  std::string bytes;
  for (int c = 1; c < 256; ++c) bytes += static_cast<char>(c);
  for (const std::string& text :
       {bytes, std::string("\x7f\x80\x81\x90\xa0"), std::string("1234567890123456"),
        std::string("?!.,;:()..."), std::string(3000, 'a'), std::string("r2 _ ; # \\ |")}) {
    // The result is left open for these texts. What matters is that the call returns and that the
    // engine can still speak "casa" afterwards.
    speech::OndraEngine::Speak(text);
    speech::StopWave();
  }
  // Still speaking after all of that.
  std::filesystem::remove_all(dir_ / "out");
  // The folder starts empty again, so the loudness below is that of "casa" alone.
  std::filesystem::create_directories(dir_ / "out");
  EXPECT_TRUE(speech::OndraEngine::Speak("casa"));
  speech::WaitWaveDone();
  EXPECT_GT(Rms(PlayedSound(dir_ / "out").samples), 300.0);
}

// The mbrola programs this process started.
std::vector<pid_t> MbrolaChildren() {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream in(e.path() / "stat");
    std::string pid, comm, state, ppid;
    // The first four fields of a process's stat file are its number, its name in brackets, its
    // state and its parent. Checking the parent leaves out mbrola programs started by other
    // processes, and an entry without a readable stat file is skipped.
    if (in >> pid >> comm >> state >> ppid && comm == "(mbrola)" && ppid == std::to_string(getpid()))
      found.push_back(static_cast<pid_t>(std::stol(pid)));
  }
  return found;
}

// A MBROLA program that stops answering (frozen by SIGSTOP) holds the
// engine only for its answer limit: the engine is then failed and speaks
// no more.
TEST_F(OndraEngineTest, AFrozenMbrolaMakesTheEngineFailed) {
  Settings("");
  ASSERT_TRUE(speech::OndraEngine::Start(0, 0, 0));
  EXPECT_FALSE(speech::OndraEngine::Failed());
  const std::vector<pid_t> children = MbrolaChildren();
  // The signal goes to the first child found, so there must be exactly one, or the wrong program
  // could be frozen.
  ASSERT_EQ(children.size(), 1u);
  // A stopped process is still alive, so the engine sees no exit and has to rely on its time
  // limit.
  ASSERT_EQ(kill(children[0], SIGSTOP), 0);
  EXPECT_FALSE(speech::OndraEngine::Speak("Bom dia, pessoal."));
  EXPECT_TRUE(speech::OndraEngine::Failed());
  // The failure lasts: later texts are refused until Finish and a new Start.
  EXPECT_FALSE(speech::OndraEngine::Speak("casa"));
  speech::OndraEngine::Finish();
  // A new start is a new engine.
  ASSERT_TRUE(speech::OndraEngine::Start(0, 0, 0));
  EXPECT_FALSE(speech::OndraEngine::Failed());
  EXPECT_TRUE(speech::OndraEngine::Speak("casa"));
  speech::OndraEngine::Finish();
}

TEST_F(OndraEngineTest, EcotermSayPrintsLinesAndWritesWav) {
  if (testsupport::SayBinary().empty()) GTEST_SKIP() << "ecoterm-say is not built";
  std::map<std::string, std::string> env = {{"ECOTERM_DATA", testsupport::kSourceDataDir},
                                            {"QUIRVA_HOME", dir_.path()}};
  auto pho = testsupport::Run({testsupport::SayBinary(), "--engine", "ondra", "--pho", "Olá,", "mundo."}, env);
  ASSERT_EQ(pho.status, 0) << pho.out;
  // In MBROLA's phoneme format a semicolon starts a comment, here carrying the word, and it comes
  // out in UTF-8. The line starting with "m" is the first sound of "mundo".
  EXPECT_NE(pho.out.find(";Olá\n"), std::string::npos) << pho.out;
  EXPECT_NE(pho.out.find("\nm "), std::string::npos) << pho.out;
  auto wav = testsupport::Run({testsupport::SayBinary(), "--engine", "ondra", "--wav", dir_ / "say.wav", "--speed", "3", "bom dia"}, env);
  ASSERT_EQ(wav.status, 0) << wav.out;
  // PlayedSound reads every file of a folder, so the recording is moved to one of its own.
  std::filesystem::create_directories(dir_ / "say");
  std::filesystem::rename(dir_ / "say.wav", dir_ / "say/say.wav");
  Sound sound = PlayedSound(dir_ / "say");
  EXPECT_EQ(sound.rate, 16000u);
  // At 16,000 Hz this is 300 ms of sound.
  EXPECT_GT(sound.samples.size(), 16u * 300);
  EXPECT_GT(Rms(sound.samples), 300.0);
  auto bad = testsupport::Run({testsupport::SayBinary(), "--engine", "sapi", "x"}, env);
  EXPECT_NE(bad.status, 0);
  // The data folder named here does not exist, and the tool must report that with status 1
  // exactly.
  auto missing = testsupport::Run({testsupport::SayBinary(), "--engine", "ondra", "--pho", "x"},
                                  {{"ECOTERM_DATA", dir_ / "none"}, {"QUIRVA_HOME", dir_.path()}});
  EXPECT_EQ(missing.status, 1) << missing.out;
}

}  // namespace
