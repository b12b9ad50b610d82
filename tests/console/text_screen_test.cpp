// The cell model: writing, wrapping, control bytes, regions and colours.
#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using console::Region;
using console::TextScreen;

namespace {

// Checks how TextScreen turns a stream of bytes into character and attribute cells. Tests write
// through Put, read the cells back with Row or Trimmed, and attach the recording sink where
// repaint, scroll or bell calls matter. Two coordinate systems meet here: MoveCursor,
// CursorColumn, CursorRow and CharAt count from 1 inside the current region, while Char, Attr, Row
// and Trimmed count from 0 over the whole screen.
struct RecordingSink : console::ScreenSink {
  std::vector<std::tuple<int, int, int>> spans;
  int invalidations = 0, scrolls = 0, bells = 0;
  void PaintSpan(int row, int first, int last) override { spans.emplace_back(row, first, last); }
  void InvalidateAll() override { ++invalidations; }
  void RegionScrolled(const Region&) override { ++scrolls; }
  void Bell() override { ++bells; }
};

std::string Row(const TextScreen& s, int row) {  // absolute, 0-based
  std::string out;
  for (int c = 0; c < s.Columns(); ++c) out += (char)s.Char(c, row);
  return out;
}

// On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an empty
// string.
std::string Trimmed(const TextScreen& s, int row) {
  std::string r = Row(s, row);
  return r.substr(0, r.find_last_not_of(' ') + 1);
}

void Put(TextScreen& s, const std::string& text) { s.WriteText(text.data(), text.size()); }

}  // namespace

TEST(TextScreen, EightyCharactersFillTheRowAndTheNextOneWraps) {
  TextScreen s;
  Put(s, std::string(80, 'x'));
  // Column 81 is a pending wrap: the row is full, but the cursor stays on row 1 until the 'y'
  // arrives.
  EXPECT_EQ(s.CursorColumn(), 81);
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(Trimmed(s, 1), "");
  Put(s, "y");
  EXPECT_EQ(s.CursorRow(), 2);
  EXPECT_EQ(s.CursorColumn(), 2);
  EXPECT_EQ(s.Char(0, 1), 'y');
  EXPECT_EQ(Row(s, 0), std::string(80, 'x'));
}

TEST(TextScreen, ControlBytes) {
  TextScreen s;
  RecordingSink sink;
  s.SetSink(&sink);
  Put(s, "abc\rX");
  EXPECT_EQ(Trimmed(s, 0), "Xbc");
  EXPECT_EQ(s.CursorRow(), 1);
  Put(s, "\nde");
  EXPECT_EQ(s.CursorRow(), 2);
  EXPECT_EQ(Trimmed(s, 1), "de") << "LF moves down and returns to column 0";
  Put(s, "\b");
  EXPECT_EQ(Trimmed(s, 1), "d") << "BS blanks the cell to its left";
  EXPECT_EQ(s.CursorColumn(), 2);
  s.MoveCursor(1, 3);
  Put(s, "\b");
  EXPECT_EQ(s.CursorColumn(), 1) << "BS at column 0 does nothing";
  // Of these four bytes only 0x7F takes a cell, moving the cursor from column 1 to 2; 0x07 reaches
  // the sink as a bell.
  Put(s, std::string("\x01\x1b\x7f\x07", 4));
  EXPECT_EQ(s.CursorColumn(), 2) << "only 32-255 print; other controls are ignored";
  EXPECT_EQ(s.Char(0, 2), 0x7f);
  EXPECT_EQ(sink.bells, 1);
}

TEST(TextScreen, WritesAttributeAndPaintsOnlyTheChangedSpan) {
  TextScreen s(25, 0x07);
  RecordingSink sink;
  s.SetSink(&sink);
  s.MoveCursor(10, 5);
  s.currentAttr = 0x1E;
  Put(s, "abc");
  ASSERT_EQ(sink.spans.size(), 1u);
  // The three letters arrive as one span, in 0-based cells with an inclusive end: column 10, row 5
  // becomes row 4, columns 9 to 11.
  EXPECT_EQ(sink.spans[0], std::make_tuple(4, 9, 11));
  EXPECT_EQ(s.Attr(9, 4), 0x1E);
  EXPECT_EQ(s.Attr(12, 4), 0x07);
  EXPECT_EQ(sink.invalidations, 0);
}

