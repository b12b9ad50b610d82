// The eSpeak NG engine over the real library: what it says reaches the wave
// player as real sound, and voice, speed, pitch, keys and stops act on it.
#include "speech/espeak_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "console/console.h"
#include "speech/speech_server.h"
#include "speech/wave_player.h"
#include "support/ecoterm_run.h"
#include "support/telnet_host.h"
#include "support/test_support.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace espeak = speech::EspeakEngine;

// All sound played, the blocks joined in the order they were written.
struct Sound {
  unsigned rate = 0, bits = 0, channels = 0;
  int blocks = 0;
  std::vector<int16_t> samples;

  double Seconds() const { return rate ? (double)samples.size() / rate : 0; }
  double Rms() const {
    double sum = 0;
    for (int16_t s : samples) sum += (double)s * s;
    return samples.empty() ? 0 : std::sqrt(sum / (double)samples.size());
  }
  // The median fundamental (Hz) of the voiced frames, by autocorrelation.
  double MedianPitch() const {
    std::vector<double> found;
    const size_t frame = 1024, minLag = rate / 400, maxLag = rate / 60;
    for (size_t at = 0; at + frame + maxLag < samples.size(); at += frame) {
      double energy = 0;
      for (size_t i = 0; i < frame; ++i) energy += (double)samples[at + i] * samples[at + i];
      if (std::sqrt(energy / frame) < 1500) continue;
      double best = 0;
      size_t bestLag = 0;
      for (size_t lag = minLag; lag <= maxLag; ++lag) {
        double c = 0;
        for (size_t i = 0; i < frame; ++i) c += (double)samples[at + i] * samples[at + i + lag];
        if (c > best) best = c, bestLag = lag;
      }
      if (bestLag && best > 0.5 * energy) found.push_back((double)rate / (double)bestLag);
    }
    if (found.empty()) return 0;
    std::nth_element(found.begin(), found.begin() + (long)found.size() / 2, found.end());
    return found[found.size() / 2];
  }
};

// The loudness of each 10 ms of a sound.
std::vector<double> Envelope(const Sound& s) {
  std::vector<double> out;
  const size_t frame = std::max(1u, s.rate / 100);
  for (size_t at = 0; at + frame <= s.samples.size(); at += frame) {
    double sum = 0;
    for (size_t i = at; i < at + frame; ++i) sum += (double)s.samples[i] * s.samples[i];
    out.push_back(std::sqrt(sum / (double)frame));
  }
  return out;
}

// eSpeak NG's noise sources are random and shift the voice by a few
// samples, so one voice saying one text twice is alike, not equal: the same
// length and the same loudness from one 10 ms to the next.
bool SameSpeech(const Sound& a, const Sound& b) {
  if (a.samples.empty() || b.samples.empty()) return false;
  const double la = (double)a.samples.size(), lb = (double)b.samples.size();
  if (std::abs(la - lb) > 0.01 * std::max(la, lb)) return false;
  const std::vector<double> ea = Envelope(a), eb = Envelope(b);
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < std::min(ea.size(), eb.size()); ++i) {
    ab += ea[i] * eb[i];
    aa += ea[i] * ea[i];
    bb += eb[i] * eb[i];
  }
  return ab > 0.98 * std::sqrt(aa * bb);
}

uint32_t Get32(const char* p) {
  return (uint8_t)p[0] | (uint8_t)p[1] << 8 | (uint8_t)p[2] << 16 | (uint32_t)(uint8_t)p[3] << 24;
}

class EspeakEngine : public ::testing::Test {
 protected:
  explicit EspeakEngine(const char* audio = nullptr)
      : console_("ECOTERM_CONSOLE", "headless"),
        home_("QUIRVA_HOME", dir_.path().c_str()),
        data_("ECOTERM_DATA", (testsupport::SourceDir() + "/data").c_str()),
        keys_("ECOTERM_KEYS", nullptr),
        audio_("ECOTERM_AUDIO", audio ? audio : ("wav:" + dir_ / "audio").c_str()) {
    std::filesystem::create_directories(dir_ / "audio");
    console::ResetForTests();
    speech::ResetWaveForTests();
  }
  ~EspeakEngine() override {
    espeak::Finish();
    speech::SpeechServer::Finish();
    console::ClearMessageHook();
    console::ResetForTests();
    speech::ResetWaveForTests();
  }

