// The HP block-mode terminal: host escape sequences to cells, the host's
// message line and function-key labels below the StatusLine, and PC keys
// to HP key sequences.
//
// Screen rows, counted from the host's Lines() (24 for an HP host, whose
// console then has Lines() + 5 rows): 1..Lines() the emulated screen,
// Lines() + 1 the StatusLine, Lines() + 2 the message line (and the byte
// trace in replay mode), Lines() + 3 and + 4 the key labels.
#pragma once

#include <memory>

#include "term/emulator.h"

namespace term {

std::unique_ptr<Emulator> MakeHpEmulator(EmulatorHost& host);

}  // namespace term
