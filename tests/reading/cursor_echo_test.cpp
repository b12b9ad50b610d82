// The cursor echo on the headless console with the real VT100 emulator: a
// cursor key is noted, the host's answer is fed as the main loop feeds it,
// and what is heard is what the cursor reached; nothing is said before the
// answer. Also the typed word at its end and the indentation count.
#include "reading/cursor_echo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_codes.h"
#include "core/commands.h"
#include "core/emulator_host.h"
#include "support/console_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using console::KeyCode;

// The screen, the key noted, the host's answer and what is heard.
struct EchoCase {
  const char* name;
  const char* screen;  // bytes for the emulator, the cursor left where the key is pressed
  KeyCode key;         // KeyCode::Ins: none; the bytes typed are in typed
  const char* typed;
  std::string answer;
  Lines heard;
};

const char* kLine = "\x1b[2J\x1b[1;1H$ echo ola mundo";
const char* kEditor =
    "\x1b[2J\x1b[1;1Htopo\x1b[2;1H    recuada\x1b[3;1H    outra\x1b[4;1H\x1b[5;1Hfim\x1b[2;1H";

const EchoCase kCases[] = {
    {"Right: the letter reached", "\x1b[1;3H", KeyCode::Right, "", "e", {"letter\tc"}},
    {"Left", "\x1b[1;4H", KeyCode::Left, "", "\b", {"letter\te"}},
    {"Home", "", KeyCode::Home, "", "\r\x1b[2C", {"letter\te"}},
    {"End, past the line's end", "\x1b[1;3H", KeyCode::End, "", "\x1b[14C", {"letter\t "}},
    {"Ctrl+A", "", KeyCode::Ins, "\x01", "\r\x1b[2C", {"letter\te"}},
    {"a bell and no move says nothing", "\x1b[1;3H", KeyCode::Left, "", "\a", {}},
    {"Meta b: the word reached", "", KeyCode::Ins, "\x1b" "b", "\b\b\b\b\b", {"speak\tmundo"}},
    {"Meta f: the word passed", "\x1b[1;8H", KeyCode::Ins, "\x1b" "f", "\x1b[3C", {"speak\tola"}},
    {"Ctrl+Right in the word", "\x1b[1;3H", KeyCode::CtrlRight, "", "\x1b[5C", {"speak\tola"}},
    {"Delete: the letter deleted", "\x1b[1;4H", KeyCode::Del, "", "ho ola mundo \b\b\b\b\b\b\b\b\b\b\b\b\b",
     {"letter\tc"}},
    {"Delete taken as a rubout", "\x1b[1;5H", KeyCode::Del, "", "\bho ola mundo " + std::string(13, '\b'),
     {"letter\tc"}},
    {"Ctrl+D at the line's end deletes nothing", "", KeyCode::Ins, "\x04", "\a", {}},
    {"Up in the history: the command line", "", KeyCode::Up, "", "\r\x1b[K$ cat notas",
     {"speak\tcat notas"}},
};

class CursorEcho : public testsupport::HeadlessConsoleTest {
 protected:
  CursorEcho() : audio_("ECOTERM_AUDIO", "null") {
    reading::ResetCursorEcho();
    StartConsole(24, 1);
    hostlink::SetSendSink([](std::string_view) {});
  }
  ~CursorEcho() override { reading::ResetCursorEcho(); }

  static term::Emulator& Emulator() { return core::ActiveEmulator(); }
  static void Draw(const std::string& bytes) {
    Emulator().Feed(bytes);
    Emulator().FlushOutput();
  }
  static void Press(KeyCode key, const std::string& typed) {
    if (key != KeyCode::Ins) reading::NoteSpecialKey(console::Code(key), false);
    for (char c : typed) reading::NoteTypedByte(uint8_t(c));
  }
  // The host's answer arrives and the loop has drawn it.
  static void Answer(const std::string& bytes) {
    Emulator().Feed(bytes);
    reading::CursorEchoAfterHost();
  }

  // What was said; numbers said from recordings are left out.
  Lines Heard() {
    Lines heard;
    for (const std::string& line : Spoken())
      if (line.rfind("sound\t", 0) != 0) heard.push_back(line);
    return heard;
  }

  testsupport::ScopedEnv audio_;
};

TEST_F(CursorEcho, WhatTheCursorReachedOnceTheHostAnswered) {
  for (const EchoCase& c : kCases) {
    SCOPED_TRACE(c.name);
    reading::ResetCursorEcho();
    Draw(std::string(kLine) + c.screen);
    Spoken();
    Press(c.key, c.typed);
    EXPECT_EQ(Spoken(), Lines{}) << "nothing before the host's answer";
    Answer(c.answer);
    EXPECT_EQ(Spoken(), c.heard);
    EXPECT_FALSE(reading::CursorEchoPending());
  }
}

