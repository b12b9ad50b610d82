// The speech rate (RITMO): read from the family settings and the host
// profile, saved with the profile, and heard: the diphone voice, the
// recorded letters and Ondra time-scaled with their pitch kept, eSpeak NG
// at its own rate, measured on what the wave player really played.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "base/family_settings.h"
#include "base/host_profile.h"
#include "base/ini.h"
#include "base/settings.h"
#include "console/console.h"
#include "core/profile.h"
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

const char* const kSentence = "A casa do meu pai tem um jardim muito bonito";

class SpeechRate : public testsupport::WavSpeechTest {
 protected:
  SpeechRate() { Reset(); }
  ~SpeechRate() override {
    speech::FinishSpeech();
    Reset();
  }

  static void Reset() {
    console::ResetForTests();
    speech::ResetWaveForTests();
    speech::ResetSpeechForTests();
    synth::DiphoneSynth::Finish();
  }

  void SetFamilyRate(const std::string& value) {
    ASSERT_TRUE(ini::WriteKey(settings::FamilySettingsFile(), "TRADUTOR", "RITMO", value));
  }

  // Starts speech as the program does, from the family settings.
  void Start() {
    Reset();
    const speech::SpeechStart start =
        speech::StartSpeech(0, settings::GetFamilySetting("ECOTERM", "DIRECOTERM"));
    ASSERT_TRUE(start.Ok()) << start.cause;
  }

  Pcm Sentence() {
    speech::Speak(kSentence);
    speech::WaitWaveDone();
    return Played();
  }

  Pcm Letter() {
    speech::SpeakLetter('m');
    return Played();
  }
};

// The settings value, the rate read from it, and the diphone voice's
// sentence and a recorded letter heard that much faster, at the same pitch.
TEST_F(SpeechRate, FamilySettingIsReadAndHeardAtItsRate) {
  SetFamilyRate("100");
  Start();
  const Pcm sentence = Sentence(), letter = Letter();
  const double sentenceF0 = testsupport::MedianF0(sentence);
  ASSERT_GT(sentence.Seconds(), 1.5);
  ASSERT_GT(letter.Seconds(), 0.1);
  ASSERT_GT(sentenceF0, 80);

  const struct {
    const char* value;
    int percent;
  } cases[] = {
      {"", 100},      {"200", 200}, {" 150 ", 150}, {"350", 350}, {"450", 450},
      {"abc", 100},   {"20", 50},   {"9999", 500},  {"-5", 50},   {"2x", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("RITMO=") + c.value);
    SetFamilyRate(c.value);
    Start();
    EXPECT_EQ(speech::RatePercent(), c.percent);
    const double factor = c.percent / 100.0;
    const Pcm s = Sentence(), l = Letter();
    EXPECT_NEAR(sentence.Seconds() / s.Seconds(), factor, 0.08 * factor);
    // A letter is too short for 10 ms frames: its whole length is compared.
    EXPECT_NEAR(letter.Seconds() / l.Seconds(), factor, 0.1 * factor);
    EXPECT_NEAR(testsupport::MedianF0(s), sentenceF0, 0.05 * sentenceF0);
  }
}

