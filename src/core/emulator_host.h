// The emulator of the profile's terminal type, connected to the console,
// the link, the speaking rules, the session record and speech.
#pragma once

#include "term/emulator.h"

namespace core {

// The emulator for the profile's terminal type. A new one, in its start
// state with nothing drawn, when none exists yet or the type changed.
term::Emulator& ActiveEmulator();
// The VT100/ANSI emulator, whatever the terminal type: the active one for
// VT100, the one inside TI200, and for HP a VT100 emulator of its own on
// the same screen, kept while the HP emulator is.
term::Emulator& Vt100Emulator();
// Forgets the emulator and its pending text; the next ActiveEmulator makes
// a new one.
void DiscardActiveEmulator();

}  // namespace core
