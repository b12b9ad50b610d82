// The local command keys: the special keys that act on the terminal itself
// (reading the screen, help, time, lynx mode, quick settings, leaving)
// instead of going to the host, and the dispatcher that decides which keys
// reach them.
#pragma once

#include <cstdint>
#include <span>

#include "console/key_codes.h"

namespace core {

// Routes one special key (code = the byte after a 0 in the key queue).
// With altHeld the local command runs at once. Without it the emulator of
// the profile's terminal type (Vt100Key, also for TI200, or HpKey) sees the
// code first and keeps the ones it sends to the host; a declined code runs
// the local command. Returns false when neither the emulator nor a command
// used the code; such a key is ignored silently (no tone).
bool RunLocalCommand(uint8_t code, bool altHeld);

// The command table alone, for a caller that has already offered the code
// to the emulator: runs the command of the code and returns false when no
// command uses it.
bool LocalCommand(uint8_t code);

// One local command: its key, what it runs, whether the key needs ALT held
// (without ALT the VT100 emulator sends it to the host), the help line that
// names it (nullptr when the help pages do not), and whether it is the key
// with Shift held (such a row comes before the plain key's, which takes
// the key with or without Shift otherwise).
struct LocalCommandRow {
  console::KeyCode key;
  void (*run)();  // nullptr: the key does nothing
  bool altNeeded;
  const char* helpKey;
  bool shifted = false;
};
std::span<const LocalCommandRow> LocalCommands();

// Commands that may also be started directly.
void ConfirmDisconnect();    // ALT F4: "Confirma fim (s/n)"; s clears loopRunning
void ToggleLynxMode();       // ALT F5
void ReadWholeScreen();      // ALT BAIXO: rows 1 .. NUMLINHAS (22 in lynx mode)
void SpeakCursorPosition();  // Ctrl+ALT+F9: the column, then the row

}  // namespace core
