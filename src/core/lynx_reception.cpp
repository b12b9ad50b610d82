// ALT F3 in lynx mode: the page the browser on the host shows, printed to
// the screen by the browser and appended to ARQLYNX between markers.
//
// What lynx 2.9 answers (TERM=vt100): "P" shows its Printing Options menu
// with "Save to a local file" highlighted; two cursor-downs move the
// highlight over "Mail the file" to "Print to the screen"; CR shows
// "Press <return> to begin: " on the status line, after first asking
// "File is N screens long. Are you sure you want to print? (y)" for a page
// of more than four screens (any answer but "y" cancels). The CR after the
// prompt makes it leave its full-screen mode (ESC [ 24;1H CR ESC [ ?1l
// ESC >), print the page as plain lines ended by CR LF, and show
// "Press <return> to finish: "; the CR sent at the end brings back the page.
// At either prompt Ctrl+G cancels with "Print request cancelled!!!" and
// the page comes back.
#include "core/lynx_reception.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>

#include "base/host_profile.h"
#include "base/private_file.h"
#include "base/session.h"
#include "base/settings.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "core/emulator_host.h"
#include "core/main_loop.h"
#include "link/host_link.h"
#include "reading/screen_reading.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "ui/line_editor.h"

namespace core::lynx {
namespace {

using Clock = std::chrono::steady_clock;
using console::KeyCode;

constexpr uint8_t kEsc = 27;
constexpr uint8_t kCr = 13;
constexpr uint8_t kCancelKey = 7;  // Ctrl+G, the browser's interrupt key
constexpr int kStatusRowOfBrowser = 22;
constexpr int kMenuWaitMs = 2000;
constexpr int kMoveWaitMs = 1000;

int MsLeft(Clock::time_point end) {
  return (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
}

bool LinkGone() { return !base::CurrentSession().loopRunning || hostlink::LinkLost(); }

// One host byte, recorded in the history and the capture like every other.
// The link offers none while a key is waiting: keys come first.
bool TakeByte(uint8_t& byte) {
  return !LinkGone() && hostlink::ByteAvailable() && TakeHostByte(byte);
}

struct Key {
  uint8_t byte = 0;
  uint8_t code = 0;  // after a 0 byte
  bool alt = false;
};

Key NextKey() {
  Key key;
  key.byte = console::NextKey();
  if (key.byte == 0) {
    key.code = console::NextKey();
    key.alt = console::LastKeyAltHeld();
  }
  return key;
}

struct Reception {
  std::FILE* file = nullptr;
  bool failed = false;       // a write to the file failed
  std::deque<Key> heldKeys;  // typed while the print command went out

  void Put(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) failed = true;
    if (std::fflush(file) != 0) failed = true;
  }
  void Put(uint8_t byte) {
    if (std::fputc(byte, file) == EOF) failed = true;
    // Flushed at once, as a capture is: the file is whole at any moment.
    if (std::fflush(file) != 0) failed = true;
  }
};

// False for Esc, which stops the reception. Home and End read the
// browser's first row and its status line; any other key goes to the host,
// a key without a character as the emulator sends it. No local command
// runs meanwhile.
bool CheckKey(const Key& key) {
  if (key.byte == kEsc) return false;
  if (key.byte == 0) {
    if (console::Is(key.code, KeyCode::Home))
      reading::SpeakRow(1);
    else if (console::Is(key.code, KeyCode::End))
      reading::SpeakRow(kStatusRowOfBrowser);
    else if (!key.alt)
      ActiveEmulator().Key(key.code);
    return true;
  }
  hostlink::SendByte(key.byte);
  if (config::Profile().spell) speech::SpeakLetter(key.byte);
  return true;
}

// The key check between polls: the keys held first, then those waiting.
bool KeysLetGoOn(Reception& r) {
  while (!r.heldKeys.empty()) {
    const Key key = r.heldKeys.front();
    r.heldKeys.pop_front();
    if (!CheckKey(key)) return false;
  }
  while (console::KeyWaiting())
    if (!CheckKey(NextKey())) return false;
  return true;
}

// Waits ms while the host's answers to a keystroke come in; they are
// recorded but not shown (the print menu is not read to the user). Keys
// typed meanwhile are held for the key check after the last keystroke, so
// that the browser is never left half way through its menu.
void LetBrowserAnswer(Reception& r, int ms) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  bool timeUp = false;
  for (;;) {
    while (console::KeyWaiting()) r.heldKeys.push_back(NextKey());
    uint8_t byte;
    while (TakeByte(byte)) {
    }
    const int left = MsLeft(end);
    if (timeUp || left <= 0 || LinkGone()) return;
    // False when the time ran out (at once with instant pauses).
    timeUp = !console::PauseOrWake(left, hostlink::LinkDescriptor());
  }
}

// Shows the host's bytes until the browser's prompt; "y" to its questions.
// False when Esc stopped the wait or the link ended.
bool WaitForPrompt(Reception& r) {
  PromptWatch watch;
  for (;;) {
    if (!KeysLetGoOn(r)) return false;
    uint8_t byte;
    while (TakeByte(byte)) {
      ActiveEmulator().Feed(byte);
      const PromptStep step = watch.Next(byte);
      if (step == PromptStep::AnswerYes) hostlink::SendByte('y');
      if (step == PromptStep::Ready) {
        ActiveEmulator().FlushOutput();
        return true;
      }
    }
    ActiveEmulator().FlushOutput();
    if (LinkGone()) return false;
    // No time limit: the user ends a wait that does not end with Esc. The
    // second's time-out only looks again at a link that was too full to
    // be polled.
    console::WaitForEvents(1000, hostlink::LinkDescriptor());
  }
}

// Takes what the browser prints, shown and stored unchanged, until it has
// been quiet for kIdleEndMs, Esc is pressed or the link ends.
void ReceivePage(Reception& r) {
  Clock::time_point lastByte = Clock::now();
  int lines = 0;
  for (;;) {
    if (!KeysLetGoOn(r)) return;
    uint8_t byte;
    while (TakeByte(byte)) {
      lastByte = Clock::now();
      ActiveEmulator().Feed(byte);
      r.Put(byte);
      if (byte != kCr) continue;
      lines = (lines + 1) % kLinesPerClick;
      if (lines == 0) {
        ActiveEmulator().FlushOutput();
        speech::WaitSilent();
      }
    }
    ActiveEmulator().FlushOutput();
    const int left = kIdleEndMs - (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                                      Clock::now() - lastByte)
                                      .count();
    if (left <= 0 || LinkGone()) return;
    if (!console::PauseOrWake(left, hostlink::LinkDescriptor())) return;
  }
}

// The file name at the bottom row of the emulated screen; a name typed
// replaces ARQLYNX, an empty one keeps it.
void AskFileName() {
  config::HostProfile& profile = config::Profile();
  console::MoveCursor(1, profile.lines);
  console::SetBackground(0);
  console::ClearToLineEnd();
  console::SetBackground(4);
  messages::SayMessage("TNNOMREC");
  console::SetBackground(0);
  const std::string name = ui::AskLine();
  if (!name.empty()) profile.lynxFile = name.substr(0, kFileNameLimit);
}

}  // namespace

