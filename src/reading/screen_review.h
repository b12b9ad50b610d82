// Screen review: a review cursor walks over the console's cells and keys
// read characters, items, words, fields, lines and ranges aloud, search the
// screen and jump to a row and column, without sending anything to the host.
#pragma once

#include <string>

namespace reading {

// Runs the review until Esc; the console cursor goes back where it was.
void ReviewScreen();

// The screen reader of the local command keys: the row at the cursor is
// said, then the review runs over the emulated screen and the StatusLine;
// the region and the cursor go back as they were.
void OpenScreenReader();

// Whether the review runs, and moving its cursor from outside (a Braille
// display's routing key): 1-based, kept inside the screen.
bool ReviewRunning();
void MoveReviewCursor(int column, int row);

// The search text kept between reviews (for Ctrl+F5).
const std::string& ReviewSearchText();
// Forgets the kept search text; for tests.
void ResetScreenReview();

}  // namespace reading
