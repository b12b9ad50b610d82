// The VT100/ANSI emulator: host bytes become cursor moves, erasures, colours
// and characters on the screen; the PC's function and cursor keys become
// the sequences VT100-style hosts expect.
#pragma once

#include <memory>

#include "term/emulator.h"

namespace term {

std::unique_ptr<Emulator> MakeVt100Emulator(EmulatorHost& host);

}  // namespace term
