// Host text on its way to the screen: the control characters of the batch.
#include "term/screen_output.h"

namespace term {

void OutputBatch::Control(uint8_t c) {
  Flush();
  switch (c) {
    case 8:
      screen_.MoveCursor(screen_.CursorColumn() - 1, screen_.CursorRow());
      return;
    case 10: {
      int column = screen_.CursorColumn();
      screen_.Write("\n");
      screen_.MoveCursor(column, screen_.CursorRow());
      return;
    }
    case 12:
      screen_.ClearRegion();
      return;
    default:  // 13
      screen_.Write("\r");
      return;
  }
}

}  // namespace term
