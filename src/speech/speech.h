// The speech service's operations that the rest of the program calls to say
// something. Every utterance is also appended to ECOTERM_SPEECH_LOG when that
// is set, one line each: kind, tab, text (UTF-8). The file is opened for each
// line, so nothing is lost when the program dies; bytes below 32 in a text
// are logged as spaces so that an utterance stays on one line. An empty text
// is not an utterance.
#pragma once

#include <cstdint>
#include <string>

namespace speech {

// Starts and ends the service; soundsFolder holds the recorded messages.
void StartSpeech(int level, const std::string& soundsFolder);
void FinishSpeech();
int SpeedLevel();
void ApplySpeedLevel(int level);

// Texts are Windows-1252.
void Speak(const std::string& text);
void SpeakLetter(uint8_t ch);
// Says nothing when a key is waiting (spelling stops at a key press).
void SpellText(const std::string& text);
// name + ".wav": from the letters folder when name starts with "_", else
// from the sounds folder.
void PlayNamedSound(const std::string& name);
bool SoundExists(const std::string& name);
void StopSpeech();
bool IsSpeaking();
// The click: waits until speech is silent.
void WaitSilent();
void WarningTone();
void WriteAndSpeak(const std::string& text);
void WriteLineAndSpeak(const std::string& text);

bool SpeechServerActive();
void SetSpeechServerActive(bool active);  // for the engine selection and tests

}  // namespace speech
