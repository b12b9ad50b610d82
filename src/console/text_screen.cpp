// The console's cell model: writing, scrolling and clearing inside a region.
#include "console/text_screen.h"

#include <algorithm>
#include <cstring>

namespace console {

// Applies a byte stream and editing commands to a grid of character and attribute cells, and tells
// an optional sink what to repaint. The cursor is 0-based relative to the region while the buffers
// are indexed by absolute row and column, so region.left and region.top are added before a cell is
// touched. WriteText gathers the changed columns of the cursor's row into one dirty span, which
// has to be flushed before the cursor leaves that row. Line feeds and wrapping share NewLine,
// which scrolls at the region's bottom; scrolling, inserting and deleting lines are built from
// CopyRow and BlankRow.
TextScreen::TextScreen(int rows, uint8_t attr)
    : currentAttr(attr),
      rows_(std::max(1, rows)),
      chars_((size_t)kScreenColumns * rows_, ' '),
      attrs_((size_t)kScreenColumns * rows_, attr),
      continued_((size_t)rows_, 0) {
  region = Region{0, 0, kScreenColumns - 1, rows_ - 1};
}

// The span holds region columns of the row cursorRow names, and a dirtyLast_ of -1 means nothing
// was written. Once reported, it starts again empty at the cursor.
void TextScreen::FlushDirty() {
  if (dirtyLast_ >= dirtyFirst_ && sink_) {
    int row = region.top + cursorRow;
    int first = region.left + dirtyFirst_;
    int last = std::min(region.left + dirtyLast_, kScreenColumns - 1);
    if (row >= 0 && row < rows_ && first <= last) sink_->PaintSpan(row, first, last);
  }
  dirtyFirst_ = cursorColumn;
  dirtyLast_ = -1;
}

void TextScreen::WriteText(const uint8_t* bytes, size_t count) {
  dirtyFirst_ = cursorColumn;
  dirtyLast_ = -1;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    switch (b) {
      case 7:
        if (sink_) sink_->Bell();
        break;
      case 8:
        if (cursorColumn > 0) {
          --cursorColumn;
          int col = region.left + cursorColumn, row = region.top + cursorRow;
          if (InScreen(col, row)) {
            chars_[row * kScreenColumns + col] = ' ';
            attrs_[row * kScreenColumns + col] = currentAttr;
          }
          dirtyFirst_ = std::min(dirtyFirst_, cursorColumn);
          dirtyLast_ = std::max(dirtyLast_, cursorColumn);
        }
        break;
      case 10:
        NewLine();
        cursorColumn = 0;
        // NewLine's flush left dirtyFirst_ at the column before the feed, so it has to follow the
        // cursor back to 0.
        dirtyFirst_ = 0;
        break;
      case 13:
        cursorColumn = 0;
        // The span grows instead of being flushed: abc written from column 5, a CR and then X are
        // reported once, as columns 0 to 7.
        dirtyFirst_ = std::min(dirtyFirst_, 0);
        break;
      default:
        if (b < 32) break;
        // Wrapping waits for the next printable byte. After 80 characters in an 80-column region
        // the cursor stands at 80, so an LF then moves down one row, not two.
        if (cursorColumn >= region.Width()) {
          // Set before NewLine, because a scroll there moves the flag up with its row or hands it
          // to the observer.
          if (const int wrapped = region.top + cursorRow; wrapped >= 0 && wrapped < rows_)
            continued_[size_t(wrapped)] = 1;
          cursorColumn = 0;
          NewLine();
          dirtyFirst_ = 0;
        }
        int col = region.left + cursorColumn, row = region.top + cursorRow;
        if (InScreen(col, row)) {
          chars_[row * kScreenColumns + col] = b;
          attrs_[row * kScreenColumns + col] = currentAttr;
        }
        dirtyLast_ = std::max(dirtyLast_, cursorColumn);
        ++cursorColumn;
        break;
    }
  }
  FlushDirty();
}

// The flush comes first because the span belongs to the row being left, whose cells a scroll would
// move.
void TextScreen::NewLine() {
  FlushDirty();
  ++cursorRow;
  if (cursorRow >= region.Height()) {
    cursorRow = region.Height() - 1;
    ScrollRegionUp();
  }
}

void TextScreen::CopyRow(int from, int to) {
  if (from < 0 || from >= rows_ || to < 0 || to >= rows_) return;
  int first = std::max(region.left, 0), last = std::min(region.right, kScreenColumns - 1);
  if (first > last) return;
  size_t count = static_cast<size_t>(last - first + 1);
  std::memmove(&chars_[to * kScreenColumns + first], &chars_[from * kScreenColumns + first], count);
  std::memmove(&attrs_[to * kScreenColumns + first], &attrs_[from * kScreenColumns + first], count);
  continued_[size_t(to)] = continued_[size_t(from)];
}

