// Host text on its way to the console (an 80-character batch and the basic
// control characters) and the screen-reading primitives that read the cells
// back: speak or spell a segment, append it to the screens file, find the
// first highlighted row, take and restore a snapshot of the screen.
#pragma once

#include <cstdint>

namespace term {

// Rows of the emulated screen (the profile's NUMLINHAS); the StatusLine is
// the row below.
int ScreenLines();

void WriteScreenChar(uint8_t c);
void FlushPendingOutput();
void SpeakCells(int row, int firstColumn, int lastColumn, bool spell);
void SaveCells(int row, int firstColumn, int lastColumn);
void SpeakRow(int row);
int FirstHighlightedRow(int firstRow, int lastRow);  // -1 when none
void SaveScreen();
void RestoreScreen();

void ResetScreenOutput();  // empties the batch and drops a snapshot

}  // namespace term
