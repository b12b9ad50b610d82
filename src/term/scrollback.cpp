// The history of rows behind the screen: a ring of fixed-width rows.
#include "term/scrollback.h"

#include <algorithm>
#include <cstring>

#include "base/codepage.h"

namespace term {

// Keeps rows in a ring over three parallel arrays: Slot turns an index counted from the oldest row
// into an array slot, and head_ advances once the ring is full. SetCapacity copies the newest rows
// to the front of fresh arrays, so head_ restarts at 0. Readers check the index first, so Slot
// never divides by a zero capacity.
void Scrollback::SetCapacity(int rows) {
  rows = std::clamp(rows, 0, kMostRows);
  if (rows == capacity_) return;
  // The newest rows move into a ring of the new size.
  const int keep = std::min(size_, rows);
  std::vector<uint8_t> chars, attrs, continued;
  if (keep > 0) {
    chars.resize(size_t(rows) * kColumns);
    attrs.resize(size_t(rows) * kColumns);
    continued.resize(size_t(rows));
    for (int i = 0; i < keep; ++i) {
      const size_t from = Slot(size_ - keep + i);
      std::memcpy(&chars[size_t(i) * kColumns], &chars_[from * kColumns], kColumns);
      std::memcpy(&attrs[size_t(i) * kColumns], &attrs_[from * kColumns], kColumns);
      continued[size_t(i)] = continued_[from];
    }
  }
  chars_ = std::move(chars);
  attrs_ = std::move(attrs);
  continued_ = std::move(continued);
  capacity_ = rows;
  size_ = keep;
  head_ = 0;
}

// The arrays stay allocated for reuse; InRange alone hides the old cells.
void Scrollback::Clear() {
  size_ = 0;
  head_ = 0;
}

void Scrollback::Push(const uint8_t* chars, const uint8_t* attrs, int columns, bool continued) {
  // Counted even when no row is kept, so serial numbers don't depend on the capacity.
  ++total_;
  if (capacity_ == 0) return;
  if (chars_.empty()) {
    chars_.assign(size_t(capacity_) * kColumns, ' ');
    attrs_.assign(size_t(capacity_) * kColumns, 0);
    continued_.assign(size_t(capacity_), 0);
  }
  size_t slot;
  if (size_ < capacity_) {
    slot = Slot(size_++);
  } else {
    // Full: the newest row overwrites the oldest. With capacity 3 and head_ 2, slot 2 is written
    // and head_ wraps to 0.
    slot = head_;
    head_ = (head_ + 1) % size_t(capacity_);
  }
  const size_t n = size_t(std::clamp(columns, 0, kColumns));
  uint8_t* c = &chars_[slot * kColumns];
  uint8_t* a = &attrs_[slot * kColumns];
  std::memcpy(c, chars, n);
  std::memcpy(a, attrs, n);
  // A reused slot still holds an older row, so the rest must be blanked.
  std::memset(c + n, ' ', kColumns - n);
  std::memset(a + n, 0, kColumns - n);
  continued_[slot] = continued ? 1 : 0;
}

uint8_t Scrollback::Char(int column, int index) const {
  if (!InRange(index) || column < 0 || column >= kColumns) return ' ';
  return chars_[Slot(index) * kColumns + size_t(column)];
}

uint8_t Scrollback::Attr(int column, int index) const {
  if (!InRange(index) || column < 0 || column >= kColumns) return 0;
  return attrs_[Slot(index) * kColumns + size_t(column)];
}

bool Scrollback::Continued(int index) const { return InRange(index) && continued_[Slot(index)] != 0; }

std::string_view Scrollback::Chars(int index) const {
  if (!InRange(index)) return {};
  return std::string_view(reinterpret_cast<const char*>(&chars_[Slot(index) * kColumns]), kColumns);
}

int Scrollback::IndexOf(uint64_t serial) const {
  if (serial >= total_) return -1;
  // With total_ 10 and size_ 4, serials 6 to 9 are kept: 6 gives back 4 and index 0, 5 gives back
  // 5 and -1.
  const uint64_t back = total_ - serial;  // 1 for the newest
  if (back > uint64_t(size_)) return -1;
  return size_ - int(back);
}

bool Scrollback::Find(std::string_view text, int& index, int& column) const {
  if (text.empty() || text.size() > size_t(kColumns)) return false;
  for (int i = std::max(index, 0); i < size_; ++i) {
    // The column counts only in the starting row; a negative index starts at row 0, column 0.
    const int from = i == index ? std::max(column, 0) : 0;
    if (from >= kColumns) continue;
    const size_t at = Chars(i).find(text, size_t(from));
    if (at == std::string_view::npos) continue;
    index = i;
    column = int(at);
    return true;
  }
  return false;
}

Scrollback& History() {
  static Scrollback history;
  return history;
}

std::string RowUtf8(const Scrollback& history, int index, bool oem) {
  std::string text(history.Chars(index));
  for (char& c : text)
    if (uint8_t(c) < 32) c = ' ';
  // For an all-blank row npos + 1 wraps to 0, which erases everything.
  text.erase(text.find_last_not_of(' ') + 1);
  return codepage::ToUtf8(text, oem);
}

}  // namespace term