// The host profile's RITMO: applied when the host is loaded, kept when the
// section has none or a value out of its range, saved as the rate in use.
TEST_F(SpeechRate, HostProfileRateIsLoadedAndSaved) {
  SetFamilyRate("120");
  Start();
  const std::string ecoterm = settings::EcotermIniPath();
  const struct {
    const char* section;
    int percent;  // after loading it, the rate in use being 120
  } cases[] = {
      {"[casa]\nNOMECOMPUT=casa\nRITMO=250\n", 250},
      {"[casa]\nNOMECOMPUT=casa\nRITMO=700\n", 500},
      {"[casa]\nNOMECOMPUT=casa\n", 120},
      {"[casa]\nNOMECOMPUT=casa\nRITMO=depressa\n", 120},
      {"[casa]\nNOMECOMPUT=casa\nRITMO=1001\n", 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    speech::SetRatePercent(120);
    testsupport::WriteFile(ecoterm, c.section);
    core::LoadProfile("casa");
    EXPECT_EQ(speech::RatePercent(), c.percent);
    EXPECT_EQ(config::Profile().speechRate, c.percent);
    EXPECT_NEAR(speech::SpeechRate(), c.percent / 100.0, 1e-9);
  }
  speech::SetRatePercent(330);
  ASSERT_TRUE(config::SaveProfile("casa"));
  EXPECT_EQ(config::ReadProfileValue("casa", "RITMO"), "330");
  speech::SetRatePercent(100);
  core::LoadProfile("casa");
  EXPECT_EQ(speech::RatePercent(), 330);
}

// Every voice whose sound the wave player plays, at three rates: as long
// as its default divided by the rate, its pitch kept (eSpeak NG's own rate
// parameter speeds it up a little less than it asks for).
TEST_F(SpeechRate, EveryPlayedVoiceKeepsItsPitchAtEveryRate) {
  SetFamilyRate("100");
  Start();
  ASSERT_TRUE(synth::OndraTts::Start("", 0, 0, speech::ShowEngineMessage)) << "mbrola and br4";
  ASSERT_TRUE(speech::EspeakEngine::Start(1, 0, 0));
  const struct {
    const char* name;
    void (*speak)();
    double tolerance;
  } voices[] = {
      {"diphone", [] { speech::Speak(kSentence); }, 0.08},
      {"ondra", [] { speech::OndraEngine::Speak(kSentence); }, 0.08},
      {"espeak", [] { speech::EspeakEngine::Speak(kSentence); }, 0.2},
  };
  for (const auto& v : voices) {
    SCOPED_TRACE(v.name);
    speech::SetRatePercent(100);
    speech::EspeakEngine::SetRate(100);
    v.speak();
    speech::WaitWaveDone();
    const Pcm base = Played();
    const double f0 = testsupport::MedianF0(base);
    ASSERT_GT(f0, 80);
    for (int percent : {250, 450}) {
      SCOPED_TRACE(percent);
      speech::SetRatePercent(percent);
      speech::EspeakEngine::SetRate(percent);
      v.speak();
      speech::WaitWaveDone();
      const Pcm fast = Played();
      const double factor = percent / 100.0;
      EXPECT_NEAR(testsupport::SoundingSeconds(base) / testsupport::SoundingSeconds(fast), factor,
                  v.tolerance * factor);
      EXPECT_NEAR(testsupport::MedianF0(fast), f0, 0.05 * f0);
    }
  }
  speech::EspeakEngine::Finish();
  synth::OndraTts::Finish();
}

// ecoterm-say --rate PERCENT, and RITMO from the settings without it: the
// file written (diphone voice, Ondra) and the sound played (eSpeak NG).
TEST_F(SpeechRate, EcotermSayTakesTheRate) {
  if (testsupport::SayBinary().empty()) GTEST_SKIP() << "ecoterm-say is not built";
  const std::string say = testsupport::SayBinary();
  const std::map<std::string, std::string> env = {{"QUIRVA_HOME", dir_.path()},
                                                  {"ECOTERM_AUDIO", "wav:" + dir_ / "audio"}};
  auto seconds = [&](const std::string& engine, const std::vector<std::string>& rate) {
    std::vector<std::string> argv = {say, "--engine", engine};
    argv.insert(argv.end(), rate.begin(), rate.end());
    const bool toFile = engine != "espeak";
    if (toFile) argv.insert(argv.end(), {"--wav", dir_ / "say.wav"});
    argv.push_back(kSentence);
    const auto r = testsupport::Run(argv, env);
    EXPECT_EQ(r.status, 0) << r.out;
    if (toFile) std::filesystem::rename(dir_ / "say.wav", dir_ / "audio/say.wav");
    return testsupport::SoundingSeconds(Played());
  };
  SetFamilyRate("100");
  const struct {
    const char* engine;
    double tolerance;
  } engines[] = {{"diphone", 0.08}, {"ondra", 0.08}, {"espeak", 0.2}};
  for (const auto& e : engines) {
    SCOPED_TRACE(e.engine);
    const double base = seconds(e.engine, {});
    ASSERT_GT(base, 1.0);
    EXPECT_NEAR(base / seconds(e.engine, {"--rate", "300"}), 3.0, 3.0 * e.tolerance);
    EXPECT_NEAR(base / seconds(e.engine, {"--rate", "100"}), 1.0, e.tolerance);
    SetFamilyRate("200");
    EXPECT_NEAR(base / seconds(e.engine, {}), 2.0, 2.0 * e.tolerance);
    SetFamilyRate("100");
  }
  for (const char* bad : {"9", "501", "abc", "-100"}) {
    const auto r = testsupport::Run({say, "--rate", bad, "casa"}, env);
    EXPECT_EQ(r.status, 2) << bad << ": " << r.out;
  }
}

// eSpeak NG's own rate up to 1200 words a minute, time-scaling beyond; the
// speed VELOCIDADE gave is the base.
TEST_F(SpeechRate, EspeakTakesTheRateAsWordsPerMinute) {
  const struct {
    int speed, percent, wordsPerMinute;
    double scaling;
  } cases[] = {
      {0, 100, 175, 1.0}, {0, 200, 350, 1.0},  {0, 500, 875, 1.0},
      {5, 100, 240, 1.0}, {5, 500, 1200, 1.0}, {10, 500, 1200, 2200 / 1200.0},
      {1, 50, 80, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.speed) + " " + std::to_string(c.percent));
    ASSERT_TRUE(speech::EspeakEngine::Start(1, c.speed, 0));
    speech::EspeakEngine::SetRate(c.percent);
    EXPECT_EQ(speech::EspeakEngine::WordsPerMinuteInUse(), c.wordsPerMinute);
    EXPECT_NEAR(speech::EspeakEngine::ScalingInUse(), c.scaling, 1e-9);
    speech::EspeakEngine::Finish();
  }
}

}  // namespace
