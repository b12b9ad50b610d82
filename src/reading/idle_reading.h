// The idle reading of the word or field at the cursor while the host is
// quiet, and the word readers it shares with the local commands.
#pragma once

namespace reading {

// One idle step (speech mode normal): on the fifth step with the cursor on
// one row the field or the word at the cursor is spoken, once.
void IdleRead();
void ResetIdleReader();
// The cursor jumped: the next idle steps read its row afresh.
void RearmIdleReading();
// What the cursor's row holds was just said: the idle steps leave it.
void MarkIdleReadingHeard();

// The highlighted field around (x, y) of the emulated screen.
struct FieldExtent {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
bool FindField(int x, int y, FieldExtent& field);
// The stretch of row y that ends at column x, and the one that starts there.
void SpeakWordLeft(int x, int y);
void SpeakWordRight(int x, int y);

}  // namespace reading
