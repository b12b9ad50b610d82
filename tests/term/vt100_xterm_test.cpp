// The VT100 emulator for a host that was told it talks to an xterm: the
// xterm key set, and the editing sequences of terminfo's xterm entry drawn
// on the screen; with the VT100 keys those sequences stay ignored.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/host_profile.h"
#include "term/emulator.h"
#include "term/recording_host.h"

namespace {

using testsupport::RecordingHost;

// Drives a VT100 emulator with host bytes and key codes, and checks the bytes it sends back and
// the cells and cursor it leaves on the recording host's screen. The key set comes from the shared
// config::Profile().keySetText, which the fixture sets before making the emulator and restores at
// the end. Table tests call Start for each row, so that modes, screen and sent bytes do not carry
// over. Screen tests write through Feed and then read through Text, Column and Row, which count
// from 1.
#define ESC "\x1b"

class Vt100Xterm : public ::testing::Test {
 protected:
  // The profile is shared and outlives the fixture, so its key set is saved before Start
  // overwrites it; TearDown puts it back for the tests that follow.
  void SetUp() override {
    saved_ = config::Profile().keySetText;
    Start();
  }
  // A fresh emulator with the xterm keys.
  void Start() {
    config::Profile().keySetText = "XTERM";
    // The old emulator was made with a reference to the old host, so it has to go before host_ is
    // replaced; otherwise it would outlive the host it refers to.
    emulator_.reset();
    host_ = std::make_unique<RecordingHost>(24, 1, false);
    emulator_ = term::MakeEmulator(config::TerminalType::Vt100, *host_);
    emulator_->Reset();
  }
  void TearDown() override { config::Profile().keySetText = saved_; }

  // Flushes after the bytes, so that a test reading the cells or the cursor right afterwards sees
  // their effect.
  void Feed(std::string_view bytes) {
    emulator_->Feed(bytes);
    emulator_->FlushOutput();
  }
  std::string Text(int row) {
    std::string text;
    for (int column = 1; column <= 80; ++column) text += char(host_->Cells().CharAt(column, row));
    // Trailing blanks are cut. On a blank row find_last_not_of gives npos, and npos + 1 wraps to
    // 0, so the whole text is erased and the result is empty. Blanks written by the host and
    // untouched cells at the end of a row look the same here.
    return text.erase(text.find_last_not_of(' ') + 1);
  }
  int Column() { return host_->Cells().CursorColumn(); }
  int Row() { return host_->Cells().CursorRow(); }

