// The running terminal's one loop: keys to the host or to the local
// commands, host bytes through the emulator into the history ring, the idle
// reader of the word or field at the cursor, and the Ctrl+Break signal.
#pragma once

#include <cstdint>
#include <string>

namespace core {

// Runs until CurrentSession().loopRunning is cleared (ALT F4 confirmed, or
// the connection lost).
void MainLoop();
// Where the host had left the cursor when the loop last ended.
void LastHostCursor(int& column, int& row);

// Waits for the host's first byte (or a key) when QUIRVA.INI [ECOTERM] TXT1
// is set, then sends each of TXT1 ... TXT20 that is set, 2 s apart.
void SendLoginTexts();
// Shows what the host sent so far, then sends the text, CR and, with
// ENTERGERACRLF, LF. An empty text sends nothing.
void SendLine(const std::string& text);

// One key from the console's queue, sent at once (ENVIASONOENTER off) or
// edited into the local line sent on Enter (ENVIASONOENTER on).
void HandleKeyCharMode();
void HandleKeyLineMode();
// The code after a 0 in the key queue: the emulator's key sequence unless
// ALT was held for the key or the emulator declines it; then the local
// command.
void RouteSpecialKey(uint8_t code);
// The line typed in line mode and not sent yet.
const std::string& PendingLine();

// Takes the next host byte (waiting for it) and records it in the history
// ring; false when the link has ended.
bool RecordHostByte(uint8_t& byte);
// The same, and written to the capture file when a capture runs: every
// host byte the program takes goes this way.
bool TakeHostByte(uint8_t& byte);
// Gives a host byte to the emulator of the profile's terminal type.
void EmulateHostByte(uint8_t byte);
// Every host byte waiting now, recorded and shown.
void DrainHost();

// The 65000-byte history of what the host sent. Bytes that reached the
// program other ways (a transmitted file, a paste) are appended with
// RecordHistory.
constexpr size_t kHistorySize = 65000;
void RecordHistory(uint8_t byte);
void ResetHistory();
// What the ring holds, oldest byte first: everything since the start, or
// the last kHistorySize bytes once it has wrapped.
std::string HistoryBytes();

// Ctrl+Break while the loop runs: a break goes to the host at the next pass.
bool BreakRequested();
// Identifier of the Ctrl+Break hot key.
constexpr unsigned kBreakHotKeyId = 0xFD00;

// Clears the loop's own state: line buffer, break request, idle reader.
void ResetLoopState();

}  // namespace core
