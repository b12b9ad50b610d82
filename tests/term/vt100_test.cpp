// The VT100/ANSI emulator driven byte by byte on a plain screen: cursor,
// cells and colours after short scripts, the sequences real programs send
// under TERM=vt100, what the keys send to the host and what the speaking
// rules are told.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/host_profile.h"
#include "term/emulator.h"
#include "term/recording_host.h"

namespace {

using testsupport::RecordingHost;

// The tests feed bytes to emulator_ and read the result back from host_, which holds the screen
// cells and records what was sent and spoken. Each test starts on a fresh pair, and some call
// StartScreen again for a second run under other settings.
class Vt100Test : public ::testing::Test {
 protected:
  // A new emulator on a screen as a connection sets it up: the emulated
  // rows as the region, the StatusLine below, light grey on black.
  void StartScreen(bool oem = false) {
    // The old emulator goes before the host it was built on is replaced, so it never refers to a
    // host that is gone.
    emulator_.reset();
    host_ = std::make_unique<RecordingHost>(24, 1, oem);
    emulator_ = term::MakeEmulator(config::TerminalType::Vt100, *host_);
    emulator_->Reset();
  }
  // Vt100Region overrides this without calling it, so it has to call StartScreen itself; any other
  // fixture with its own SetUp needs the same.
  void SetUp() override { StartScreen(); }

  // The flush writes the batched text, so a test may look at the cells as soon as this returns. A
  // plain literal ends at its first NUL because string_view measures it; a std::string keeps its
  // NULs, which the byte sweep at the end needs for c = 0.
  void Feed(std::string_view bytes) {
    emulator_->Feed(bytes);
    emulator_->FlushOutput();
  }

  console::TextScreen& Cells() { return host_->Cells(); }
  // Positions count from 1, and CharAt and AttrAt take the column first, then the row.
  std::string Row(int row) {
    std::string text;
    for (int column = 1; column <= 80; ++column) text += static_cast<char>(Cells().CharAt(column, row));
    return text;
  }
  // The row without its trailing blanks.
  std::string Text(int row) {
    // With "ab" and 78 blanks the last non-blank is at index 1 and the erase starts at 2. On a
    // blank row the search gives npos, npos + 1 wraps to 0 and the whole text goes. A blank that
    // was written and a cell that was erased look the same afterwards.
    std::string text = Row(row);
    return text.erase(text.find_last_not_of(' ') + 1);
  }
  // Row r filled with its own letter ("AAAA..." on row 1), for erase tests.
  void FillRows(int rows) {
    // Row 3 gets 'A' + 2, ten times C. Ten letters stay far from column 80, so nothing wraps, and
    // the cursor is left on column 11 of the last row filled.
    for (int row = 1; row <= rows; ++row) {
      Feed("\x1b[" + std::to_string(row) + "H");
      Feed(std::string(10, static_cast<char>('A' + row - 1)));
    }
  }

  // Members are destroyed in reverse order, so host_ has to stay declared before emulator_ to
  // outlive it.
  std::unique_ptr<RecordingHost> host_;
  std::unique_ptr<term::Emulator> emulator_;
};

// A macro, because only literals join with their neighbours. Keeping it a literal of its own also
// ends the hex escape: in ESC "cx" the c stays a letter, while "\x1bcx" would take it as a further
// hex digit.
#define ESC "\x1b"

// ---------------------------------------------------------------- cursor

struct CursorCase {
  // The name becomes part of the test's name, so it may hold only letters, digits and underscores
  // and must be unique within its suite. The same goes for the other case tables.
  const char* name;
  const char* bytes;
  int column, row;
};
// GoogleTest finds this by argument type, so it has to stay in the namespace of CursorCase.
// Failures then show the name instead of a dump of the struct's bytes.
void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }


// WithParamInterface only adds GetParam; TestWithParam would bring in a second testing::Test
// beside the one Vt100Test already has.
class Vt100Cursor : public Vt100Test, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(Vt100Cursor, EndsWhereExpected) {
  Feed(GetParam().bytes);
  EXPECT_EQ(Cells().CursorColumn(), GetParam().column);
  EXPECT_EQ(Cells().CursorRow(), GetParam().row);
}

