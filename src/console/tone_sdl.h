// Tones on the audio device: looping (the Braille-mode announcements) or
// once (the bell).
#pragma once

#include <cstdint>
#include <vector>

namespace console {

// Plays a RIFF/WAVE image (8-bit mono) in a loop until StopTone, replacing
// any tone still playing. Where the audio goes follows ECOTERM_AUDIO.
void PlayToneLoop(const std::vector<uint8_t>& wave);
// Plays an image once without waiting for it, replacing a looping tone;
// while one played once still sounds, another is not started.
void PlayToneOnce(const std::vector<uint8_t>& wave);
void StopTone();
// Closes the device once a tone played once has ended; the front end calls
// it as it waits, so an idle device does not keep its audio thread busy.
void ReleaseFinishedTone();

}  // namespace console
