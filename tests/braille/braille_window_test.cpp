// The Braille window over a row: following the cursor, panning along the row
// and across rows, the cursor and highlight dots, messages, routing, and the
// Braille keyboard's dots read back by the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "braille/braille_window.h"

namespace {

using braille::Window;

// A table where each printable character has distinct dots: its byte.
braille::DotTable ByteTable() {
  braille::DotTable t{};
  for (int c = 0; c < 256; ++c) t[c] = uint8_t(c);
  // A blank has no dots, so spaces in a row come out as empty cells. The other bytes keep their
  // own value, for example 0x61 for 'a'.
  t[' '] = 0;
  return t;
}

// The text's cells by ByteTable.
std::vector<uint8_t> Cells(std::string_view text) {
  std::vector<uint8_t> cells;
  for (char c : text) cells.push_back(ByteTable()[uint8_t(c)]);
  return cells;
}

TEST(BrailleWindow, FollowsTheCursorByWholeWindowsAndStaysWherePanned) {
  struct Case {
    int column, row;
    int first, shownRow;
  };
  Window w;
  // 20 cells on 80 columns give windows starting at 1, 21, 41 and 61. The start works out as
  // (column - 1) / 20 * 20 + 1 in whole numbers: column 20 gives 1, column 21 gives 21 and column
  // 80 gives 61.
  braille::Reset(w, 20, 80, 25);
  for (const Case& c : std::vector<Case>{{1, 1, 1, 1}, {20, 1, 1, 1}, {21, 1, 21, 1}, {80, 3, 61, 3},
                                         {5, 25, 1, 25}, {41, 7, 41, 7}}) {
    braille::FollowCursor(w, c.column, c.row);
    EXPECT_EQ(w.first, c.first) << c.column << "," << c.row;
    EXPECT_EQ(w.row, c.shownRow) << c.column << "," << c.row;
  }
  // Panned away, the window stays until the cursor moves.
  ASSERT_TRUE(braille::PanRight(w));
  // The cursor is where it was at the last call, so the panned window at 61 stays. Column 42 below
  // is a move and brings back the window at 41.
  braille::FollowCursor(w, 41, 7);
  EXPECT_EQ(w.first, 61);
  braille::FollowCursor(w, 42, 7);
  EXPECT_EQ(w.first, 41);
}

TEST(BrailleWindow, PansAlongTheRowAndOnToTheNextAndPreviousRows) {
  Window w;
  braille::Reset(w, 40, 80, 3);
  braille::FollowCursor(w, 1, 2);
  struct Step {
    bool (*key)(Window&);
    bool moved;
    int row, first;
  };
  // The windows start at 1 and 41. Panning right from 41 goes to column 1 of the next row, panning
  // left from 1 goes to column 41 of the row above, and the line keys keep the column. At the
  // ends, such as row 3 at 41, the key returns false and nothing moves.
  const std::vector<Step> steps{
      {braille::PanRight, true, 2, 41}, {braille::PanRight, true, 3, 1},  {braille::PanRight, true, 3, 41},
      {braille::PanRight, false, 3, 41}, {braille::PanLeft, true, 3, 1},  {braille::PanLeft, true, 2, 41},
      {braille::LineUp, true, 1, 41},   {braille::LineUp, false, 1, 41}, {braille::PanLeft, true, 1, 1},
      {braille::PanLeft, false, 1, 1},  {braille::LineDown, true, 2, 1},
  };
  int n = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(s.key(w), s.moved) << "step " << n;
    EXPECT_EQ(w.row, s.row) << "step " << n;
    EXPECT_EQ(w.first, s.first) << "step " << n;
    ++n;
  }
}