void TextScreen::BlankRow(int row) {
  if (row < 0 || row >= rows_) return;
  int first = std::max(region.left, 0), last = std::min(region.right, kScreenColumns - 1);
  if (first > last) return;
  size_t count = static_cast<size_t>(last - first + 1);
  std::memset(&chars_[row * kScreenColumns + first], ' ', count);
  std::memset(&attrs_[row * kScreenColumns + first], currentAttr, count);
  continued_[size_t(row)] = 0;
}

void TextScreen::ScrollRegionUp() {
  if (scrolled_ && region.top == 0 && region.left == 0 && region.right == kScreenColumns - 1)
    scrolled_->RowLeaving(&chars_[0], &attrs_[0], kScreenColumns, continued_[0] != 0);
  // Top to bottom, so each row is read before it is overwritten; InsertLine copies downwards and
  // needs the opposite order.
  for (int row = region.top; row < region.bottom; ++row) CopyRow(row + 1, row);
  BlankRow(region.bottom);
  if (sink_) sink_->RegionScrolled(region);
}

void TextScreen::MoveCursor(int column, int row) {
  cursorColumn = std::clamp(column - 1, 0, std::max(0, region.Width() - 1));
  cursorRow = std::clamp(row - 1, 0, std::max(0, region.Height() - 1));
}

void TextScreen::SetRegion(int left, int top, int right, int bottom) {
  // Callers are trusted to pass sane bounds; keep them inside the cells
  // anyway so that a wrong caller cannot write outside the buffers.
  region.left = std::clamp(left - 1, 0, kScreenColumns - 1);
  region.top = std::clamp(top - 1, 0, rows_ - 1);
  // The clamped left is the lower bound, which keeps the region at least one cell wide: left 90
  // with right 10 gives column 79 for both.
  region.right = std::clamp(right - 1, region.left, kScreenColumns - 1);
  region.bottom = std::clamp(bottom - 1, region.top, rows_ - 1);
  cursorColumn = cursorRow = 0;
}

void TextScreen::ClearRegion() {
  for (int row = region.top; row <= region.bottom; ++row) BlankRow(row);
  cursorColumn = cursorRow = 0;
  if (sink_) sink_->InvalidateAll();
}

void TextScreen::ClearToLineEnd() {
  int row = region.top + cursorRow;
  if (row >= 0 && row < rows_) continued_[size_t(row)] = 0;
  // With the cursor waiting past the right edge, first exceeds region.right, so no cell is blanked
  // and no span is painted.
  int first = region.left + cursorColumn;
  for (int col = first; col <= region.right; ++col) {
    if (!InScreen(col, row)) continue;
    chars_[row * kScreenColumns + col] = ' ';
    attrs_[row * kScreenColumns + col] = currentAttr;
  }
  if (sink_ && first <= region.right) sink_->PaintSpan(row, first, region.right);
}

void TextScreen::InsertLine() {
  int row = region.top + cursorRow;
  for (int r = region.bottom; r > row; --r) CopyRow(r - 1, r);
  BlankRow(row);
  if (sink_) sink_->InvalidateAll();
}

void TextScreen::DeleteLine() {
  for (int r = region.top + cursorRow; r < region.bottom; ++r) CopyRow(r + 1, r);
  BlankRow(region.bottom);
  if (sink_) sink_->InvalidateAll();
}

void TextScreen::SetForeground(uint8_t colour) {
  if (coloursChangeable) currentAttr = (uint8_t)((currentAttr & 0xF0) | (colour & 0x0F));
}

void TextScreen::SetBackground(uint8_t colour) {
  // The cast keeps only the colour's low four bits: attribute 0x0F with colour 1 becomes 0x1F.
  if (coloursChangeable) currentAttr = (uint8_t)((currentAttr & 0x0F) | (colour << 4));
}

uint8_t TextScreen::CharAt(int column, int row) const {
  int col = region.left + column - 1, r = region.top + row - 1;
  return InScreen(col, r) ? chars_[r * kScreenColumns + col] : ' ';
}

uint8_t TextScreen::AttrAt(int column, int row) const {
  int col = region.left + column - 1, r = region.top + row - 1;
  return InScreen(col, r) ? attrs_[r * kScreenColumns + col] : 0;
}

}  // namespace console
