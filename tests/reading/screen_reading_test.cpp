// Host text on its way to the console cells, and the primitives that read
// the cells back: speaking, spelling, saving, highlighting, the snapshot.
#include "term/screen_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/host_profile.h"
#include "console/console.h"
#include "reading/active_emulator.h"
#include "reading/screen_reading.h"
#include "speech/speech.h"
#include "support/console_fixture.h"

namespace {


// Fixture for two ways onto the console: Feed sends bytes through the batch as host output, while
// Put writes cells at once. Row lines + 1 is the StatusLine, below the scrolling region.
class ScreenOutput : public testsupport::HeadlessConsoleTest {
 protected:
  ScreenOutput() { Start(24); }

  // A console of lines + 1 rows in its normal state: the emulated screen
  // as the region, light grey on black.
  void Start(int lines) {
    ResetAll();
    // PutStatus and the reading primitives take the row count from the profile, so it has to match
    // the count passed to StartConsole.
    config::Profile().lines = lines;
    config::Profile().screensFile = dir_ / "telas.txt";
    StartConsole(lines, 1);
  }

  // Does not flush: printable text left at the end stays in the batch, so a test that reads cells
  // or the cursor afterwards must flush first or end with a byte that does.
  void Feed(const std::string& bytes) {
    for (char c : bytes) batch_.Put(static_cast<uint8_t>(c));
  }
  // Text written straight to the console at a place, outside the batch.
  void Put(int column, int row, const std::string& text) {
    console::MoveCursor(column, row);
    console::Write(text);
  }
  // The StatusLine lies outside the region.
  void PutStatus(const std::string& text) {
    // The region is widened by one row so that the cursor can reach the StatusLine, then narrowed
    // again; left wide, a line feed on the last screen row would scroll the StatusLine too.
    int lines = config::Profile().lines;
    console::SetRegion(1, 1, 80, lines + 1);
    Put(1, lines + 1, text);
    console::SetRegion(1, 1, 80, lines);
  }

