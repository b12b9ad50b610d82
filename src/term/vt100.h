// The VT100/ANSI emulator: host bytes become cursor moves, erasures, colours
// and characters in the console; the PC's function and cursor keys become
// the sequences VT100-style hosts expect.
#pragma once

#include <cstdint>

namespace term {

// Parser, saved cursor, scrolling region, rendition, character sets and
// cursor-key mode back to their start; the console is not touched.
void ResetVt100();
// One byte from the host.
void Vt100Byte(uint8_t c);
// The second code of a two-code key; false when the key is not the
// emulator's (it then goes to the local commands).
bool Vt100Key(uint8_t code);
// Puts the emulator's colours back on the console after a local command
// changed them.
void ApplyVt100Colours();

}  // namespace term
