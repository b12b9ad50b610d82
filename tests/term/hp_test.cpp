// The HP terminal on the headless console: byte scripts from the host
// checked against cells, cursor and colours, the label and message rows
// below the StatusLine, the key map, and hostile byte streams.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/host_profile.h"
#include "console/console.h"
#include "base/session.h"
#include "link/host_link.h"
#include "reading/speaking_rules.h"
#include "speech/speech.h"
#include "support/console_fixture.h"
#include "core/emulator_host.h"

namespace {


// A std::string, so that tests can join it to literals with +. Written inside one literal, an
// escape followed by A, B or C would be read as a longer hex number.
const std::string kEsc = "\x1b";

// Runs the emulator that the program itself uses on a headless console. Tests feed host bytes with
// Feed, then read cells through Row and Cursor, replies through Sent and speech through Spoken.
// The last two empty their record when read, so each check covers only what happened since the one
// before.
class HpTest : public testsupport::HeadlessConsoleTest {
 protected:
  HpTest() { Start(24); }

  // An HP console: the emulated screen, the StatusLine, the message row and
  // two label rows (lines + 5 rows in all), as after connecting.
  void Start(int lines, config::SpeechMode mode = config::SpeechMode::Normal) {
    ResetAll();
    config::Profile().terminal = config::TerminalType::Hp;
    config::Profile().lines = lines;
    config::Profile().speechMode = mode;
    StartConsole(lines, 5);
    core::ActiveEmulator().Reset();
    // The sink adds to sent_ and never replaces it, so the bytes of several keys add up until Sent
    // is called.
    hostlink::SetSendSink([this](std::string_view bytes) { sent_ += bytes; });
    // Cleared last, together with the speech, so that nothing from the start or the reset shows up
    // in the first check of a test.
    sent_.clear();
    Spoken();
  }

  void Feed(const std::string& bytes) {
    // Bytes go in one at a time, so every script also shows that a sequence may be cut at any
    // point between two calls.
    for (char c : bytes) core::ActiveEmulator().Feed(static_cast<uint8_t>(c));
    core::ActiveEmulator().FlushOutput();
  }
  std::string Sent() {
    std::string s = sent_;
    sent_.clear();
    return s;
  }

