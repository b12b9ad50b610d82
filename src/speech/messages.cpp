// The ways a message reaches the user: printed and said, on the StatusLine,
// or as its recorded sound.
#include "speech/messages.h"

#include <string>

#include "base/message_catalogue.h"
#include "base/host_profile.h"
#include "base/codepage.h"
#include "console/console.h"
#include "speech/speech.h"

namespace messages {
namespace {

std::string ForConsole(const std::string& ansi) {
  return config::Profile().useAccents ? ansi : codepage::AnsiToOem(ansi);
}

// The StatusLine's save area: one, overwritten by a second message.
struct StatusSave {
  uint8_t attr = 0x0F;
  int column = 1;
  int row = 1;
};
StatusSave statusSave;

int StatusRow() { return config::Profile().lines + 1; }

std::function<void(const std::string&)>& ShownHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

}  // namespace

void SayMessage(const std::string& key, int lineBreaks) {
  const std::string ansi = AnsiMessageText(key);
  console::Write(ForConsole(ansi));
  for (int i = 0; i < lineBreaks; ++i) console::WriteLine();
  if (ShownHook()) ShownHook()(ansi);
  // The voice always gets the Windows-1252 text: the OEM bytes are only
  // for the console's character set and would be mispronounced.
  if (speech::SoundExists(key))
    speech::PlayNamedSound(key);
  else
    speech::Speak(ansi);
}

namespace {

// Moves to the StatusLine in white on red, keeping where the cursor was.
void EnterStatusLine() {
  // The StatusLine must be there before the region is set to reach it.
  console::EnsureCreated();
  const int status = StatusRow();
  statusSave = {console::CurrentAttr(), console::CursorColumn(), console::CursorRow()};
  console::SetRegion(1, 1, console::ScreenColumns, status);
  console::MoveCursor(1, status);
  console::SetBackground(4);
  console::SetForeground(15);
}

// Back to the colour, region and cursor EnterStatusLine found.
void LeaveStatusLine() {
  console::CurrentAttr() = statusSave.attr;
  console::SetRegion(1, 1, console::ScreenColumns, StatusRow() - 1);
  console::MoveCursor(statusSave.column, statusSave.row);
}

}  // namespace

void StatusMessage(const std::string& key) {
  console::EnsureCreated();
  const int status = StatusRow();
  if (!key.empty()) {
    EnterStatusLine();
    SayMessage(key, 0);
    return;
  }
  console::SetRegion(1, 1, console::ScreenColumns, status);
  console::SetBackground(0);
  console::MoveCursor(1, status);
  // Columns 1 to 49 only: the hint from column 52 stays.
  console::Write(std::string(49, ' '));
  LeaveStatusLine();
}

void MessageSound(const std::string& key) {
  if (speech::SoundExists(key)) {
    speech::PlayNamedSound(key);
    return;
  }
  // On the StatusLine, never where the host's screen is.
  EnterStatusLine();
  console::Write(ForConsole("Faltou som " + key));
  speech::Speak("Faltou som");
  speech::SpellText(key);
  LeaveStatusLine();
}

void SetMessageShownHook(std::function<void(const std::string& ansi)> hook) {
  ShownHook() = std::move(hook);
}

}  // namespace messages
