// The engine registry and the speech server's dispatch by engine type: the
// Ondra engine over the real mbrola, and types that have no engine.
#include "speech/speech_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "console/console.h"
#include "speech/wave_player.h"
#include "support/test_support.h"
#include "synth/ondra_tts.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

class SpeechServerTest : public ::testing::Test {
 protected:
  // The environment is in place before the resets run, and the wave player's "wav:" target points
  // into the audio folder created here, so each test counts only its own files.
  SpeechServerTest()
      : console_("ECOTERM_CONSOLE", "headless"),
        home_("QUIRVA_HOME", dir_.path().c_str()),
        data_("ECOTERM_DATA", (testsupport::SourceDir() + "/data").c_str()),
        keys_("ECOTERM_KEYS", nullptr),
        audio_("ECOTERM_AUDIO", ("wav:" + dir_ / "audio").c_str()) {
    std::filesystem::create_directories(dir_ / "audio");
    console::ResetForTests();
    speech::ResetWaveForTests();
  }
  // The destructor body runs before the members are destroyed, so the engine finishes while the
  // environment and the folder still exist.
  ~SpeechServerTest() override {
    speech::SpeechServer::Finish();
    console::ResetForTests();
    speech::ResetWaveForTests();
  }

  int FilesPlayed() const {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_ / "audio")) ++n;
    return n;
  }

  // Declared ahead of the ScopedEnv members because their initializers use its path; it is
  // therefore also removed last.
  TempDir dir_;
  ScopedEnv console_, home_, data_, keys_, audio_;
};

TEST(EngineRegistry, OneRowPerTypeWithEveryOperation) {
  std::set<int> types;
  for (const speech::EngineEntry& e : speech::Engines()) {
    SCOPED_TRACE(e.type);
    // insert gives false in second when the type is already in the set.
    EXPECT_TRUE(types.insert(e.type).second) << "two rows for one type";
    EXPECT_NE(e.name, nullptr);
    EXPECT_TRUE(e.ops.start && e.ops.speak && e.ops.busy && e.ops.stop && e.ops.finish);
    // Compares addresses: the lookup must return the table's own row, not an equal copy.
    EXPECT_EQ(speech::FindEngine(e.type), &e);
  }
  // Types 5 and 54 share a name, while 0, 7 and -3 show that other numbers, even negative ones,
  // get eSpeak NG rather than null.
  const struct {
    int type;
    const char* name;
  } cases[] = {{3, "Ondra"},     {4, "eSpeak NG"}, {5, "speech-dispatcher"}, {54, "speech-dispatcher"},
               {0, "eSpeak NG"}, {7, "eSpeak NG"}, {-3, "eSpeak NG"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const speech::EngineEntry* e = speech::FindEngine(c.type);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, c.name);
  }
}

TEST_F(SpeechServerTest, BusyPumpsTheConsoleFirst) {
  int seen = 0;
  console::SetMessageHook([&seen](const console::Message& m) {
    if (m.id == console::kMsgEngineDone) ++seen;
    return intptr_t{0};
  });
  console::PostMessage({console::kMsgEngineDone, 0, 0});
  speech::SpeechServer::Busy(true);
  // The hook holds a reference to the local seen, so it is removed before the test returns.
  console::ClearMessageHook();
  EXPECT_EQ(seen, 1);
}

TEST_F(SpeechServerTest, OndraEngineStartsWithSpeedAndPitchAndSpeaks) {
  ASSERT_TRUE(testsupport::HaveProgram("mbrola")) << "install the Debian packages mbrola and mbrola-br4";
  ASSERT_TRUE(speech::SpeechServer::Start(0, 3, 11, speech::kEngineOndra));
  EXPECT_EQ(speech::SpeechServer::EngineType(), speech::kEngineOndra);
  // Speed 3 gives 0.8 - 0.2 = 0.6 of the default duration; pitch 11 gives the factor 2.0 below.
  EXPECT_DOUBLE_EQ(synth::OndraTts::DurationFactor(), 0.8 - 3.0 / 15);
  EXPECT_DOUBLE_EQ(synth::OndraTts::PitchFactor(), 2.0);
  EXPECT_FALSE(speech::SpeechServer::Busy(true));
  speech::SpeechServer::Speak("bom dia");
  // Counted straight after Speak, with no wait, so a file must already exist when it returns.
  EXPECT_GT(FilesPlayed(), 0);
  speech::SpeechServer::Stop();
  EXPECT_FALSE(speech::SpeechServer::Busy(false));
  speech::SpeechServer::Finish();
  EXPECT_FALSE(synth::OndraTts::Started());
}

}  // namespace
