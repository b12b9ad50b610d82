// Saying again what was said: the last utterance, the walk through the
// speech history, and the letter at a cell spelled by the spelling alphabet.
#pragma once

#include <cstdint>

namespace reading {

// The last thing said, said again (it does not enter the history twice).
void SayAgain();
// Walks the speech history until Esc: Up an older utterance, Down a newer
// one, Home the oldest, End the last; Enter says when it was said; Ctrl+C
// or Ctrl+Insert copies it to the clipboard. Nothing goes to the host.
void WalkSpeechHistory();
// The letter said; when the same cell was asked for just before, the letter
// and its word of the spelling alphabet ("a de amor").
void SpellCellPhonetically(int column, int row);
// Forgets the cell asked for, so that the next ask says the letter plainly.
void ForgetPhoneticCell();

}  // namespace reading
