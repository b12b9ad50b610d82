// The HP block-mode terminal: host escape sequences to console cells, the
// host's message line and function-key labels below the StatusLine, and PC
// keys to HP key sequences.
//
// Console rows, counted from the profile's NUMLINHAS (24 for an HP host,
// whose console then has NUMLINHAS + 5 rows): 1..NUMLINHAS the emulated
// screen, NUMLINHAS + 1 the StatusLine, NUMLINHAS + 2 the message line (and
// the byte trace in replay mode), NUMLINHAS + 3 and + 4 the key labels.
#pragma once

#include <cstdint>
#include <string>

namespace term {

// Every field to its start value; draws the label rows as after start-up.
void ResetHp();
// One byte from the host.
void HpByte(uint8_t c);
// The second code of a two-code key (F1 is 59, Left 75...). False when the
// key is not the emulator's and belongs to the local commands.
bool HpKey(uint8_t code);
// An ordinary typed byte in character mode.
void HpPlainKey(uint8_t b);
// Label of key 1..8 in the set the label rows show, 16 characters; empty
// for any other key.
std::string HpLabelText(int key);

}  // namespace term
