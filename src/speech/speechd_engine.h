// The system speech service (TIPOSAPI 5 and 54): the user's
// speech-dispatcher through libspeechd.
#pragma once

#include <string>

namespace speech::SpeechdEngine {

// VOZ picks a synthesis voice of the service (beyond the list: the first,
// at the service's own speed); speed -10..10. False when the service cannot
// be reached.
bool Start(int voice, int speed);
void Speak(const std::string& text);
bool Busy();
// Whether the service reported the last message given as begun and not yet
// ended: its voice is sounding.
bool Sounding();
// The service went away, or left an utterance or a stop unreported past
// its time limit (engine_limits.h): nothing more is spoken until a Start.
bool Failed();
void Stop();
// The rate in percent of VELOCIDADE's: the service's own rate parameter,
// handed over before the next text.
void SetRate(int percent);
// The service's rate (-100..100) wanted, and the one it took last (1000
// before it took any).
int RateWanted();
int RateInUse();
// Waits (a limited time) for the voice to fall silent and closes.
void Finish();

}  // namespace speech::SpeechdEngine