  std::string sent_;
};

using HpScreen = HpTest;
using HpLabels = HpTest;
using HpKeys = HpTest;
using HpBadInput = HpTest;
using HpSpeech = HpTest;

TEST_F(HpScreen, CursorAddressing) {
  // The host counts from zero and the cursor from one, so a5c10Y means column 6, row 11. Values
  // past the edge stop at column 80 or row 24, and an absent coordinate leaves that part of the
  // cursor as it was.
  struct Case {
    const char* name;
    int column, row;  // cursor before
    std::string bytes;
    int expectColumn, expectRow;
  } cases[] = {
      {"column and row", 1, 1, kEsc + "&a5c10Y", 6, 11},
      {"row alone keeps the column", 20, 7, kEsc + "&a3R", 20, 4},
      {"column alone keeps the row", 20, 7, kEsc + "&a0C", 1, 7},
      {"X and Y name the same", 1, 1, kEsc + "&a7x2Y", 8, 3},
      {"letters in either case", 1, 1, kEsc + "&a4y9C", 10, 5},
      {"the last pair wins", 1, 1, kEsc + "&a1c2c3C", 4, 1},
      {"beyond the screen is clamped", 1, 1, kEsc + "&a200c99R", 80, 24},
      {"no value means 0", 30, 9, kEsc + "&acR", 1, 1},
      {"home", 30, 9, kEsc + "H", 1, 1},
      {"up", 30, 9, kEsc + "A", 30, 8},
      {"up stops at row 1", 30, 1, kEsc + "A", 30, 1},
      {"down", 30, 9, kEsc + "B", 30, 10},
      {"down stops at row 24", 30, 24, kEsc + "B", 30, 24},
      {"right", 30, 9, kEsc + "C", 31, 9},
      {"BS", 30, 9, "\b", 29, 9},
      {"BS at column 1", 1, 9, "\b", 1, 9},
      {"CR", 30, 9, "\r", 1, 9},
      {"LF goes to column 1 of the next row", 30, 9, "\n", 1, 10},
      {"NUL does nothing", 30, 9, std::string(1, '\0'), 30, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the start directly, so no row depends on where the one before left the cursor.
    console::MoveCursor(c.column, c.row);
    Feed(c.bytes);
    EXPECT_EQ(Cursor(), std::make_pair(c.expectColumn, c.expectRow));
  }
}

TEST_F(HpScreen, OnlyACapitalLetterEndsASequence) {
  // The o and the k also count as parameter letters. The 3C sent later closes the sequence: row 2
  // + 1 = 3, and its column replaces the 5c, giving 3 + 1 = 4.
  Feed(kEsc + "&a2r5cok");
  EXPECT_EQ(Cursor(), std::make_pair(1, 1)) << "nothing carried out yet";
  EXPECT_EQ(Row(1, 1, 5), "     ") << "lower-case letters are parameters, not text";
  Feed("3Ctext");
  EXPECT_EQ(Row(3, 1, 10), "   text   ");
}

TEST_F(HpScreen, TextAfterAnAddressLandsThere) {
  Feed("before" + kEsc + "&a10c4Yafter");
  EXPECT_EQ(Row(1, 1, 6), "before");
  EXPECT_EQ(Row(5, 11, 15), "after");
  EXPECT_EQ(Cursor(), std::make_pair(16, 5));
}

TEST_F(HpScreen, TabStops) {
  // The default stops are 1, 9, 17 and so on up to 73. Both directions look strictly past the
  // cursor, so from 9 TAB goes to 17 and tab back from 17 goes to 9. With no stop left the cursor
  // goes to column 80 or 1.
  struct Case {
    const char* name;
    std::string setup;  // sent after ESC J and ESC H
    int column;
    std::string bytes;
    int expectColumn;
  } cases[] = {
      {"TAB from column 70 goes to 73", "", 70, "\t", 73},
      {"TAB from column 74 goes to 80", "", 74, "\t", 80},
      {"TAB from a stop goes to the next", "", 9, "\t", 17},
      {"ESC I is TAB", "", 2, kEsc + "I", 9},
      {"tab back", "", 20, kEsc + "i", 17},
      {"tab back from a stop", "", 17, kEsc + "i", 9},
      {"tab back stops at column 1", "", 5, kEsc + "i" + kEsc + "i", 1},
      {"no stops: TAB goes to 80", kEsc + "3", 5, "\t", 80},
      {"no stops: tab back goes to 1", kEsc + "3", 50, kEsc + "i", 1},
      {"a stop set at column 12", kEsc + "&a11C" + kEsc + "1", 10, "\t", 12},
      {"a stop cleared at column 9", kEsc + "&a8C" + kEsc + "2", 2, "\t", 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ESC J brings back the default stops, so it has to come before the setup; after it, it would
    // undo the stops just set or cleared.
    Feed(kEsc + "H" + kEsc + "J" + c.setup);
    // Comes after the setup, because setting or clearing a single stop moves the cursor to that
    // column.
    console::MoveCursor(c.column, 3);
    Feed(c.bytes);
    EXPECT_EQ(Cursor(), std::make_pair(c.expectColumn, 3));
  }
}

TEST_F(HpScreen, ClearToEndOfScreenRestoresTabStopsAndKeepsTheCursor) {
  for (int row = 1; row <= 24; ++row) Feed(kEsc + "&a0c" + std::to_string(row - 1) + "Yrow" + std::to_string(row));
  Feed(kEsc + "3" + kEsc + "&d" + "B");  // no tab stops, inverse colours
  // The cursor is put at column 3 of row 10, so the clearing keeps ro and wipes the rest of that
  // row and all rows below. It uses plain colours although inverse is still on, and ends the
  // inverse too.
  Feed(kEsc + "&a2c9Y" + kEsc + "J");
  EXPECT_EQ(Cursor(), std::make_pair(3, 10));
  EXPECT_EQ(Row(9, 1, 5), "row9 ");
  EXPECT_EQ(Row(10, 1, 5), "ro   ");
  EXPECT_EQ(Row(11, 1, 5), "     ");
  EXPECT_EQ(Row(24, 1, 5), "     ");
  EXPECT_EQ(console::AttrAt(3, 10), 0x07) << "cleared in light grey on black";
  EXPECT_EQ(console::CurrentAttr(), 0x07);
  Feed("\t");
  EXPECT_EQ(Cursor(), std::make_pair(9, 10)) << "every eighth column is a stop again";
  Feed(kEsc + "&a5c1Y" + kEsc + "K");
  EXPECT_EQ(Row(2, 1, 6), "row2  ");
}

TEST_F(HpScreen, LinesInsertedDeletedAndRolled) {
  // Insert and delete start at the cursor's row 3 and leave r1 and r2 alone. The two rolls move
  // the whole screen wherever the cursor is. None of the four moves the cursor.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> expect;  // first 4 cells of rows 1..5
    int expectColumn, expectRow;
  } cases[] = {
      {"insert line at the cursor row", kEsc + "&a2c2Y" + kEsc + "L", {"r1  ", "r2  ", "    ", "r3  ", "r4  "}, 3, 3},
      {"delete line at the cursor row", kEsc + "&a2c2Y" + kEsc + "M", {"r1  ", "r2  ", "r4  ", "r5  ", "r6  "}, 3, 3},
      {"roll up", kEsc + "&a2c2Y" + kEsc + "S", {"r2  ", "r3  ", "r4  ", "r5  ", "r6  "}, 3, 3},
      {"roll down", kEsc + "&a2c2Y" + kEsc + "T", {"    ", "r1  ", "r2  ", "r3  ", "r4  "}, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Feed(kEsc + "H" + kEsc + "J");
    for (int row = 1; row <= 24; ++row) Feed(kEsc + "&a0c" + std::to_string(row - 1) + "Yr" + std::to_string(row));
    Feed(c.bytes);
    for (int row = 1; row <= 5; ++row) EXPECT_EQ(Row(row, 1, 4), c.expect[row - 1]) << "row " << row;
    EXPECT_EQ(Cursor(), std::make_pair(c.expectColumn, c.expectRow));
    EXPECT_EQ(Row(25, 1, 4), "    ") << "the StatusLine stays out of it";
  }
}

TEST_F(HpScreen, LineFeedOnRow24ScrollsOnlyTheScreen) {
  // The parameters count from zero, so 23Y is row 24, the last one. Its line feed scrolls top off
  // the screen and moves bottom up to row 23.
  Feed("top" + kEsc + "&a0c23Ybottom\n");
  EXPECT_EQ(Row(23, 1, 6), "bottom");
  EXPECT_EQ(Row(1, 1, 3), "   ");
  EXPECT_EQ(Cursor(), std::make_pair(1, 24));
  EXPECT_EQ(Row(25, 1, 6), "      ");
  EXPECT_EQ(console::AttrAt(2, 27), 0x70) << "the label rows stay";
}

TEST_F(HpScreen, Enhancements) {
  // The letter carries its flags as its distance from the at sign: A is 1 for blink, B is 2 for
  // inverse, D is 4 for underline, H is 8 for half-bright. F is 6, so inverse and underline; J is
  // 10, so half-bright and inverse.
  struct Case {
    const char* name;
    std::string bytes;
    uint8_t attr;
  } cases[] = {
      {"plain", "", 0x07},
      {"inverse (B)", kEsc + "&dB", 0x70},
      {"at sign restores", kEsc + "&dB" + kEsc + "&d@", 0x07},
      {"half-bright alone hides the text", kEsc + "&dH", 0x00},
      {"underline is bright white", kEsc + "&dD", 0x0F},
      {"blink is a bright background", kEsc + "&dA", 0x87},
      {"inverse and underline", kEsc + "&dF", 0xF0},
      {"half-bright with inverse shows", kEsc + "&dJ", 0x70},
      {"flags add up", kEsc + "&dB" + kEsc + "&dA", 0xF0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Flags add up from one sequence to the next, so each row must first switch them all off.
    Feed(kEsc + "&d@" + kEsc + "H" + kEsc + "K");
    Feed(c.bytes + "x");
    EXPECT_EQ(Row(1, 1, 1), "x");
    EXPECT_EQ(console::AttrAt(1, 1), c.attr);
  }
}

TEST_F(HpScreen, HalfBrightHidesOnlyWhenAlone) {
  Feed(kEsc + "&dB" + kEsc + "&dH" + "a");
  EXPECT_EQ(console::AttrAt(1, 1), 0x70) << "inverse plus half-bright is not half-bright alone";
  Feed(kEsc + "&d@" + kEsc + "&dHb");
  EXPECT_EQ(console::AttrAt(2, 1), 0x00);
  // The H from the line above is still in force. With D added it no longer stands alone, so the
  // text shows again.
  Feed(kEsc + "&dDc");
  EXPECT_EQ(console::AttrAt(3, 1), 0x0F);
}

TEST_F(HpScreen, ShiftOutShowsEveryPrintableByteAs164) {
  // Between SO and SI the b and c become byte 164 each, and so does the e after the second SO. No
  // SI follows that one: the ESC C ends it and moves one column right, so the f is plain and
  // leaves a gap.
  Feed("a\x0e" "bc\x0f" "d\x0e" "e" + kEsc + "Cf");
  EXPECT_EQ(Row(1, 1, 7), "a\xa4\xa4" "d\xa4 f") << "ESC ends shift-out";
}

TEST_F(HpScreen, SwallowedAndIgnoredEscapes) {
  // ESC ) takes the B with it, while ESC * ends there, so the ESC after it starts a new sequence.
  // Not one byte of these sequences may appear between the letters.
  Feed("a" + kEsc + ")Bb" + kEsc + "*" + kEsc + "Uc" + kEsc + "`" + kEsc + "m" + kEsc + "Zd");
  EXPECT_EQ(Row(1, 1, 5), "abcd ");
}

TEST_F(HpScreen, InsertModePushesTheFieldRight) {
  // A field of ten inverse cells between plain text.
  Feed("<<" + kEsc + "&dB" + "ABCDEFGHIJ" + kEsc + "&d@" + ">>");
  // The field is the run of cells in the same colours around the cursor, columns 3 to 12. Typing x
  // and y at column 5 pushes C to J two places right, and what passes column 12 is lost, so the >>
  // behind the field stays in place.
  Feed(kEsc + "&dB" + kEsc + "&a4C" + kEsc + "Q" + "xy" + kEsc + "R");
  EXPECT_EQ(Row(1, 1, 14), "<<ABxyCDEFGH>>") << "I and J fall off the field's end";
  EXPECT_EQ(Cursor(), std::make_pair(7, 1));
  for (int column = 3; column <= 12; ++column) EXPECT_EQ(console::AttrAt(column, 1), 0x70) << column;
  EXPECT_EQ(console::AttrAt(13, 1), 0x07);
  Feed(kEsc + "&a0C" + "z");
  EXPECT_EQ(Row(1, 1, 14), "z<ABxyCDEFGH>>") << "without insert mode text overwrites";
}

TEST_F(HpScreen, InsertAtTheEndOfRow24DoesNotScroll) {
  // The c fills column 80 of the last row. The cursor must wait there and not wrap, or the screen
  // would scroll.
  Feed(kEsc + "&a23Y" + "line 24" + kEsc + "&a77C" + "abc");
  // X goes in at column 77. The blank that was there moves to 78, a to 79 and b to 80, and the c
  // drops out.
  Feed(kEsc + "&a23y76C" + kEsc + "Q" + "X");
  EXPECT_EQ(Row(24, 1, 7), "line 24") << "nothing scrolled";
  EXPECT_EQ(Row(23), std::string(80, ' '));
  EXPECT_EQ(Row(24, 76, 80), " X ab") << "the field (plain cells) runs to column 80; c is lost";
  EXPECT_EQ(Row(25, 1, 10), std::string(10, ' '));
  EXPECT_EQ(Cursor(), std::make_pair(78, 24));
}

TEST_F(HpScreen, InsertAfterTheLastColumnWraps) {
  // The ten digits fill columns 71 to 80 and leave the cursor waiting to wrap. The insert has to
  // carry out that wrap first, so Z lands in row 2 and pushes nothing in row 1.
  Feed(kEsc + "&a70C" + "0123456789" + kEsc + "Q" + "Z");
  EXPECT_EQ(Row(1, 71, 80), "0123456789");
  EXPECT_EQ(Row(2, 1, 2), "Z ");
}

TEST_F(HpScreen, DeleteCharacterPullsTheFieldLeft) {
  Feed("<<" + kEsc + "&dB" + "ABCDEF" + kEsc + "&d@" + ">>");
  // A colour unlike the field's, to show that the deletion neither fills the freed cell with it
  // nor changes it.
  console::CurrentAttr() = 0x1E;
  Feed(kEsc + "&a4C" + kEsc + "P");
  EXPECT_EQ(Row(1, 1, 10), "<<ABDEF >>");
  EXPECT_EQ(console::AttrAt(8, 1), 0x70) << "the freed cell keeps the field's colours";
  EXPECT_EQ(Cursor(), std::make_pair(5, 1));
  EXPECT_EQ(console::CurrentAttr(), 0x1E);
}

TEST_F(HpScreen, FieldPendingPutsTheNextCharacterAtTheSavedPlace) {
  // ESC [ remembers column 5, row 3. ESC H then moves the cursor home, yet the Z still goes to the
  // remembered place, and the home cell stays blank.
  Feed(kEsc + "&a4c2Y" + kEsc + "[" + kEsc + "H" + "Z");
  EXPECT_EQ(Row(3, 5, 5), "Z");
  EXPECT_EQ(Row(1, 1, 1), " ");
  Feed(kEsc + "&a4c2Y" + kEsc + "{" + kEsc + "]" + kEsc + "H" + "Y");
  EXPECT_EQ(Row(1, 1, 1), "Y") << "ESC ] cancels it";
  Feed(kEsc + "&a9c2Y" + kEsc + "[" + kEsc + "W" + kEsc + "H" + "X");
  EXPECT_EQ(Row(1, 1, 1), "X") << "ESC W cancels it";
}

TEST_F(HpLabels, ResetDrawsTheEmptySecondSet) {
  // First column of each label. Labels are eight cells wide and stand nine apart, so one plain
  // cell divides them; between the fourth and the fifth the gap is wider.
  static const int columns[] = {2, 11, 20, 29, 44, 53, 62, 71};
  for (int key = 0; key < 8; ++key) {
    for (int row = 27; row <= 28; ++row) {
      EXPECT_EQ(Row(row, columns[key], columns[key] + 7), "        ");
      EXPECT_EQ(console::AttrAt(columns[key], row), 0x70);
      EXPECT_EQ(console::AttrAt(columns[key] + 7, row), 0x70);
    }
    EXPECT_EQ(console::AttrAt(columns[key] + 8, 27), 0x07);
    // A label's text is always 16 characters, its two rows of eight joined, even when it is blank.
    EXPECT_EQ(core::ActiveEmulator().LabelText(key + 1), std::string(16, ' '));
  }
  EXPECT_EQ(console::AttrAt(1, 27), 0x07);
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
}

TEST_F(HpLabels, ShowingHidingAndDefiningLabels) {
  Feed("abc");
  Feed(kEsc + "&jB");
  static const int columns[] = {2, 11, 20, 29, 44, 53, 62, 71};
  for (int key = 1; key <= 8; ++key) {
    EXPECT_EQ(Row(27, columns[key - 1], columns[key - 1] + 7), "   f" + std::to_string(key) + "   ");
    EXPECT_EQ(Row(28, columns[key - 1], columns[key - 1] + 7), "        ");
  }
  EXPECT_EQ(Row(27, 1, 1), " ");
  EXPECT_EQ(core::ActiveEmulator().LabelText(4), "   f4           ");
  EXPECT_EQ(Cursor(), std::make_pair(4, 1)) << "drawing puts the cursor back";
  EXPECT_EQ(console::CurrentAttr(), 0x07);

  // 3k names the key and 13D gives the length of the text that follows. A definition goes into set
  // 1, the one that B shows; set 2, shown by A, stays blank.
  Feed(kEsc + "&f1a3k13DSaldo Extrato");
  EXPECT_EQ(Row(27, 20, 27), "Saldo Ex") << "a label takes two rows of eight";
  EXPECT_EQ(Row(28, 20, 27), "trato   ");
  EXPECT_EQ(core::ActiveEmulator().LabelText(3), "Saldo Extrato   ");
  EXPECT_EQ(Row(1, 1, 5), "abc  ") << "the label's bytes are not text";

  Feed(kEsc + "&jA");
  EXPECT_EQ(Row(27, 20, 27), "        ");
  EXPECT_EQ(core::ActiveEmulator().LabelText(3), std::string(16, ' '));
  Feed(kEsc + "&f1a5k4Dnovo");
  EXPECT_EQ(Row(27, 44, 47), "    ") << "set 1 is not shown: nothing drawn";
  Feed(kEsc + "&jB");
  EXPECT_EQ(Row(27, 44, 47), "novo");

  Feed(kEsc + "&j@");
  EXPECT_EQ(Row(27), std::string(80, ' '));
  EXPECT_EQ(Row(28), std::string(80, ' '));
  EXPECT_EQ(console::AttrAt(2, 27), 0x07);
  EXPECT_EQ(console::AttrAt(2, 28), 0x07);
  Feed(kEsc + "&f1a2k3DXYZ");
  EXPECT_EQ(Row(27, 11, 13), "   ") << "hidden labels are not drawn";
  // C shows the labels again with the set last shown, here set 1, including what was defined while
  // they were hidden.
  Feed(kEsc + "&jC");
  EXPECT_EQ(Row(27, 11, 13), "XYZ");
  EXPECT_EQ(Row(27, 20, 27), "Saldo Ex");
  EXPECT_EQ(Row(27, 29, 33), "   f4");
}

TEST_F(HpLabels, SixteenCharactersAtMost) {
  // The length is 20 but a label holds 16. The four letters too many must still be counted off,
  // otherwise QRST would land on the screen before after.
  Feed(kEsc + "&jB" + kEsc + "&f1a1k20D" + "ABCDEFGHIJKLMNOPQRST" + "after");
  EXPECT_EQ(core::ActiveEmulator().LabelText(1), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(Row(28, 2, 10), "IJKLMNOP ");
  EXPECT_EQ(Row(1, 1, 6), "after ") << "the four extra bytes are consumed";
}

TEST_F(HpLabels, MessageLine) {
  Feed("abc" + kEsc + "&dB");
  Spoken();
  // The message is 20 bytes long and ends with the \xe3, so the final o is ordinary text at the
  // cursor, in the inverse colours set before. The speech gets the same message in UTF-8.
  Feed(kEsc + "&j20LSistema em manuten\xe7\xe3o");
  EXPECT_EQ(Row(26, 1, 22), "Sistema em manuten\xe7\xe3  ");
  EXPECT_EQ(console::AttrAt(1, 26), 0x03) << "cyan on black";
  EXPECT_EQ(console::AttrAt(80, 26), 0x03);
  EXPECT_EQ(Spoken(), std::vector<std::string>{"speak\tSistema em manuten\xc3\xa7\xc3\xa3"});
  EXPECT_EQ(Row(1, 1, 4), "abco") << "the byte after the twenty is text";
  EXPECT_EQ(console::AttrAt(4, 1), 0x70) << "the colours in force are back";
  EXPECT_EQ(Cursor(), std::make_pair(5, 1));

  std::string longMessage = "Mensagem longa do computador central, com mais de 16 letras";
  Feed(kEsc + "&j" + std::to_string(longMessage.size()) + "L" + longMessage);
  EXPECT_EQ(Row(26, 1, static_cast<int>(longMessage.size())), longMessage);

  // A message of length zero is complete as soon as the L arrives, and leaves the row blank.
  Feed(kEsc + "&j0L");
  EXPECT_EQ(Row(26), std::string(80, ' '));
  Feed(kEsc + "&j5Lhello" + kEsc + "&j@");
  EXPECT_EQ(Row(26), std::string(80, ' ')) << "the at sign empties the message too";
  EXPECT_EQ(Row(27), std::string(80, ' '));
}

TEST_F(HpLabels, ControlBytesInAMessageStayOnItsRow) {
  // All seven bytes belong to the message. CR, LF and BS take up a cell each and show as blanks,
  // so they cannot move the output into the label rows below.
  Feed(kEsc + "&jB" + kEsc + "&j7Lab\r\ncd\b");
  EXPECT_EQ(Row(26, 1, 8), "ab  cd  ");
  EXPECT_EQ(Row(27, 1, 6), "    f1");
}

TEST_F(HpLabels, RowsFollowTheProfilesLineCount) {
  // Every row below the screen moves with the line count: message at lines + 2, labels at lines +
  // 3 and lines + 4, so 22, 23 and 24 here.
  Start(20);
  // Row 30 is cut to the last row, 20. The two line feeds there scroll the x up to row 18.
  Feed(kEsc + "&jB" + kEsc + "&j2Lok" + kEsc + "&a30Y" + "x\n\n");
  EXPECT_EQ(Row(22, 1, 2), "ok");
  EXPECT_EQ(Row(23, 1, 6), "    f1");
  EXPECT_EQ(Row(20, 1, 1), " ") << "the x scrolled up";
  EXPECT_EQ(Row(18, 1, 1), "x");
  EXPECT_EQ(Row(21, 1, 2), "  ") << "the StatusLine is untouched";
  EXPECT_EQ(Cursor(), std::make_pair(1, 20));
}

TEST_F(HpLabels, ResetDrawsTheSetThatWasShown) {
  Feed(kEsc + "&f1a1k3Dnew" + kEsc + "&jB");
  // The reset drops new and draws the defaults of the set on show, but makes set 2 the current
  // one. Until the next ESC &jB the rows show f1 while LabelText gives blanks.
  core::ActiveEmulator().Reset();
  EXPECT_EQ(Row(27, 2, 6), "   f1") << "the defaults of set 1";
  EXPECT_EQ(core::ActiveEmulator().LabelText(1), std::string(16, ' ')) << "set 2 is the shown set afterwards";
  Feed(kEsc + "&jB");
  EXPECT_EQ(core::ActiveEmulator().LabelText(1), "   f1           ");
}

TEST_F(HpKeys, KeyMap) {
  const std::string esc = kEsc;
  // Codes 59 to 66 are F1 to F8 and send ESC with p to w, then CR; 94 to 101 are the same keys
  // with Ctrl. The last two codes are taken by the emulator, yet send nothing.
  struct Case {
    uint8_t code;
    std::string sent;
  } cases[] = {
      {59, esc + "p\r"}, {60, esc + "q\r"}, {66, esc + "w\r"},
      {94, ">F1\r"}, {96, ">F3\r"}, {101, ">F8\r"},
      {71, esc + "D"}, {79, esc + "C"}, {72, esc + "A"}, {80, esc + "B"},
      {73, esc + "V"}, {81, esc + "U"}, {82, esc + "Q"}, {83, esc + "P"},
      {132, ""}, {118, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_TRUE(core::ActiveEmulator().Key(c.code));
    EXPECT_EQ(Sent(), c.sent);
  }
  for (uint8_t code : {67, 68, 69, 70, 102, 30, 120, 0, 255}) {
    SCOPED_TRACE(static_cast<int>(code));
    EXPECT_FALSE(core::ActiveEmulator().Key(code)) << "left to the local commands";
    EXPECT_EQ(Sent(), "");
  }
}

TEST_F(HpKeys, LeftAndRightSpeakLetters) {
  Feed("abcdef" + kEsc + "&a3C");
  Spoken();
  // From column 4 the cursor goes to 3 and the letter to the left of it is spoken, the b in column
  // 2. Right then speaks the c under the cursor, which stays until the host moves it.
  EXPECT_TRUE(core::ActiveEmulator().Key(75));
  EXPECT_EQ(Sent(), kEsc + "D");
  EXPECT_EQ(Cursor(), std::make_pair(3, 1)) << "the cursor moves at once";
  EXPECT_EQ(Spoken(), std::vector<std::string>{"letter\tb"});
  EXPECT_TRUE(core::ActiveEmulator().Key(77));
  EXPECT_EQ(Sent(), kEsc + "C");
  EXPECT_EQ(Cursor(), std::make_pair(3, 1)) << "Right waits for the host";
  EXPECT_EQ(Spoken(), std::vector<std::string>{"letter\tc"});

  Feed(kEsc + "&a1C");
  core::ActiveEmulator().Key(75);
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
  EXPECT_TRUE(Spoken().empty()) << "nothing left of column 1";
  core::ActiveEmulator().Key(75);
  // Both presses reach the host, although the second could not move the cursor any further.
  EXPECT_EQ(Sent(), kEsc + "D" + kEsc + "D");
  EXPECT_TRUE(Spoken().empty());
  Feed(kEsc + "&a79C");
  core::ActiveEmulator().Key(77);
  EXPECT_TRUE(Spoken().empty()) << "nothing right of column 80";

  // The mute mode silences only the letters; the keys are still sent.
  Start(24, config::SpeechMode::Mudo);
  Feed("abcdef" + kEsc + "&a3C");
  Spoken();
  core::ActiveEmulator().Key(75);
  core::ActiveEmulator().Key(77);
  EXPECT_TRUE(Spoken().empty());
  EXPECT_EQ(Sent(), kEsc + "D" + kEsc + "C");
}

TEST_F(HpKeys, PlainKeys) {
  core::ActiveEmulator().TypedByte('a');
  core::ActiveEmulator().TypedByte(13);
  core::ActiveEmulator().TypedByte(0xe7);
  EXPECT_EQ(Sent(), "a\r\xe7");
  core::ActiveEmulator().TypedByte(8);
  EXPECT_EQ(Sent(), "\b \b");
  core::ActiveEmulator().TypedByte(127);
  EXPECT_EQ(Sent(), kEsc + "P");
  // Starts a pending field, which changes what backspace sends. The x from the host uses the field
  // up, so the last backspace is the ordinary one again.
  Feed(kEsc + "[");
  core::ActiveEmulator().TypedByte(8);
  EXPECT_EQ(Sent(), "\b" + kEsc + "P") << "inside a field BS deletes";
  Feed("x");
  core::ActiveEmulator().TypedByte(8);
  EXPECT_EQ(Sent(), "\b \b");
}

TEST_F(HpKeys, HostDefinedSendStrings) {
  // Without an a parameter a definition sets what the key sends, with it the label. 2k is F2,
  // whose code is 60, and 4L announces four bytes.
  Feed(kEsc + "&f2k4LABCD");
  EXPECT_EQ(Row(1, 1, 4), "    ") << "the definition's bytes are not shown";
  core::ActiveEmulator().Key(60);
  EXPECT_EQ(Sent(), "ABCD");

  // A label defined first must not turn the next definition into a label.
  Feed(kEsc + "&f1a3k2DL3" + kEsc + "&f3k5Lfetch");
  core::ActiveEmulator().Key(61);
  EXPECT_EQ(Sent(), "fetch");

  std::string longCommand = "LISTF @.PUB.SYS,2;OUT=LP\r";
  Feed(kEsc + "&f5k" + std::to_string(longCommand.size()) + "L" + longCommand);
  core::ActiveEmulator().Key(63);
  EXPECT_EQ(Sent(), longCommand) << "a send string holds more than a label's 16";

  Feed(kEsc + "&f2k0L");
  core::ActiveEmulator().Key(60);
  EXPECT_EQ(Sent(), "ABCD") << "an empty definition without A empties the label, not the string";
  Feed(kEsc + "&f1a2k0D");
  core::ActiveEmulator().Key(60);
  EXPECT_EQ(Sent(), "") << "with A, an empty definition empties the send string";
  // A reset also forgets the host's strings, so F2 sends its built-in sequence again.
  core::ActiveEmulator().Reset();
  core::ActiveEmulator().Key(60);
  EXPECT_EQ(Sent(), kEsc + "q\r");
}

TEST_F(HpBadInput, MoreThanSixteenPairsAreIgnored) {
  std::string pairs;
  // Sixteen pairs fill the list with row 2, so none of the 7c pairs nor the closing 9C has any
  // effect. The row becomes 3, the column stays at 3 after ab, and the x moves the cursor to 4.
  for (int i = 0; i < 16; ++i) pairs += "2r";
  for (int i = 0; i < 30; ++i) pairs += "7c";
  Feed("ab" + kEsc + "&a" + pairs + "9C" + "x");
  EXPECT_EQ(Cursor(), std::make_pair(4, 3)) << "the sixteen first pairs count";
  EXPECT_EQ(Row(3, 3, 3), "x");
  EXPECT_EQ(Row(1, 1, 4), "ab  ");
  Feed(kEsc + "&a0c0Y" + "y");
  EXPECT_EQ(Row(1, 1, 1), "y") << "the next sequence starts afresh";
}

TEST_F(HpBadInput, KeyDefinitionsOutsideOneToEightAreIgnored) {
  Feed(kEsc + "&jB");
  for (const char* key : {"0", "9", "99", "100000"}) {
    SCOPED_TRACE(key);
    // Tries each number once as a send string and once as a label. The text behind it has to be
    // counted off even though the definition is dropped.
    Feed(kEsc + "&f" + key + "k3Lxyz" + kEsc + "&f1a" + key + "k4Dlabl");
  }
  Feed(kEsc + "&f5Lqwert");  // no key named at all
  EXPECT_EQ(Row(1, 1, 10), std::string(10, ' ')) << "the text bytes are consumed";
  // The defaults must have survived: codes 59 to 66 still send ESC and p to w, as 'o' + 1 is p.
  for (int key = 1; key <= 8; ++key) {
    EXPECT_EQ(core::ActiveEmulator().LabelText(key), std::string("   f") + static_cast<char>('0' + key) + "           ");
    core::ActiveEmulator().Key(static_cast<uint8_t>(58 + key));
    EXPECT_EQ(Sent(), kEsc + static_cast<char>('o' + key) + "\r");
  }
}

TEST_F(HpBadInput, OverlongParameters) {
  // A value far too long for an integer must end up at the edge and not wrap round to a small or
  // negative number. Column 81 means that column 80 is written and the next character will wrap.
  Feed(kEsc + "&a" + std::string(300, '9') + "c" + std::string(40, '7') + "Y" + "x");
  EXPECT_EQ(Row(24, 80, 80), "x");
  EXPECT_EQ(Cursor(), std::make_pair(81, 24)) << "waiting to wrap";
  EXPECT_EQ(Row(25, 1, 5), "     ");
  Feed(kEsc + "&a" + std::string(20, '0') + "12c0Y" + "y");
  EXPECT_EQ(Row(1, 13, 13), "y") << "leading zeros";
}

TEST_F(HpBadInput, TruncatedSequencesAtTheEndOfTheStream) {
  // In each case the sequence still lacks its end or part of its text. Nothing of it may show, and
  // the F2 definition with 3 of its 100 bytes must not change the key yet.
  for (const std::string& tail :
       {kEsc, kEsc + "&", kEsc + "&a12", kEsc + "&d", kEsc + ")", kEsc + "&f2k100LABC",
        kEsc + "&j40Lhalf a message"}) {
    SCOPED_TRACE(testing::PrintToString(tail));
    Start(24);
    Feed("ok" + tail);
    EXPECT_EQ(Row(1, 1, 3), "ok ");
    EXPECT_EQ(Cursor(), std::make_pair(3, 1));
    core::ActiveEmulator().Key(60);
    EXPECT_EQ(Sent(), kEsc + "q\r");
  }
}

TEST_F(HpBadInput, RandomStreamsStayOnTheScreen) {
  // A fixed seed, so a failing round can be repeated with the same bytes.
  std::mt19937 random(20240229);
  // Bytes weighted towards the ones that start and shape sequences.
  const std::string alphabet = kEsc + "&&adfjDLkKCRYAB@0123456789[]{QRP\t\b\r\n\x0e\x0f)HJMLSTxyz ";
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Start(24);
    // Row 25 lies outside the emulator's region, so the region is widened to write the marker and
    // then set back to 24 rows before the stream starts.
    console::SetRegion(1, 1, 80, 25);
    console::MoveCursor(1, 25);
    console::Write("StatusLine");
    console::SetRegion(1, 1, 80, 24);
    std::string stream;
    for (int i = 0; i < 20000; ++i) {
      uint32_t r = random();
      // One byte in four can have any value, the rest come from the alphabet. The low bits decide
      // which, so the value itself is taken from the bits above them.
      stream += r % 4 == 0 ? static_cast<char>(r >> 8) : alphabet[(r >> 8) % alphabet.size()];
    }
    Feed(stream);
    EXPECT_GE(console::CursorColumn(), 1);
    EXPECT_LE(console::CursorColumn(), 81);
    EXPECT_GE(console::CursorRow(), 1);
    EXPECT_LE(console::CursorRow(), 24);
    EXPECT_EQ(Row(25, 1, 10), "StatusLine");
    const console::Region& region = console::RegionBounds();
    // Region bounds count from zero: 0 to 23 are rows 1 to 24, so no byte of the stream has
    // widened the region.
    EXPECT_EQ(region.top, 0);
    EXPECT_EQ(region.bottom, 23);
  }
}

TEST_F(HpSpeech, OnlyWrittenCharactersReachTheSpeakingRules) {
  Start(24, config::SpeechMode::Verborragico);
  // BS, TAB, CR and SO are the emulator's own: the word speaker never sees
  // the BS, so "ab" BS "c" is still "abc".
  Feed("ab\bc\x0e\x0f" "de" + kEsc + "&a5Cfg h");
  // No blank stands between abcde and fg; the cursor address alone parts them. The h is still
  // waiting for its end, and the i after the CR joins it.
  EXPECT_EQ(Spoken(), (std::vector<std::string>{"speak\tabcde", "spell\tfg"}));
  Feed("\r");
  EXPECT_EQ(Spoken(), std::vector<std::string>{}) << "CR does not end the word";
  Feed("i ");
  EXPECT_EQ(Spoken(), std::vector<std::string>{"speak\thi"});
}

TEST_F(HpSpeech, LynxSpeaksHighlightedText) {
  Start(24, config::SpeechMode::Lynx);
  Feed("plain words " + kEsc + "&dB" + "link text " + kEsc + "&d@" + "more ");
  // Only the inverse words are spoken, each at the blank that ends it; the plain words before and
  // after are left out.
  EXPECT_EQ(Spoken(), (std::vector<std::string>{"speak\tlink", "speak\ttext"}));
  Feed(kEsc + "&a22Y" + kEsc + "&dB" + "low row ");
  EXPECT_TRUE(Spoken().empty()) << "row 23 is below the lynx area";
}

TEST_F(HpSpeech, NormalEchoesTypedLettersAndLineEndsForgetThem) {
  // Holds typed characters whose echo is expected. The host's x matches the first of them and is
  // therefore spoken as a letter.
  base::CurrentSession().typedEcho = "xy";
  Feed("x");
  EXPECT_EQ(Spoken(), std::vector<std::string>{"letter\tx"});
  Feed("\r");
  EXPECT_EQ(base::CurrentSession().typedEcho, "");
  base::CurrentSession().typedEcho = "pq";
  base::CurrentSession().lastCursorRow = 5;
  Feed("\n");
  EXPECT_EQ(base::CurrentSession().typedEcho, "");
  // A line feed forgets the last cursor row as well as the echo; -1 is no row of the screen.
  EXPECT_EQ(base::CurrentSession().lastCursorRow, -1);
}

class HpReplay : public HpTest {
 protected:
  void StartReplay(const std::string& keys) {
    testsupport::WriteFile(dir_ / "keys.txt", keys);
    replayKeys_.emplace("ECOTERM_KEYS", (dir_ / "keys.txt").c_str());
    Start(24);
    // Switched on after Start, so the reset in there runs before the session counts as a replay.
    base::CurrentSession().replayMode = true;
  }
  // The session is shared with other tests, so the flag must not outlast this one. The body runs
  // before replayKeys_ is destroyed, so replay ends while its variable is still set.
  ~HpReplay() override { base::CurrentSession().replayMode = false; }
  // Optional because the path of the key file is known only once StartReplay has written it.
  std::optional<testsupport::ScopedEnv> replayKeys_;
};

TEST_F(HpReplay, EachSequenceIsTracedAndWaitsForAKey) {
  StartReplay("abcd");
  Feed("hi" + kEsc + "&a3C");
  // The message row shows every byte received, text as well as sequences, with a dot for ESC. Text
  // alone takes no key, so the one sequence uses up the a and the next key is b.
  EXPECT_EQ(Row(26, 1, 8), "hi.&a3C ");
  EXPECT_EQ(console::AttrAt(1, 26), 0x0E);
  EXPECT_EQ(Row(1, 1, 2), "hi");
  EXPECT_EQ(Cursor(), std::make_pair(4, 1));
  EXPECT_EQ(console::NextKey(), 'b') << "one key taken at the end of the sequence";
  Feed(kEsc + "H");
  EXPECT_EQ(Row(26, 1, 8), ".H      ") << "the trace starts again at column 1";
  // ESC H took the c as its one key.
  EXPECT_EQ(console::NextKey(), 'd');
}

TEST_F(HpReplay, UnknownEscapeIsShownAndWaitsForEnter) {
  // Two inputs are needed: {Enter} ends the line that the unknown escape asks for, and the k
  // answers the wait at the end of the sequence.
  StartReplay("{Enter}k");
  Feed(kEsc + "Z" + "x");
  EXPECT_EQ(Row(1, 1, 23), "Fun\xe7\xe3o desconhecida (Z)");
  EXPECT_EQ(Row(2, 1, 1), "x") << "the line read from the keyboard ends with a line break";
}

}  // namespace
