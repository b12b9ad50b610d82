// The speech server's dispatch by engine type: the Ondra engine over the
// real mbrola, and the slots whose engines are not there yet.
#include "speech/speech_server.h"

#include <gtest/gtest.h>

#include <filesystem>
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
  SpeechServerTest()
      : console_("ECOTERM_CONSOLE", "headless"),
        home_("QUIRVA_HOME", dir_.path().c_str()),
        data_("ECOTERM_DATA", SOURCE_DIR "/data"),
        keys_("ECOTERM_KEYS", nullptr),
        audio_("ECOTERM_AUDIO", ("wav:" + dir_ / "audio").c_str()) {
    std::filesystem::create_directories(dir_ / "audio");
    console::ResetForTests();
    speech::ResetWaveForTests();
  }
  ~SpeechServerTest() override {
    sapi::SpeechServer::Finish();
    console::ResetForTests();
    speech::ResetWaveForTests();
  }

  int FilesPlayed() const {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_ / "audio")) ++n;
    return n;
  }

  TempDir dir_;
  ScopedEnv console_, home_, data_, keys_, audio_;
};

// 5 and 54 (the system speech service) and every other type but 3 (the
// eSpeak NG slot) answer that they did not start and say nothing.
TEST_F(SpeechServerTest, EnginesNotYetThereDoNotStart) {
  for (int type : {5, 54, 4, 0, 1, 99, -3}) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(sapi::SpeechServer::Start(1, 2, 3, type));
    EXPECT_EQ(sapi::SpeechServer::EngineType(), type);
    sapi::SpeechServer::StartRequest asked = sapi::SpeechServer::LastStartRequest();
    EXPECT_EQ(asked.voice, 1);
    EXPECT_EQ(asked.speed, 2);
    EXPECT_EQ(asked.pitch, 3);
    EXPECT_EQ(asked.engineType, type);
    sapi::SpeechServer::Speak("nada");
    EXPECT_FALSE(sapi::SpeechServer::Busy(false));
    sapi::SpeechServer::Stop();
    sapi::SpeechServer::Finish();
  }
  EXPECT_EQ(FilesPlayed(), 0);
}

TEST_F(SpeechServerTest, BusyPumpsTheConsoleFirst) {
  int seen = 0;
  console::SetMessageHook([&seen](const console::Message& m) {
    if (m.id == console::kMsgEngineDone) ++seen;
    return intptr_t{0};
  });
  console::PostMessage({console::kMsgEngineDone, 0, 0});
  sapi::SpeechServer::Busy(true);
  console::ClearMessageHook();
  EXPECT_EQ(seen, 1);
}

TEST_F(SpeechServerTest, OndraEngineStartsWithSpeedAndPitchAndSpeaks) {
  ASSERT_TRUE(testsupport::HaveProgram("mbrola")) << "install the Debian packages mbrola and mbrola-br4";
  ASSERT_TRUE(sapi::SpeechServer::Start(0, 3, 11, sapi::kEngineOndra));
  EXPECT_EQ(sapi::SpeechServer::EngineType(), sapi::kEngineOndra);
  EXPECT_DOUBLE_EQ(synth::OndraTts::DurationFactor(), 0.8 - 3.0 / 15);
  EXPECT_DOUBLE_EQ(synth::OndraTts::PitchFactor(), 2.0);
  EXPECT_FALSE(sapi::SpeechServer::Busy(true));
  sapi::SpeechServer::Speak("bom dia");
  EXPECT_GT(FilesPlayed(), 0);
  sapi::SpeechServer::Stop();
  EXPECT_FALSE(sapi::SpeechServer::Busy(false));
  sapi::SpeechServer::Finish();
  EXPECT_FALSE(synth::OndraTts::Started());
}

}  // namespace
