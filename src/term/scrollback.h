// The rows that scrolled off the top of the screen, oldest first: cells
// with their attributes and whether the margin wrapped each row onto the
// next, kept up to a number of rows. Pure logic: the screen model tells it
// what leaves; the readers ask by index or by a row's serial number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_screen.h"

namespace term {

class Scrollback final : public console::ScrollObserver {
 public:
  static constexpr int kColumns = console::kScreenColumns;
  static constexpr int kDefaultRows = 5000;
  static constexpr int kMostRows = 100000;

  explicit Scrollback(int capacity = kDefaultRows) { SetCapacity(capacity); }

  // Rows kept (0-kMostRows, clamped); the newest stay.
  void SetCapacity(int rows);
  int Capacity() const { return capacity_; }
  int Size() const { return size_; }
  // Rows ever taken in: the serial number the next row will have.
  uint64_t Total() const { return total_; }
  // While paused (a full-screen program on the alternate screen) nothing is
  // taken in.
  void Pause(bool paused) { paused_ = paused; }
  bool Paused() const { return paused_; }
  // Every row forgotten; the serial numbers go on.
  void Clear();

  // Takes in one row of kColumns cells (fewer are padded with blanks).
  void Push(const uint8_t* chars, const uint8_t* attrs, int columns, bool continued);
  void RowLeaving(const uint8_t* chars, const uint8_t* attrs, int columns, bool continued) override {
    if (!paused_) Push(chars, attrs, columns, continued);
  }

  // Index 0 is the oldest row kept, Size() - 1 the newest; column 0-based.
  // Out of range reads as a blank with attribute 0.
  uint8_t Char(int column, int index) const;
  uint8_t Attr(int column, int index) const;
  bool Continued(int index) const;
  // The row's kColumns characters; empty out of range.
  std::string_view Chars(int index) const;
  // The index of the row with that serial number; -1 when it was never
  // taken in or is no longer kept.
  int IndexOf(uint64_t serial) const;

  // The first occurrence of text at or after (index, column), row by row,
  // exact case, within a row; false when none.
  bool Find(std::string_view text, int& index, int& column) const;

 private:
  size_t Slot(int index) const { return (head_ + size_t(index)) % size_t(capacity_); }
  bool InRange(int index) const { return index >= 0 && index < size_; }

  int capacity_ = 0;
  int size_ = 0;
  size_t head_ = 0;  // slot of the oldest row
  uint64_t total_ = 0;
  bool paused_ = false;
  std::vector<uint8_t> chars_, attrs_, continued_;  // allocated at the first row
};

// The history behind the program's screen.
Scrollback& History();

// A kept row as text for a file or the clipboard: control characters as
// blanks, trailing blanks dropped; in UTF-8 from cells in Windows-1252 (or
// CP850 when oem).
std::string RowUtf8(const Scrollback& history, int index, bool oem);

}  // namespace term
