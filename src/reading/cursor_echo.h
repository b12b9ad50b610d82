// Editing by ear: once the host has answered a cursor key, what the cursor
// reached is said (the character, the word or the line; for Delete the
// character deleted); a typed word is said when a blank or a punctuation
// mark ends it; the count of leading blanks is said when it changes.
#pragma once

#include <cstdint>
#include <string>

namespace reading {

enum class CursorMove {
  Character,  // Left, Right, Home, End, Ctrl+A, Ctrl+E, Ctrl+B, Ctrl+F
  Word,       // Ctrl+Left, Ctrl+Right, Meta b, Meta f
  Line,       // Up, Down, Ctrl+P, Ctrl+N
  Delete,     // Delete, Ctrl+D
};

// Whether the profile asks for the cursor echo (ECOCURSOR), in a speaking
// mode, with a host that moves the cursor (not the HP terminal).
bool CursorEchoOn();
// A cursor key is about to go to the host: the screen as it stands now is
// what the host's answer is measured against.
void NoteCursorKey(CursorMove move);
// A special key from the keyboard, before it is routed: the cursor keys
// that go to the host are noted.
void NoteSpecialKey(uint8_t code, bool altHeld);
// A byte typed in character mode, after it went to the host: the editing
// keys among them are noted, and with ECOPALAVRA a blank or a punctuation
// mark says the word it ends.
void NoteTypedByte(uint8_t byte);
// After the loop drew host bytes: once the host is quiet, a noted key's
// echo is said.
void CursorEchoAfterHost();
// Host bytes were drawn while speech played: the answer is there, and is
// said at the next quiet moment of the loop.
void NoteHostDrawn();
// At the loop's idle step: an answer already drawn is said now.
void CursorEchoWhenQuiet();
// The noted key did not go to the host (a local command took it).
void ForgetCursorKey();
// Whether a key still waits for the host's answer (for tests and the bench).
bool CursorEchoPending();
void ResetCursorEcho();

// The words said before a line whose leading blanks differ from the last
// line's ("4 espaços", "sem recuo"); empty when the count is the same or
// RECUO is off.
std::string IndentationChange(const std::string& line);

}  // namespace reading