// An idle step before the host has answered says nothing and keeps
// waiting; the answer drawn while a sound played is said at the next one.
TEST_F(CursorEcho, WaitsForTheAnswerNotForATime) {
  Draw(std::string(kLine) + "\x1b[1;3H");
  Spoken();
  Press(KeyCode::Right, "");
  reading::CursorEchoWhenQuiet();
  reading::CursorEchoWhenQuiet();
  EXPECT_EQ(Spoken(), Lines{});
  EXPECT_TRUE(reading::CursorEchoPending());
  Emulator().Feed("e");
  reading::NoteHostDrawn();
  reading::CursorEchoWhenQuiet();
  EXPECT_EQ(Spoken(), Lines{"letter\tc"});
}

// Without the echo, as before: Right says the letter under the cursor when
// the key goes, and the answer says nothing more.
TEST_F(CursorEcho, OffSaysTheLetterAsTheKeyGoes) {
  config::Profile().cursorEcho = false;
  Draw(std::string(kLine) + "\x1b[1;3H");
  Spoken();
  Press(KeyCode::Right, "");
  Emulator().Key(console::Code(KeyCode::Right));
  EXPECT_EQ(Spoken(), Lines{"letter\te"});
  Answer("e");
  EXPECT_EQ(Spoken(), Lines{});
}

// The HP terminal moves its own cursor: Left says the letter reached as the
// key goes, as before.
TEST_F(CursorEcho, TheHpTerminalSaysTheLetterAsTheKeyGoes) {
  config::Profile().terminal = config::TerminalType::Hp;
  core::ActiveEmulator().Feed("\x1bH\x1bJ$ echo ola");
  core::ActiveEmulator().FlushOutput();
  console::MoveCursor(5, 1);
  Spoken();
  Press(KeyCode::Left, "");
  core::ActiveEmulator().Key(console::Code(KeyCode::Left));
  EXPECT_EQ(Spoken(), Lines{"letter\te"});
  EXPECT_FALSE(reading::CursorEchoPending());
}

// A key that the program keeps for a local command (Ctrl+Right with the
// VT100 keys reads the row) waits for no answer: later host output that
// moves the cursor says nothing of it.
TEST_F(CursorEcho, AKeyKeptByTheProgramWaitsForNoAnswer) {
  Draw(std::string(kLine) + "\x1b[1;3H");
  Spoken();
  Press(KeyCode::CtrlRight, "");
  core::RunLocalCommand(console::Code(KeyCode::CtrlRight), false);
  EXPECT_FALSE(reading::CursorEchoPending());
  Spoken();
  Answer("\x1b[5C");
  EXPECT_EQ(Heard(), Lines{});
}

TEST_F(CursorEcho, UpAndDownInAnEditorSayTheLineAndItsIndentation) {
  config::Profile().indentation = true;
  Draw(kEditor);
  Spoken();
  struct Step {
    KeyCode key;
    const char* answer;
    Lines heard;
  };
  const Step steps[] = {
      {KeyCode::Down, "\x1b[3;1H", {"speak\t4 espaços", "speak\toutra"}},
      {KeyCode::Up, "\x1b[2;1H", {"speak\trecuada"}},
      {KeyCode::Up, "\x1b[1;1H", {"speak\tsem recuo", "speak\ttopo"}},
      {KeyCode::Down, "\x1b[4;1H", {"click\t"}},  // a blank line keeps the count
      {KeyCode::Down, "\x1b[5;1H", {"speak\tfim"}},
  };
  for (const Step& s : steps) {
    Press(s.key, "");
    Answer(s.answer);
    EXPECT_EQ(Heard(), s.heard);
  }
  config::Profile().indentation = false;
  Press(KeyCode::Up, "");
  Answer("\x1b[3;1H");
  EXPECT_EQ(Spoken(), Lines{"speak\toutra"});
}

TEST_F(CursorEcho, TypedWordSaidWhenABlankOrAMarkEndsIt) {
  Draw("\x1b[2J\x1b[1;1H$ echo ola");
  Spoken();
  reading::NoteTypedByte(' ');
  EXPECT_EQ(Spoken(), Lines{}) << "ECOPALAVRA is off by default";
  config::Profile().wordEcho = true;
  reading::NoteTypedByte(' ');
  EXPECT_EQ(Spoken(), Lines{"speak\tola"});
  Draw(" mundo");
  reading::NoteTypedByte(',');
  reading::NoteTypedByte('x');
  EXPECT_EQ(Spoken(), Lines{"speak\tmundo"});
  // A blank after a blank ends no word.
  Draw(", ");
  reading::NoteTypedByte(' ');
  EXPECT_EQ(Spoken(), Lines{});
}

}  // namespace