PromptStep PromptWatch::Next(uint8_t byte) {
  const bool confirm = before_[0] == '(' && before_[1] == 'y' && byte == ')';
  before_[0] = before_[1];
  before_[1] = byte;
  if (byte == ':') return PromptStep::Ready;
  if (byte == ']' || confirm) return PromptStep::AnswerYes;
  return PromptStep::Wait;
}

void ReceiveLynxText() {
  AskFileName();

  // A relative name lies in the settings folder, as ARQLYNX's does.
  const std::string path = settings::SettingsFile(config::Profile().lynxFile);
  Reception r;
  base::PrivateOpen opened;
  r.file = base::OpenPrivateStream(path, base::PrivateWrite::Append, &opened);
  if (!r.file) {
    messages::SayMessage(opened.refused ? "TNARQREC" : "TNERRARQ", 1);
    return;
  }
  messages::SayMessage("TNRECTEL", 1);

  // The browser's print command: its menu, "Print to the screen", go.
  hostlink::SendByte('P');
  LetBrowserAnswer(r, kMenuWaitMs);
  hostlink::SendString("\x1b[B\x1b[B");
  LetBrowserAnswer(r, kMoveWaitMs);
  hostlink::SendByte(kCr);

  const bool prompted = WaitForPrompt(r);
  if (prompted) {
    r.Put(std::string(kStartMarker) + "\r\n");
    hostlink::SendByte(kCr);
    ReceivePage(r);
  }
  r.Put(std::string("\r\n") + kEndMarker + "\r\n");
  if (std::fclose(r.file) != 0) r.failed = true;

  messages::StatusMessage(r.failed ? "TNERGRAV" : "TNGRAV");
  console::PauseOrWake(1000, -1);
  messages::StatusMessage("");
  // CR leaves the printed page; a wait stopped before the browser printed
  // anything is cancelled instead, since CR there would start the printing.
  hostlink::SendByte(prompted ? kCr : kCancelKey);
  console::ClearRegion();
}

}  // namespace core::lynx
