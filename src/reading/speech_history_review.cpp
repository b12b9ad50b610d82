// The say-again key, the walk through the speech history and the phonetic
// spelling of a cell.
#include "reading/speech_history_review.h"

#include <cstdio>
#include <string>

#include "base/codepage.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "speech/speech_history.h"
#include "speech/spoken_symbols.h"

namespace reading {
namespace {

using console::KeyCode;

// Column 0 with row 0 stands for no cell asked for, which is the state at the start and again
// after a phonetic spelling.
struct PhoneticState {
  int column = 0, row = 0;
};

PhoneticState& Ph() {
  static PhoneticState state;
  return state;
}

// Said without entering the history: walking it must not change it.
class Unremembered {
 public:
  Unremembered() { speech::SetHistoryPaused(true); }
  ~Unremembered() { speech::SetHistoryPaused(false); }
  Unremembered(const Unremembered&) = delete;
  Unremembered& operator=(const Unremembered&) = delete;
};

// A one-character utterance goes to SpeakLetter; anything else, an empty text included, goes to
// Speak.
void SayUtterance(const std::string& text) {
  if (text.size() == 1)
    speech::SpeakLetter(uint8_t(text[0]));
  else
    speech::Speak(text);
}

// Local time with two digits a field, as in 09:05:03: eight characters and the terminator, well
// within the buffer.
std::string TimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

void SayAgain() {
  if (speech::UtteranceCount() == 0) {
    speech::WarningTone();
    return;
  }
  const std::string text = speech::UtteranceAt(speech::UtteranceCount() - 1).text;
  Unremembered quiet;
  SayUtterance(text);
}

void WalkSpeechHistory() {
  const size_t count = speech::UtteranceCount();
  // Holds until the function returns by either path, so the messages, times and old utterances
  // said below add nothing, and the count read above stays right for the whole walk.
  Unremembered quiet;
  if (count == 0) {
    speech::Speak(messages::AnsiMessageText("TNHISVAZ"));
    return;
  }
  // Index 0 is the oldest utterance, count - 1 the newest.
  size_t at = count - 1;
  const std::string last = speech::UtteranceAt(at).text;
  speech::Speak(messages::AnsiMessageText("TNHISFAL"));
  SayUtterance(last);
  for (;;) {
    const uint8_t key = console::NextKey();
    // Whatever is still being said is cut before the key is acted on, even when the key turns out
    // to be a wrong one.
    speech::StopSpeech();
    if (key == 27) break;
    if (key == 13) {
      speech::Speak(TimeText(speech::UtteranceAt(at).when));
      continue;
    }
    if (key == 3) {
      console::CopyToClipboard(speech::UtteranceAt(at).text);
      speech::WaitSilent();
      continue;
    }
    if (key != 0) {
      speech::WarningTone();
      continue;
    }
    // A key read as 0 announces a special key, whose code is the next one read; it must be taken
    // here or the loop would treat it as a plain key.
    const uint8_t code = console::NextKey();
    size_t next = at;
    switch (static_cast<KeyCode>(code)) {
      case KeyCode::Up: next = at > 0 ? at - 1 : at; break;
      case KeyCode::Down: next = at + 1 < count ? at + 1 : at; break;
      case KeyCode::Home: next = 0; break;
      case KeyCode::End: next = count - 1; break;
      // The continue goes back for the next key, so copying keeps the place and does not say the
      // utterance again.
      case KeyCode::CtrlIns:
        console::CopyToClipboard(speech::UtteranceAt(at).text);
        speech::WaitSilent();
        continue;
      default: speech::WarningTone(); continue;
    }
    // Past either end: the tone, and the utterance there said again.
    if (next == at && (code == console::Code(KeyCode::Up) || code == console::Code(KeyCode::Down)))
      speech::WarningTone();
    // Home or End pressed when already there repeats the utterance without the tone, as only Up
    // and Down are tested above.
    at = next;
    SayUtterance(speech::UtteranceAt(at).text);
  }
  speech::WarningTone();
}

void SpellCellPhonetically(int column, int row) {
  uint8_t c = console::CharAt(column, row);
  if (console::OemFont()) c = codepage::OemToAnsi(c);
  PhoneticState& p = Ph();
  const bool again = p.column == column && p.row == row;
  // Asked three times for column 5, row 3: the first stores 5, 3 and says the letter, the second
  // matches, clears to 0, 0 and spells, the third says the letter again.
  p.column = again ? 0 : column;
  p.row = again ? 0 : row;
  if (again)
    speech::Speak(speech::PhoneticSpelling(c));
  else
    speech::SpeakLetter(c);
}

void ForgetPhoneticCell() { Ph() = PhoneticState(); }

}  // namespace reading
