// The TI200 terminal: the VT100/ANSI emulator plus direct cursor addressing
// by US (31) followed by a row byte and a column byte, each 31 above the
// 1-based position. Keys, reset and colours are the VT100 emulator's
// (Vt100Key, ResetVt100, ApplyVt100Colours).
#pragma once

#include <cstdint>
#include <functional>

namespace term {

// Where the two address bytes after US come from: the same source as the US
// byte itself. Returns the next byte (0..255), waiting for it if need be, or
// -1 when the source has ended (link closed, end of the replay file). In the
// live session it wraps the link's ReadByte; in replay it reads on in the
// file. It is only called after a US.
using ByteSource = std::function<int()>;

// One byte from the host. Every byte but US goes to Vt100Byte, whatever
// state the VT100 parser is in; US takes two more bytes from next and moves
// the cursor there. When next ends before both have come, the address is
// dropped and the cursor stays.
void Ti200Byte(uint8_t c, const ByteSource& next);

// A whole buffer as host bytes, the address bytes after US coming from the
// same buffer; for replaying a recorded stream.
void Ti200Bytes(const uint8_t* bytes, size_t count);

}  // namespace term
