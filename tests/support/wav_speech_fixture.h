// A test that speaks in this process, headless, into a wav: audio folder it
// reads back, with the default family settings in a fresh settings folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/settings.h"
#include "support/sound_measure.h"
#include "support/test_support.h"

namespace testsupport {

class WavSpeechTest : public ::testing::Test {
 protected:
  WavSpeechTest()
      : console_("ECOTERM_CONSOLE", "headless"),
        home_("QUIRVA_HOME", dir_.path().c_str()),
        log_("ECOTERM_SPEECH_LOG", nullptr),
        keys_("ECOTERM_KEYS", nullptr),
        audio_("ECOTERM_AUDIO", ("wav:" + dir_ / "audio").c_str()) {
    std::filesystem::create_directories(dir_ / "audio");
    std::string message;
    EXPECT_TRUE(settings::EnsureDefaultSettings(&message)) << message;
  }

  // What was played since the last call, as one sound.
  Pcm Played() { return TakePlayed(dir_ / "audio"); }

  TempDir dir_;
  ScopedEnv console_, home_, log_, keys_, audio_;
};

}  // namespace testsupport
