// What of the arriving host text is spoken, by speech mode: the echo of
// typed characters, the word speaker and the phrase gatherer.
#pragma once

#include <cstdint>

#include "base/host_profile.h"
#include "base/session.h"

namespace reading {

enum class Emulator { Vt100, Ti200, Hp };

// After each byte an emulator put on the screen; row is the cursor row
// before the byte was written, background the colour the emulator applies
// to new text.
void SpeakArriving(uint8_t c, int row, int background, Emulator emulator);
// Whether SpeakArriving has nothing at all to do for c: a printable byte in
// normal or "acompanhar" mode with no typed character waiting for its echo.
// Inline, as it is asked at every host byte.
inline bool NothingToSayFor(uint8_t c) {
  const config::SpeechMode mode = config::Profile().speechMode;
  return c >= 32 && (mode == config::SpeechMode::Normal || mode == config::SpeechMode::Acompanhar) &&
         base::CurrentSession().typedEcho.empty();
}
// When ESC arrives in an emulator's ground state.
void SpeakAtEscape(Emulator emulator);
// A typed character is spelled when the host sends that very character
// back; any other byte drops every typed character still waiting, except
// text drawn on another row than the one typed on (row is the cursor row
// before the byte; 0 when unknown).
void EchoTyped(uint8_t c, int row = 0);
// A line ended, or the speech mode changed: typed characters no longer
// wait for their echo.
void ForgetTypedEcho();
void WordSpeaker(uint8_t c);
void GatherText(uint8_t c);
void SpeakGathered();

void ResetSpeakingRules();  // for tests: every machine back to its start

}  // namespace reading