  std::string saved_;
  std::unique_ptr<RecordingHost> host_;
  // Declared after host_ so that it is destroyed first, while the host it refers to still exists.
  std::unique_ptr<term::Emulator> emulator_;
};

TEST_F(Vt100Xterm, KeysSend) {
  struct {
    const char* name;
    uint8_t code;
    // With pagesSwapped the plain and Ctrl forms of the page keys trade places: code 73 sends
    // ESC[5;5~ instead of ESC[5~, and 118 sends ESC[6~ instead of ESC[6;5~. The application flag
    // stands for cursor-key mode, which changes ESC[A to ESC OA.
    bool pagesSwapped, application;
    std::string sent;
  } cases[] = {
      {"F1", 59, false, false, ESC "OP"},       {"F4", 62, false, false, ESC "OS"},
      {"F5", 63, false, false, ESC "[15~"},     {"F6", 64, false, false, ESC "[17~"},
      {"F8", 66, false, false, ESC "[19~"},     {"F10", 68, false, false, ESC "[21~"},
      {"F11", 69, false, false, ESC "[23~"},    {"F12", 70, false, false, ESC "[24~"},
      {"CtrlF1", 94, false, false, ESC "[1;5P"}, {"CtrlF4", 97, false, false, ESC "[1;5S"},
      {"CtrlF5", 98, false, false, ESC "[15;5~"}, {"CtrlF12", 105, false, false, ESC "[24;5~"},
      {"Home", 71, false, false, ESC "[H"},     {"End", 79, false, false, ESC "[F"},
      {"Home, application", 71, false, true, ESC "OH"}, {"End, application", 79, false, true, ESC "OF"},
      {"Up", 72, false, false, ESC "[A"},       {"Up, application", 72, false, true, ESC "OA"},
      {"Ins", 82, false, false, ESC "[2~"},     {"Del", 83, false, false, ESC "[3~"},
      {"PgUp", 73, false, false, ESC "[5~"},    {"PgDn", 81, false, false, ESC "[6~"},
      {"CtrlPgUp", 132, false, false, ESC "[5;5~"}, {"CtrlPgDn", 118, false, false, ESC "[6;5~"},
      {"PgUp swapped", 73, true, false, ESC "[5;5~"}, {"CtrlPgDn swapped", 118, true, false, ESC "[6~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    host_->pagesSwapped = c.pagesSwapped;
    // Goes in after Start, which would discard the mode. The later comparison covers the whole of
    // sent, so it also shows that setting the mode sends nothing back.
    if (c.application) Feed(ESC "[?1h");
    EXPECT_TRUE(emulator_->Key(c.code));
    EXPECT_EQ(host_->sent, c.sent);
  }
}

// The key table of both key sets for keys with modifiers: Ctrl is in the
// code, Shift and ALT come with it. The xterm keys send xterm's modified
// sequences (modifier 1 + Shift 1, ALT 2, Ctrl 4) and Meta for ALT with a
// letter or digit; the VT100 keys ignore Shift and leave the rest to the
// local commands (declined: nothing sent).
TEST_F(Vt100Xterm, ModifiedKeysInEachKeySet) {
  // The modifier number can be checked by hand: Ctrl+ALT+Up is 1 + 4 + 2 = 7, hence ESC[1;7A, and
  // ALT+Shift+F6 is 1 + 2 + 1 = 4, hence ESC[17;4~. ESC stays a literal of its own because in
  // "\x1bb" the second b would be read as another hex digit.
  struct {
    const char* name;
    uint8_t code;
    bool shift, alt;
    std::string xterm, vt100;  // empty: declined
  } cases[] = {
      {"Ctrl+Left", 115, false, false, ESC "[1;5D", ""},
      {"Ctrl+Right", 116, false, false, ESC "[1;5C", ""},
      {"Ctrl+Up", 113, false, false, ESC "[1;5A", ""},
      {"Ctrl+Down", 114, false, false, ESC "[1;5B", ""},
      {"Ctrl+Home", 119, false, false, ESC "[1;5H", ""},
      {"Ctrl+End", 117, false, false, ESC "[1;5F", ""},
      {"Ctrl+Del", 147, false, false, ESC "[3;5~", "\x7f"},
      {"Shift+Left", 75, true, false, ESC "[1;2D", ESC "[D"},
      {"Shift+Up", 72, true, false, ESC "[1;2A", ESC "[A"},
      {"Shift+Home", 71, true, false, ESC "[1;2H", ESC "[H"},
      {"Shift+End", 79, true, false, ESC "[1;2F", ESC "[K"},
      {"Ctrl+Shift+Right", 116, true, false, ESC "[1;6C", ""},
      {"Shift+F1", 59, true, false, ESC "[1;2P", ESC "[M"},
      {"Shift+F5", 63, true, false, ESC "[15;2~", ESC "[Q"},
      {"Ctrl+Shift+F5", 98, true, false, ESC "[15;6~", ESC "[o"},
      {"Shift+Del", 83, true, false, ESC "[3;2~", "\x7f"},
      {"Shift+PgUp", 73, true, false, ESC "[5;2~", ESC "[I"},
      {"ALT+B", 48, false, true, ESC "b", ""},
      {"ALT+Shift+B", 48, true, true, ESC "B", ""},
      {"ALT+U", 22, false, true, ESC "u", ""},
      {"ALT+1", 120, false, true, ESC "1", ""},
      {"ALT+0", 129, false, true, ESC "0", ""},
      {"ALT+Del", 83, false, true, ESC "[3;3~", ""},
      {"Ctrl+ALT+Up", 113, false, true, ESC "[1;7A", ""},
      {"ALT+Shift+F6", 64, true, true, ESC "[17;4~", ""},
      {"Shift+Ins, the paste", 254, true, false, "", ""},
      {"Ctrl+Ins, the copy", 255, false, false, "", ""},
  };
  for (const char* keys : {"XTERM", "VT100"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(keys) + " " + c.name);
      Start();
      // Has to follow Start, which sets the key set back to XTERM. The emulator already exists by
      // then, so this also needs it to follow a change of the profile.
      config::Profile().keySetText = keys;
      const std::string& wanted = std::string(keys) == "XTERM" ? c.xterm : c.vt100;
      // The result and the sent bytes must agree: a declined key returns false and sends nothing,
      // which leaves it to the local commands.
      EXPECT_EQ(emulator_->ModifiedKey(c.code, c.shift, c.alt), !wanted.empty());
      EXPECT_EQ(testing::PrintToString(host_->sent), testing::PrintToString(wanted));
    }
  }
  // Modified arrows are CSI sequences in either cursor-key mode.
  Start();
  Feed(ESC "[?1h");
  EXPECT_TRUE(emulator_->ModifiedKey(75, true, false));
  EXPECT_EQ(host_->sent, ESC "[1;2D");
}

TEST_F(Vt100Xterm, BackspaceSendsDelAndOtherBytesPass) {
  for (uint8_t b : {uint8_t(8), uint8_t('a'), uint8_t(0x7F), uint8_t(0xE3), uint8_t(13)})
    emulator_->TypedByte(b);
  // The literal is split after \x7f because the following a is itself a hex digit and would be
  // taken into the escape.
  EXPECT_EQ(host_->sent, "\x7f" "a\x7f\xE3\r");
  // The same emulator goes on with the other key set, without a Start in between; only the sent
  // bytes are cleared, since the next check compares them whole.
  config::Profile().keySetText = "VT100";
  host_->sent.clear();
  emulator_->TypedByte(8);
  EXPECT_EQ(host_->sent, "\b");
}

// The screen after the host draws; row 1 starts as "abcdefghij" with the
// cursor on "d", rows 2-4 as "row2".."row4".
TEST_F(Vt100Xterm, EditingSequencesDraw) {
  // In the insert mode row X and Y push "defghij" right, giving "abcXYdefghij" with the cursor on
  // column 6; after ESC[4l the Z overwrites the d and the cursor ends on 7. In the REP row x
  // replaces d and three more replace e, f and g, so the cursor ends on 8. IL and DL start from
  // column 5 and are expected to leave the cursor in column 1.
  struct {
    const char* name;
    std::string bytes;
    std::string row1, row2, row3;
    int column, row;
  } cases[] = {
      {"ICH inserts blanks", ESC "[2@", "abc  defghij", "row2", "row3", 4, 1},
      {"DCH deletes", ESC "[3P", "abcghij", "row2", "row3", 4, 1},
      {"DCH past the end", ESC "[200P", "abc", "row2", "row3", 4, 1},
      {"ECH blanks without moving", ESC "[2X", "abc  fghij", "row2", "row3", 4, 1},
      {"IL at row 2", ESC "[2;5H" ESC "[L", "abcdefghij", "", "row2", 1, 2},
      {"DL at row 2", ESC "[2;5H" ESC "[M", "abcdefghij", "row3", "row4", 1, 2},
      {"SU scrolls up", ESC "[S", "row2", "row3", "row4", 4, 1},
      {"SD scrolls down", ESC "[T", "", "abcdefghij", "row2", 4, 1},
      {"CHA and VPA", ESC "[7G" ESC "[3d", "abcdefghij", "row2", "row3", 7, 3},
      {"HVP", ESC "[2;3f", "abcdefghij", "row2", "row3", 3, 2},
      {"REP", "x" ESC "[3b", "abcxxxxhij", "row2", "row3", 8, 1},
      {"insert mode", ESC "[4hXY" ESC "[4lZ", "abcXYZefghij", "row2", "row3", 7, 1},
      {"SGR 22-29, 39, 49 and bright colours are taken", ESC "[1;4;7;22;24;27;39;49;93;101mq", "abcqefghij",
       "row2", "row3", 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    Feed("abcdefghij\r\nrow2\r\nrow3\r\nrow4" ESC "[1;4H");
    Feed(c.bytes);
    EXPECT_EQ(Text(1), c.row1);
    EXPECT_EQ(Text(2), c.row2);
    EXPECT_EQ(Text(3), c.row3);
    EXPECT_EQ(Column(), c.column);
    EXPECT_EQ(Row(), c.row);
  }
}

TEST_F(Vt100Xterm, InsertKeepsTheColoursOfTheMovedCells) {
  // The row becomes a, blank, b, c, d, so b now stands in column 3 and c in column 4. If the
  // characters moved without their attributes, column 3 would show the default colour that c had
  // there, and the first comparison would fail.
  Feed(ESC "[44mab" ESC "[0mcd" ESC "[1;2H" ESC "[@");
  EXPECT_EQ(Text(1), "a bcd");
  EXPECT_EQ(host_->Cells().AttrAt(1, 1), host_->Cells().AttrAt(3, 1)) << "b keeps its blue";
  EXPECT_NE(host_->Cells().AttrAt(3, 1), host_->Cells().AttrAt(4, 1));
}

TEST_F(Vt100Xterm, LinesInsertedInsideTheRegionOnly) {
  // The region is rows 2 to 4. A line inserted at row 3 pushes r3 to row 4 and r4 out of the
  // region, while r5 stays.
  Feed("r1\r\nr2\r\nr3\r\nr4\r\nr5" ESC "[2;4r" ESC "[3;1H" ESC "[L");
  EXPECT_EQ(Text(3), "");
  EXPECT_EQ(Text(4), "r3");
  EXPECT_EQ(Text(5), "r5") << "below the region nothing moves";
  Feed(ESC "[5;1H" ESC "[L");  // outside the region: nothing
  EXPECT_EQ(Text(5), "r5");
}

TEST_F(Vt100Xterm, AlternateScreenGivesTheShellsScreenBack) {
  for (const char* mode : {"1049", "47"}) {
    SCOPED_TRACE(mode);
    Start();
    Feed("$ mc\r\n$ " ESC "[44mazul" ESC "[0m");
    // The colour of the a in "azul", kept to show that attributes come back together with the
    // text.
    const uint8_t blue = host_->Cells().AttrAt(3, 2);
    Feed(std::string(ESC "[?") + mode + "h");
    EXPECT_EQ(Text(1), "");
    Feed(ESC "[1;1Hpainel" ESC "[5;5Hmenu");
    Feed(std::string(ESC "[?") + mode + "l");
    EXPECT_EQ(Text(1), "$ mc");
    EXPECT_EQ(Text(2), "$ azul");
    EXPECT_EQ(Text(5), "");
    EXPECT_EQ(host_->Cells().AttrAt(3, 2), blue);
    // "$ azul" fills six columns, so the cursor belongs on column 7 of row 2, not where "menu"
    // left it. Both modes are held to this.
    EXPECT_EQ(Column(), 7);
    EXPECT_EQ(Row(), 2);
  }
  // Leaving without entering changes nothing.
  Feed(ESC "[?1049l");
  EXPECT_EQ(Text(2), "$ azul");
}

TEST_F(Vt100Xterm, VtKeysLeaveTheSequencesIgnored) {
  config::Profile().keySetText = "VT100";
  // None of these may draw or move text, but they must still be consumed: a sequence dropped
  // halfway would print its remaining characters into row 1. The last one would blank the row if
  // it were obeyed.
  Feed("abcdefghij" ESC "[1;4H" ESC "[2@" ESC "[P" ESC "[X" ESC "[L" ESC "[?1049h");
  EXPECT_EQ(Text(1), "abcdefghij");
}

}  // namespace
