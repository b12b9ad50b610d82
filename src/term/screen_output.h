// Host text on its way to the console: an 80-character batch and the basic
// control characters (BS, LF, FF, CR).
#pragma once

#include <cstdint>

namespace term {

// Rows of the emulated screen (the profile's NUMLINHAS); the StatusLine is
// the row below.
int ScreenLines();

void WriteScreenChar(uint8_t c);
void FlushPendingOutput();

void ResetScreenOutput();  // empties the batch

}  // namespace term
