// The speech service's operations that the rest of the program calls to say
// something. Every utterance is also appended to ECOTERM_SPEECH_LOG when that
// is set, one line each: kind, tab, text (UTF-8), and for a recorded
// message a tab and what it says. The file is opened for each
// line, so nothing is lost when the program dies; bytes below 32 in a text
// are logged as spaces so that an utterance stays on one line. An empty text
// is not an utterance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace speech {

// What StartSpeech gave: code 0 when speech started, else the diphone
// voice's start error (1 a folder or database file cannot be opened, 2 the
// rules cannot be loaded); database is the diphone database asked for.
// cause names the real cause in Portuguese (UTF-8) when the start failed;
// notices are the folders that gave way to the bundled ones, one warning
// each, for the caller to say once.
struct SpeechStart {
  int code = 0;
  std::string database;
  std::string cause;
  std::vector<std::string> notices;
  bool Ok() const { return code == 0; }
};

// Starts and ends the service; soundsFolder holds the recorded messages.
// When the diphone voice cannot start nothing else is started.
SpeechStart StartSpeech(int level, const std::string& soundsFolder);
// The screen of a failed start: the code, the database and the cause; the
// cause is also spoken with whatever can still speak (the Ondra engine, else
// the recorded TNERRINI sound); then a wait for Enter.
void ShowStartFailure(const SpeechStart& failure);
void FinishSpeech();
int SpeedLevel();
// Sets the level and applies its [SINTETIZADOR] keys.
void ApplySpeedLevel(int level);
// The punctuation pauses of the level in use, in milliseconds.
struct PauseLengths {
  int point = 250;  // PAUSAPONTO: a full stop followed by a space
  int comma = 150;  // PAUSAVIRG: a comma or hyphen followed by a space
  int colon = 200;  // PAUSADOISPONTOS: a colon, semicolon or bracket
};
PauseLengths Pauses();

// The speech rate (RITMO), in percent of each voice's own speed (100, the
// default, keeps it), in steps of 10: the diphone voice, the recorded
// sounds and Ondra are time-scaled with their pitch kept, eSpeak NG and
// the system service take it as their rate; the punctuation pauses shrink
// with it. The speed levels stay as they are beside it.
constexpr int kRateDefault = 100;
constexpr int kRateMin = 50;
constexpr int kRateMax = 500;
constexpr int kRateStep = 10;
int RatePercent();
// Held to kRateMin..kRateMax; also kept as the profile's RITMO.
void SetRatePercent(int percent);
// A RITMO value as written: a whole number (blanks around it allowed),
// held to the range; anything else gives fallback.
int ReadRatePercent(const std::string& text, int fallback);

// Texts are Windows-1252.
void Speak(const std::string& text);
void SpeakLetter(uint8_t ch);
// Says nothing when a key is waiting (spelling stops at a key press).
void SpellText(const std::string& text);
// name + ".wav": from the letters folder when name starts with "_", else
// from the sounds folder; looked up as written, then without regard to case.
// The speech log shows what a recorded message says: the text given, else
// the catalogue's text of the name.
void PlayNamedSound(const std::string& name, const std::string& text = "");
bool SoundExists(const std::string& name);
void StopSpeech();
bool IsSpeaking();
// The click: waits until speech is silent, plays the click and waits for
// its own length (rows read one after another are separated by it).
void WaitSilent();
// The click of a line end under host output: played only into silence and
// never waited for, so the screen never waits on it; a click still
// sounding is not repeated. Nothing is played without a sound device.
// False when it gave way to sound in progress.
bool Click();
void WarningTone();
// The next key, said back after speech stops; a special key is taken whole
// and comes back as 0.
uint8_t ReadKeyEchoed();
// The answer to a question that grants trust or destroys something: the
// keys typed before it are dropped, ask() puts the question on the screen
// and into speech, and the next key is read as ReadKeyEchoed reads it.
uint8_t ReadAnswerAfter(const std::function<void()>& ask);
// A key typed into a short text asked for on the StatusLine: Backspace
// takes the last letter back, saying it after "_DEL"; any other byte is
// added and said.
void EditSpokenText(std::string& text, uint8_t key);
// Plays a RIFF/WAVE image and waits while speaking.
void PlayWaveAndWait(const uint8_t* image, size_t size);
// Plays a phoneme string with the diphone voice, block after block; a key
// waiting after a block (with stop-on-key on) ends it there.
void SpeakPhonemes(std::string_view phonemes, bool noPauses);
// When set, the diphone voice's blocks go to the sink instead of the wave
// player, and no key stops them; for tools, tests and benchmarks.
using DiphoneBlockSink = std::function<void(const uint8_t* image, size_t size)>;
void SetDiphoneBlockSink(DiphoneBlockSink sink);
// Waits while a text handed to the external engine is still being spoken.
void WaitForServerSpeech();
void WriteAndSpeak(const std::string& text);
void WriteLineAndSpeak(const std::string& text);
void WriteAndSpeakNumber(long value);
void PlayDialTones(const std::string& text);

// a-z to A-Z and 224-255 lowered by 32.
std::string UpperCaseText(const std::string& text);
// a-z to A-Z; 128-255 through the unaccented-capital table (others 0xFE).
std::string UpperNoAccents(const std::string& text);

// The 44-byte canonical header of a PCM WAVE image.
void MakeWaveHeader(uint8_t* header, uint32_t dataLength, uint32_t rate,
                    uint16_t channels, uint16_t bits);

// Folders in use (with a trailing "/", or empty).
std::string LettersFolder();
std::string SoundsFolder();

bool SpeechServerActive();
void SetSpeechServerActive(bool active);  // for the engine selection and tests
int EngineType();

// Back to the state before StartSpeech (no engine, nothing pending); for tests.
void ResetSpeechForTests();

}  // namespace speech
