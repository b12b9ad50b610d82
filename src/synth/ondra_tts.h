// Ondra: the built-in Brazilian Portuguese text-to-speech engine that feeds
// MBROLA (br4) and hands its samples out in play buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "synth/ondra_prosody.h"
#include "synth/ondra_text.h"

namespace synth {

// [ONDRATTS] of the family settings file.
struct OndraSettings {
  std::string mbrolaDb = "br4";  // MBROLA_DB: a voice name or a full path
  std::string dir;               // DIR, with a trailing "/"
  std::string base = "portug";   // BASE
  std::string DatabasePath() const;
  std::string DataFile(const std::string& extension) const;  // dir + base + ext
};
// Reads [ONDRATTS]; an empty DIR gives DataFolder()/ondra/.
OndraSettings ReadOndraSettings();

namespace OndraTts {

// Loads MBROLA and the five data files and sets the factors (pitch factor
// (pitch + 11) / 11, duration factor 0.8 - speed / 15) whatever its result.
// The prosody loader's messages go to report.
bool Start(const std::string& voice, int speed, int pitch, const MessageReport& report);
// Frees the tables and unloads MBROLA.
void Finish();

bool Started();
double PitchFactor();
double DurationFactor();

// The lines SpeakTo sends to MBROLA (the engine's tables must be loaded).
TextList PhoLines(const std::string& text);

// Speaks Windows-1252 text: each finished play buffer (a 44-byte WAVE header
// and 16 kHz 16-bit mono samples, at most 32,000 bytes of them) goes to sink.
// Returns when MBROLA has produced all of it; false after an MBROLA error or
// when not started.
using WaveSink = std::function<void(const uint8_t* image, std::size_t size)>;
bool SpeakTo(const std::string& text, const WaveSink& sink);

}  // namespace OndraTts

}  // namespace synth
