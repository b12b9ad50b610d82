// What of the arriving host text is spoken in each speech mode, checked
// through the speech log.
#include "reading/speaking_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/host_profile.h"
#include "console/console.h"
#include "base/session.h"
#include "core/emulator_host.h"
#include "speech/speech.h"
#include "support/console_fixture.h"
#include "reading/active_emulator.h"
#include "term/emulator.h"
#include "term/screen_output.h"

namespace {

using config::SpeechMode;
using reading::Emulator;
using Lines = std::vector<std::string>;

// An emulator that only batches its bytes for the console, as the real ones
// do with text.
class BatchOnly final : public term::Emulator {
 public:
  void Feed(uint8_t c) override { batch_.Put(c); }
  bool Key(uint8_t) override { return false; }
  void TypedByte(uint8_t) override {}
  void Reset() override {}
  void ApplyColours() override {}
  void FlushOutput() override { batch_.Flush(); }

 private:
  term::TextScreenView view_{console::Screen()};
  term::OutputBatch batch_{view_};
};

class SpeakingRules : public testsupport::HeadlessConsoleTest {
 protected:
  SpeakingRules() {
    // Opening the console later would blank the cells the batch wrote.
    console::EnsureCreated();
    reading::SetActiveEmulator(&emulator_);
  }
  ~SpeakingRules() override { reading::SetActiveEmulator(nullptr); }

  // Bytes as an emulator hands them on: first to the screen, then to the
  // speaking rules with the row they were written on.
  void Arrive(const std::string& bytes, int row = 1, int background = 0,
              Emulator emulator = Emulator::Vt100) {
    for (char ch : bytes) {
      uint8_t c = static_cast<uint8_t>(ch);
      emulator_.Feed(c);
      reading::SpeakArriving(c, row, background, emulator);
    }
  }
  void Mode(SpeechMode mode) { config::Profile().speechMode = mode; }

