// The emulators on their own: bytes in, and cells, replies to the host and
// events for the speaking rules out, through a host over a plain
// console::TextScreen (no console, no settings, no environment).
#include "term/emulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "term/recording_host.h"
#include "term/screen_output.h"

namespace {

using config::TerminalType;
using testsupport::RecordingHost;
using console::KeyCode;

// One emulator on its own recording host. host must stay declared before emulator: the emulator is
// built on it, and members are destroyed in reverse order, so the host outlives it. An HP gets
// five rows beyond the screen, the others one.
struct Terminal {
  explicit Terminal(TerminalType type, int lines = 24, bool oem = false)
      : host(lines, type == TerminalType::Hp ? 5 : 1, oem), emulator(term::MakeEmulator(type, host)) {
    emulator->Reset();
    // Drops what the reset reported, so a test sees only the events of the bytes it feeds itself.
    host.events.clear();
  }
  void Feed(std::string_view bytes) {
    emulator->Feed(bytes);
    // Text stays in the emulator's batch until a flush, so without this the cells checked next
    // could still be blank.
    emulator->FlushOutput();
  }
  RecordingHost host;
  std::unique_ptr<term::Emulator> emulator;
};

constexpr TerminalType kAll[] = {TerminalType::Vt100, TerminalType::Ti200, TerminalType::Hp};

// Gives the label for SCOPED_TRACE. VT100 is also the answer for a value that no case names.
std::string Name(TerminalType type) {
  switch (type) {
    case TerminalType::Hp: return "HP";
    case TerminalType::Ti200: return "TI200";
    case TerminalType::Vt100: break;
  }
  return "VT100";
}

TEST(EmulatorCells, BytesBecomeCellsAndCursor) {
  // Addresses count differently per terminal. TI200 bytes carry an offset of 0x20 from zero: 0x23
  // 0x25 is row 3 + 1 = 4, column 5 + 1 = 6. HP parameters count from zero, so a3c1Y is column 4,
  // row 2. The VT100 counts from one. Some literals are split because a letter such as b would
  // otherwise be read as part of the hex escape before it.
  struct Case {
    const char* name;
    TerminalType type;
    std::string bytes;
    int row;
    std::string text;  // the first ten cells of row
    int column, cursorRow;
  } cases[] = {
      {"vt100 text", TerminalType::Vt100, "hello", 1, "hello     ", 6, 1},
      {"vt100 position", TerminalType::Vt100, "\x1b[3;4Hab", 3, "   ab     ", 6, 3},
      {"vt100 erase line", TerminalType::Vt100, "abcdef\x1b[1;3H\x1b[K", 1, "ab        ", 3, 1},
      {"vt100 line drawing", TerminalType::Vt100, "\x1b(0lqk\x1b(Bx", 1, "+-+x      ", 5, 1},
      {"vt100 region scroll", TerminalType::Vt100, "\x1b[2;3r\x1b[2Ha\x1b[3Hb\n", 2, "b         ", 2, 3},
      {"ti200 address", TerminalType::Ti200, "\x1f\x23\x25X", 4, "     X    ", 7, 4},
      {"ti200 escape sequences", TerminalType::Ti200, "\x1b[2;2HY", 2, " Y        ", 3, 2},
      {"hp address", TerminalType::Hp, "\x1b&a3c1YZ", 2, "   Z      ", 5, 2},
      {"hp shift out", TerminalType::Hp, "a\x0e" "b\x0f" "c", 1, "a\xa4" "c       ", 4, 1},
      {"hp clear to end", TerminalType::Hp, "abcdef\x1b&a2C\x1bK", 1, "ab        ", 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t(c.type);
    t.Feed(c.bytes);
    EXPECT_EQ(t.host.Row(c.row, 1, 10), c.text);
    EXPECT_EQ(t.host.Cursor(), std::make_pair(c.column, c.cursorRow));
  }
}

TEST(EmulatorCells, OemFontTakesTheCp850BoxCharacters) {
  Terminal t(TerminalType::Vt100, 24, /*oem=*/true);
  t.Feed("\x1b(0lqk");
  EXPECT_EQ(t.host.Row(1, 1, 3), "\xda\xc4\xbf");
  // One event for the escape sequence and one for each of the three characters, so index 1 belongs
  // to the l. The cell holds the box character while the event carries a plus sign.
  ASSERT_EQ(t.host.events.size(), 4u);
  EXPECT_EQ(t.host.events[1], "text + 1 0") << "the speaking rules hear the Windows-1252 stand-in";
}

TEST(EmulatorCells, TextWaitsInTheBatchUntilFlushed) {
  for (TerminalType type : kAll) {
    SCOPED_TRACE(Name(type));
    Terminal t(type);
    // Calls the emulator directly, because Terminal::Feed would flush at once and hide the
    // waiting.
    t.emulator->Feed(std::string_view("abc"));
    EXPECT_EQ(t.host.Row(1, 1, 3), "   ");
    t.emulator->FlushOutput();
    EXPECT_EQ(t.host.Row(1, 1, 3), "abc");
  }
}

// The batch writes itself out on its 80th character: after 79 the first cell is still blank. The
// cursor then stays in row 1, since a full row wraps only when another character comes.
TEST(EmulatorCells, EightyCharactersGoOutWithoutAFlush) {
  console::TextScreen cells(25, 0x07);
  term::TextScreenView view(cells);
  term::OutputBatch batch(view);
  for (int i = 0; i < 79; ++i) batch.Put('x');
  EXPECT_EQ(view.CharAt(1, 1), ' ');
  batch.Put('y');
  EXPECT_EQ(view.CharAt(80, 1), 'y');
  EXPECT_EQ(view.CursorRow(), 1);
}

TEST(EmulatorReplies, KeysSendTheirSequences) {
  // On the VT100 pagesSwapped exchanges the sequences of the page keys with and without Ctrl: PgUp
  // then sends what CtrlPgUp would. The HP row has the flag on and still sends its usual ESC V.
  struct Case {
    TerminalType type;
    KeyCode key;
    bool pagesSwapped;
    std::string sent;
  } cases[] = {
      {TerminalType::Vt100, KeyCode::F1, false, "\x1b[M"},
      {TerminalType::Vt100, KeyCode::CtrlF12, false, "\x1b[v"},
      {TerminalType::Vt100, KeyCode::Up, false, "\x1b[A"},
      {TerminalType::Vt100, KeyCode::Del, false, "\x7f"},
      {TerminalType::Vt100, KeyCode::PgUp, false, "\x1b[I"},
      {TerminalType::Vt100, KeyCode::PgUp, true, "\x1b[5~"},
      {TerminalType::Vt100, KeyCode::CtrlPgDn, false, "\x1b[6~"},
      {TerminalType::Ti200, KeyCode::F12, false, "\x1b[X"},
      {TerminalType::Ti200, KeyCode::End, false, "\x1b[K"},
      {TerminalType::Hp, KeyCode::F1, false, "\x1bp\r"},
      {TerminalType::Hp, KeyCode::CtrlF8, false, ">F8\r"},
      {TerminalType::Hp, KeyCode::PgUp, true, "\x1bV"},
      {TerminalType::Hp, KeyCode::CtrlPgUp, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.type) + " key " + std::to_string(console::Code(c.key)));
    Terminal t(c.type);
    t.host.pagesSwapped = c.pagesSwapped;
    // True means that the emulator has taken the key, not that something was sent: CtrlPgUp on the
    // HP is taken and sends nothing.
    EXPECT_TRUE(t.emulator->Key(console::Code(c.key)));
    EXPECT_EQ(t.host.sent, c.sent);
  }
}

TEST(EmulatorReplies, LocalCommandKeysAreDeclined) {
  struct Case {
    TerminalType type;
    KeyCode key;
  } cases[] = {
      {TerminalType::Vt100, KeyCode::CtrlUp},
      {TerminalType::Ti200, KeyCode::Alt1},
      {TerminalType::Hp, KeyCode::F9},
      {TerminalType::Hp, KeyCode::CtrlF9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.type) + " key " + std::to_string(console::Code(c.key)));
    Terminal t(c.type);
    // False hands the key back to the caller. Nothing may have been sent by then, or the host
    // would get bytes for a key that the program uses itself.
    EXPECT_FALSE(t.emulator->Key(console::Code(c.key)));
    EXPECT_EQ(t.host.sent, "");
  }
}

