// Host text on its way to the console: an 80-character batch and the basic
// control characters.
#include "term/screen_output.h"

#include <string_view>

#include "base/host_profile.h"
#include "console/console.h"

namespace term {

namespace {

// The batch lives in a fixed array: WriteScreenChar runs for every host
// byte and must not allocate.
struct PendingOutput {
  char pending[80];
  size_t pendingLength = 0;
};

PendingOutput& S() {
  static PendingOutput state;
  return state;
}

}  // namespace

int ScreenLines() { return config::Profile().lines; }

void FlushPendingOutput() {
  PendingOutput& s = S();
  if (s.pendingLength == 0) return;
  size_t length = s.pendingLength;
  s.pendingLength = 0;
  console::Write(std::string_view(s.pending, length));
}

void WriteScreenChar(uint8_t c) {
  PendingOutput& s = S();
  switch (c) {
    case 8:
      FlushPendingOutput();
      console::MoveCursor(console::CursorColumn() - 1, console::CursorRow());
      return;
    case 10: {
      FlushPendingOutput();
      int column = console::CursorColumn();
      console::Write("\n");
      console::MoveCursor(column, console::CursorRow());
      return;
    }
    case 12:
      FlushPendingOutput();
      console::ClearRegion();
      return;
    case 13:
      FlushPendingOutput();
      console::Write("\r");
      return;
    default:
      s.pending[s.pendingLength++] = static_cast<char>(c);
      if (s.pendingLength == sizeof s.pending) FlushPendingOutput();
      return;
  }
}

void ResetScreenOutput() { S().pendingLength = 0; }

}  // namespace term