  BatchOnly emulator_;
};

TEST_F(SpeakingRules, VerborragicoWordByWord) {
  struct Case {
    const char* name;
    std::string bytes;
    Lines spoken;
  } cases[] = {
      {"a command line: unpronounceable words spelled, the hyphen a word of its own",
       "ls -l\r\n",
       {"spell\tls", "speak\t-", "letter\t-", "spell\tl", "click\t"}},
      {"a ruler: three named, nine waits, then nothing",
       std::string(40, '=') + "x",
       {"speak\t=", "letter\t=", "speak\t=", "letter\t=", "speak\t=", "letter\t=", "click\t",
        "click\t", "click\t", "click\t", "click\t", "click\t", "click\t", "click\t", "click\t"}},
      {"brackets are blanked, with a wait before speaking",
       "(abc) ",
       {"click\t", "speak\t ", "click\t", "speak\tabc "}},
      {"stops, colons and the upper symbols blanked too; accented letters kept",
       "fim.\xBA \xC9la: ",
       {"click\t", "speak\tfim ", "click\t", "speak\t ", "click\t",
        "speak\t\xC3\x89la "}},
      {"other punctuation stays in the word", "sim, ", {"speak\tsim,", "letter\t,"}},
      {"digits are never filtered", std::string(16, '7') + " ",
       {"speak\t" + std::string(16, '7'), "spell\t" + std::string(16, '7')}},
      {"a run of spaces never waits", "a" + std::string(30, ' ') + "e ", {"speak\ta", "speak\te"}},
      {"backspace takes back a letter", "abx\bc ", {"speak\tabc"}},
      {"backspace on an empty word", "\b\bok ", {"speak\tok"}},
      {"capital consonants spelled", "PWD\r", {"spell\tPWD", "click\t"}},
      {"an unfinished word waits", "palavra", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    Mode(SpeechMode::Verborragico);
    Arrive(c.bytes);
    EXPECT_EQ(Spoken(), c.spoken);
  }
}

TEST_F(SpeakingRules, EscapeEndsTheWordAndSkipsTheSequence) {
  Mode(SpeechMode::Verborragico);
  Arrive("casa");
  reading::SpeakAtEscape(Emulator::Vt100);
  EXPECT_EQ(Spoken(), Lines{"speak\tcasa"});
  // Handed to the word speaker itself, ESC drops everything up to the next
  // letter, that letter included, and a CR in between does not wait.
  for (char c : std::string("\x1b[1;\r2Hok "))
    reading::WordSpeaker(static_cast<uint8_t>(c));
  EXPECT_EQ(Spoken(), Lines{"speak\tok"});
  // HP ends words at an escape in the same way.
  Arrive("xyz");
  reading::SpeakAtEscape(Emulator::Hp);
  EXPECT_EQ(Spoken(), Lines{"spell\txyz"});
}

TEST_F(SpeakingRules, LynxSpeaksOnlyHighlightedTextAboveRow22) {
  Mode(SpeechMode::Lynx);
  Arrive("texto comum ", 5, 0);
  Arrive("link escolhido ", 5, 3);
  Arrive("barra de estado ", 22, 3);
  Arrive("azul ", 21, 1);
  EXPECT_EQ(Spoken(), (Lines{"speak\tlink", "speak\tescolhido", "speak\tazul"}));
  // A CR ends the word, whatever its colour and row.
  Arrive("meio", 10, 7);
  Arrive("\r", 23, 0);
  EXPECT_EQ(Spoken(), (Lines{"speak\tmeio", "click\t"}));
  Arrive("\n", 10, 7);
  EXPECT_TRUE(Spoken().empty());
}

TEST_F(SpeakingRules, NormalEchoesTypedCharacters) {
  base::Session& session = base::CurrentSession();
  Mode(SpeechMode::Normal);
  session.typedEcho = "ab";
  Arrive("ab");
  EXPECT_EQ(Spoken(), (Lines{"letter\ta", "letter\tb"}));
  EXPECT_TRUE(session.typedEcho.empty());

  session.typedEcho = "cd";
  Arrive("\r");
  EXPECT_TRUE(session.typedEcho.empty());
  Arrive("cd texto qualquer ");
  EXPECT_TRUE(Spoken().empty()) << "a CR first discards the typed characters";

  session.lastCursorRow = 7;
  Arrive("\n");
  EXPECT_EQ(Spoken(), Lines{"click\t"});
  EXPECT_EQ(session.lastCursorRow, -1);
}

// An editor answers a typed key by first writing on another row (nano's
// "Modified" on its title bar, then a CR there): that is no wrong echo, and
// the letter is still spelled when it is drawn on the row typed on. On that
// row anything else still drops what waits (a password box's "*").
TEST_F(SpeakingRules, TextOnAnotherRowIsNoWrongEcho) {
  base::Session& session = base::CurrentSession();
  Mode(SpeechMode::Normal);
  session.typedEcho = "Bo";
  session.typedEchoRow = 3;
  Arrive("Modified\r", 1);
  Arrive("Bo", 3);
  EXPECT_EQ(Spoken(), (Lines{"letter\tB", "letter\to"}));

  session.typedEcho = "xy";
  session.typedEchoRow = 3;
  Arrive("*", 3);
  Arrive("xy", 3);
  EXPECT_TRUE(Spoken().empty());
  EXPECT_EQ(session.typedEchoRow, 0);
}

// A typed character is spelled only when the host sends that very
// character back; anything else means the echo will not come (a password
// box showing stars, output after a read that did not echo), and the
// typed characters still waiting are dropped unspoken.
TEST_F(SpeakingRules, TypedCharactersAreSpelledOnlyByTheirOwnEcho) {
  struct Case {
    const char* name;
    std::string typed;
    std::string arriving;
    Lines spoken;
    std::string left;  // still waiting for the echo
  } cases[] = {
      {"each echoed character spelled", "ls", "ls", {"letter\tl", "letter\ts"}, ""},
      {"an echo still on its way keeps its place", "abc", "a", {"letter\ta"}, "bc"},
      {"a password box echoing stars", "segredo", "*******", {}, ""},
      {"the host's output after a silent read", "segredo", "ok ", {}, ""},
      {"a later typed character met by chance is not spelled", "ab", "*b", {}, ""},
      {"echo, then other text: the rest dropped", "cat", "cx", {"letter\tc"}, ""},
      {"a different case is not the echo", "a", "A", {}, ""},
      {"a carriage return", "cd", "\rcd", {}, ""},
      {"accented letters echoed as typed", "\xE9\xE7", "\xE9\xE7",
       {"letter\t\xC3\xA9", "letter\t\xC3\xA7"}, ""},
      {"nothing typed, nothing spelled", "", "texto ", {}, ""},
  };
  base::Session& session = base::CurrentSession();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    Mode(SpeechMode::Normal);
    session.typedEcho = c.typed;
    Arrive(c.arriving);
    EXPECT_EQ(Spoken(), c.spoken);
    EXPECT_EQ(session.typedEcho, c.left);
  }
}

// Typed while the host echoes nothing (a read with echo off): the first
// output that is not their echo drops them, so later echoes of other keys
// spell only those keys.
TEST_F(SpeakingRules, UnechoedTypingIsNotSpelledForLaterEchoes) {
  base::Session& session = base::CurrentSession();
  Mode(SpeechMode::Normal);
  session.typedEcho = "xyz";  // a password the host did not echo
  Arrive("\n");             // the host's new line after the read
  Spoken();
  session.typedEcho += "ls";
  Arrive("ls");
  EXPECT_EQ(Spoken(), (Lines{"letter\tl", "letter\ts"}))
      << "the password's letters were dropped by the line feed";

  session.typedEcho = "pw";
  Arrive("$ ");  // the prompt: not the echo
  session.typedEcho += "id";
  Arrive("id");
  EXPECT_EQ(Spoken(), (Lines{"letter\ti", "letter\td"}));
}

TEST_F(SpeakingRules, CaladoOnlyWaitsAtCarriageReturn) {
  Mode(SpeechMode::Calado);
  base::CurrentSession().typedEcho = "a";
  Arrive("ls -l\r\ntotal 0\r\n");
  EXPECT_EQ(Spoken(), (Lines{"click\t", "click\t"}));
  EXPECT_EQ(base::CurrentSession().typedEcho, "a") << "only the normal mode consumes the echo";
}

TEST_F(SpeakingRules, MudoSaysNothing) {
  Mode(SpeechMode::Mudo);
  base::CurrentSession().typedEcho = "ab";
  for (bool server : {false, true}) {
    speech::SetSpeechServerActive(server);
    for (Emulator emulator : {Emulator::Vt100, Emulator::Ti200, Emulator::Hp}) {
      Arrive("ab ls -l\r\n" + std::string(40, '=') + "(x)\x1b[m " + std::string(250, 'y') + "\r\n",
             3, 4, emulator);
      reading::SpeakAtEscape(emulator);
    }
  }
  EXPECT_TRUE(Spoken().empty());
}

TEST_F(SpeakingRules, ModeChangeKeepsAHalfWord) {
  Mode(SpeechMode::Verborragico);
  Arrive("meta");
  Mode(SpeechMode::Mudo);
  Arrive("de ");
  Mode(SpeechMode::Verborragico);
  Arrive("fim ");
  EXPECT_EQ(Spoken(), Lines{"speak\tmetafim"});
}

TEST_F(SpeakingRules, ExternalEngineTakesPhrases) {
  speech::SetSpeechServerActive(true);
  Mode(SpeechMode::Verborragico);
  const std::string ys(300, 'y');
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word ";  // 300 characters
  struct Case {
    const char* name;
    Emulator emulator;
    std::string bytes;
    bool escapeAfter;
    Lines spoken;
  } cases[] = {
      {"no space: at 201 characters, the rest at the control character", Emulator::Vt100,
       ys + "\r", false, {"speak\t" + ys.substr(0, 201), "speak\t" + ys.substr(0, 99)}},
      {"at the first space after 80 characters, the rest at an escape", Emulator::Vt100,
       words, true,
       {"speak\t" + words.substr(0, 85), "speak\t" + words.substr(0, 85),
        "speak\t" + words.substr(0, 85), "speak\t" + words.substr(0, 45)}},
      {"TI200 gathers like VT100", Emulator::Ti200, "ola mundo\n", false,
       {"speak\tola mundo"}},
      {"HP speaks word by word", Emulator::Hp, "ola mundo\r", false,
       {"speak\tola", "speak\tmundo", "click\t"}},
      {"nothing gathered, nothing said", Emulator::Vt100, "\r\n", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Arrive(c.bytes, 1, 0, c.emulator);
    if (c.escapeAfter) reading::SpeakAtEscape(c.emulator);
    EXPECT_EQ(Spoken(), c.spoken);
  }
}

TEST_F(SpeakingRules, ExternalEngineInLynxAndNormal) {
  speech::SetSpeechServerActive(true);
  Mode(SpeechMode::Lynx);
  Arrive("escondido ", 5, 0);
  Arrive("realce", 5, 2);
  reading::SpeakAtEscape(Emulator::Vt100);
  EXPECT_EQ(Spoken(), Lines{"speak\trealce"});
  // In normal mode an escape goes to the word speaker, not to the phrase.
  Mode(SpeechMode::Normal);
  reading::WordSpeaker('o');
  reading::WordSpeaker('i');
  reading::SpeakAtEscape(Emulator::Vt100);
  EXPECT_EQ(Spoken(), Lines{"speak\toi"});
}

TEST_F(SpeakingRules, SpokenWordIsAlreadyOnTheScreen) {
  Mode(SpeechMode::Verborragico);
  Arrive("abc ");
  EXPECT_EQ(console::CharAt(1, 1), 'a') << "the batch is flushed before the word is spoken";
  Arrive("pqr ");
  EXPECT_EQ(console::CharAt(5, 1), ' ') << "a spelled word does not flush";
}

// The emulators as the program connects them: their events reach these
// rules, the session record and speech.
class EmulatorSpeech : public testsupport::HeadlessConsoleTest {
 protected:
  EmulatorSpeech() {
    StartConsole(24, 1);
    core::ActiveEmulator().Reset();
    Spoken();
  }
  void Feed(std::string_view bytes) {
    core::ActiveEmulator().Feed(bytes);
    core::ActiveEmulator().FlushOutput();
  }
};

TEST_F(EmulatorSpeech, LinesAreNotSpokenAsLetters) {
  config::Profile().speechMode = SpeechMode::Verborragico;
  Feed("\x1b)0\x0elqqk\x0f" "Ola mundo\r\n");
  std::string log;
  for (const std::string& line : Spoken()) log += line + "\n";
  EXPECT_EQ(log.find("lq"), std::string::npos) << log;
  EXPECT_NE(log.find("Ola"), std::string::npos) << log;
}

TEST_F(EmulatorSpeech, EscapeEndsTheSpokenWord) {
  config::Profile().speechMode = SpeechMode::Verborragico;
  Feed("casa\x1b[5;5Hbola\x1b[H");
  EXPECT_EQ(Spoken(), (Lines{"speak\tcasa", "speak\tbola"}));
}

TEST_F(EmulatorSpeech, LynxSpeaksOnlyOnAColouredBackground) {
  config::Profile().speechMode = SpeechMode::Lynx;
  Feed("plain text \x1b[0;7mlink \x1b[mmore plain ");
  EXPECT_EQ(Spoken(), Lines{"speak\tlink"});
}

TEST_F(EmulatorSpeech, TypedEchoIsSpokenAsTheHostEchoesIt) {
  base::CurrentSession().typedEcho = "ls";
  Feed("ls");
  EXPECT_EQ(Spoken(), (Lines{"letter\tl", "letter\ts"}));
  EXPECT_EQ(base::CurrentSession().typedEcho, "");
}

// Escape sequences are not text: the echo may come after cursor moves and
// still be the echo; a star drawn after them is not.
TEST_F(EmulatorSpeech, TypedEchoThroughEscapeSequences) {
  struct Case {
    const char* name;
    std::string typed;
    std::string bytes;
    Lines spoken;
  } cases[] = {
      {"a letter inserted inside the line", "a", "\x1b[1@a", {"letter\ta"}},
      {"an echo in colour", "ok", "\x1b[1mo\x1b[mk", {"letter\to", "letter\tk"}},
      {"a password field redrawn with stars", "pw", "\x1b[10;20H*\x1b[10;21H", {}},
      {"a star, then the rest of the password typed", "pw", "\x1b[10;20H**", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::ActiveEmulator().Reset();
    base::CurrentSession().typedEcho = c.typed;
    Feed(c.bytes);
    EXPECT_EQ(Spoken(), c.spoken);
    EXPECT_EQ(base::CurrentSession().typedEcho, "");
  }
}

TEST_F(EmulatorSpeech, RegionLineFeedForgetsTheTypedEchoAndRearmsTheIdleReader) {
  Feed("\x1b[5;10r\x1b[10;7H");
  base::CurrentSession().typedEcho = "ab";
  base::CurrentSession().lastCursorRow = 4;
  Feed("\n");
  EXPECT_EQ(base::CurrentSession().typedEcho, "");
  EXPECT_EQ(base::CurrentSession().lastCursorRow, -1);
}

TEST_F(EmulatorSpeech, Ti200AddressDoesNotEndTheWord) {
  config::Profile().terminal = config::TerminalType::Ti200;
  config::Profile().speechMode = SpeechMode::Verborragico;
  core::ActiveEmulator().Reset();
  Feed("ab\x1f!!cd ");
  EXPECT_EQ(Spoken(), Lines{"speak\tabcd"});
}

// Without the cursor echo (ECOCURSOR=NAO) Left says the letter as the key
// goes; with it, nothing is said until the host has moved the cursor.
TEST_F(EmulatorSpeech, LeftSaysTheLetterUnlessMudo) {
  Feed("abcdef\x1b[1;4H");
  Spoken();
  EXPECT_TRUE(core::ActiveEmulator().Key(console::Code(console::KeyCode::Left)));
  EXPECT_TRUE(Spoken().empty());
  config::Profile().cursorEcho = false;
  EXPECT_TRUE(core::ActiveEmulator().Key(console::Code(console::KeyCode::Left)));
  EXPECT_EQ(Spoken(), Lines{"letter\tc"});
  config::Profile().speechMode = SpeechMode::Mudo;
  core::ActiveEmulator().Key(console::Code(console::KeyCode::Left));
  EXPECT_TRUE(Spoken().empty());
}

}  // namespace

// A host that sends letters without ever ending a word must not make the
// word grow without bound: it is said in pieces.
TEST_F(SpeakingRules, EndlessWordIsSaidInPieces) {
  Mode(SpeechMode::Verborragico);
  std::string letters;
  while (letters.size() < 2500) letters += "abcdefghij";
  Arrive(letters);
  Lines said = Spoken();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "speak\t" + letters.substr(0, 1000));
  EXPECT_EQ(said[1], said[0]);
}
