// Auto-search: the search text typed on the StatusLine, and the steps down
// the host's list.
#include "reading/auto_search.h"

#include "base/codepage.h"
#include "base/host_profile.h"
#include "base/session.h"
#include "console/console.h"
#include "link/host_link.h"
#include "link/link_state.h"
#include "reading/screen_reading.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "term/emulator.h"

namespace reading {
namespace {

constexpr int kColumns = 80;
constexpr const char* kCursorDown = "\x1b[B";

std::string& SearchText() {
  static std::string text;
  return text;
}

void TwoWarningTones() {
  speech::WarningTone();
  speech::WarningTone();
}

// Only a to z are folded: accented letters must match as typed.
char Capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Capitals(std::string text) {
  for (char& c : text) c = Capital(c);
  return text;
}

bool LinkGone() { return !hostlink::LinkOpen() || hostlink::LinkLost(); }

// Waits, blocking in the link's poll, until the host has something for us
// or a key is pressed; false when a key came first or the link ended.
bool WaitForAnswer() {
  while (!console::KeyWaiting() && !hostlink::ByteAvailable()) {
    if (LinkGone()) return false;
    console::WaitForEvents(500, hostlink::LinkDescriptor());
  }
  return hostlink::ByteAvailable();
}

// Everything the host has sent by now goes through the VT100 emulator.
void TakeAnswer(const SearchLink& link, term::Emulator& vt100) {
  uint8_t byte;
  while (hostlink::ByteAvailable() && link.takeHostByte(byte)) vt100.Feed(byte);
}

// The cursor row as the search compares it: Windows-1252, a to z in
// capitals.
std::string CursorRowText() {
  const int row = console::CursorRow();
  std::string text(kColumns, ' ');
  for (int column = 1; column <= kColumns; ++column) {
    uint8_t c = console::CharAt(column, row);
    if (console::OemFont()) c = codepage::OemToAnsi(c);
    text[column - 1] = Capital(static_cast<char>(c));
  }
  return text;
}

// One step: the cursor-down sequence, the host's answer drawn. The answer
// may come in pieces: after the first, pieces that follow within the step
// delay (DELAYBUSCA) are taken too, so the row is looked at once the host
// has finished moving the cursor. False when the step did not complete (a
// key, or the link ended).
bool Step(const SearchLink& link, unsigned delayMs) {
  hostlink::SendString(kCursorDown);
  if (!WaitForAnswer()) return false;
  speech::WaitSilent();
  term::Emulator& vt100 = link.vt100();
  for (;;) {
    TakeAnswer(link, vt100);
    if (delayMs == 0 || console::KeyWaiting() || LinkGone()) break;
    if (!console::PauseOrWake(delayMs, hostlink::LinkDescriptor())) break;
  }
  vt100.FlushOutput();
  return true;
}

// The text as typed on the StatusLine; Esc gives it up.
void AskSearchText() {
  std::string& text = SearchText();
  text.clear();
  for (;;) {
    const uint8_t k = console::NextKey();
    if (k == 27) {
      TwoWarningTones();
      text.clear();
      return;
    }
    if (k == 13) return;
    speech::EditSpokenText(text, k);
  }
}

}  // namespace

void StartAutoSearch(const SearchLink& link) {
  messages::StatusMessage("TNINFBUS");
  AskSearchText();
  messages::StatusMessage("");
  if (!SearchText().empty()) RepeatAutoSearch(link);
}

void RepeatAutoSearch(const SearchLink& link) {
  if (SearchText().empty()) {
    TwoWarningTones();
    return;
  }
  const std::string wanted = Capitals(SearchText());
  const unsigned delayMs = static_cast<uint16_t>(config::Profile().searchDelay);
  bool found = false;
  while (!found && !console::KeyWaiting()) {
    if (!Step(link, delayMs)) break;
    found = CursorRowText().find(wanted) != std::string::npos;
  }
  const bool interrupted = console::KeyWaiting();
  if (interrupted) {
    TwoWarningTones();
    while (console::KeyWaiting()) console::NextKey();
  }
  // The normal mode's idle reader reads the row once the cursor rests. The
  // acompanhar mode reads only what changes after a key, and the search is
  // one key: the row it stopped on is said here.
  base::CurrentSession().lastCursorRow = -1;
  if (found && !interrupted && config::Profile().speechMode == config::SpeechMode::Acompanhar)
    SpeakRow(console::CursorRow());
}

const std::string& AutoSearchText() { return SearchText(); }
void ResetAutoSearch() { SearchText().clear(); }

}  // namespace reading
