// Looping tones on the audio device (the Braille-mode announcements).
#pragma once

#include <cstdint>
#include <vector>

namespace console {

// Plays a RIFF/WAVE image (8-bit mono) in a loop until StopTone, replacing
// any tone still playing. Where the audio goes follows ECOTERM_AUDIO.
void PlayToneLoop(const std::vector<uint8_t>& wave);
void StopTone();

}  // namespace console