  // The sound played since the last call.
  Sound Played() {
    std::map<long, std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "audio"))
      files[std::atol(entry.path().stem().c_str())] = entry.path();
    Sound sound;
    for (const auto& [number, path] : files) {
      std::ifstream in(path, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::filesystem::remove(path);
      if (bytes.size() < 44) continue;
      sound.channels = (uint8_t)bytes[22];
      sound.rate = Get32(bytes.data() + 24);
      sound.bits = (uint8_t)bytes[34];
      ++sound.blocks;
      for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        sound.samples.push_back((int16_t)((uint8_t)bytes[i] | (uint8_t)bytes[i + 1] << 8));
    }
    return sound;
  }

  // Starts, says the text, waits for silence and stops the engine.
  Sound Say(int voice, int speed, int pitch, const std::string& text) {
    EXPECT_TRUE(espeak::Start(voice, speed, pitch));
    espeak::Speak(text);
    while (espeak::Busy(false)) console::Pause(20);
    espeak::Finish();
    return Played();
  }

  TempDir dir_;
  ScopedEnv console_, home_, data_, keys_, audio_;
};

class EspeakEngineNullAudio : public EspeakEngine {
 protected:
  EspeakEngineNullAudio() : EspeakEngine("null") {}
};

// The real SDL audio path, which sounds in real time (its dummy driver
// unless SDL_AUDIODRIVER says otherwise).
class EspeakEngineSdlAudio : public EspeakEngine {
 protected:
  EspeakEngineSdlAudio() : EspeakEngine("sdl") {}
  ScopedEnv driver_{"SDL_AUDIODRIVER", getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "dummy"};
};

int VoiceNumber(const std::string& prefix) {
  const std::vector<std::string> names = espeak::VoiceNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].rfind(prefix, 0) == 0) return (int)i + 1;
  return 0;
}

// Of "A b c" repeated, about the given number of characters.
std::string LongText(size_t characters) {
  std::string text;
  while (text.size() < characters)
    text += "O rato roeu a roupa do rei de Roma, e a rainha com raiva resolveu remendar. ";
  text.resize(characters);
  return text;
}

TEST_F(EspeakEngine, VoiceListPutsBrazilianPortugueseFirstThenTheRestByName) {
  const std::vector<std::string> names = espeak::VoiceNames();
  ASSERT_GT(names.size(), 10u);
  EXPECT_EQ(names[0], "Portuguese (Brazil)");
  size_t rest = 1;
  while (rest < names.size() && names[rest].find("Brazil") != std::string::npos) ++rest;
  EXPECT_TRUE(std::is_sorted(names.begin() + (long)rest, names.end()));
  EXPECT_EQ(std::find(names.begin(), names.end(), "brazil-mbrola-1"), names.end())
      << "MBROLA voices need data eSpeak NG lacks";
}

TEST_F(EspeakEngine, SpeaksPortugueseAndEnglishAsRealSoundAtTheEngineRate) {
  const int english = VoiceNumber("English (Great Britain)");
  ASSERT_GT(english, 1);
  const struct {
    int voice;
    const char* text;
  } cases[] = {{1, "Bom dia, a conex\xE3o est\xE1 pronta."}, {english, "Good morning, the line is ready."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Sound s = Say(c.voice, 0, 0, c.text);
    ASSERT_GT(s.blocks, 0);
    EXPECT_EQ(s.rate, 22050u);
    EXPECT_EQ(s.bits, 16u);
    EXPECT_EQ(s.channels, 1u);
    EXPECT_GT(s.Seconds(), 1.0);
    EXPECT_LT(s.Seconds(), 6.0);
    EXPECT_GT(s.Rms(), 500.0);
  }
}

TEST_F(EspeakEngine, VoiceZeroOneAndPastTheListAreTheFirstVoice) {
  const std::string text = "Teste de voz.";
  const size_t count = espeak::VoiceNames().size();
  const Sound first = Say(1, 0, 0, text);
  ASSERT_FALSE(first.samples.empty());
  for (int voice : {0, (int)count + 1, 100000}) {
    SCOPED_TRACE(voice);
    EXPECT_TRUE(SameSpeech(Say(voice, 0, 0, text), first));
  }
  const int english = VoiceNumber("English (Great Britain)");
  EXPECT_FALSE(SameSpeech(Say(english, 0, 0, text), first));
  Sound ninetyNine = Say(99, 0, 0, text);
  EXPECT_GT(ninetyNine.Rms(), 300.0);
}

TEST_F(EspeakEngine, SpeedScaleAndWordsPerMinuteSetTheLength) {
  const std::string text = "Um dois tr\xEAs quatro cinco seis sete oito nove dez.";
  const double own = Say(1, 0, 0, text).Seconds();
  const struct {
    int speed;
    double minRatio, maxRatio;  // length against the voice's own speed (175 wpm)
  } cases[] = {{1, 1.6, 2.6},     // 80 wpm
               {5, 0.6, 0.9},     // 240 wpm
               {10, 0.3, 0.6},    // 440 wpm
               {80, 1.6, 2.6},    // words per minute as given
               {1000, 0.3, 0.6}};  // held to 450 wpm
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    const double ratio = Say(1, c.speed, 0, text).Seconds() / own;
    EXPECT_GT(ratio, c.minRatio);
    EXPECT_LT(ratio, c.maxRatio);
  }
}