  // Declared before batch_, which is constructed from it. Both are initialised before the
  // constructor body calls Start.
  term::TextScreenView view_{console::Screen()};
  term::OutputBatch batch_{view_};
};

TEST_F(ScreenOutput, PrintableTextReachesTheConsoleInBatchesOf80) {
  Feed(std::string(79, 'a'));
  EXPECT_EQ(Row(1), std::string(80, ' ')) << "79 characters wait in the batch";
  EXPECT_EQ(console::CursorColumn(), 1);
  Feed("a");
  EXPECT_EQ(Row(1), std::string(80, 'a'));
  Feed(std::string(79, 'b'));
  EXPECT_EQ(Row(2), std::string(80, ' '));
  Feed("b");
  EXPECT_EQ(Row(2), std::string(80, 'b'));
  Feed(std::string(40, 'c'));
  EXPECT_EQ(Row(3), std::string(80, ' '));
  // After exactly 160 characters the cursor is still on row 2, because the wrap waits for the next
  // character. The 40 letters then land on row 3 and leave the cursor at column 41.
  EXPECT_EQ(console::CursorRow(), 2);
  batch_.Flush();
  EXPECT_EQ(Row(3), std::string(40, 'c') + std::string(40, ' '));
  EXPECT_EQ(console::CursorColumn(), 41);
  EXPECT_EQ(console::CursorRow(), 3);
  batch_.Flush();  // an empty batch writes nothing
  EXPECT_EQ(console::CursorColumn(), 41);
}

// The batch holds characters without their colour, so pending text has to be flushed before the
// colour changes; otherwise "ab" would come out in 0x07 as well.
TEST_F(ScreenOutput, BatchTakesTheColourCurrentAtTheFlush) {
  console::CurrentAttr() = 0x1E;
  Feed("ab");
  batch_.Flush();
  console::CurrentAttr() = 0x07;
  Feed("cd");
  batch_.Flush();
  EXPECT_EQ(Row(1, 1, 4), "abcd");
  EXPECT_EQ(console::AttrAt(2, 1), 0x1E);
  EXPECT_EQ(console::AttrAt(3, 1), 0x07);
}

TEST_F(ScreenOutput, ControlCharacters) {
  struct Case {
    const char* name;
    int column, row;  // cursor before
    // In the last case the literal is split before the b, since b is a hex digit and would
    // otherwise be taken into the \x07 escape.
    std::string bytes;
    int expectColumn, expectRow;
    std::string expectRow5;  // the first 8 cells of row 5 afterwards
  } cases[] = {
      {"CR LF goes to column 1 of the next row", 10, 5, "xy\r\n", 1, 6, "         xy"},
      {"LF alone keeps the column", 10, 5, "xy\n", 12, 6, "         xy"},
      {"CR alone", 10, 5, "xy\r", 1, 5, "         xy"},
      {"BS moves left and erases nothing", 3, 5, "xyz\b\b", 4, 5, "  xyz"},
      {"BS at column 1 stays", 1, 5, "\b", 1, 5, "     "},
      {"BS then text overwrites", 1, 5, "abc\bZ", 4, 5, "abZ"},
      {"FF clears the region and homes", 10, 5, "xy\f", 1, 1, "     "},
      {"other control bytes go into the batch", 1, 5, "a\x01\x07" "b\r", 1, 5, "ab   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows written by the previous case are wiped here; the batch is already empty because each
    // pass ends with a flush.
    console::ClearRegion();
    console::MoveCursor(c.column, c.row);
    Feed(c.bytes);
    // Needed for text after the last control byte. In "abc\bZ" the backspace takes the cursor from
    // column 4 to 3, and Z waits in the batch until this flush puts it over the c.
    batch_.Flush();
    EXPECT_EQ(console::CursorColumn(), c.expectColumn);
    EXPECT_EQ(console::CursorRow(), c.expectRow);
    // Pads the expectation to the 11 cells compared. An expected text longer than 11 would make
    // the unsigned subtraction wrap round.
    std::string expect = c.expectRow5 + std::string(11 - c.expectRow5.size(), ' ');
    EXPECT_EQ(Row(5, 1, 11), expect);
  }
}

TEST_F(ScreenOutput, LineFeedOnTheLastRowScrollsOnlyTheScreen) {
  Put(1, 1, "primeira");
  Put(1, 2, "segunda");
  Put(1, 24, "ultima");
  PutStatus("status");
  console::MoveCursor(1, 24);
  Feed("ultima++");
  // No flush follows, so the line feed itself must write out the waiting "ultima++" before it
  // scrolls; the text therefore ends up on row 23, with the cursor still at column 9.
  Feed("\n");
  EXPECT_EQ(Row(1, 1, 8), "segunda ");
  EXPECT_EQ(Row(23, 1, 8), "ultima++");
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(Row(25, 1, 8), "status  ");
  EXPECT_EQ(console::CursorColumn(), 9);
  EXPECT_EQ(console::CursorRow(), 24);
}

TEST_F(ScreenOutput, SpeakCells) {
  Put(1, 3, "  ls -l   ");
  Put(1, 24, "rodape");
  PutStatus("na linha de estado");
  struct Case {
    // Both columns are inclusive: 3 to 7 gives the five characters "ls -l". Trailing blanks are
    // spoken as they stand, and a blank range gives a click even when spelling is asked for.
    int row, first, last;
    bool spell;
    std::vector<std::string> spoken;
  } cases[] = {
      {3, 1, 80, false, {"speak\t  ls -l" + std::string(73, ' ')}},
      {3, 3, 7, false, {"speak\tls -l"}},
      {3, 3, 4, true, {"spell\tls"}},
      {3, 8, 20, false, {"click\t"}},  // only blanks
      {3, 7, 3, false, {"click\t"}},   // empty range
      {4, 1, 80, true, {"click\t"}},
      {0, 1, 2, false, {"click\t"}},        // row clamped to 1 (blank)
      {99, 1, 7, false, {"speak\tna linh"}},  // row clamped to the StatusLine
      {-5, -10, 200, false, {"click\t"}},   // columns kept inside the row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << " " << c.first << ".." << c.last);
    reading::SpeakCells(c.row, c.first, c.last, c.spell);
    // Spoken hands over what was said since its last call, so each case sees its own output alone.
    EXPECT_EQ(Spoken(), c.spoken);
  }
}

TEST_F(ScreenOutput, SaveCellsAppendsTrimmedLines) {
  Put(1, 2, "  Saldo: 1.234,00     ");
  PutStatus("estado");
  reading::SaveCells(2, 1, 80);
  reading::SaveCells(3, 1, 80);       // blank: an empty line
  reading::SaveCells(2, 3, 7);
  // Row 40 is clamped to 25, as in SpeakCells. Leading blanks are kept in the file and trailing
  // ones dropped, and each call adds one line ended by CR LF.
  reading::SaveCells(40, 1, 80);      // the StatusLine
  EXPECT_EQ(testsupport::ReadFile(dir_ / "telas.txt"),
            "  Saldo: 1.234,00\r\n\r\nSaldo\r\nestado\r\n");
  EXPECT_TRUE(Spoken().empty());
}

TEST_F(ScreenOutput, SaveCellsThatCannotWriteSaysSoAndLeavesTheScreen) {
  std::filesystem::create_directories(dir_ / "pasta");
  Put(1, 2, "texto");
  console::CurrentAttr() = 0x1E;
  console::MoveCursor(7, 9);
  // Two ways to fail: the first target is a directory, the second lies in a folder that does not
  // exist and must not be created.
  for (std::string target : {dir_ / "pasta", dir_ / "nao/existe.txt"}) {
    SCOPED_TRACE(target);
    config::Profile().screensFile = target;
    reading::SaveCells(2, 1, 80);
    std::vector<std::string> spoken = Spoken();
    ASSERT_FALSE(spoken.empty());
    EXPECT_EQ(spoken[0], "speak\tErro de gravacao");
    EXPECT_EQ(Row(25), std::string(80, ' ')) << "the StatusLine is cleared again";
    EXPECT_EQ(console::CurrentAttr(), 0x1E);
    EXPECT_EQ(console::CursorColumn(), 7);
    EXPECT_EQ(console::CursorRow(), 9);
    // RegionBounds counts from 0 while the cursor and rows count from 1, so 23 means row 24: the
    // region is back to the screen without the StatusLine.
    EXPECT_EQ(console::RegionBounds().bottom, 23);
  }
  EXPECT_FALSE(testsupport::FileExists(dir_ / "nao/existe.txt"));
}

TEST_F(ScreenOutput, SpeakRowReadsWholeRowsOfTheScreenOnly) {
  Put(5, 4, "Menu principal");
  PutStatus("estado");
  reading::SpeakRow(4);
  EXPECT_EQ(Spoken(), (std::vector<std::string>{
                          "speak\t    Menu principal" + std::string(62, ' '), "click\t"}));
  reading::SpeakRow(5);
  EXPECT_EQ(Spoken(), std::vector<std::string>{"click\t"});
  // Rows outside 1 to 24 are ignored without even a click, unlike SpeakCells, which clamps them;
  // row 25, the StatusLine, holds text here and still stays silent.
  for (int row : {0, -1, 25, 1000}) {
    reading::SpeakRow(row);
    EXPECT_TRUE(Spoken().empty()) << row;
  }
}

TEST_F(ScreenOutput, FirstHighlightedRowIgnoresBlackAndBlue) {
  // Colours one cell at column 30, enough to mark the row. The background is the high half of the
  // attribute: 0x1F has background 1, blue, and 0x8F has background 8, which counts as highlighted
  // although plain black does not.
  auto paint = [&](int row, uint8_t attr) {
    console::SetRegion(1, 1, 80, 25);
    console::CurrentAttr() = attr;
    Put(30, row, "x");
    console::CurrentAttr() = 7;
    console::SetRegion(1, 1, 80, 24);
  };
  paint(3, 0x1F);   // blue background: not highlighted
  paint(5, 0x8F);   // bright black background
  paint(7, 0x20);   // green
  paint(9, 0x70);   // reverse video
  paint(25, 0x40);  // the StatusLine's red is outside the screen rows asked
  // The range is inclusive and the topmost match wins: 6 to 24 gives 7, not 9. A reversed range
  // such as 7 to 2 gives -1, and the StatusLine is found when the range reaches row 25.
  struct Case {
    int first, last, expected;
  } cases[] = {{1, 24, 5}, {1, 4, -1}, {6, 24, 7}, {8, 8, -1}, {8, 24, 9},
               {10, 24, -1}, {10, 25, 25}, {-3, 3, -1}, {9, 1000, 9}, {7, 2, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(reading::FirstHighlightedRow(c.first, c.last), c.expected) << c.first << ".." << c.last;
}

TEST_F(ScreenOutput, RestoreScreenPutsEverythingBack) {
  for (int lines : {24, 40}) {
    SCOPED_TRACE(lines);
    Start(lines);
    // Every cell different, in runs of several colours, the StatusLine too.
    console::SetRegion(1, 1, 80, lines + 1);
    for (int row = 1; row <= lines + 1; ++row) {
      console::MoveCursor(1, row);
      for (int column = 1; column <= 80; ++column) {
        // The colour changes within a row at columns 9, 18, 27 and so on, which makes the restore
        // cope with several runs per row.
        console::CurrentAttr() = static_cast<uint8_t>((row * 7 + column / 9) & 0xFF);
        // Codes run from 33 to 232, so no cell is a blank that clearing could reproduce by chance.
        // Row 1, column 1 gives 33 + 81 = 114, an r.
        char ch = static_cast<char>(33 + (row * 80 + column) % 200);
        console::WriteText(std::string_view(&ch, 1));
      }
    }
    console::SetRegion(1, 1, 80, lines);
    // The expected cells are read back from the console instead of recomputed, so they hold what
    // the filling really left there.
    std::vector<uint8_t> chars, attrs;
    for (int row = 1; row <= lines + 1; ++row)
      for (int column = 1; column <= 80; ++column) {
        chars.push_back(console::CharAt(column, row));
        attrs.push_back(console::AttrAt(column, row));
      }
    console::CurrentAttr() = 0x5A;
    console::MoveCursor(17, 9);

    reading::SaveScreen();
    // Colour, region, cells and cursor are each disturbed, so a restore that forgot one of them
    // would show below.
    console::CurrentAttr() = 0x07;
    console::SetRegion(1, 1, 80, lines + 1);
    console::ClearRegion();
    console::Write("Ajuda do programa");
    console::MoveCursor(3, 12);
    reading::RestoreScreen();

    EXPECT_EQ(console::CurrentAttr(), 0x5A);
    EXPECT_EQ(console::CursorColumn(), 17);
    EXPECT_EQ(console::CursorRow(), 9);
    EXPECT_EQ(console::RegionBounds().top, 0);
    EXPECT_EQ(console::RegionBounds().bottom, lines - 1);
    int differing = 0;
    for (int row = 1; row <= lines + 1; ++row)
      for (int column = 1; column <= 80; ++column) {
        size_t i = static_cast<size_t>(row - 1) * 80 + column - 1;
        bool same = console::CharAt(column, row) == chars[i] && console::AttrAt(column, row) == attrs[i];
        if (row == lines + 1 && column == 80) {
          EXPECT_FALSE(same) << "the bottom-right cell is never written";
          continue;
        }
        if (!same) ++differing;
        EXPECT_TRUE(same) << "column " << column << " row " << row;
        // Gives up at the sixth wrong cell to keep the log short; this leaves the whole test, so a
        // failure at 24 lines skips the pass with 40.
        if (differing > 5) return;
      }
  }
}

TEST_F(ScreenOutput, RestoreWithoutSnapshotTouchesNothing) {
  Put(1, 1, "intacto");
  console::MoveCursor(4, 6);
  reading::RestoreScreen();
  EXPECT_EQ(Row(1, 1, 7), "intacto");
  EXPECT_EQ(console::CursorColumn(), 4);
  EXPECT_EQ(console::CursorRow(), 6);
  // A snapshot is restored once only.
  reading::SaveScreen();
  reading::RestoreScreen();
  // Changed after the restore, so the second RestoreScreen would bring "intacto" back if the
  // snapshot were still held. The two blanks cover the old word's seven cells.
  Put(1, 1, "mudou  ");
  reading::RestoreScreen();
  EXPECT_EQ(Row(1, 1, 7), "mudou  ");
}

TEST_F(ScreenOutput, ScreenLinesFollowsTheProfile) {
  EXPECT_EQ(reading::ScreenLines(), 24);
  // The console is not restarted: ScreenLines has to follow the profile at each call.
  config::Profile().lines = 30;
  EXPECT_EQ(reading::ScreenLines(), 30);
}

}  // namespace
