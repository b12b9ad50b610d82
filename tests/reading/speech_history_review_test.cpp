// Saying again: the last utterance said again, the walk through the speech
// history (older, newer, the time, the copy), and the letter at the cursor
// spelled by the spelling alphabet when asked twice.
#include "reading/speech_history_review.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "console/console.h"
#include "speech/speech.h"
#include "speech/speech_history.h"
#include "support/console_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Each key waits a moment of its own: a tone empties the key queue.
std::string Paced(const std::string& keys) {
  std::string out;
  for (size_t i = 0; i < keys.size();) {
    size_t end = i + 1;
    if (keys[i] == '{') end = keys.find('}', i) + 1;
    out += keys.substr(i, end - i) + "{wait 60}";
    i = end;
  }
  return out;
}

class SpeechHistoryReview : public testsupport::HeadlessConsoleTest {
 protected:
  SpeechHistoryReview() : audio_("ECOTERM_AUDIO", "null") {
    speech::ClearSpeechHistory();
    reading::ForgetPhoneticCell();
  }
  ~SpeechHistoryReview() override { speech::ClearSpeechHistory(); }

  // Three things said, and the log emptied.
  void SayThree() {
    speech::Speak("primeiro");
    speech::Speak("segundo texto");
    speech::SpeakLetter('x');
    Spoken();
  }

  testsupport::ScopedEnv audio_;
};

TEST_F(SpeechHistoryReview, SayAgainRepeatsTheLastWithoutRememberingItTwice) {
  StartConsole(24, 1);
  SayThree();
  ASSERT_EQ(speech::UtteranceCount(), 3u);
  reading::SayAgain();
  reading::SayAgain();
  EXPECT_EQ(Spoken(), (Lines{"letter\tx", "letter\tx"}));
  EXPECT_EQ(speech::UtteranceCount(), 3u);
  speech::Speak("quarto");
  Spoken();
  reading::SayAgain();
  EXPECT_EQ(Spoken(), (Lines{"speak\tquarto"}));
}

TEST_F(SpeechHistoryReview, NothingSaidYetGivesTheTone) {
  StartConsole(24, 1);
  reading::SayAgain();
  EXPECT_EQ(Spoken(), (Lines{"tone\t"}));
}

TEST_F(SpeechHistoryReview, WalkOlderNewerTimeAndCopy) {
  StartScripted("{wait 100}" + Paced("{Up}{Up}{Up}{Enter}{Ctrl+C}{Down}{End}{Home}") + "{Esc}");
  SayThree();
  reading::WalkSpeechHistory();
  // The built-in voice says the time's numbers from recordings, cut short
  // by the next key: only the text handed to it counts here.
  Lines heard;
  for (const std::string& line : Spoken())
    if (line.rfind("sound\t", 0) != 0 && line != "letter\t:") heard.push_back(line);
  ASSERT_EQ(heard.size(), 12u) << testing::PrintToString(heard);
  EXPECT_EQ(Lines(heard.begin(), heard.begin() + 5),
            (Lines{"speak\tHistórico da fala", "letter\tx", "speak\tsegundo texto", "speak\tprimeiro",
                   "tone\t"}));
  // Up past the oldest: the tone, and the oldest again.
  EXPECT_EQ(heard[5], "speak\tprimeiro");
  EXPECT_TRUE(std::regex_match(heard[6], std::regex("speak\t[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"))) << heard[6];
  EXPECT_EQ(heard[7], "click\t");
  EXPECT_EQ(Lines(heard.begin() + 8, heard.end()),
            (Lines{"speak\tsegundo texto", "letter\tx", "speak\tprimeiro", "tone\t"}));
  EXPECT_EQ(console::PasteFromClipboard(1000), "primeiro");
  // Walking said things again without adding them.
  EXPECT_EQ(speech::UtteranceCount(), 3u);
}

TEST_F(SpeechHistoryReview, TheLetterTwiceIsSpelledByTheAlphabet) {
  StartConsole(24, 1);
  console::MoveCursor(1, 3);
  console::WriteText("bola");
  Spoken();
  reading::SpellCellPhonetically(1, 3);
  reading::SpellCellPhonetically(1, 3);
  reading::SpellCellPhonetically(2, 3);
  reading::SpellCellPhonetically(1, 3);
  EXPECT_EQ(Spoken(), (Lines{"letter\tb", "speak\tbê de bola", "letter\to", "letter\tb"}));
}

}  // namespace

namespace {

// What Speak hands the voice follows the profile's PONTUACAO; the history
// keeps the text as it was asked for, so saying it again follows the level
// in use then.
TEST_F(SpeechHistoryReview, SpeakFollowsThePunctuationLevel) {
  StartConsole(24, 1);
  config::Profile().punctuationText = "ALGUMA";
  speech::Speak("a#b, (c)");
  EXPECT_EQ(Spoken(), (Lines{"speak\ta cerquilha b c"}));
  ASSERT_EQ(speech::UtteranceCount(), 1u);
  EXPECT_EQ(speech::UtteranceAt(0).text, "a#b, (c)");
  config::Profile().punctuationText = "MAIOR";
  reading::SayAgain();
  EXPECT_EQ(Spoken(), (Lines{"speak\ta cerquilha b abre parênteses c fecha parênteses"}));
  config::Profile().punctuationText = "NENHUMA";
  speech::Speak("drwxr-xr-x ----");
  // The built-in voice then names each comma of what it was given.
  const Lines heard = Spoken();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard[0], "speak\tdiretório, erre dáblio xis, erre traço xis, erre traço xis");
}

}  // namespace
