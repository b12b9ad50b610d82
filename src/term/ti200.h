// The TI200 terminal: the VT100/ANSI emulator plus direct cursor addressing
// by US (31) followed by a row byte and a column byte, each 31 above the
// 1-based position. Every byte but US goes to the VT100 emulator, whatever
// state its parser is in; the two address bytes are the next two bytes fed,
// whenever they come. Keys, reset and colours are the VT100 emulator's.
#pragma once

#include <memory>

#include "term/emulator.h"

namespace term {

std::unique_ptr<Emulator> MakeTi200Emulator(EmulatorHost& host);

}  // namespace term
