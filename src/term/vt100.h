// The VT100/ANSI emulator: host bytes become cursor moves, erasures, colours
// and characters on the screen; the PC's function and cursor keys become
// the sequences VT100-style hosts expect.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "term/emulator.h"

namespace term {

std::unique_ptr<Emulator> MakeVt100Emulator(EmulatorHost& host);

// Whether the host asked the VT100/ANSI emulator (the emulator itself or
// the one it runs inside) to have pastes bracketed, ESC [200~ ... ESC
// [201~ (ESC [?2004h, until ESC [?2004l or a reset).
bool HostWantsBracketedPaste(Emulator& emulator);

// Whether an xterm host has the alternate screen up (ESC [?1049h, ?47h,
// ?1047h), and how many times it was entered or left, so that a reader
// looking now and then sees a switch and back.
struct AlternateScreenUse {
  bool on = false;
  unsigned switches = 0;
  // While on: the main screen as it was left, each row's 80 characters
  // then its 80 attributes, as the screen holds them.
  const std::vector<uint8_t>* mainCells = nullptr;
};
AlternateScreenUse AlternateScreenOf(Emulator& emulator);
// What the xterm key set sends for a special key (the code after the 0)
// with Shift and ALT as given (Ctrl is in the code); ALT+letter and
// ALT+digit are Meta, ESC and the character. Empty when xterm has nothing
// for the key: it is a local command then.
std::string XtermKeySequence(uint8_t code, bool shift, bool alt, bool cursorKeysApplication = false,
                             bool pagesSwapped = false);

}  // namespace term
