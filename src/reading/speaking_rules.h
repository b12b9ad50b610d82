// What of the arriving host text is spoken, by speech mode: the echo of
// typed characters, the word speaker and the phrase gatherer.
#pragma once

#include <cstdint>

namespace reading {

enum class Emulator { Vt100, Ti200, Hp };

// After each byte an emulator put on the screen; row is the cursor row
// before the byte was written, background the colour the emulator applies
// to new text.
void SpeakArriving(uint8_t c, int row, int background, Emulator emulator);
// When ESC arrives in an emulator's ground state.
void SpeakAtEscape(Emulator emulator);
// A typed character is spelled when the host sends that very character
// back; any other byte drops every typed character still waiting.
void EchoTyped(uint8_t c);
// A line ended, or the speech mode changed: typed characters no longer
// wait for their echo.
void ForgetTypedEcho();
void WordSpeaker(uint8_t c);
void GatherText(uint8_t c);
void SpeakGathered();

void ResetSpeakingRules();  // for tests: every machine back to its start

}  // namespace reading
