// The console's screen model: cells, colours, region and cursor. It knows
// nothing of how the cells are drawn; a ScreenSink is told what changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace console {

constexpr int kScreenColumns = 80;

// Absolute, 0-based, inclusive bounds.
struct Region {
  int left = 0, top = 0, right = kScreenColumns - 1, bottom = 24;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

// What a front end must hear about; all coordinates absolute and 0-based.
struct ScreenSink {
  virtual ~ScreenSink() = default;
  virtual void PaintSpan(int row, int first, int last) = 0;
  virtual void InvalidateAll() = 0;
  // The region just scrolled up one row; a front end may move pixels
  // instead of repainting (the LENTO setting).
  virtual void RegionScrolled(const Region&) { InvalidateAll(); }
  virtual void Bell() {}
};

// Told of each row that a scroll of the whole width from the top row moves
// off the screen, before it goes.
struct ScrollObserver {
  virtual ~ScrollObserver() = default;
  // columns cells of each; continued: the row's text went on to the next row
  // (the right margin wrapped it).
  virtual void RowLeaving(const uint8_t* chars, const uint8_t* attrs, int columns, bool continued) = 0;
};

class TextScreen {
 public:
  // A screen of kScreenColumns x rows cells, all blank in attr.
  explicit TextScreen(int rows = 25, uint8_t attr = 0x0F);

  void SetSink(ScreenSink* sink) { sink_ = sink; }
  void SetScrollObserver(ScrollObserver* observer) { scrolled_ = observer; }
  ScrollObserver* GetScrollObserver() const { return scrolled_; }

  int Columns() const { return kScreenColumns; }
  int Rows() const { return rows_; }

  // Writes bytes at the cursor: BEL, BS, LF and CR act, 32-255 print,
  // every other byte is ignored.
  void WriteText(const uint8_t* bytes, size_t count);
  void WriteText(const char* text, size_t count) {
    WriteText(reinterpret_cast<const uint8_t*>(text), count);
  }

  // 1-based, relative to the region; clamped into it.
  void MoveCursor(int column, int row);
  int CursorColumn() const { return cursorColumn + 1; }
  int CursorRow() const { return cursorRow + 1; }
  // 1-based bounds; not checked here beyond staying inside the cells.
  void SetRegion(int left, int top, int right, int bottom);
  const Region& GetRegion() const { return region; }

  void ClearRegion();
  void ClearToLineEnd();
  void InsertLine();
  void DeleteLine();
  void SetForeground(uint8_t colour);
  void SetBackground(uint8_t colour);

  // 1-based, relative to the region. Cells outside the screen read as a
  // blank with attribute 0 instead of touching memory outside the buffers.
  uint8_t CharAt(int column, int row) const;
  uint8_t AttrAt(int column, int row) const;

  // Absolute, 0-based cell access for front ends and dumps.
  uint8_t Char(int column, int row) const { return chars_[row * kScreenColumns + column]; }
  uint8_t Attr(int column, int row) const { return attrs_[row * kScreenColumns + column]; }
  // Absolute, 0-based: whether the row's text was wrapped onto the next row
  // by the right margin (and has not been rewritten since).
  bool Continued(int row) const { return row >= 0 && row < rows_ && continued_[size_t(row)] != 0; }

  uint8_t currentAttr = 0x0F;
  bool coloursChangeable = true;  // false with CORESFIXAS
  Region region;
  int cursorColumn = 0;  // 0-based within the region; may equal its width
  int cursorRow = 0;

 private:
  void NewLine();
  void ScrollRegionUp();
  void BlankRow(int row);
  void CopyRow(int from, int to);
  void FlushDirty();
  bool InScreen(int column, int row) const {
    return column >= 0 && column < kScreenColumns && row >= 0 && row < rows_;
  }

  int rows_;
  std::vector<uint8_t> chars_, attrs_;
  std::vector<uint8_t> continued_;  // a flag per row
  ScreenSink* sink_ = nullptr;
  ScrollObserver* scrolled_ = nullptr;
  int dirtyFirst_ = 0, dirtyLast_ = -1;
};

}  // namespace console