// "ab", tab, "c", tab goes over columns 3, 9 and 10 to 17. A line feed inside ESC [ 2 A first
// moves from row 5 to 6, then the sequence goes up two, to row 4. ManyParameters sends twelve: H
// takes the last two it has kept, and since the result is 1,1 and not 7,7, the surplus ones at the
// end are dropped, not the early ones.
INSTANTIATE_TEST_SUITE_P(
    Vt100, Vt100Cursor,
    ::testing::Values(
        CursorCase{"HomeWithoutParameters", ESC "[10;20H" ESC "[H", 1, 1},
        CursorCase{"HomeWithEmptyParameters", ESC "[10;20H" ESC "[;H", 1, 1},
        CursorCase{"RowOnly", ESC "[5H", 1, 5},
        CursorCase{"BeyondTheScreen", ESC "[99;99H", 80, 24},
        CursorCase{"RowAndColumnAreTheLastTwo", ESC "[1;2;3H", 3, 2},
        CursorCase{"HvpIsIgnored", ESC "[3;3H" ESC "[10;10f", 3, 3},
        CursorCase{"UpByTwo", ESC "[5;5H" ESC "[2A", 5, 3},
        CursorCase{"UpZeroMeansOne", ESC "[5;5H" ESC "[0A", 5, 4},
        CursorCase{"SixthDigitDropped", ESC "[20;5H" ESC "[123456A", 5, 1},
        CursorCase{"Down", ESC "[5;5H" ESC "[B", 5, 6},
        CursorCase{"DownStopsAtTheLastRow", ESC "[5;5H" ESC "[99B", 5, 24},
        CursorCase{"Forward", ESC "[5;5H" ESC "[3C", 8, 5},
        CursorCase{"Back", ESC "[5;5H" ESC "[3D", 2, 5},
        CursorCase{"BackStopsAtColumnOne", ESC "[5;5H" ESC "[99D", 1, 5},
        CursorCase{"SaveAndRestore", ESC "[7;9H" ESC "7" ESC "[H" ESC "8", 9, 7},
        CursorCase{"CsiSaveAndRestore", ESC "[7;9H" ESC "[s" ESC "[H" ESC "[u", 9, 7},
        CursorCase{"CrLf", ESC "[5;5Habc\r\n", 1, 6},
        CursorCase{"LfKeepsTheColumn", ESC "[5;5Habc\n", 8, 6},
        CursorCase{"BackspaceAtColumnOne", ESC "[5;1H\b", 1, 5},
        CursorCase{"TabStopsEveryEight", "ab\tc\t", 17, 1},
        CursorCase{"TabStopsAtTheLastColumn", ESC "[1;75H\t\t", 80, 1},
        CursorCase{"IndexIsALineBreak", ESC "[5;5H" ESC "D", 1, 6},
        // Controls inside a sequence act and the sequence goes on.
        CursorCase{"LineFeedInsideASequence", ESC "[5;5H" ESC "[2\nA", 5, 4},
        CursorCase{"CarriageReturnInsideASequence", ESC "[5;5H" ESC "[\r3C", 4, 5},
        CursorCase{"EscRestartsASequence", ESC "[5;5H" ESC "[3" ESC "[2C", 7, 5},
        CursorCase{"ManyParameters", ESC "[1;1;1;1;1;1;1;1;1;1;7;7H", 1, 1},
        CursorCase{"PrivateSequenceMovesNothing", ESC "[5;5H" ESC "[?3A", 5, 5},
        CursorCase{"IntermediateSequenceMovesNothing", ESC "[5;5H" ESC "[3 A", 5, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- what shows

struct ShowCase {
  const char* name;
  const char* bytes;
  // A std::string, since the overlong case builds its expected row from a count of blanks.
  std::string row1;  // the first row, trailing blanks removed
};
void PrintTo(const ShowCase& c, std::ostream* os) { *os << c.name; }


class Vt100Shows : public Vt100Test, public ::testing::WithParamInterface<ShowCase> {};

// The second row has to stay empty as well, which catches a line break that leaks out of a
// swallowed string or a row that wraps.
TEST_P(Vt100Shows, FirstRow) {
  Feed(GetParam().bytes);
  EXPECT_EQ(Text(1), GetParam().row1);
  EXPECT_EQ(Text(2), "");
}

// In OverlongParameter "a" leaves the cursor on column 2, the huge count stops at column 80 and
// "b" lands there, after 78 blanks. In DeleteInsideASequenceIgnored the 2 survives the 0x7f, so
// "b" goes to column 4. Literals such as "\x18" "b" are split because b is a hex digit and would
// join the escape.
INSTANTIATE_TEST_SUITE_P(
    Vt100, Vt100Shows,
    ::testing::Values(
        // less, vim, top, dialog and lynx switch the keypad at start and end.
        ShowCase{"KeypadApplication", "a" ESC "=b", "ab"},
        ShowCase{"KeypadNumeric", "a" ESC ">b", "ab"},
        ShowCase{"UnknownEscapeShowsItsByte", "a" ESC "yb", "ayb"},
        ShowCase{"CharsetNameSwallowed", "a" ESC "(Bb", "ab"},
        ShowCase{"CursorHidden", "a" ESC "[?25lb", "ab"},
        ShowCase{"EqualsPrivateMode", "a" ESC "[=3hb", "ab"},
        ShowCase{"EqualsPrivateModeWithTwoParameters", "a" ESC "[=3;4hb", "ab"},
        ShowCase{"SecondaryAttributesRequest", "a" ESC "[>0;1cb", "ab"},
        ShowCase{"UnknownFinal", "a" ESC "[6nb", "ab"},
        // vim's requests under TERM=vt100.
        ShowCase{"VimIntermediate", "a" ESC "[0%mb", "ab"},
        ShowCase{"VimRequestMode", "a" ESC "[?12$pb", "ab"},
        ShowCase{"VimDeviceControlString", "a" ESC "Pzz" ESC "\\b", "ab"},
        ShowCase{"TitleEndedByBel", "a" ESC "]0;user@host: ~\ab", "ab"},
        ShowCase{"TitleEndedBySt", "a" ESC "]2;title" ESC "\\b", "ab"},
        ShowCase{"PrivacyMessage", "a" ESC "^secret" ESC "\\b", "ab"},
        ShowCase{"ApplicationCommand", "a" ESC "_cmd" ESC "\\b", "ab"},
        ShowCase{"StringSwallowsLineBreaks", "a" ESC "]0;x\r\ny\ab", "ab"},
        ShowCase{"StringCancelled", "a" ESC "Pxx\x18" "b", "ab"},
        ShowCase{"EscEndsAStringAndStartsASequence", ESC "]0;t" ESC "[2Cx", "  x"},
        ShowCase{"CancelledSequenceShowsNothing", "a" ESC "[3\x18" "b", "ab"},
        ShowCase{"SubstitutedSequenceShowsNothing", "a" ESC "[3\x1a" "b", "ab"},
        ShowCase{"UpperHalfByteEndsASequence", "a" ESC "[3\xe9" "b", "ab"},
        ShowCase{"DeleteInsideASequenceIgnored", "a" ESC "[2\x7f" "Cb", "a  b"},
        ShowCase{"SubParametersStayInside", "a" ESC "[38:2:255:0:0mb", "ab"},
        ShowCase{"OverlongParameter", "a" ESC "[99999999999999999999Cb", "a" + std::string(78, ' ') + "b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vt100Test, PrivateRegionSequenceSetsNoRegion) {
  // xterm's "restore private mode 1" looks like a region with a "?".
  Feed(ESC "[?5;10r" ESC "[10;1Htop\n");
  // Had the region 5..10 been set, the line feed on row 10 would have scrolled it and left the
  // cursor on row 10.
  EXPECT_EQ(Cells().CursorRow(), 11);
}

TEST_F(Vt100Test, UnknownEscapesWriteAtOnce) {
  // The y takes the cell under the cursor and moves the cursor on by one, just as ordinary text
  // does.
  Feed(ESC "[3;3H" ESC "y");
  EXPECT_EQ(Cells().CharAt(3, 3), 'y');
  EXPECT_EQ(Cells().CursorColumn(), 4);
}

// ---------------------------------------------------------------- reset, alignment, strings

struct WholeScreenCase {
  const char* name;
  const char* bytes;
  // Rows 1, 2 and 24 stand for the whole screen: the first, one that a stray line break would
  // reach, and the last.
  std::string row1, row2, row24;  // trailing blanks removed
  int column, row;                // the cursor afterwards
};
void PrintTo(const WholeScreenCase& c, std::ostream* os) { *os << c.name; }

class Vt100WholeScreen : public Vt100Test, public ::testing::WithParamInterface<WholeScreenCase> {};

// The same in both key sets a host may be given.
TEST_P(Vt100WholeScreen, InEitherKeySet) {
  const WholeScreenCase& c = GetParam();
  // The profile is shared with the other tests in this program, so the key set is put back at the
  // end. The checks in the loop are EXPECT and not ASSERT, because a failing ASSERT would return
  // before that.
  const std::string saved = config::Profile().keySetText;
  for (const char* keys : {"VT100", "XTERM"}) {
    SCOPED_TRACE(keys);
    config::Profile().keySetText = keys;
    // SetUp made its emulator under the saved key set, so each pass needs a new one made after the
    // change.
    StartScreen();
    Feed(c.bytes);
    EXPECT_EQ(Text(1), c.row1);
    EXPECT_EQ(Text(2), c.row2);
    EXPECT_EQ(Text(24), c.row24);
    EXPECT_EQ(Cells().CursorColumn(), c.column);
    EXPECT_EQ(Cells().CursorRow(), c.row);
  }
  config::Profile().keySetText = saved;
}

// Exactly one full row, so Text has no blanks to cut from it.
const std::string kRowOfE(80, 'E');

// FullResetForgetsTheScrollingRegion writes "um" on row 3 and then breaks the line. With the
// region 2..3 still set the break would scroll and "um" would show on row 2; without it "dois"
// goes to row 4 and ends at column 5. The byte after ESC # is swallowed even when it names no
// known line size.
INSTANTIATE_TEST_SUITE_P(
    Vt100, Vt100WholeScreen,
    ::testing::Values(
        WholeScreenCase{"FullResetClearsAndGoesHome", "abc\r\ndef" ESC "[24;1Hfim" ESC "cx", "x", "",
                        "", 2, 1},
        WholeScreenCase{"FullResetForgetsTheScrollingRegion",
                        ESC "[2;3r" ESC "c" ESC "[3;1Hum\r\ndois", "", "", "", 5, 4},
        WholeScreenCase{"AlignmentFillsTheScreenWithE", "abc" ESC "[5;5H" ESC "#8", kRowOfE, kRowOfE,
                        kRowOfE, 1, 1},
        WholeScreenCase{"AlignmentThenText", ESC "#8" "ok", "ok" + kRowOfE.substr(2), kRowOfE,
                        kRowOfE, 3, 1},
        WholeScreenCase{"DoubleHeightTopIgnored", "a" ESC "#3b", "ab", "", "", 3, 1},
        WholeScreenCase{"DoubleHeightBottomIgnored", "a" ESC "#4b", "ab", "", "", 3, 1},
        WholeScreenCase{"SingleWidthIgnored", "a" ESC "#5b", "ab", "", "", 3, 1},
        WholeScreenCase{"DoubleWidthIgnored", "a" ESC "#6b", "ab", "", "", 3, 1},
        WholeScreenCase{"UnknownLineSizeIgnored", "a" ESC "#zb", "ab", "", "", 3, 1},
        WholeScreenCase{"StartOfStringSwallowed", "a" ESC "Xsegredo\r\nlinha" ESC "\\b", "ab", "",
                        "", 3, 1},
        WholeScreenCase{"StartOfStringEndedByBel", "a" ESC "Xtexto\ab", "ab", "", "", 3, 1},
        WholeScreenCase{"PrivacyMessageSwallowed", "a" ESC "^pm" ESC "\\b", "ab", "", "", 3, 1},
        WholeScreenCase{"ApplicationCommandSwallowed", "a" ESC "_apc" ESC "\\b", "ab", "", "", 3,
                        1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vt100Test, FullResetPutsTheColoursBack) {
  // The x on column 1 shows the colours used for new text; column 2 was not written after the
  // reset, so it shows the colours the screen was cleared in.
  Feed(ESC "[1;33;44m" ESC "cx");
  EXPECT_EQ(Cells().AttrAt(1, 1), 0x07);
  EXPECT_EQ(Cells().AttrAt(2, 1), 0x07);
}

// ---------------------------------------------------------------- erasing

struct EraseCase {
  const char* name;
  const char* bytes;  // sent with the cursor on column 5 of row 2
  // Rows 1 to 3 after the erase, trailing blanks removed.
  const char* rows[3];
};
void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }


class Vt100Erase : public Vt100Test, public ::testing::WithParamInterface<EraseCase> {};

// The neighbouring rows are compared too, so an erase that reaches too far fails. The cursor must
// not move, not even for the whole screen.
TEST_P(Vt100Erase, LeavesRows) {
  FillRows(3);
  Feed(ESC "[2;5H");
  Feed(GetParam().bytes);
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(Text(row), GetParam().rows[row - 1]) << "row " << row;
  EXPECT_EQ(Cells().CursorColumn(), 5);
  EXPECT_EQ(Cells().CursorRow(), 2);
}

// Both directions include the cursor's own cell. From column 5 to the end leaves the four Bs on
// columns 1 to 4; from the start to column 5 leaves five blanks and the five Bs on columns 6 to
// 10.
INSTANTIATE_TEST_SUITE_P(
    Vt100, Vt100Erase,
    ::testing::Values(
        EraseCase{"WholeScreen", ESC "[2J", {"", "", ""}},
        EraseCase{"ToScreenEnd", ESC "[J", {"AAAAAAAAAA", "BBBB", ""}},
        EraseCase{"ToScreenEndExplicit", ESC "[0J", {"AAAAAAAAAA", "BBBB", ""}},
        EraseCase{"FromScreenStart", ESC "[1J", {"", "     BBBBB", "CCCCCCCCCC"}},
        EraseCase{"ToLineEnd", ESC "[K", {"AAAAAAAAAA", "BBBB", "CCCCCCCCCC"}},
        EraseCase{"FromLineStartIncludingTheCursor", ESC "[1K", {"AAAAAAAAAA", "     BBBBB", "CCCCCCCCCC"}},
        EraseCase{"WholeLine", ESC "[2K", {"AAAAAAAAAA", "", "CCCCCCCCCC"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vt100Test, EraseInDisplayClearsInLightGreyOnBlack) {
  Feed(ESC "[44;33m" ESC "[2J" ESC "[5;1Hx");
  EXPECT_EQ(Cells().AttrAt(1, 1), 0x07);
  // The rendition comes back only with the next SGR.
  EXPECT_EQ(Cells().AttrAt(1, 5), 0x07);
  // SGR 1 names no colour, yet yellow on blue returns: the erase changed the colours in use but
  // did not forget the ones the host had chosen.
  Feed(ESC "[1m" "y");
  EXPECT_EQ(Cells().AttrAt(2, 5), 0x1E);
}

TEST_F(Vt100Test, EraseToLineStartAtTheLastColumn) {
  FillRows(1);
  // Eighty characters fill the row and the cursor is at its end when the erase comes. Erasing up
  // to it must blank all 80 cells without treating the full row as a reason to go on to row 2.
  Feed(ESC "[1;1H" + std::string(80, 'x') + ESC "[1K");
  EXPECT_EQ(Text(1), "");
  EXPECT_EQ(Text(2), "");  // no wrap onto the next row
}

// ---------------------------------------------------------------- colours

struct RenditionCase {
  const char* name;
  const char* bytes;
  // Background in the high four bits, foreground in the low four, with the PC's colour numbers:
  // red is 4 and blue is 1, so ESC [ 31 m gives 0x04 and a blue background 0x10.
  uint8_t attr;  // of the "X" written after them
};
void PrintTo(const RenditionCase& c, std::ostream* os) { *os << c.name; }


class Vt100Rendition : public Vt100Test, public ::testing::WithParamInterface<RenditionCase> {};

TEST_P(Vt100Rendition, Attribute) {
  Feed(std::string(GetParam().bytes) + "X");
  EXPECT_EQ(Cells().CharAt(1, 1), 'X');
  EXPECT_EQ(Cells().AttrAt(1, 1), GetParam().attr);
}

// Reverse swaps the halves: green on red is 0x42 and becomes 0x24. Bold is added after the swap,
// so 0x70 becomes 0x78. Concealed text takes the background's colour, 0x11 on blue. In
// OnlyFiveParametersCount faint cancels bold, italic sets foreground 3 over underline, blink adds
// 0x80 and the sixth parameter, reverse, is dropped: 0x83. Yellow is already the bright 0xE
// without bold.
INSTANTIATE_TEST_SUITE_P(
    Vt100, Vt100Rendition,
    ::testing::Values(
        RenditionCase{"Default", "", 0x07},
        RenditionCase{"Reverse", ESC "[7m", 0x70},
        RenditionCase{"BoldReverse", ESC "[1;7m", 0x78},
        RenditionCase{"YellowOnBlue", ESC "[33;44m", 0x1E},
        RenditionCase{"Concealed", ESC "[8m", 0x00},
        RenditionCase{"ConcealedOnBlue", ESC "[44;8m", 0x11},
        RenditionCase{"ItalicWinsOverUnderline", ESC "[3;4m", 0x03},
        RenditionCase{"Underline", ESC "[4m", 0x01},
        RenditionCase{"BlinkBrightensTheBackground", ESC "[5m", 0x87},
        RenditionCase{"RapidBlink", ESC "[6m", 0x87},
        RenditionCase{"FaintRemovesBold", ESC "[1;2m", 0x07},
        RenditionCase{"OnlyFiveParametersCount", ESC "[1;2;3;4;5;7m", 0x83},
        RenditionCase{"UnknownParameterChangesNothing", ESC "[31m" ESC "[39;49;90m", 0x04},
        RenditionCase{"ResetClearsFlags", ESC "[1;7m" ESC "[0m", 0x07},
        // ls --color under TERM=vt100: the text after ESC [ 0 m is plain.
        RenditionCase{"ResetClearsColours", ESC "[01;34m" ESC "[0m", 0x07},
        RenditionCase{"EmptyIsReset", ESC "[41;1m" ESC "[m", 0x07},
        RenditionCase{"RedBold", ESC "[31;1m", 0x0C},
        RenditionCase{"ReverseWithColours", ESC "[32;41;7m", 0x24},
        RenditionCase{"IntermediateDropsTheWholeSequence", ESC "[7%m", 0x07}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vt100Test, ColoursTakeEffectAfterTheBatchedText) {
  // "ab" is still batched when the SGR arrives. It has to be written before the colours change, or
  // the flush at the end would show it reversed too.
  Feed("ab" ESC "[7mcd");
  EXPECT_EQ(Cells().AttrAt(2, 1), 0x07);
  EXPECT_EQ(Cells().AttrAt(3, 1), 0x70);
}

TEST_F(Vt100Test, ApplyColoursPutsTheEmulatorsColoursBack) {
  Feed(ESC "[33;44m");
  // Stands for other code that changes the screen's colours behind the emulator's back.
  // ApplyColours has to restore them from the emulator's own state, with no SGR from the host.
  Cells().SetForeground(15);
  Cells().SetBackground(4);
  emulator_->ApplyColours();
  EXPECT_EQ(Cells().currentAttr, 0x1E);
}

// ---------------------------------------------------------------- region

class Vt100Region : public Vt100Test {
 protected:
  // Rows 1..24 each holding their number; region 5..10.
  void SetUp() override {
    StartScreen();
    // Every row is addressed by its number, so the filling needs no line feed and cannot scroll.
    // The tests address the cursor themselves and do not rely on where ESC [ 5 ; 10 r leaves it.
    for (int row = 1; row <= 24; ++row) Feed(ESC "[" + std::to_string(row) + "Hrow" + std::to_string(row));
    Feed(ESC "[5;10r");
  }
  // Only the rows listed are compared. A test names those at and just outside the region's edges,
  // where a scroll by the wrong amount or over the wrong rows shows.
  void ExpectRows(const std::vector<std::pair<int, std::string>>& rows) {
    for (const auto& [row, text] : rows) EXPECT_EQ(Text(row), text) << "row " << row;
  }
};

TEST_F(Vt100Region, LineFeedOnTheBottomRowScrollsTheRegionOnly) {
  Feed(ESC "[10;7H");
  // Filling the rows has recorded events of its own; clearing them leaves only those of the line
  // feed.
  host_->events.clear();
  Feed("\n");
  // Row 5's text is lost, rows 6 to 10 move up by one and row 10 becomes blank, while rows 4 and
  // 11 stay as they were.
  ExpectRows({{4, "row4"}, {5, "row6"}, {9, "row10"}, {10, ""}, {11, "row11"}, {24, "row24"}});
  EXPECT_EQ(Cells().CursorColumn(), 7);
  EXPECT_EQ(Cells().CursorRow(), 10);
  // The idle reader starts over and typed characters stop waiting.
  EXPECT_EQ(host_->events, (std::vector<std::string>{"jump", "line"}));
}

TEST_F(Vt100Region, LineFeedAboveTheBottomRowOnlyMoves) {
  Feed(ESC "[7;3H\n");
  ExpectRows({{5, "row5"}, {7, "row7"}, {8, "row8"}, {10, "row10"}});
  EXPECT_EQ(Cells().CursorColumn(), 3);
  EXPECT_EQ(Cells().CursorRow(), 8);
}

TEST_F(Vt100Region, TextBeforeTheLineFeedStaysOnItsRow) {
  // "xyz" covers the letters of "row7" and leaves its 7. The line feed keeps column 4, so the w
  // replaces the 8 of "row8".
  Feed(ESC "[7;1Hxyz\nw");
  ExpectRows({{7, "xyz7"}, {8, "roww"}});
}

TEST_F(Vt100Region, LineFeedBelowTheRegionMovesWithoutScrolling) {
  Feed(ESC "[20;2H\n");
  EXPECT_EQ(Cells().CursorRow(), 21);
  // The last row lies outside the region, so a line feed there neither scrolls nor moves the
  // cursor.
  Feed(ESC "[24;2H\n");
  EXPECT_EQ(Cells().CursorRow(), 24);
  EXPECT_EQ(Cells().CursorColumn(), 2);
  ExpectRows({{1, "row1"}, {5, "row5"}, {24, "row24"}});
}

TEST_F(Vt100Region, ReverseIndexAtTheTopScrollsTheRegionDown) {
  // The mirror of the line feed at the bottom: row 10's text is lost, row 5 becomes blank and the
  // column stays.
  Feed(ESC "[5;4H" ESC "M");
  ExpectRows({{4, "row4"}, {5, ""}, {6, "row5"}, {10, "row9"}, {11, "row11"}});
  EXPECT_EQ(Cells().CursorColumn(), 4);
  EXPECT_EQ(Cells().CursorRow(), 5);
}

TEST_F(Vt100Region, ReverseIndexElsewhereMovesUp) {
  Feed(ESC "[8;4H" ESC "M");
  ExpectRows({{5, "row5"}, {8, "row8"}, {10, "row10"}});
  EXPECT_EQ(Cells().CursorRow(), 7);
}

TEST_F(Vt100Region, ResetRegionGivesTheFullScreenBack) {
  // With no region named the line feed on row 24 scrolls all 24 rows. Were 5..10 still set, it
  // would have changed nothing.
  Feed(ESC "[r" ESC "[24;1H\n");
  ExpectRows({{1, "row2"}, {23, "row24"}, {24, ""}});
}

TEST_F(Vt100Region, FullScreenNamedExplicitly) {
  Feed(ESC "[1;24r" ESC "[24;1H\n");
  ExpectRows({{1, "row2"}, {24, ""}});
}

TEST_F(Vt100Region, LessScrollsBackWithReverseIndexAtRowOne) {
  // The region must go first: row 1 lies above 5..10, so only with the full screen back is it the
  // top row that scrolls down. Row 24's text falls off the end.
  Feed(ESC "[r" ESC "[H" ESC "M");
  ExpectRows({{1, ""}, {2, "row1"}, {24, "row23"}});
}

struct BadRegion {
  const char* name;
  const char* bytes;
};
void PrintTo(const BadRegion& c, std::ostream* os) { *os << c.name; }

// Built on Vt100Region so that a valid region is in force when the bad one arrives.
class Vt100BadRegion : public Vt100Region, public ::testing::WithParamInterface<BadRegion> {};

TEST_P(Vt100BadRegion, IsIgnored) {
  Feed(GetParam().bytes);
  // The region 5..10 still holds: LF on row 10 scrolls it.
  Feed(ESC "[10;1H\n");
  ExpectRows({{5, "row6"}, {10, ""}, {11, "row11"}});
  // Had the bad sequence cleared the region instead of being ignored, the line feed would have
  // moved the cursor to row 11.
  EXPECT_EQ(Cells().CursorRow(), 10);
}

// A region needs at least two rows, top above bottom, both on the screen. TopOnly fails whatever
// bottom is assumed, since row 30 does not exist here.
INSTANTIATE_TEST_SUITE_P(Vt100, Vt100BadRegion,
                         ::testing::Values(BadRegion{"TopBelowBottom", ESC "[12;3r"},
                                           BadRegion{"OneRow", ESC "[7;7r"},
                                           BadRegion{"BottomOffScreen", ESC "[2;25r"},
                                           BadRegion{"Huge", ESC "[99999;99999r"},
                                           BadRegion{"TopOnly", ESC "[30r"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- line drawing

// dialog --msgbox under TERM=vt100: G1 is the line-drawing set, SO and SI
// switch to it and back.
constexpr const char* kDialogBox =
    ESC "(B" ESC ")0" ESC "[1;24r" ESC "[m\x0f" ESC "[?7h" ESC "[?1h" ESC "=" ESC "[H" ESC "[J"
    ESC "[10;31H" ESC "[0;7m\x0elqqqqk\x0f" ESC "[m\x0f"
    ESC "[11;31H" ESC "[0;7m\x0ex" ESC "[0;7m\x0fOla " ESC "[0;7m\x0ex\x0f" ESC "[m\x0f"
    ESC "[12;31H" ESC "[0;7m\x0etqqqqu\x0f" ESC "[m\x0f"
    ESC "[13;31H" ESC "[0;7m\x0emqqqqj\x0f" ESC "[m\x0f";

TEST_F(Vt100Test, DialogBoxInPlainCharacters) {
  Feed(kDialogBox);
  EXPECT_EQ(Text(10), std::string(30, ' ') + "+----+");
  EXPECT_EQ(Text(11), std::string(30, ' ') + "|Ola |");
  EXPECT_EQ(Text(12), std::string(30, ' ') + "+----+");
  EXPECT_EQ(Text(13), std::string(30, ' ') + "+----+");
  // The box starts on column 31, and ESC [ 0 ; 7 m before its corner makes that cell reversed.
  EXPECT_EQ(Cells().AttrAt(31, 10), 0x70);
}

TEST_F(Vt100Test, DialogBoxInOemBoxCharacters) {
  // Replaces the plain screen SetUp made. The same bytes then give real corners and lines: l
  // becomes 0xda, q 0xc4 and k 0xbf, where the plain screen shows + - +.
  StartScreen(/*oem=*/true);
  Feed(kDialogBox);
  EXPECT_EQ(Text(10), std::string(30, ' ') + "\xda\xc4\xc4\xc4\xc4\xbf");
  EXPECT_EQ(Text(11), std::string(30, ' ') + "\xb3Ola \xb3");
  EXPECT_EQ(Text(12), std::string(30, ' ') + "\xc3\xc4\xc4\xc4\xc4\xb4");
  EXPECT_EQ(Text(13), std::string(30, ' ') + "\xc0\xc4\xc4\xc4\xc4\xd9");
}

struct DrawingCase {
  const char* name;
  const char* bytes;
  const char* plain;
  const char* oem;
};
void PrintTo(const DrawingCase& c, std::ostream* os) { *os << c.name; }


class Vt100Drawing : public Vt100Test, public ::testing::WithParamInterface<DrawingCase> {};

TEST_P(Vt100Drawing, Shows) {
  Feed(GetParam().bytes);
  EXPECT_EQ(Text(1), GetParam().plain);
  // A new screen and emulator, since the text and the designated sets of the first run would carry
  // over.
  StartScreen(/*oem=*/true);
  Feed(GetParam().bytes);
  EXPECT_EQ(Text(1), GetParam().oem);
}

// G0 is in use from the start and G1 only between SO (0x0e) and SI (0x0f). Until a sequence names
// a set both hold plain text, so SO alone changes nothing. In the last case the carriage return
// acts at once, and the 0 after it still names the set for ESC (. The four last symbols are bytes
// above 0x7f on the plain screen too.
INSTANTIATE_TEST_SUITE_P(
    Vt100, Vt100Drawing,
    ::testing::Values(
        DrawingCase{"G0Designated", ESC "(0lqk" ESC "(Blqk", "+-+lqk", "\xda\xc4\xbflqk"},
        DrawingCase{"G1OnlyWhileShiftedOut", ESC ")0lqk\x0elqk\x0flqk", "lqk+-+lqk", "lqk\xda\xc4\xbflqk"},
        DrawingCase{"ShiftOutWithoutDesignationIsText", "\x0elqk", "lqk", "lqk"},
        DrawingCase{"CrossAndTees", ESC "(0ntuvwx", "+++++|", "\xc5\xc3\xb4\xc1\xc2\xb3"},
        DrawingCase{"Symbols", ESC "(0`afg~}", "+#\xb0\xb1\xb7\xa3", "+\xb1\xf8\xf1\xfa\x9c"},
        DrawingCase{"CapitalsAndDigitsUnchanged", ESC "(0AZ09", "AZ09", "AZ09"},
        DrawingCase{"DesignationInterruptedByAControl", ESC "(\r0lq", "+-", "\xda\xc4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vt100Test, ResetForgetsTheCharsets) {
  // Both sets are made line drawing, so "lqk" could only show as letters if the set in use went
  // back to text, whether or not the shift to G1 is forgotten too.
  Feed(ESC ")0\x0e" ESC "(0");
  emulator_->Reset();
  Feed("lqk");
  EXPECT_EQ(Text(1), "lqk");
}

// ---------------------------------------------------------------- keys

struct KeyCase {
  const char* name;
  uint8_t code;
  // Set on the host, not sent as bytes: it exchanges what PgUp and PgDn send with what they send
  // under Ctrl.
  bool pagesSwapped;
  bool cursorKeysMode;
  std::string sent;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }


class Vt100Keys : public Vt100Test, public ::testing::WithParamInterface<KeyCase> {};

// Key returns true when it has taken the key. The sent text is compared whole, so the mode
// sequence itself must not have caused a reply.
TEST_P(Vt100Keys, Send) {
  host_->pagesSwapped = GetParam().pagesSwapped;
  if (GetParam().cursorKeysMode) Feed(ESC "[?1h");
  EXPECT_TRUE(emulator_->Key(GetParam().code));
  EXPECT_EQ(host_->sent, GetParam().sent);
}

// The function keys run through the letters in order: code 59 sends M and 63, four further on,
// sends Q, up to X for 70; with Ctrl, 94 sends k and 105 sends v. Cursor-key mode turns the [ into
// O for the four arrows only, so Home and F1 are tried in it as well.
INSTANTIATE_TEST_SUITE_P(
    Vt100, Vt100Keys,
    ::testing::Values(
        KeyCase{"F1", 59, false, false, ESC "[M"}, KeyCase{"F5", 63, false, false, ESC "[Q"},
        KeyCase{"F10", 68, false, false, ESC "[V"}, KeyCase{"F11", 69, false, false, ESC "[W"},
        KeyCase{"F12", 70, false, false, ESC "[X"}, KeyCase{"CtrlF1", 94, false, false, ESC "[k"},
        KeyCase{"CtrlF10", 103, false, false, ESC "[t"}, KeyCase{"CtrlF11", 104, false, false, ESC "[u"},
        KeyCase{"CtrlF12", 105, false, false, ESC "[v"}, KeyCase{"Home", 71, false, false, ESC "[H"},
        KeyCase{"End", 79, false, false, ESC "[K"}, KeyCase{"Up", 72, false, false, ESC "[A"},
        KeyCase{"Down", 80, false, false, ESC "[B"}, KeyCase{"Left", 75, false, false, ESC "[D"},
        KeyCase{"Right", 77, false, false, ESC "[C"}, KeyCase{"Ins", 82, false, false, ESC "[L"},
        KeyCase{"Del", 83, false, false, "\x7f"},
        KeyCase{"PgUp", 73, false, false, ESC "[I"}, KeyCase{"PgDn", 81, false, false, ESC "[G"},
        KeyCase{"CtrlPgUp", 132, false, false, ESC "[5~"}, KeyCase{"CtrlPgDn", 118, false, false, ESC "[6~"},
        KeyCase{"PgUpSwapped", 73, true, false, ESC "[5~"}, KeyCase{"PgDnSwapped", 81, true, false, ESC "[6~"},
        KeyCase{"CtrlPgUpSwapped", 132, true, false, ESC "[I"},
        KeyCase{"CtrlPgDnSwapped", 118, true, false, ESC "[G"},
        // Cursor-key mode, as less, vim, top, dialog and lynx set it.
        KeyCase{"UpInCursorKeyMode", 72, false, true, ESC "OA"},
        KeyCase{"DownInCursorKeyMode", 80, false, true, ESC "OB"},
        KeyCase{"RightInCursorKeyMode", 77, false, true, ESC "OC"},
        KeyCase{"LeftInCursorKeyMode", 75, false, true, ESC "OD"},
        KeyCase{"HomeUnchangedInCursorKeyMode", 71, false, true, ESC "[H"},
        KeyCase{"F1UnchangedInCursorKeyMode", 59, false, true, ESC "[M"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vt100Test, KeysNotInTheMapAreDeclined) {
  // Many of these lie right beside a mapped code, such as 58 before F1, 106 after Ctrl+F12, and
  // 131 and 133 around Ctrl+PgUp, so a range that is one too wide fails here.
  for (int code : {0, 1, 30, 44, 58, 74, 76, 78, 84, 93, 106, 117, 119, 120, 129, 131, 133, 254, 255}) {
    EXPECT_FALSE(emulator_->Key(static_cast<uint8_t>(code))) << code;
  }
  // The host gathers what is sent, so one check after the loop covers every code tried.
  EXPECT_EQ(host_->sent, "");
}

struct ModeCase {
  const char* name;
  const char* bytes;
  // What the Up key sends once the bytes have been fed.
  std::string up;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class Vt100CursorKeyMode : public Vt100Test, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(Vt100CursorKeyMode, UpSends) {
  Feed(GetParam().bytes);
  emulator_->Key(72);
  EXPECT_EQ(host_->sent, GetParam().up);
}

// Each parameter of a private sequence counts, so the 1 is found between 7 and 25. Without the
// question mark, or with the $ before the h, it is another sequence and the arrows stay as they
// were.
INSTANTIATE_TEST_SUITE_P(
    Vt100, Vt100CursorKeyMode,
    ::testing::Values(
        // vim and less: ESC [ ? 1 h ESC = at start, ESC [ ? 1 l ESC > at the end.
        ModeCase{"Set", ESC "[?1h" ESC "=", ESC "OA"},
        ModeCase{"SetThenReset", ESC "[?1h" ESC "=" ESC "[?1l" ESC ">", ESC "[A"},
        ModeCase{"AmongOtherModes", ESC "[?7;1;25h", ESC "OA"},
        ModeCase{"WithoutQuestionMarkIsAnsiMode", ESC "[1h", ESC "[A"},
        ModeCase{"OtherPrivateMode", ESC "[?12h", ESC "[A"},
        ModeCase{"WithIntermediate", ESC "[?1$h", ESC "[A"},
        ModeCase{"KeypadModeAloneChangesNothing", ESC "=", ESC "[A"}),
    [](const auto& info) { return std::string(info.param.name); });

// "Leaves" in the sense of ending it: after Reset the arrow sends ESC [ A again.
TEST_F(Vt100Test, ResetLeavesCursorKeyMode) {
  Feed(ESC "[?1h");
  emulator_->Reset();
  emulator_->Key(72);
  EXPECT_EQ(host_->sent, ESC "[A");
}

struct ArrowSpeechCase {
  const char* name;
  int column;
  uint8_t code;
  bool mute;
  std::vector<std::string> spoken;
};
void PrintTo(const ArrowSpeechCase& c, std::ostream* os) { *os << c.name; }

class Vt100ArrowSpeech : public Vt100Test, public ::testing::WithParamInterface<ArrowSpeechCase> {};

TEST_P(Vt100ArrowSpeech, Speaks) {
  // Ten letters and seventy z fill row 3 to column 80, so there is a character under the cursor in
  // every case, even where nothing may be said.
  Feed(ESC "[3;1H" "abcdefghij" + std::string(70, 'z'));
  Feed(ESC "[3;" + std::to_string(GetParam().column) + "H");
  host_->mute = GetParam().mute;
  // Writing the row was reported too; only the events of the key are wanted.
  host_->events.clear();
  EXPECT_TRUE(emulator_->Key(GetParam().code));
  EXPECT_EQ(host_->events, GetParam().spoken);
}

// The key speaks from the cells as they are, before the host answers by moving the cursor. On
// column 4, over the d, Left says the c it will move to, but Right says the d it is leaving. At
// the edge where the cursor cannot move, nothing is said.
INSTANTIATE_TEST_SUITE_P(
    Vt100, Vt100ArrowSpeech,
    ::testing::Values(
        ArrowSpeechCase{"LeftSaysTheLetterBefore", 4, 75, false, {"letter c"}},
        ArrowSpeechCase{"LeftAtColumnOneSaysNothing", 1, 75, false, {}},
        ArrowSpeechCase{"RightSaysTheLetterUnder", 4, 77, false, {"letter d"}},
        ArrowSpeechCase{"RightAtTheLastColumnSaysNothing", 80, 77, false, {}},
        ArrowSpeechCase{"MudoSaysNothing", 4, 75, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- speech events

TEST_F(Vt100Test, LinesReachTheSpeakingRulesAsTheirStandIns) {
  Feed(ESC ")0");
  host_->events.clear();
  // The rules are told the characters shown, + and -, not the letters l, q and k that the host
  // sent. SO and SI cause no event.
  Feed("\x0elqk\x0fx");
  EXPECT_EQ(host_->events,
            (std::vector<std::string>{"text + 1 0", "text - 1 0", "text + 1 0", "text x 1 0"}));
}

TEST_F(Vt100Test, LineFeedRearmsTheIdleReader) {
  Feed("x\n");
  // The jump comes before the line feed's own event, which carries row 1, the row being left.
  // Where a line feed scrolls a region the event after the jump is "line" instead.
  EXPECT_EQ(host_->events, (std::vector<std::string>{"text x 1 0", "jump", "text ^10 1 0"}));
}

// ---------------------------------------------------------------- bad input

TEST_F(Vt100Test, EveryByteAfterEveryPrefixKeepsTheCursorOnScreen) {
  // Each prefix stops the parser in a different place: plain text, after ESC, among parameters,
  // after a private mark or an intermediate, in a charset name or inside a string.
  const char* prefixes[] = {"", ESC, ESC "[", ESC "[?", ESC "[1;", ESC "[=", ESC "(", ESC ")",
                            ESC "P", ESC "P" ESC, ESC "[5:", ESC "[ "};
  for (const char* prefix : prefixes) {
    for (int c = 0; c < 256; ++c) {
      // Ends whatever state the previous byte left, so a failure belongs to this prefix and byte
      // alone.
      emulator_->Reset();
      // The "9;99H" may complete the sequence that was begun or show as text. The complete
      // sequences after it ask for a position beyond the corner and then for a line feed at the
      // bottom with the full region.
      Feed(std::string(prefix) + static_cast<char>(c) + "9;99H" ESC "[99;99H" ESC "[r\n");
      ASSERT_GE(Cells().CursorRow(), 1);
      ASSERT_LE(Cells().CursorRow(), 24);
      ASSERT_GE(Cells().CursorColumn(), 1);
      // 81 is allowed, one past the last column, for a row that has just been filled.
      ASSERT_LE(Cells().CursorColumn(), 81);
    }
  }
  // The StatusLine was never written.
  EXPECT_EQ(Cells().region.bottom, 23);
}

}  // namespace