TEST(TextScreen, NewLineOnTheRegionsLastRowScrollsOnlyTheRegion) {
  TextScreen s;
  // Rows become A to Y. Exactly 80 characters leave the wrap pending, so filling row 25 does not
  // scroll the screen.
  for (int r = 0; r < 25; ++r) {
    s.MoveCursor(1, r + 1);
    Put(s, std::string(80, (char)('A' + r)));
  }
  RecordingSink sink;
  s.SetSink(&sink);
  s.SetRegion(11, 3, 30, 6);  // columns 10-29, rows 2-5 (0-based)
  s.currentAttr = 0x4F;
  // Row 4 of this region is absolute row 5, its last, so the LF has to scroll.
  s.MoveCursor(1, 4);
  Put(s, "\nnew");
  EXPECT_EQ(sink.scrolls, 1);
  EXPECT_EQ(s.CursorRow(), 4);
  // Columns 10-29 take the D's from the row below; the C's on both sides stay.
  EXPECT_EQ(Row(s, 2), std::string(10, 'C') + std::string(20, 'D') + std::string(50, 'C'));
  EXPECT_EQ(Row(s, 4), std::string(10, 'E') + std::string(20, 'F') + std::string(50, 'E'));
  EXPECT_EQ(Row(s, 5), std::string(10, 'F') + "new" + std::string(17, ' ') + std::string(50, 'F'));
  EXPECT_EQ(s.Attr(25, 5), 0x4F) << "the row scrolled in takes the current attribute";
  EXPECT_EQ(Row(s, 1), std::string(80, 'B'));
  EXPECT_EQ(Row(s, 6), std::string(80, 'G'));
}

TEST(TextScreen, RegionNotStartingAtColumnOneWrapsAtItsOwnRightEdge) {
  TextScreen s;
  s.SetRegion(21, 1, 30, 25);
  Put(s, "0123456789AB");
  EXPECT_EQ(Trimmed(s, 0), std::string(20, ' ') + "0123456789");
  EXPECT_EQ(Trimmed(s, 1), std::string(20, ' ') + "AB");
  EXPECT_EQ(s.CharAt(1, 2), 'A');
}

TEST(TextScreen, MoveCursorClampsIntoTheRegion) {
  TextScreen s;
  // The region spans columns 5-40 and rows 3-10, so it is 36 wide and 8 high: the largest position
  // the cursor may take.
  s.SetRegion(5, 3, 40, 10);
  struct Case {
    int col, row, wantCol, wantRow;
  } cases[] = {{0, 0, 1, 1}, {200, 200, 36, 8}, {-5, 4, 1, 4}, {36, 8, 36, 8}};
  for (const auto& c : cases) {
    s.MoveCursor(c.col, c.row);
    EXPECT_EQ(s.CursorColumn(), c.wantCol) << c.col << "," << c.row;
    EXPECT_EQ(s.CursorRow(), c.wantRow) << c.col << "," << c.row;
  }
}

TEST(TextScreen, ClearsInsertsAndDeletesWithinTheRegion) {
  TextScreen s;
  for (int r = 0; r < 6; ++r) {
    s.MoveCursor(1, r + 1);
    Put(s, std::string(80, (char)('a' + r)));
  }
  s.SetRegion(1, 2, 80, 5);  // rows 1-4
  s.MoveCursor(5, 2);        // absolute row 2
  s.ClearToLineEnd();
  EXPECT_EQ(Trimmed(s, 2), "cccc");
  // Region rows 1-4 go from b, cccc, d, e to b, blank, cccc, d; the e row is lost.
  s.InsertLine();
  EXPECT_EQ(Trimmed(s, 2), "");
  EXPECT_EQ(Trimmed(s, 3), "cccc");
  EXPECT_EQ(Row(s, 4), std::string(80, 'd'));
  EXPECT_EQ(Row(s, 5), std::string(80, 'f')) << "the region's last row falls off, not the next";
  // The rows below move back up and a blank one enters at row 4; the lost e row does not return.
  s.DeleteLine();
  EXPECT_EQ(Trimmed(s, 2), "cccc");
  EXPECT_EQ(Row(s, 3), std::string(80, 'd'));
  EXPECT_EQ(Trimmed(s, 4), "");
  s.ClearRegion();
  EXPECT_EQ(Row(s, 0), std::string(80, 'a'));
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(Trimmed(s, r), "");
  EXPECT_EQ(Row(s, 5), std::string(80, 'f'));
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_EQ(s.CursorRow(), 1);
}

TEST(TextScreen, ColoursAndFixedColours) {
  TextScreen s(25, 0x0F);
  // Only the low four bits are taken: 0x1E gives letter colour 0x0E and leaves the background at
  // 0.
  s.SetForeground(0x1E);
  EXPECT_EQ(s.currentAttr, 0x0E);
  s.SetBackground(0x14);  // only the low four bits survive the shift into a byte
  EXPECT_EQ(s.currentAttr, 0x4E);
  s.coloursChangeable = false;
  s.SetForeground(1);
  s.SetBackground(2);
  EXPECT_EQ(s.currentAttr, 0x4E);
}

TEST(TextScreen, ReadingOutsideTheCellsIsSafe) {
  TextScreen s;
  EXPECT_EQ(s.CharAt(0, 0), ' ');
  EXPECT_EQ(s.CharAt(81, 1), ' ');
  EXPECT_EQ(s.AttrAt(1, 400), 0);
  // The corner is cut to column 80, row 25, leaving 11 x 6 = 66 cells, so 500 characters also
  // force scrolling. GetRegion reports the edges 0-based, hence 79 and 24.
  s.SetRegion(70, 20, 200, 200);
  Put(s, std::string(500, 'z'));  // must stay inside the buffers
  EXPECT_EQ(s.GetRegion().right, 79);
  EXPECT_EQ(s.GetRegion().bottom, 24);
}
