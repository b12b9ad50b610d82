// The emulator the program runs, as the reading and dialog commands reach
// it: its batch of host text must be on the screen before they read or
// draw there.
#pragma once

#include "term/vt100.h"

namespace term {
class Emulator;
}

namespace reading {

// Null when there is none; the caller keeps the emulator alive.
void SetActiveEmulator(term::Emulator* emulator);
// Writes the active emulator's pending host text, if any.
void FlushPendingOutput();
// Rows of the emulated screen (the profile's NUMLINHAS); the StatusLine is
// the row below.
int ScreenLines();
// How the active emulator's host uses the xterm alternate screen.
term::AlternateScreenUse ActiveAlternateScreen();

}  // namespace reading
