// What a Braille display shows: a window of the display's width over one row
// of the screen (or over a message), the characters as dots from a table, the
// cursor and, optionally, highlighted cells as dots 7-8. Pure: rows in,
// cells out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace braille {

// Dots of each Windows-1252 character: bit 0 is dot 1 ... bit 7 is dot 8.
using DotTable = std::array<uint8_t, 256>;
constexpr uint8_t kDots78 = 0xC0;

enum class CursorStyle { Dots78, WholeCell, None };

struct Options {
  CursorStyle cursor = CursorStyle::Dots78;
  bool attributes = false;  // cells whose colour stands out get dots 7-8
};

// One row of the screen, Windows-1252 characters and their attributes.
struct Row {
  std::string_view chars;
  std::string_view attrs;  // may be empty
};

struct Window {
  int width = 0;  // cells of the display
  int columns = 80;
  int rows = 25;
  int row = 1;    // the screen row shown, 1-based
  int first = 1;  // the first column shown, 1-based
  // Where the cursor was when the window last followed it: the window stays
  // where the keys panned it until the cursor moves.
  int cursorColumn = 0, cursorRow = 0;
  std::string message;  // Windows-1252; shown instead of the row while set
  int messageFirst = 1;
};

// A window of width cells over a screen of columns x rows.
void Reset(Window& w, int width, int columns, int rows);
// Takes the window to the cursor (1-based) when it moved since the last
// call; a cursor that stayed put leaves a panned window alone.
void FollowCursor(Window& w, int column, int row);
// The display's panning keys; false at the edge, where nothing moves.
bool PanLeft(Window& w);
bool PanRight(Window& w);
bool LineUp(Window& w);
bool LineDown(Window& w);
// A message over the row until ClearMessage.
void ShowMessage(Window& w, std::string message);
void ClearMessage(Window& w);

// The cells of the window over the row; cursorColumn 0 when the cursor is
// not on this row.
std::vector<uint8_t> RowCells(const Window& w, const DotTable& table, const Options& options,
                              const Row& row, int cursorColumn);
// The cells of the message (or of any text) from column first.
std::vector<uint8_t> TextCells(std::string_view text, int first, int width, const DotTable& table);
// The screen column under routing key cell (0-based); 0 when past the row.
int RoutedColumn(const Window& w, int cell);

// The character a Braille keyboard's dots type, by the same table; 0 when
// no character has those dots.
uint8_t CharOfDots(const DotTable& table, uint8_t dots);

}  // namespace braille