TEST(EmulatorReplies, TypedBytes) {
  // On the HP, backspace wipes the character with BS, blank, BS, but once the host has sent ESC [
  // it becomes BS and ESC P, a delete that closes the gap.
  struct Case {
    TerminalType type;
    std::string before;  // host bytes first
    uint8_t typed;
    std::string sent;
  } cases[] = {
      {TerminalType::Vt100, "", 'a', "a"},
      {TerminalType::Vt100, "", 8, "\b"},
      {TerminalType::Ti200, "", 127, "\x7f"},
      {TerminalType::Hp, "", 'a', "a"},
      {TerminalType::Hp, "", 8, "\b \b"},
      {TerminalType::Hp, "\x1b[", 8, "\b\x1bP"},
      {TerminalType::Hp, "", 127, "\x1bP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.type) + " byte " + std::to_string(c.typed));
    Terminal t(c.type);
    t.Feed(c.before);
    t.emulator->TypedByte(c.typed);
    EXPECT_EQ(t.host.sent, c.sent);
  }
}

TEST(EmulatorEvents, WhatTheSpeakingRulesHear) {
  using Events = std::vector<std::string>;
  // A text event gives the character, its row and the background half of its colours, so 7 stands
  // for reverse text, and ^10 is the byte 10. Each escape sequence gives one esc, before whatever
  // it causes. A line feed reports a jump first, then either text or, at the bottom of the scroll
  // region, line.
  struct Case {
    const char* name;
    TerminalType type;
    std::string bytes;
    Events events;
  } cases[] = {
      {"vt100 text with its row", TerminalType::Vt100, "\x1b[3Hab",
       {"esc", "text a 3 0", "text b 3 0"}},
      {"vt100 reverse text on a coloured background", TerminalType::Vt100, "\x1b[7mX",
       {"esc", "text X 1 7"}},
      {"vt100 line feed re-arms the idle reader", TerminalType::Vt100, "\n", {"jump", "text ^10 1 0"}},
      {"vt100 tab arrives at its stop", TerminalType::Vt100, "\t", {"text ^9 1 0"}},
      {"vt100 shift in and out are silent", TerminalType::Vt100, "\x0e\x0f", {}},
      {"vt100 erase jumps", TerminalType::Vt100, "\x1b[2J", {"esc", "jump"}},
      {"vt100 cursor up jumps, right does not", TerminalType::Vt100, "\x1b[2;2H\x1b[A\x1b[C",
       {"esc", "esc", "jump", "esc"}},
      {"vt100 line feed at the region's bottom ends the line", TerminalType::Vt100,
       "\x1b[2;3r\x1b[3H\n", {"esc", "esc", "jump", "line"}},
      {"vt100 line feed below the region is text", TerminalType::Vt100, "\x1b[2;3r\x1b[5H\n",
       {"esc", "esc", "jump", "text ^10 5 0"}},
      {"ti200 address is silent", TerminalType::Ti200, "a\x1f!!b", {"text a 1 0", "text b 2 0"}},
      {"hp text", TerminalType::Hp, "\x1b&dBab", {"esc", "text a 1 7", "text b 1 7"}},
      {"hp carriage return", TerminalType::Hp, "\r", {"jump", "line"}},
      {"hp line feed", TerminalType::Hp, "\n", {"jump", "line"}},
      {"hp backspace jumps", TerminalType::Hp, "\b", {"jump"}},
      {"hp insert line jumps", TerminalType::Hp, "\x1bL", {"esc", "jump"}},
      {"hp message", TerminalType::Hp, "\x1b&j3Lhey", {"esc", "message hey"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t(c.type);
    t.Feed(c.bytes);
    EXPECT_EQ(t.host.events, c.events);
  }
}

TEST(EmulatorEvents, LeftAndRightSpeakTheLetterPassed) {
  // The cursor stands on the d. VT100 and TI200 leave it there and speak the c to its left. The HP
  // first moves to the c and then speaks the letter left of that, b. Right speaks the letter under
  // the cursor on every terminal.
  struct Case {
    TerminalType type;
    KeyCode key;
    bool mute;
    std::vector<std::string> events;
  } cases[] = {
      {TerminalType::Vt100, KeyCode::Left, false, {"letter c"}},
      {TerminalType::Vt100, KeyCode::Right, false, {"letter d"}},
      {TerminalType::Ti200, KeyCode::Left, false, {"letter c"}},
      {TerminalType::Hp, KeyCode::Left, false, {"letter b"}},  // HP moves the cursor at once
      {TerminalType::Hp, KeyCode::Right, false, {"letter d"}},
      {TerminalType::Vt100, KeyCode::Left, true, {}},
      {TerminalType::Hp, KeyCode::Right, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.type) + " key " + std::to_string(console::Code(c.key)));
    Terminal t(c.type);
    t.Feed("abcdef");
    // Placed through the cells and not by a host sequence, so one set-up serves terminals with
    // different address formats.
    t.host.Cells().MoveCursor(4, 1);  // on the d
    t.host.events.clear();
    t.host.mute = c.mute;
    t.emulator->Key(console::Code(c.key));
    EXPECT_EQ(t.host.events, c.events);
  }
}

// A US and its address bytes may reach the emulator in separate reads from
// the link; nothing waits for the missing bytes.
TEST(EmulatorTi200, AddressBytesArriveWhenTheyCome) {
  Terminal t(TerminalType::Ti200);
  t.Feed("ab\x1f");
  EXPECT_EQ(t.host.Row(1, 1, 2), "ab") << "the text before the US is written";
  EXPECT_EQ(t.host.Cursor(), std::make_pair(3, 1));
  // 0x22 is the row byte, for row 3. The cursor may not move until the column byte has come too;
  // 0x25 then means column 6, where the c lands.
  t.Feed("\x22");
  EXPECT_EQ(t.host.Cursor(), std::make_pair(3, 1));
  t.Feed("\x25" "c");
  EXPECT_EQ(t.host.Row(3, 6, 6), "c");
  t.emulator->Reset();
  t.Feed("\x1f");
  // The reset comes between the US and its address. If the state survived, the d would be
  // swallowed as a row byte. It lands beside the c instead, which also shows that the reset leaves
  // cells and cursor alone.
  t.emulator->Reset();
  t.Feed("d");
  EXPECT_EQ(t.host.Row(3, 7, 7), "d") << "a reset forgets a half-read address";
}

TEST(EmulatorHp, ReplayStepsThroughSequences) {
  // In replay each finished sequence waits for a key so that it can be followed step by step. An
  // unknown escape first reads a line and then waits as well; plain text runs through.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> events;
  } cases[] = {
      {"a known sequence waits for a key", "\x1bH", {"esc", "wait"}},
      {"text does not wait", "ab", {"text a 1 0", "text b 1 0"}},
      {"an unknown escape reads a line", "\x1bZ", {"esc", "readline", "wait"}},
      {"an unknown ampersand class waits twice", "\x1b&q1Q", {"esc", "wait", "wait"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t(TerminalType::Hp);
    t.host.replaying = true;
    t.Feed(c.bytes);
    EXPECT_EQ(t.host.events, c.events);
  }
}

TEST(EmulatorHp, LabelsBelowTheStatusLine) {
  Terminal t(TerminalType::Hp, 20);
  // Shows the labels, then defines one: 2k names the key and 5D says that five bytes of text
  // follow. These go to the label and not to the screen, so the cursor is still at 1,1 afterwards.
  t.Feed("\x1b&jB\x1b&f1a2k5Dabcde");
  EXPECT_EQ(t.emulator->LabelText(2), "abcde           ");
  // Numbers outside 1 to 8 give an empty string, while a label that exists comes padded to 16
  // characters.
  EXPECT_EQ(t.emulator->LabelText(0), "");
  EXPECT_EQ(t.emulator->LabelText(9), "");
  EXPECT_EQ(t.host.Row(23, 11, 15), "abcde") << "row Lines() + 3";
  EXPECT_EQ(t.host.Attr(11, 23), 0x70);
  EXPECT_EQ(t.host.Cursor(), std::make_pair(1, 1));
  Terminal vt100(TerminalType::Vt100);
  EXPECT_EQ(vt100.emulator->LabelText(1), "") << "no labels on other terminals";
}

TEST(EmulatorInstances, KeepTheirOwnState) {
  for (TerminalType type : kAll) {
    SCOPED_TRACE(Name(type));
    Terminal first(type), second(type);
    // Changes as much state as one string can for all three types: a cursor key mode, the string
    // sent by F1 and the colours. If any of it were shared, the HP's second F1 would send zz, or
    // the x would be written in other colours.
    first.emulator->Feed(std::string_view("\x1b[?1h\x1b&f1k2Lzz\x1b&dB"));
    // If the parser state were shared, the x fed to the second terminal would be taken as the rest
    // of this sequence and not shown.
    first.emulator->Feed(std::string_view("\x1b"));  // left inside a sequence
    second.Feed("x");
    EXPECT_EQ(second.host.Row(1, 1, 1), "x");
    EXPECT_EQ(second.host.Attr(1, 1), 0x07);
    second.emulator->Key(console::Code(KeyCode::Up));
    second.emulator->Key(console::Code(KeyCode::F1));
    EXPECT_EQ(second.host.sent, type == TerminalType::Hp ? "\x1b" "A\x1bp\r" : "\x1b[A\x1b[M");
  }
}

TEST(EmulatorColours, ApplyColoursPutsTheEmulatorsColoursBack) {
  // attr has the background in the high half and the text colour in the low half. Blue is 4 in the
  // sequence but 1 in a cell, so 33;44 becomes 0x1E, yellow on blue.
  struct Case {
    TerminalType type;
    std::string bytes;
    uint8_t attr;
  } cases[] = {
      {TerminalType::Vt100, "\x1b[33;44m", 0x1E},
      {TerminalType::Ti200, "\x1b[7m", 0x70},
      {TerminalType::Hp, "\x1b&dB", 0x70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.type));
    Terminal t(c.type);
    t.Feed(c.bytes);
    // Stands for other code having drawn in its own colours; ApplyColours must replace them
    // without any new bytes from the host.
    t.host.Cells().currentAttr = 0x4F;
    t.emulator->ApplyColours();
    EXPECT_EQ(t.host.Cells().currentAttr, c.attr);
  }
}

}  // namespace
