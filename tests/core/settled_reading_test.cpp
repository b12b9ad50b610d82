// The "acompanhar" speech mode in-process: the real VT100 emulator draws
// the host's text on the headless console, the settled reading says it a
// piece at a time, and keys and ALT F6 drop what waits.
#include "reading/settled_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/host_profile.h"
#include "core/commands.h"
#include "core/emulator_host.h"
#include "speech/speech.h"
#include "speech/wave_player.h"
#include "support/console_fixture.h"

namespace {

using config::SpeechMode;
using Lines = std::vector<std::string>;

constexpr uint8_t kAltF6 = 64;

class SettledReading : public testsupport::HeadlessConsoleTest {
 protected:
  SettledReading() : audio_("ECOTERM_AUDIO", "null") {
    StartConsole(24, 1);
    config::Profile().speechMode = SpeechMode::Acompanhar;
    config::Profile().settleDelay = 0;  // the host counts as quiet at once
    reading::ResetSettledReading();
    core::ActiveEmulator().Reset();
    reading::StartSettledReading();
    Spoken();
  }
  ~SettledReading() override { reading::ResetSettledReading(); }

  void Host(const std::string& bytes) {
    core::ActiveEmulator().Feed(bytes);
    core::ActiveEmulator().FlushOutput();
    reading::SettledHostOutput();
  }
  // The texts said since the last call (letters and clicks left out).
  Lines Said() {
    Lines said;
    for (const std::string& line : Spoken())
      if (line.rfind("speak\t", 0) == 0) said.push_back(line.substr(6));
    return said;
  }
  // Idle steps until nothing waits; what they said.
  Lines SayAll() {
    for (int i = 0; i < 20; ++i) reading::SettledIdleStep();
    return Said();
  }

  testsupport::ScopedEnv audio_;
};

TEST_F(SettledReading, NewRowsAreSaidOncePieceByPiece) {
  Host("linha um\r\nlinha dois\r\n");
  reading::SettledIdleStep();
  EXPECT_EQ(Said(), Lines{"linha um"});
  EXPECT_EQ(reading::PendingSettledPieces(), 1);
  EXPECT_EQ(SayAll(), Lines{"linha dois"});
  // Nothing new on the screen: nothing more.
  Host("");
  EXPECT_EQ(SayAll(), Lines{});
}

TEST_F(SettledReading, LongTextGoesInPiecesOfWholeWords) {
  Host("O terminal falante le em voz alta\r\n");
  EXPECT_EQ(SayAll(), (Lines{"O terminal", "falante le em", "voz alta"}));
}

TEST_F(SettledReading, KeysAndAltF6DropWhatWaits) {
  const struct {
    const char* name;
    int top;
    void (*drop)();
  } cases[] = {
      {"AltF6", 1, [] { core::RunLocalCommand(kAltF6, true); }},
      // As the main loop handles any key.
      {"AnyKey", 10,
       [] {
         reading::SettledKeyComing();
         reading::SettledKeyHandled();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Being said: the rest of it is dropped.
    const std::string name = c.name;
    // Each case on rows of its own, blank before.
    Host("\x1b[2J\x1b[" + std::to_string(c.top) + ";1H" + name + " um\r\n" + name + " dois\r\n" +
         name + " tres\r\n");
    reading::SettledIdleStep();
    EXPECT_EQ(Said(), Lines{name + " um"});
    c.drop();
    EXPECT_EQ(reading::PendingSettledPieces(), 0);
    EXPECT_EQ(SayAll(), Lines{});
    // Drawn but not read yet (the host was not quiet long enough): never read.
    config::Profile().settleDelay = 10000;
    Host(name + " segredo\r\n");
    reading::SettledIdleStep();
    c.drop();
    config::Profile().settleDelay = 0;
    EXPECT_EQ(SayAll(), Lines{});
    // What comes after is read as usual.
    Host(name + " depois\r\n");
    EXPECT_EQ(SayAll(), Lines{name + " depois"});
  }
}

TEST_F(SettledReading, TypedEchoIsNotReadAgainButTheAnswerIs) {
  Host("$ ");
  EXPECT_EQ(SayAll(), Lines{"$"});
  for (char k : std::string("ls")) {
    reading::NoteTypedKey(uint8_t(k));
    reading::SettledKeyHandled();
  }
  Host("ls");
  EXPECT_EQ(SayAll(), Lines{});
  reading::NoteTypedKey(13);
  reading::SettledKeyHandled();
  Host("\r\nnotas.txt\r\n$ ");
  EXPECT_EQ(SayAll(), (Lines{"notas txt", "$"}));
}

TEST_F(SettledReading, OnlyInItsOwnModeAndTheScreenAsItWasCountsAsHeard) {
  config::Profile().speechMode = SpeechMode::Normal;
  Host("texto antigo\r\n");
  EXPECT_EQ(SayAll(), Lines{});
  EXPECT_EQ(reading::SettledWaitMs(), 500);
  config::Profile().speechMode = SpeechMode::Acompanhar;
  EXPECT_EQ(SayAll(), Lines{});
  Host("texto novo\r\n");
  EXPECT_EQ(SayAll(), Lines{"texto novo"});
}

TEST_F(SettledReading, IdleWaitEndsWhenTheHostHasBeenQuietLongEnough) {
  config::Profile().settleDelay = 150;
  EXPECT_EQ(reading::SettledWaitMs(), 500);  // nothing to read: the usual pace
  Host("linha\r\n");
  const int wait = reading::SettledWaitMs();
  EXPECT_GT(wait, 0);
  EXPECT_LE(wait, 150);
  config::Profile().settleDelay = 0;
  reading::SettledIdleStep();
  EXPECT_EQ(Said(), Lines{"linha"});
  EXPECT_EQ(reading::SettledWaitMs(), 500);
}

// With the voice sounding in real time (SDL's dummy driver), host text
// that arrives while a piece is being said is drawn then, not after it.
TEST_F(SettledReading, HostTextIsDrawnWhileAPieceIsBeingSaid) {
  testsupport::ScopedEnv audio("ECOTERM_AUDIO", "sdl"), driver("SDL_AUDIODRIVER", "dummy");
  speech::ResetSpeechForTests();
  speech::ResetWaveForTests();  // the device is chosen again, from the variables above
  ASSERT_TRUE(speech::StartSpeech(0, "").Ok());
  int drawnWhileSpeaking = 0;
  reading::SetSettledDrawHook([&] {
    if (drawnWhileSpeaking++ == 0) {
      core::ActiveEmulator().Feed(std::string("segunda parte\r\n"));
      core::ActiveEmulator().FlushOutput();
      reading::SettledHostOutput();
    }
  });
  Host("anticonstitucionalissimamente\r\n");
  reading::SettledIdleStep();
  reading::SetSettledDrawHook(nullptr);
  EXPECT_EQ(Said(), Lines{"anticonstitucionalissimamente"});
  EXPECT_GT(drawnWhileSpeaking, 1) << "the wait for speech ran the drawing";
  EXPECT_EQ(console::CharAt(1, 2), 's') << "drawn during the piece";
  EXPECT_EQ(SayAll(), Lines{"segunda parte"});
  speech::FinishSpeech();
  speech::ResetWaveForTests();
}

}  // namespace
