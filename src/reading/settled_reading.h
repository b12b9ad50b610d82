// The "acompanhar" speech mode (MODOFALA=A) as the main loop drives it: the
// host's text is read once the host has been quiet for ESPERAFALA ms, only
// what changed since the screen was last heard (settled_changes.h), a piece
// at a time between host bytes and keys, so that text arriving meanwhile is
// drawn at once, even while a piece is being said, and read after. Every
// call does nothing in another mode.
#pragma once

#include <cstdint>
#include <functional>

namespace reading {

// The loop starts: the screen as it is counts as heard.
void StartSettledReading();
// A byte typed in character mode (it goes to the host, which may echo it).
void NoteTypedKey(uint8_t byte);
// A key is about to be handled: what the settled reading is saying stops
// (the diphone voice stops by itself; an engine that speaks on its own is
// told to) and what waits is dropped.
void SettledKeyComing();
// After a key was handled: what was waiting to be said is dropped and the
// screen as it is now counts as heard.
void SettledKeyHandled();
// After host bytes were drawn.
void SettledHostOutput();
// One idle step: reads the screen when the host has been quiet long enough
// (or has gone on past the longest wait), then says the next piece unless a
// key or a host byte waits.
void SettledIdleStep();
// How long the idle wait may sleep before the next idle step is due.
int SettledWaitMs();
// ALT F6: what was waiting to be said, and what the host wrote that was
// not read yet, is dropped.
void DropSettledSpeech();
// What draws the host's text while a piece is being said (the loop's own
// drain of host bytes); the reading then goes on with what changed.
void SetSettledDrawHook(std::function<void()> draw);
// Pieces waiting to be said (for tests).
int PendingSettledPieces();
void ResetSettledReading();

}  // namespace reading
