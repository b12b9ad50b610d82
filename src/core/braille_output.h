// The Braille display beside the voice: the row the user is on (the cursor's,
// or the review cursor's while the review runs), the program's messages for a
// while, and the display's keys turned into the program's.
#pragma once

namespace core {

// Opens the display the [BRAILLE] settings ask for. With LIGADO=AUTO a
// missing server is not mentioned; with SIM it is, once.
void StartBraille();
void StopBraille();
bool BrailleActive();
// Brings the cells up to date and takes the display's keys; the console's
// pump runs it.
void UpdateBraille();

}  // namespace core
