// The Ondra engine: start, the text stages down to MBROLA's lines, and the
// samples MBROLA makes of them.
#include "synth/ondra_tts.h"

#include <cstring>

#include "base/family_settings.h"
#include "base/settings.h"
#include "synth/mbrola.h"
#include "synth/ondra_prosody.h"
#include "synth/ondra_rules.h"
#include "synth/wave_header.h"

namespace synth {
namespace {

// Brings MBROLA and the Ondra tables up and down, turns a text into MBROLA's lines and cuts the
// resulting samples into WAVE images for the caller's sink. The functions share g, so there is one
// engine per process, and Start must have succeeded before SpeakTo does anything. PhoLines passes
// an Utterance through kStages, where a stage reads what the one before it stored. SpeakTo writes
// the lines one by one and empties MBROLA's output after each, gathering samples until a play
// buffer is due.
constexpr int kReadSamples = 16000;
constexpr std::size_t kPlayBytes = 32000;
// With 10000 bytes waiting, a read of 6000 sends the 10000 first and starts a new buffer with the
// 6000.
constexpr std::size_t kFlushAt = 16000;  // fill + n reaching this sends the buffer
constexpr std::size_t kHeaderBytes = 44;

struct EngineState {
  MbrolaLibrary library;
  bool loaded = false;   // the library is bound and init_MBR succeeded
  bool started = false;  // the whole start sequence succeeded
  double pitchFactor = 1.0;
  double durationFactor = 1.0;
} g;

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

void Unload() {
  if (g.loaded && g.library.close_MBR) g.library.close_MBR();
  UnloadMbrolaLibrary(g.library);
  g.loaded = false;
  g.started = false;
}

// A failure after init_MBR leaves loaded true and started false: SpeakTo refuses, and the next
// Start or Finish closes the engine.
bool StartSequence(const MessageReport& report) {
  if (g.loaded) Unload();
  g.started = false;
  if (!LoadMbrolaLibrary(g.library) || !g.library.Complete()) {
    UnloadMbrolaLibrary(g.library);
    return false;
  }
  OndraSettings settings = ReadOndraSettings();
  std::string path = settings.DatabasePath();
  if (g.library.init_MBR(path.c_str()) < 0) {
    UnloadMbrolaLibrary(g.library);
    return false;
  }
  g.loaded = true;
  g.library.setNoError_MBR(1);
  // Tables of an earlier start go first; the abbreviations need no such call because
  // LoadAbbreviations empties its own table.
  FreeLetterToSound();
  FreeDiphoneList();
  if (!LoadLetterToSound(settings.DataFile(".nrl"), settings.DataFile(".exc"))) return false;
  if (!LoadAbbreviations(settings.DataFile(".abr"))) return false;
  if (!LoadProsody(settings.DataFile(".pro"), report)) return false;
  if (!LoadDiphoneList(settings.DataFile(".dfn"))) return false;
  g.started = true;
  return true;
}

// One text on its way to MBROLA; each stage fills the next field.
struct Utterance {
  std::string text;
  TextList tokens;    // words and marks with their classes
  TextList patterns;  // "ppp|token"
  TextList phonemes;
  TextList lines;     // what MBROLA reads
};

void Tokens(Utterance& u) { u.tokens = TokeniseWithClasses(NormaliseText(u.text)); }
void Patterns(Utterance& u) { u.patterns = ChoosePatterns(u.tokens); }
void Phonemes(Utterance& u) {
  u.phonemes = Phonetise(u.patterns, [](const std::string& w) { return StressPosition(w); });
}
void Lines(Utterance& u) { u.lines = BuildPhoLines(u.phonemes, g.pitchFactor, g.durationFactor); }

using Stage = void (*)(Utterance&);
constexpr Stage kStages[] = {Tokens, Patterns, Phonemes, Lines};

}  // namespace

std::string OndraSettings::DatabasePath() const { return MbrolaDatabasePath(mbrolaDb); }
std::string OndraSettings::DataFile(const std::string& extension) const {
  return dir + base + extension;
}

OndraSettings ReadOndraSettings() {
  OndraSettings s;
  std::string db = Trim(settings::GetFamilySetting("ONDRATTS", "MBROLA_DB"));
  if (!db.empty()) s.mbrolaDb = db;
  s.dir = settings::NativePath(Trim(settings::GetFamilySetting("ONDRATTS", "DIR")));
  // An unset DIR falls back here, so dir is never empty when back() reads its last character.
  if (s.dir.empty()) s.dir = settings::DataFolder() + "/ondra";
  if (s.dir.back() != '/') s.dir += '/';
  std::string base = Trim(settings::GetFamilySetting("ONDRATTS", "BASE"));
  if (!base.empty()) s.base = base;
  return s;
}

namespace OndraTts {

bool Started() { return g.started; }
double PitchFactor() { return g.pitchFactor; }
double DurationFactor() { return g.durationFactor; }

bool Start(const std::string& /*voice*/, int speed, int pitch, const MessageReport& report) {
  bool ok = StartSequence(report);
  // Pitch 0 gives 1.0 and pitch 11 gives 2.0; speed 3 gives 0.8 - 0.2 = 0.6.
  g.pitchFactor = (pitch + 11) / 11.0;
  g.durationFactor = 0.8 - speed / 15.0;
  return ok;
}

TextList PhoLines(const std::string& text) {
  if (Trim(text).empty()) return {};
  Utterance u;
  u.text = text;
  for (Stage stage : kStages) stage(u);
  return u.lines;
}

bool SpeakTo(const std::string& text, const WaveSink& sink) {
  if (!g.started) return false;
  TextList lines = PhoLines(text);
  if (lines.empty()) return true;
  MbrolaLibrary& mbr = g.library;
  bool ok = true;
  mbr.reset_MBR();
  std::vector<uint8_t> play(kHeaderBytes + kPlayBytes);
  std::size_t fill = 0;
  std::vector<short> samples(kReadSamples);
  // The sink gets a pointer into play, which later samples overwrite, so it must use or copy the
  // bytes before it returns.
  auto hand = [&](std::size_t bytes) {
    WriteWaveHeader(play.data(), 16000, 16, 1, static_cast<uint32_t>(bytes));
    sink(play.data(), kHeaderBytes + bytes);
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool last = i + 1 == lines.size();
    // The last line is written even when empty, as it is the one that triggers the flush.
    if (lines[i].empty() && !last) continue;
    std::string input = lines[i] + "\r\n";
    mbr.write_MBR(input.c_str());
    if (mbr.lastError_MBR() != 0) {
      // An error resets MBROLA but does not end the speech: the later lines are still written, and
      // false is returned at the end.
      mbr.reset_MBR();
      ok = false;
    }
    // Without the flush MBROLA would hold back its last phonemes, waiting for more input.
    if (last) mbr.flush_MBR();
    for (;;) {
      int got = mbr.read_MBR(samples.data(), kReadSamples);
      std::size_t n = got > 0 ? static_cast<std::size_t>(got) * 2 : 0;
      if (n == 0) break;
      if (fill + n >= kFlushAt && fill > 0) {
        hand(fill);
        fill = 0;
      }
      // A read larger than the room left goes out in pieces.
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples.data());
      // The send above leaves room for a full read of 16000 * 2 = 32000 bytes, so one pass is
      // enough while kReadSamples * 2 stays within kPlayBytes.
      while (n > 0) {
        std::size_t part = std::min(n, kPlayBytes - fill);
        std::memcpy(play.data() + kHeaderBytes + fill, bytes, part);
        fill += part;
        bytes += part;
        n -= part;
        if (n > 0) {
          hand(fill);
          fill = 0;
        }
      }
    }
  }
  if (fill > 0) {
    // A short tail is filled up with silence: 100 bytes get 156 zeros, which also cover samples
    // left from an earlier buffer.
    if (fill < 256) {
      std::memset(play.data() + kHeaderBytes + fill, 0, 256 - fill);
      fill = 256;
    }
    hand(fill);
  }
  return ok;
}

void Finish() {
  FreeLetterToSound();
  FreeDiphoneList();
  Unload();
}

}  // namespace OndraTts
}  // namespace synth