TEST_F(EspeakEngine, PitchZeroKeepsTheVoiceAndOtherValuesMoveIt) {
  const std::string text = "Aaaa, eeee, oooo, a manh\xE3 est\xE1 amena.";
  const double own = Say(1, 0, 0, text).MedianPitch();
  ASSERT_GT(own, 60.0);
  const double low = Say(1, 0, 5, text).MedianPitch();
  const double high = Say(1, 0, 95, text).MedianPitch();
  const double hertz = Say(1, 0, 300, text).MedianPitch();  // held to the top
  EXPECT_LT(low, own * 0.9);
  EXPECT_GT(high, own * 1.15);
  EXPECT_NEAR(hertz, Say(1, 0, 100, text).MedianPitch(), 5.0);
}

// eSpeak NG says "7" and "7." alike, so this guards that the digit, blanks
// and control characters around it trimmed, is said as the digit.
TEST_F(EspeakEngine, LoneDigitGetsAFullStopAndBlanksAreTrimmed) {
  const Sound withStop = Say(1, 0, 0, "7.");
  ASSERT_FALSE(withStop.samples.empty());
  for (const char* text : {"7", "  7  ", "\t7\r\n", "\x01" "7"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(SameSpeech(Say(1, 0, 0, text), withStop));
  }
  EXPECT_FALSE(SameSpeech(Say(1, 0, 0, "8."), withStop));
  EXPECT_EQ(Say(1, 0, 0, "   ").blocks, 0);
}

// Host bytes of every value, eSpeak NG's own command marker (Ctrl+A) and
// SSML-like text included, are said as text and never stop the engine.
TEST_F(EspeakEngine, AnyBytesAreSpokenWithoutHarm) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += (char)((i * 37 + 11) % 256);
  bytes += "\x01" "50S <speak><prosody rate='x-fast'>&amp;</prosody></speak> \x01" "0P";
  EXPECT_GT(Say(1, 0, 0, bytes).blocks, 0);
  EXPECT_GT(Say(1, 0, 0, "Depois.").Rms(), 500.0);
}

TEST_F(EspeakEngine, KeyWaitingWithStopOnKeySuppressesTheText) {
  WriteFile(dir_ / "keys.txt", "xyz");
  ScopedEnv keys("ECOTERM_KEYS", (dir_ / "keys.txt").c_str());
  console::ResetForTests();
  console::EnsureCreated();
  ASSERT_TRUE(console::KeyWaiting());
  EXPECT_EQ(Say(1, 0, 0, "Isto n\xE3o deve soar.").blocks, 0);
  EXPECT_TRUE(console::KeyWaiting());

  speech::SetStopOnKey(false);
  EXPECT_GT(Say(1, 0, 0, "Isto soa.").blocks, 0);
  EXPECT_EQ(console::NextKey(), 'x');
}

// A key arriving once the first block has sounded stops a 70,000-character
// text at once; the key stays for the caller.
TEST_F(EspeakEngine, KeyWhileSpeakingStopsQuickly) {
  WriteFile(dir_ / "keys.txt", "{waitfor GO}x{wait 60000}y");
  ScopedEnv keys("ECOTERM_KEYS", (dir_ / "keys.txt").c_str());
  console::ResetForTests();
  console::EnsureCreated();
  console::SetMessageHook([](const console::Message& m) {
    if (m.id == console::kMsgWaveDone) console::WriteText("GO");
    return intptr_t{0};
  });
  ASSERT_TRUE(espeak::Start(1, 0, 0));
  const auto begin = std::chrono::steady_clock::now();
  espeak::Speak(LongText(70000));
  const bool busy = espeak::Busy(false);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  console::ClearMessageHook();
  EXPECT_FALSE(busy);
  EXPECT_FALSE(espeak::Busy(true));
  EXPECT_LT(seconds, 2.0);
  ASSERT_TRUE(console::KeyWaiting());
  EXPECT_EQ(console::NextKey(), 'x');
  const Sound s = Played();
  EXPECT_GT(s.blocks, 0);
  EXPECT_LT(s.Seconds(), 60.0);  // the whole text is more than an hour
}

