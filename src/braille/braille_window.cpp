// The Braille window over a row: following, panning, dots and cursor.
#include "braille/braille_window.h"

#include <algorithm>

namespace braille {
namespace {

// Maps a fixed-width window onto a wider row and turns the characters under it into dot cells.
// Window starts lie on a grid of whole widths: with 40 cells, column 45 gives 41. Following the
// cursor and panning only change the Window, and the cell functions read it to build the output,
// with a message taking the row's place. Reset comes first, as it sets the sizes the other
// functions rely on.
int WindowStart(const Window& w, int column) {
  return w.width <= 0 ? 1 : ((column - 1) / w.width) * w.width + 1;
}

// With 80 columns and 32 cells this is 65, so the last window shows 16 columns and 16 blank cells.
int LastStart(const Window& w) { return WindowStart(w, w.columns); }

// The attribute most cells of the row have: the others stand out.
uint8_t CommonAttr(std::string_view attrs) {
  // In a tie the lowest attribute value wins, as max_element returns the first maximum.
  std::array<int, 256> count{};
  for (char a : attrs) ++count[uint8_t(a)];
  return uint8_t(std::max_element(count.begin(), count.end()) - count.begin());
}

}  // namespace

// Starting from a fresh Window also drops the message and the remembered cursor, so the next
// FollowCursor with a 1-based position takes effect.
void Reset(Window& w, int width, int columns, int rows) {
  w = Window();
  w.width = std::max(width, 0);
  w.columns = std::max(columns, 1);
  w.rows = std::max(rows, 1);
}

void FollowCursor(Window& w, int column, int row) {
  // The position is compared and stored as given, before clamping, so a cursor outside the screen
  // does not undo panning on each call.
  if (column == w.cursorColumn && row == w.cursorRow) return;
  w.cursorColumn = column;
  w.cursorRow = row;
  w.row = std::clamp(row, 1, w.rows);
  w.first = WindowStart(w, std::clamp(column, 1, w.columns));
}

bool PanLeft(Window& w) {
  if (w.width <= 0) return false;
  if (!w.message.empty()) {
    if (w.messageFirst <= 1) return false;
    w.messageFirst = std::max(1, w.messageFirst - w.width);
    return true;
  }
  if (w.first > 1) {
    w.first = std::max(1, w.first - w.width);
    return true;
  }
  if (w.row <= 1) return false;
  --w.row;
  // Going back past column 1 lands on the end of the row above, so repeated panning reads the
  // screen backwards without gaps.
  w.first = LastStart(w);
  return true;
}

bool PanRight(Window& w) {
  if (w.width <= 0) return false;
  if (!w.message.empty()) {
    // For a 50-character message on 20 cells the starts are 1, 21 and 41; at 41 the sum 61 exceeds
    // 50 and panning stops.
    if (w.messageFirst + w.width > int(w.message.size())) return false;
    w.messageFirst += w.width;
    return true;
  }
  if (w.first + w.width <= w.columns) {
    w.first += w.width;
    return true;
  }
  if (w.row >= w.rows) return false;
  ++w.row;
  w.first = 1;
  return true;
}

// The first column is kept, so moving by line reads straight up or down the same columns.
bool LineUp(Window& w) {
  if (w.row <= 1) return false;
  --w.row;
  return true;
}

bool LineDown(Window& w) {
  if (w.row >= w.rows) return false;
  ++w.row;
  return true;
}

void ShowMessage(Window& w, std::string message) {
  w.message = std::move(message);
  w.messageFirst = 1;
}

void ClearMessage(Window& w) {
  w.message.clear();
  w.messageFirst = 1;
}

std::vector<uint8_t> TextCells(std::string_view text, int first, int width, const DotTable& table) {
  std::vector<uint8_t> cells(std::max(width, 0), 0);
  for (int i = 0; i < width; ++i) {
    // Columns count from 1 and string indexes from 0; cells beyond the text stay blank.
    const int at = first - 1 + i;
    if (at >= 0 && at < int(text.size())) cells[i] = table[uint8_t(text[at])];
  }
  return cells;
}

std::vector<uint8_t> RowCells(const Window& w, const DotTable& table, const Options& options,
                              const Row& row, int cursorColumn) {
  // A message returns early, so neither the cursor nor highlighting is drawn over it.
  if (!w.message.empty()) return TextCells(w.message, w.messageFirst, w.width, table);
  std::vector<uint8_t> cells = TextCells(row.chars, w.first, w.width, table);
  if (options.attributes && !row.attrs.empty()) {
    const uint8_t common = CommonAttr(row.attrs);
    for (int i = 0; i < w.width; ++i) {
      const int at = w.first - 1 + i;
      if (at < int(row.attrs.size()) && uint8_t(row.attrs[at]) != common) cells[i] |= kDots78;
    }
  }
  // The cursor comes after the attributes because WholeCell must overwrite whatever dots are
  // already there.
  const int cell = cursorColumn - w.first;
  if (cursorColumn > 0 && cell >= 0 && cell < w.width) {
    if (options.cursor == CursorStyle::Dots78) cells[cell] |= kDots78;
    if (options.cursor == CursorStyle::WholeCell) cells[cell] = 0xFF;
  }
  return cells;
}

// With 80 columns and a 32-cell window starting at 65, cell 15 gives 80 and cell 16 gives 0.
int RoutedColumn(const Window& w, int cell) {
  if (cell < 0 || cell >= w.width) return 0;
  const int column = w.first + cell;
  return column <= w.columns ? column : 0;
}

uint8_t CharOfDots(const DotTable& table, uint8_t dots) {
  // No dots means a space, whatever the table holds for it. Among characters that share the same
  // dots, the lowest code from 32 up wins.
  if (dots == 0) return ' ';
  // Printable characters first: a control character sharing the dots
  // would type something nobody meant.
  for (int c = 32; c < 256; ++c)
    if (c != 127 && table[c] == dots) return uint8_t(c);
  return 0;
}

}  // namespace braille
