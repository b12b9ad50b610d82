// The TI200 emulator: US cursor addressing on top of the VT100 emulator.
#include "term/ti200.h"

#include "console/console.h"
#include "term/screen_output.h"
#include "term/vt100.h"

namespace term {

namespace {

constexpr uint8_t kUs = 31;

}  // namespace

void Ti200Byte(uint8_t c, const ByteSource& next) {
  if (c != kUs) {
    Vt100Byte(c);
    return;
  }
  FlushPendingOutput();
  int row = next ? next() : -1;
  if (row < 0) return;
  int column = next();
  if (column < 0) return;
  // MoveCursor clamps to the screen, so any pair of bytes is a position.
  console::MoveCursor(column - 31, row - 31);
}

void Ti200Bytes(const uint8_t* bytes, size_t count) {
  size_t position = 0;
  ByteSource next = [&]() -> int { return position < count ? bytes[position++] : -1; };
  while (position < count) Ti200Byte(bytes[position++], next);
}

}  // namespace term
