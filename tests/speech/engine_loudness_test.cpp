// One loudness for every voice: the diphone voice, Ondra and eSpeak NG
// reach the wave player at the speech level of the recorded messages that
// say the same sentences.
#include <gtest/gtest.h>

#include <string>

#include "base/codepage.h"
#include "base/family_settings.h"
#include "base/message_catalogue.h"
#include "base/settings.h"
#include "console/console.h"
#include "speech/espeak_engine.h"
#include "speech/ondra_engine.h"
#include "speech/speech.h"
#include "speech/wave_player.h"
#include "support/sound_measure.h"
#include "support/wav_speech_fixture.h"
#include "support/test_support.h"
#include "synth/diphone_synth.h"
#include "synth/ondra_tts.h"

namespace {

using testsupport::Pcm;
using testsupport::ScopedEnv;
using testsupport::TempDir;

class EngineLoudness : public testsupport::WavSpeechTest {
 protected:
  EngineLoudness() {
    console::ResetForTests();
    speech::ResetWaveForTests();
    speech::ResetSpeechForTests();
  }
  // Runs before the base fixture is torn down, so speech is finished before the wave player and
  // the speech layer are reset.
  ~EngineLoudness() override {
    speech::FinishSpeech();
    speech::ResetWaveForTests();
    speech::ResetSpeechForTests();
  }
};

// For each message the recording is measured first and becomes the target; then every engine says
// the same text and is measured the same way.
TEST_F(EngineLoudness, EveryEngineSpeaksAtTheRecordingsLevel) {
  const speech::SpeechStart start =
      speech::StartSpeech(3, settings::GetFamilySetting("ECOTERM", "DIRECOTERM"));
  ASSERT_TRUE(start.Ok()) << start.cause;
  ASSERT_TRUE(synth::OndraTts::Start("", 0, 0, speech::ShowEngineMessage)) << "mbrola and br4";
  ASSERT_TRUE(speech::EspeakEngine::Start(1, 0, 0));
  for (const char* key : {"TNPROCAN", "TNFIMPRG", "TNARQNAO", "TNCONCAI", "TNENVCAN"}) {
    const std::string text = messages::AnsiMessageText(key);
    SCOPED_TRACE(codepage::ToUtf8(text));
    speech::PlayNamedSound(key);
    const double recording = testsupport::SpeechLevelDb(Played());
    // A missing or nearly silent recording would make the comparisons below meaningless, so it
    // ends the test here.
    ASSERT_GT(recording, -30) << "the recording of " << key;
    const struct {
      const char* name;
      // Lambdas without captures convert to plain function pointers, which lets three differently
      // placed Speak functions share one table.
      void (*speak)(const std::string&);
    } engines[] = {
        {"diphone", [](const std::string& t) { speech::Speak(t); }},
        {"ondra", [](const std::string& t) { speech::OndraEngine::Speak(t); }},
        {"espeak", [](const std::string& t) { speech::EspeakEngine::Speak(t); }},
    };
    for (const auto& e : engines) {
      SCOPED_TRACE(e.name);
      e.speak(text);
      // The measurement needs the whole utterance, so the wave player must have finished before
      // Played is read.
      speech::WaitWaveDone();
      // The levels are in decibels, so the tolerance is a ratio: 1.5 dB is about 19 percent more
      // amplitude, or 16 percent less.
      EXPECT_NEAR(testsupport::SpeechLevelDb(Played()), recording, 1.5);
    }
  }
  // These two engines were started by hand above, so they are finished by hand; FinishSpeech in
  // the destructor ends what StartSpeech began.
  speech::EspeakEngine::Finish();
  synth::OndraTts::Finish();
}

}  // namespace
