// The eSpeak NG engine (TIPOSAPI 4 and every type without an engine of its
// own): eSpeak NG as a library, its samples played by our wave player.
#pragma once

#include <string>
#include <vector>

namespace speech::EspeakEngine {

// VOZ picks a voice of VoiceNames (0 counts as 1, a number past the list
// gets the first); speed and pitch 0 leave the voice's own. False when
// eSpeak NG cannot start (no data, no voice).
bool Start(int voice, int speed, int pitch);
// Windows-1252 text, blanks trimmed, a lone digit with "." after it; nothing
// is said when stop-on-key is on and a key is waiting. Returns once the
// whole text is queued on the wave player, or when a key stopped it.
void Speak(const std::string& text);
// queuedOnly: text not yet queued; otherwise sound still playing too.
bool Busy(bool queuedOnly);
// Silences at once and drops the text not yet spoken.
void Stop();
// A synthesis gave no news for the stall limit (engine_limits.h): the
// engine speaks no more in this run.
bool Failed();
// The rate in percent of the speed Start gave: eSpeak NG's own rate up to
// 1200 words a minute, the engine's own time-scaling beyond it.
void SetRate(int percent);
// What eSpeak NG was asked for (words a minute) and the time-scaling
// factor on top of it.
int WordsPerMinuteInUse();
double ScalingInUse();
// Stops and ends the worker thread; eSpeak NG itself stays loaded, ready
// for the next Start.
void Finish();

// The voices in the order VOZ counts them (1 the first): Brazilian
// Portuguese voices first, then the others, each group sorted by name.
// Empty when eSpeak NG cannot start.
std::vector<std::string> VoiceNames();

}  // namespace speech::EspeakEngine
