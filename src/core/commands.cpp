// The local command keys: the dispatcher over the special-key codes and the
// small commands that have no module of their own.
#include "core/commands.h"

#include <string>
#include <string_view>

#include "reading/screen_reading.h"
#include "ui/config_dialogs.h"
#include "base/host_profile.h"
#include "console/console.h"
#include "ui/help_pages.h"
#include "core/main_loop.h"
#include "speech/messages.h"
#include "base/session.h"
#include "speech/speech.h"
#include "term/hp.h"
#include "term/screen_output.h"
#include "term/vt100.h"

namespace core {
namespace {

using config::Profile;
using config::SpeechMode;
using config::TerminalType;

constexpr int kColumns = 80;
constexpr int kLynxStatusRow = 22;  // the lynx browser's status line

bool HpHost() { return Profile().terminal == TerminalType::Hp; }

// Commands of modules still to come. Each refuses with the warning tone
// until its module is wired in here.
void TransmitFile() { speech::WarningTone(); }
void ReceiveLynxText() { speech::WarningTone(); }
void StartCapture() { speech::WarningTone(); }
void StopCapture() { speech::WarningTone(); }
void ReviewScreen() { speech::WarningTone(); }
void ProgramAltKey() { speech::WarningTone(); }
void StartAutoSearch() { speech::WarningTone(); }
void RepeatAutoSearch() { speech::WarningTone(); }
void DumpHistory() { speech::WarningTone(); }
void RunAltKey(char /*key*/) { speech::WarningTone(); }
void PasteClipboard() { speech::WarningTone(); }
void CopyScreen() { speech::WarningTone(); }

// ALT+letter codes are the letters' key codes, which are not in order.
char AltLetter(uint8_t code) {
  static constexpr uint8_t kLetterCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                               36, 37, 38, 50, 49, 24, 25, 16, 19,
                                               31, 20, 22, 47, 17, 45, 21, 44};
  for (int i = 0; i < 26; ++i)
    if (kLetterCodes[i] == code) return static_cast<char>('A' + i);
  return 0;
}

// ALT F3 with neither lynx mode nor a capture: ask which kind of receiving.
void AskReceiveKind() {
  messages::StatusMessage("TNRECLNX");
  uint8_t k = ReadKeyEchoed();
  messages::StatusMessage("");
  if (k == 27) return;
  if (k == 'L' || k == 'l')
    ReceiveLynxText();
  else
    StartCapture();
}

void ReceiveOrCapture() {
  if (Profile().speechMode == SpeechMode::Lynx)
    ReceiveLynxText();
  else if (base::CurrentSession().captureActive)
    StopCapture();
  else
    AskReceiveKind();
}

// The emulator clears its screen as if the host had asked it to.
void ClearScreen() {
  if (HpHost()) {
    for (char b : std::string_view("\x1bH\x1bJ")) term::HpByte(static_cast<uint8_t>(b));
  } else {
    for (char b : std::string_view("\x1b[2J")) term::Vt100Byte(static_cast<uint8_t>(b));
  }
}

void SpeakHpLabels() {
  if (!HpHost()) return;
  for (int n = 1; n <= 8; ++n) {
    std::string label = term::HpLabelText(n);
    label.resize(16, ' ');
    speech::Speak("F" + std::to_string(n) + " " + label.substr(0, 8) + " " + label.substr(8));
  }
}

void SpeakHighlightedRow() {
  int row = reading::FirstHighlightedRow(2, 22);
  if (row > 0) reading::SpeakRow(row);
}

void SpeakLeftOfCursor() {
  int column = console::CursorColumn();
  if (column > 1) SpeakWordLeft(column - 1, console::CursorRow());
}

void SpeakRowStartToCursor() {
  reading::SpeakCells(console::CursorRow(), 1, console::CursorColumn() - 1, false);
}

void SpeakCursorToRowEnd() {
  reading::SpeakCells(console::CursorRow(), console::CursorColumn(), kColumns, false);
}

// Saved in the section the user chose: for a nickname section that is not
// the address NOMECOMPUT holds, and the nickname must keep its settings.
void QuickSettings() {
  const std::string& section = base::CurrentSession().profileSection;
  ui::QuickSettings(section.empty() ? Profile().hostName : section);
}

// The hint the main loop's reset shows, one column further right.
void PutHintBack(int statusRow) {
  console::MoveCursor(1, statusRow);
  console::ClearToLineEnd();
  console::SetBackground(1);
  console::MoveCursor(53, statusRow);
  console::WriteText("ALT F1 Ajuda ALT F4 desliga");
  console::SetBackground(0);
  console::ClearToLineEnd();
}

}  // namespace

uint8_t ReadKeyEchoed() {
  uint8_t k = console::NextKey();
  speech::StopSpeech();
  if (k == 0) {
    // A special key is two bytes; leaving the code behind would make it
    // look like an ordinary key to whoever reads next.
    console::NextKey();
    return 0;
  }
  speech::SpeakLetter(k);
  return k;
}