TEST(BrailleWindow, CellsShowTheWindowTheCursorAndHighlights) {
  const braille::DotTable table = ByteTable();
  std::string chars(80, ' '), attrs(80, '\x07');
  chars.replace(0, 12, "abc def ghij");
  chars.replace(40, 3, "xyz");
  attrs.replace(4, 3, "\x70\x70\x70");  // "def" in reverse video
  Window w;
  braille::Reset(w, 10, 80, 25);
  braille::FollowCursor(w, 2, 1);
  struct Case {
    braille::CursorStyle cursor;
    bool attributes;
    int cursorColumn;
    std::vector<uint8_t> expected;
  };
  const std::vector<uint8_t> plain = Cells("abc def gh");
  // Takes the cells by value, so plain stays unchanged for the later rows. The dots are added to
  // the character's own unless replace is set.
  auto with = [&](std::vector<uint8_t> cells, int at, uint8_t dots, bool replace = false) {
    cells[at] = replace ? dots : uint8_t(cells[at] | dots);
    return cells;
  };
  std::vector<uint8_t> highlighted = plain;
  for (int i = 4; i < 7; ++i) highlighted[i] |= braille::kDots78;
  // Column 0 means no cursor to show: the fourth row asks for dots 7 and 8 and still expects the
  // plain cells.
  for (const Case& c : std::vector<Case>{
           {braille::CursorStyle::Dots78, false, 2, with(plain, 1, braille::kDots78)},
           {braille::CursorStyle::WholeCell, false, 2, with(plain, 1, 0xFF, true)},
           {braille::CursorStyle::None, false, 2, plain},
           {braille::CursorStyle::Dots78, false, 0, plain},
           {braille::CursorStyle::Dots78, true, 0, highlighted},
       }) {
    braille::Options options{c.cursor, c.attributes};
    EXPECT_EQ(braille::RowCells(w, table, options, {chars, attrs}, c.cursorColumn), c.expected);
  }
  // The window over columns 41-50, the cursor outside it.
  braille::FollowCursor(w, 45, 1);
  // Only xyz stands in this window. The zero bytes map to no dots, just as spaces do, and fill the
  // seven cells left.
  EXPECT_EQ(braille::RowCells(w, table, {}, {chars, attrs}, 0), Cells(std::string("xyz") + std::string(7, '\0')));
}

TEST(BrailleWindow, AMessageCoversTheRowPansAndGoes) {
  const braille::DotTable table = ByteTable();
  const std::string row(80, 'r');
  Window w;
  braille::Reset(w, 8, 80, 25);
  braille::FollowCursor(w, 1, 1);
  // These 17 characters need three windows of 8 cells, the last holding only "t", so the third pan
  // to the right has to fail and not go on to the next row.
  braille::ShowMessage(w, "Conectado ao host");
  EXPECT_EQ(braille::RowCells(w, table, {}, {row, {}}, 1), Cells("Conectad"));
  EXPECT_TRUE(braille::PanRight(w));
  EXPECT_EQ(braille::RowCells(w, table, {}, {row, {}}, 1), Cells("o ao hos"));
  EXPECT_TRUE(braille::PanRight(w));
  EXPECT_FALSE(braille::PanRight(w));
  EXPECT_EQ(braille::RowCells(w, table, {}, {row, {}}, 1), Cells(std::string("t") + std::string(7, '\0')));
  braille::ClearMessage(w);
  EXPECT_EQ(braille::RowCells(w, table, {}, {row, {}}, 0), Cells("rrrrrrrr"));
}

TEST(BrailleWindow, RoutingKeysNameTheColumnUnderThem) {
  Window w;
  braille::Reset(w, 40, 80, 25);
  braille::FollowCursor(w, 50, 4);
  struct Case {
    int cell, column;
  };
  // The column is the window's start plus the cell: 41 + 9 = 50. Cells outside the 40 of the
  // display give 0.
  for (const Case& c : std::vector<Case>{{0, 41}, {9, 50}, {39, 80}, {40, 0}, {-1, 0}})
    EXPECT_EQ(braille::RoutedColumn(w, c.cell), c.column) << c.cell;
  braille::Reset(w, 48, 80, 25);
  braille::FollowCursor(w, 60, 1);
  // With 48 cells the second window starts at 49, so cell 31 is column 80. Cell 32 exists on the
  // display but lies past the row's end and gives 0.
  EXPECT_EQ(braille::RoutedColumn(w, 31), 80);
  EXPECT_EQ(braille::RoutedColumn(w, 32), 0);
}

TEST(BrailleWindow, BrailleKeyboardDotsTypeThePrintableCharacterOfTheTable) {
  braille::DotTable table{};
  table['a'] = 0x01;
  table[0xE7] = 0x2F;  // ç
  table[0x01] = 0x05;  // a control character never typed
  table['e'] = 0x05;
  struct Case {
    uint8_t dots, ch;
  };
  // Dots 0x05 stand for both 0x01 and 'e', and the printable one wins although it comes later in
  // the table. No dots give a space, though most entries are 0, and dots without an entry give 0.
  for (const Case& c : std::vector<Case>{{0x01, 'a'}, {0x2F, 0xE7}, {0x05, 'e'}, {0x00, ' '}, {0x7F, 0}})
    EXPECT_EQ(braille::CharOfDots(table, c.dots), c.ch) << int(c.dots);
}

}  // namespace
