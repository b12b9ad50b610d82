// What of the arriving host text is spoken: the echo of typed characters,
// the word speaker and the phrase gatherer, chosen by the speech mode.
#include "reading/speaking_rules.h"

#include <string>

#include "base/char_class.h"
#include "base/host_profile.h"
#include "base/session.h"
#include "reading/active_emulator.h"
#include "speech/speech.h"

namespace reading {

namespace {

struct SpeakingState {
  std::string word;
  uint8_t lastChar = 0;
  int repeatCount = 0;
  bool skipEscape = false;
  std::string gathered;
};

SpeakingState& S() {
  static SpeakingState state;
  return state;
}

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kBs = 8;

using chars::IsAsciiDigit;
using chars::IsAsciiLetter;

// Characters the voice would trip over (brackets, stops, most symbols of
// the upper half below the accented letters): spoken as a space.
bool IsBlanked(uint8_t c) {
  if (c < 32) return true;
  switch (c) {
    case '(': case ')': case '.': case ':': case ';': case '[': case ']':
    case 140: case 145: case 146:
      return true;
    default:
      return c >= 155 && c <= 191;
  }
}

constexpr size_t kLongestWord = 1000;

void EndWord() {
  std::string& word = S().word;
  if (word.empty()) return;
  bool onlyConsonants = true;
  for (char ch : word)
    if (!chars::IsAsciiConsonant(static_cast<uint8_t>(ch))) onlyConsonants = false;
  if (onlyConsonants) {
    // An abbreviation or a command name: it cannot be pronounced.
    speech::SpellText(word);
  } else {
    FlushPendingOutput();
    bool blanked = false;
    for (char& ch : word)
      if (IsBlanked(static_cast<uint8_t>(ch))) {
        ch = ' ';
        blanked = true;
      }
    if (blanked) speech::WaitSilent();
    speech::Speak(word);
  }
  word.clear();
}

bool Gathers(Emulator emulator) {
  return emulator != Emulator::Hp && speech::SpeechServerActive();
}

void SpeakAsVerborragico(uint8_t c, Emulator emulator) {
  if (!Gathers(emulator))
    WordSpeaker(c);
  else if (c >= 32)
    GatherText(c);
  else
    SpeakGathered();
}

}  // namespace

void SpeakArriving(uint8_t c, int row, int background, Emulator emulator) {
  switch (config::Profile().speechMode) {
    case config::SpeechMode::Normal:
      EchoTyped(c, row);
      break;
    case config::SpeechMode::Lynx:
      // Only the browser's highlighted link, above its status rows.
      if ((background != 0 && row <= 21) || c == kCr) SpeakAsVerborragico(c, emulator);
      break;
    case config::SpeechMode::Verborragico:
      SpeakAsVerborragico(c, emulator);
      break;
    case config::SpeechMode::Calado:
      if (c == kCr) speech::Click();
      break;
    case config::SpeechMode::Mudo:
      break;
    case config::SpeechMode::Acompanhar:
      // Typed letters as in normal mode, without a click per line: the rest
      // is read once the host goes quiet (settled_reading.h).
      if (c != kLf) EchoTyped(c, row);
      break;
  }
}

void SpeakAtEscape(Emulator emulator) {
  const config::SpeechMode mode = config::Profile().speechMode;
  if (mode == config::SpeechMode::Mudo) return;
  if (Gathers(emulator) &&
      (mode == config::SpeechMode::Lynx || mode == config::SpeechMode::Verborragico))
    SpeakGathered();
  else
    WordSpeaker(' ');
}

void EchoTyped(uint8_t c, int row) {
  base::Session& session = base::CurrentSession();
  std::string& typed = session.typedEcho;
  if (!typed.empty()) {
    if (c == static_cast<uint8_t>(typed.front())) {
      speech::SpeakLetter(c);
      typed.erase(0, 1);
      if (typed.empty()) session.typedEchoRow = 0;
    } else if (row > 0 && session.typedEchoRow > 0 && row != session.typedEchoRow) {
      // Text drawn away from the typing row (an editor's "Modified" on its
      // title bar before the letter) is no answer to the typed keys.
    } else {
      // Not the echo of what was typed: a password box showing "*", or the
      // host's own output after a read that did not echo. The characters
      // still waiting will not come back and must never be spelled.
      typed.clear();
      session.typedEchoRow = 0;
    }
  }
  if (c == kLf && speech::Click()) session.lastCursorRow = -1;
}

void ForgetTypedEcho() {
  base::CurrentSession().typedEcho.clear();
  base::CurrentSession().typedEchoRow = 0;
}

void WordSpeaker(uint8_t c) {
  SpeakingState& s = S();

  // A run of one repeated character (a ruler of "=" or "-") is named three
  // times, then only separated by waits, then ignored.
  bool dropped = false;
  if (c == s.lastChar && !IsAsciiDigit(c)) {
    if (s.repeatCount > 10) {
      dropped = true;
    } else {
      ++s.repeatCount;
      if (s.repeatCount > 2 && c != ' ') c = kCr;
    }
  } else {
    s.lastChar = c;
    s.repeatCount = 0;
  }

  if (!dropped) {
    if (c == kEsc) {
      s.skipEscape = true;
      return;
    }
    if (s.skipEscape) {
      if (IsAsciiLetter(c)) s.skipEscape = false;
      return;
    }
    if (c == kBs) {
      if (!s.word.empty()) s.word.pop_back();
    } else if (chars::IsLetterOrUpperHalf(c) || IsAsciiDigit(c)) {
      s.word += static_cast<char>(c);
      // A host that never sends a word end must not grow the word without
      // bound: a word this long is said as it stands.
      if (s.word.size() >= kLongestWord) EndWord();
    } else {
      if (c > 32) s.word += static_cast<char>(c);
      EndWord();
    }
  } else if (s.skipEscape) {
    return;
  }

  if (c == kCr) speech::WaitSilent();
}

void GatherText(uint8_t c) {
  std::string& gathered = S().gathered;
  gathered += static_cast<char>(c);
  if (gathered.size() > 200 || (gathered.size() > 80 && c <= 32)) SpeakGathered();
}

void SpeakGathered() {
  std::string& gathered = S().gathered;
  if (gathered.empty()) return;
  speech::Speak(gathered);
  gathered.clear();
}

void ResetSpeakingRules() { S() = SpeakingState(); }

}  // namespace reading