void ConfirmDisconnect() {
  const int column = console::CursorColumn();
  const int row = console::CursorRow();
  const int statusRow = term::ScreenLines() + 1;

  console::SetRegion(1, 1, kColumns, statusRow);
  console::MoveCursor(1, statusRow);
  console::SetBackground(0);
  console::ClearToLineEnd();
  console::SetBackground(1);
  messages::SayMessage("TNCNFFIM", 0);
  console::SetBackground(0);
  console::ClearToLineEnd();

  uint8_t k = ReadKeyEchoed();
  if (k >= 32) console::WriteText(std::string(1, static_cast<char>(k)));

  if (k == 'S' || k == 's')
    base::CurrentSession().loopRunning = false;
  else
    PutHintBack(statusRow);

  console::MoveCursor(1, 1);
  console::SetRegion(1, 1, kColumns, term::ScreenLines());
  console::MoveCursor(column, row);
  term::ApplyVt100Colours();
}

void ToggleLynxMode() {
  config::HostProfile& p = Profile();
  if (p.speechMode == SpeechMode::Lynx) {
    // Leaving lynx mode for a profile whose own mode is lynx would change
    // nothing; the talkative mode is the nearest one.
    p.speechMode = p.profileSpeechMode == SpeechMode::Lynx ? SpeechMode::Verborragico
                                                           : p.profileSpeechMode;
    messages::StatusMessage("TNLNXDLG");
  } else {
    p.speechMode = SpeechMode::Lynx;
    messages::StatusMessage("TNLNXLIG");
  }
  console::Pause(1000);
  messages::StatusMessage("");
}

void ReadWholeScreen() {
  const int last = Profile().speechMode == SpeechMode::Lynx ? kLynxStatusRow : term::ScreenLines();
  for (int row = 1; row <= last; ++row) {
    if (console::KeyWaiting()) break;
    reading::SpeakRow(row);
  }
  // The key that stopped the reading only meant "stop".
  while (console::KeyWaiting()) console::NextKey();
}

void SpeakCursorPosition() {
  speech::Speak(std::to_string(console::CursorColumn()));
  speech::Speak(std::to_string(console::CursorRow()));
}

// Said as text until the recorded number voice takes over.
void SpeakTimeNow() {
  console::Time t = console::CurrentTime();
  std::string text = std::to_string(t.hour) + (t.hour < 2 ? " hora" : " horas");
  if (t.minute != 0) text += " " + std::to_string(t.minute) + (t.minute < 2 ? " minuto" : " minutos");
  speech::Speak(text);
}

void SpeakDateNow() {
  static const char* const kDays[7] = {"Domingo", "Segunda", "Ter\xE7" "a", "Quarta",
                                       "Quinta",  "Sexta",   "S\xE1" "bado"};
  static const char* const kMonths[12] = {"janeiro", "fevereiro", "mar\xE7o", "abril",
                                          "maio",    "junho",     "julho",    "agosto",
                                          "setembro", "outubro",  "novembro", "dezembro"};
  console::Date d = console::CurrentDate();
  if (d.dayOfWeek < 0 || d.dayOfWeek > 6 || d.month < 1 || d.month > 12) return;
  speech::Speak(std::string(kDays[d.dayOfWeek]) + ", " + std::to_string(d.day) + " de " +
                kMonths[d.month - 1] + " de " + std::to_string(d.year));
}

bool LocalCommand(uint8_t code) {
  switch (code) {
    case 59: ui::ShowHelp(); return true;
    case 60: TransmitFile(); return true;
    case 61: ReceiveOrCapture(); return true;
    case 62: ConfirmDisconnect(); return true;
    case 63: ToggleLynxMode(); return true;
    case 65: ClearScreen(); return true;
    case 66: SpeakTimeNow(); return true;
    case 67: ReviewScreen(); return true;
    case 68: ProgramAltKey(); return true;
    case 69: StartAutoSearch(); return true;
    case 70: SpeakHpLabels(); return true;
    case 71: SpeakHighlightedRow(); return true;
    case 72: reading::SpeakRow(console::CursorRow() - 1); return true;
    case 73: reading::SpeakRow(1); return true;
    case 75: SpeakLeftOfCursor(); return true;
    case 77: SpeakWordRight(console::CursorColumn(), console::CursorRow()); return true;
    case 79: reading::SpeakRow(kLynxStatusRow); return true;
    case 80: ReadWholeScreen(); return true;
    case 81: reading::SpeakRow(term::ScreenLines()); return true;
    case 96: DumpHistory(); return true;
    case 98: QuickSettings(); return true;
    case 101: SpeakDateNow(); return true;
    case 102: SpeakCursorPosition(); return true;
    case 104: RepeatAutoSearch(); return true;
    case 115: SpeakRowStartToCursor(); return true;
    case 116: SpeakCursorToRowEnd(); return true;
    case 254: PasteClipboard(); return true;
    case 255: CopyScreen(); return true;
    default: break;
  }
  if (char letter = AltLetter(code)) {
    RunAltKey(letter);
    return true;
  }
  if (code >= 120 && code <= 129) {
    RunAltKey(code == 129 ? '0' : static_cast<char>('1' + (code - 120)));
    return true;
  }
  return false;
}

bool RunLocalCommand(uint8_t code, bool altHeld) {
  if (!altHeld) {
    // The emulator keeps the codes it has a host sequence for.
    bool kept = HpHost() ? term::HpKey(code) : term::Vt100Key(code);
    if (kept) return true;
  }
  return LocalCommand(code);
}

}  // namespace core