// Without a key the whole 70,000-character text is synthesized and played
// (to the null device, which takes blocks as fast as they come).
TEST_F(EspeakEngineNullAudio, SeventyThousandCharactersAreSpokenWhole) {
  ASSERT_TRUE(espeak::Start(1, 10, 0));
  espeak::Speak(LongText(70000));
  EXPECT_FALSE(espeak::Busy(true));
  EXPECT_FALSE(espeak::Busy(false));
  espeak::Speak("Fim.");
  EXPECT_FALSE(espeak::Busy(false));
}

TEST_F(EspeakEngine, StopDropsWhatIsQueuedAndTheEngineSpeaksAgain) {
  ASSERT_TRUE(espeak::Start(1, 0, 0));
  espeak::Stop();
  EXPECT_FALSE(espeak::Busy(false));
  espeak::Speak("Depois da parada.");
  espeak::Stop();
  EXPECT_FALSE(espeak::Busy(false));
  Played();
  espeak::Speak("Ainda falo.");
  while (espeak::Busy(false)) console::Pause(20);
  EXPECT_GT(Played().Rms(), 500.0);
}

TEST_F(EspeakEngineSdlAudio, StopWhileSoundingEndsBusyAtOnce) {
  ASSERT_TRUE(espeak::Start(1, 0, 0));
  espeak::Speak("Bom dia, a conex\xE3o est\xE1 pronta e o terminal fala.");
  EXPECT_FALSE(espeak::Busy(true));
  console::Pause(100);
  ASSERT_TRUE(espeak::Busy(false)) << "about three seconds of speech still sounding";
  const auto stop = std::chrono::steady_clock::now();
  espeak::Stop();
  EXPECT_FALSE(espeak::Busy(false));
  // Some milliseconds (bench/speech_latency: key to silence); the seconds of
  // speech left would take far longer than this bound.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stop).count(), 1.5);
  EXPECT_EQ(speech::BlocksInFlight(), 0);
}

TEST_F(EspeakEngine, SpeechServerStartsItForTypeFourAndTypesWithoutAnEngine) {
  for (int type : {4, 0, 7}) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(speech::SpeechServer::Start(1, 0, 0, type));
    EXPECT_FALSE(speech::SpeechServer::Busy(true));
    speech::SpeechServer::Speak("Servidor de fala.");
    while (speech::SpeechServer::Busy(false)) console::Pause(20);
    speech::SpeechServer::Finish();
    EXPECT_GT(Played().Rms(), 500.0);
  }
}

// The real program with SAPI=S and TIPOSAPI=4 speaks the host's text with
// eSpeak NG: its 16-bit mono sound reaches the audio folder, and the program
// still ends normally.
TEST(EspeakEngineE2E, ProgramSpeaksTheHostWithEspeak) {
  if (access(testsupport::kTelnetd, X_OK) != 0) GTEST_SKIP() << "install inetutils-telnetd";
  TempDir dir, home, audio;
  WriteFile(dir / "host.sh", "#!/bin/sh\necho 'bom dia pessoal'\nsleep 30\n");
  chmod((dir / "host.sh").c_str(), 0755);
  testsupport::TelnetHost host(dir / "host.sh");
  ASSERT_NE(host.port(), 0);
  testsupport::WriteFamilySettings(
      home / "QUIRVA.INI",
      testsupport::HostSection(host.port(), "[TRADUTOR]\nSAPI=S\n[SERVFALA]\nTIPOSAPI=4\n"));
  testsupport::EcotermRun o = testsupport::RunEcotermHeadless(
      dir, home.path(), {}, "{waitfor bom dia}{wait 1500}{Alt+F4}s{wait 3000}", 60000,
      {{"ECOTERM_AUDIO", "wav:" + audio.path()}});
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(o.Shows("bom dia pessoal"));
  int espeakBlocks = 0;
  for (const auto& entry : std::filesystem::directory_iterator(audio.path())) {
    std::ifstream in(entry.path(), std::ios::binary);
    char head[44] = {};
    in.read(head, sizeof head);
    const unsigned rate = Get32(head + 24);
    // eSpeak NG's 22,050 Hz, or half as fast again when RAPIDINHO is on.
    if (head[34] == 16 && head[22] == 1 && (rate == 22050 || rate == 33075)) ++espeakBlocks;
  }
  EXPECT_GT(espeakBlocks, 0);
}

}  // namespace
