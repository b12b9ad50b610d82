// The Ondra engine's five operations for the speech server: its samples go
// to the wave player, and the waits keep pumping the console.
#pragma once

#include <string>

namespace speech {

// How an engine's messages are shown: a message box when the console is a
// window, a line on a console that is up, else a line on standard error.
void ShowEngineMessage(const std::string& cp1252Text);

namespace OndraEngine {

// synth::OndraTts::Start with its messages shown.
bool Start(int voice, int speed, int pitch);
// Queues the whole text on the wave player at the voice's own rate (the fast
// and shorten switches are off meanwhile) and returns; false after an MBROLA
// error.
bool Speak(const std::string& text);
// While the wave player sounds; a waiting key stops it.
bool Busy();
void Stop();
// The MBROLA program stopped answering within its limit (engine_limits.h).
bool Failed();
// Waits (500 ms steps) until silent, stops, and unloads the engine.
void Finish();

}  // namespace OndraEngine

}  // namespace speech
