// The screen-reading primitives that read the cells back: speak or spell a
// segment, append it to the screens file, find the first highlighted row,
// take and restore a snapshot of the screen.
#pragma once

#include <cstdint>

namespace reading {

void SpeakCells(int row, int firstColumn, int lastColumn, bool spell);
void SaveCells(int row, int firstColumn, int lastColumn);
void SpeakRow(int row);
int FirstHighlightedRow(int firstRow, int lastRow);  // -1 when none
void SaveScreen();
void RestoreScreen();

void ResetScreenReading();  // drops a snapshot

}  // namespace reading
