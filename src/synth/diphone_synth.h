// The diphone voice's sound assembly: picks recorded units for a phoneme
// string and joins them into 8-bit mono 11,025 Hz sound, handed out in
// blocks of at most 64,000 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace synth {

constexpr size_t kDiphoneBufferBytes = 64000;
constexpr size_t kDiphoneIndexRecord = 15;

namespace DiphoneSynth {

// The database name (files NAME.IND and NAME.DIF in the diphone folder); at
// most 8 characters are kept. Replaces the name held before, also by "".
void SetDatabaseName(const std::string& name);
std::string DatabaseName();

// 0 ready; 1 a folder or database file cannot be opened; 2 regras.rgr or
// portug.exc cannot be loaded. Folders come from [TRADUTOR] DIRLETRAS and
// DIRDIFONES of the family settings.
//
// A configured folder that is not there, or a diphone folder without the
// database or its rules, gives way to the bundled folder of the same key
// (the bundled QUIRVA.INI's value) when that one works; FolderFallbacks says
// which.
int Start();
bool Started();

// Why the last Start failed (what is empty after a start that worked).
struct StartProblem {
  enum What { kNone, kNoFolder, kNoDatabaseName, kNoDatabaseFile, kNoRules } what = kNone;
  std::string path;  // the folder or file that could not be opened or loaded
  int err = 0;       // errno when the system gave one
};
StartProblem LastStartProblem();

// A configured folder replaced by the bundled one at the last Start: the
// settings key, the folder or file that was missing, the folder used.
struct FolderFallback {
  std::string key;
  std::string missing;
  std::string used;
};
const std::vector<FolderFallback>& FolderFallbacks();

// CORTEFON, SOBRAFON, INTERPAL.
void SetTuning(int cutBytes, int keepBytes, int wordGapBytes);

// Takes each finished block (44-byte WAVE header + samples), in order.
using BlockSink = std::function<void(const uint8_t* image, size_t size)>;
// Asked after each block; true ends the utterance there, and the rest of the
// phoneme string is not assembled.
using StopCheck = std::function<bool()>;

// Assembles a phoneme string into blocks for the sink; returns after the
// last one (or the one after which stop said true). Does nothing unless
// started.
void SpeakPhonemes(std::string_view phonemes, bool noPauses, const BlockSink& sink,
                   const StopCheck& stop = {});

void Finish();

// Unit lookups since the last reset. requested: the units the phoneme
// string asked for (letters and diphones, before any fallback); found: those
// that were there at once. A unit not found counts in noise when its
// fallback made a noise burst, else in givenUp when some part of it was
// given up; the rest were wholly rebuilt from shorter units.
struct UnitStats {
  long requested = 0;
  long found = 0;
  long noise = 0;
  long givenUp = 0;
};
UnitStats Stats();
void ResetStats();

// When set, told of every piece appended to the sound: a unit (its name as
// looked up: "_65", "$KA") with the bytes it gave, "(noise)" or
// "(silence)"; for tests and tools.
using UnitTrace = std::function<void(const std::string& piece, size_t bytes)>;
void SetUnitTrace(UnitTrace trace);

}  // namespace DiphoneSynth

}  // namespace synth
