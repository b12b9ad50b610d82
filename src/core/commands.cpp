// The local command keys: the dispatcher over the special-key codes and the
// small commands that have no module of their own.
#include "core/commands.h"

#include <span>
#include <string>
#include <string_view>

#include "core/clipboard_commands.h"
#include "core/emulator_host.h"
#include "core/file_transfer.h"
#include "reading/active_emulator.h"
#include "reading/alt_keys.h"
#include "reading/auto_search.h"
#include "reading/cursor_echo.h"
#include "reading/idle_reading.h"
#include "reading/screen_reading.h"
#include "reading/screen_review.h"
#include "reading/settled_reading.h"
#include "reading/speech_history_review.h"
#include "ui/config_dialogs.h"
#include "base/host_profile.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "ui/help_pages.h"
#include "core/main_loop.h"
#include "core/lynx_reception.h"
#include "speech/messages.h"
#include "base/session.h"
#include "speech/number_voice.h"
#include "speech/speech.h"

namespace core {
namespace {

using config::Profile;
using config::SpeechMode;
using config::TerminalType;

constexpr int kColumns = 80;
constexpr int kLynxStatusRow = 22;  // the lynx browser's status line

bool HpHost() { return Profile().terminal == TerminalType::Hp; }

// The auto-search steps the host's cursor with the VT100 emulator; the
// bytes it takes are recorded as the main loop records every host byte.
constexpr reading::SearchLink kSearchLink{Vt100Emulator, TakeHostByte};

void StartAutoSearch() { reading::StartAutoSearch(kSearchLink); }
void RepeatAutoSearch() { reading::RepeatAutoSearch(kSearchLink); }

// ALT F3 with neither lynx mode nor a capture: ask which kind of receiving.
void AskReceiveKind() {
  messages::StatusMessage("TNRECLNX");
  uint8_t k = speech::ReadKeyEchoed();
  messages::StatusMessage("");
  if (k == 27) return;
  if (k == 'L' || k == 'l')
    lynx::ReceiveLynxText();
  else
    StartCapture();
}

void ReceiveOrCapture() {
  if (Profile().speechMode == SpeechMode::Lynx)
    lynx::ReceiveLynxText();
  else if (base::CurrentSession().captureActive)
    StopCapture();
  else
    AskReceiveKind();
}

// The emulator clears its screen as if the host had asked it to.
void ClearScreen() {
  ActiveEmulator().Feed(HpHost() ? std::string_view("\x1bH\x1bJ") : std::string_view("\x1b[2J"));
}

void SpeakHpLabels() {
  if (!HpHost()) return;
  for (int n = 1; n <= 8; ++n) {
    std::string label = ActiveEmulator().LabelText(n);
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
  if (column > 1) reading::SpeakWordLeft(column - 1, console::CursorRow());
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

void ConfirmDisconnect() {
  const int column = console::CursorColumn();
  const int row = console::CursorRow();
  const int statusRow = reading::ScreenLines() + 1;

  console::SetRegion(1, 1, kColumns, statusRow);
  console::MoveCursor(1, statusRow);
  console::SetBackground(0);
  console::ClearToLineEnd();
  // Keys typed before the question (a paste, say) do not answer it.
  uint8_t k = speech::ReadAnswerAfter([] {
    console::SetBackground(1);
    messages::SayMessage("TNCNFFIM", 0);
    console::SetBackground(0);
    console::ClearToLineEnd();
  });
  if (k >= 32) console::WriteText(std::string(1, static_cast<char>(k)));

  if (k == 'S' || k == 's')
    base::CurrentSession().loopRunning = false;
  else
    PutHintBack(statusRow);

  console::MoveCursor(1, 1);
  console::SetRegion(1, 1, kColumns, reading::ScreenLines());
  console::MoveCursor(column, row);
  ActiveEmulator().ApplyColours();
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
  const int last = Profile().speechMode == SpeechMode::Lynx ? kLynxStatusRow : reading::ScreenLines();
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

namespace {

// ALT F6: what is being said stops, and what the settled reading had still
// to say is dropped.
void SilenceSpeech() {
  speech::StopSpeech();
  reading::DropSettledSpeech();
}

// ALT+Shift+F8: the letter at the cursor; asked again, by the spelling
// alphabet.
void SpellCursorCell() {
  reading::FlushPendingOutput();
  reading::SpellCellPhonetically(console::CursorColumn(), console::CursorRow());
}

void SpeakRowAboveCursor() { reading::SpeakRow(console::CursorRow() - 1); }
void SpeakFirstRow() { reading::SpeakRow(1); }
void SpeakLynxStatusRow() { reading::SpeakRow(kLynxStatusRow); }
void SpeakLastRow() { reading::SpeakRow(reading::ScreenLines()); }
void SpeakWordRightOfCursor() { reading::SpeakWordRight(console::CursorColumn(), console::CursorRow()); }

using console::KeyCode;

// The local command keys. Without ALT the emulator sees each code first
// (RunLocalCommand); altNeeded tells that the VT100 emulator sends that key
// to the host, so the command is reached with ALT held. A row without a
// command is a key the help names as doing nothing.
constexpr LocalCommandRow kCommands[] = {
    {KeyCode::F1, ui::ShowHelp, true, "TNAJUT1"},
    {KeyCode::F2, TransmitFile, true, "TNAJUT2"},
    {KeyCode::F3, ReceiveOrCapture, true, "TNAJUT3"},
    {KeyCode::F4, ConfirmDisconnect, true, "TNAJUT4"},
    {KeyCode::F5, ToggleLynxMode, true, "TNAJUT5"},
    // Saying again, by ear: ALT with Shift and an F-key, which no console
    // program takes and the host's modified keys leave alone.
    {KeyCode::F6, reading::SayAgain, true, nullptr, true},
    {KeyCode::F8, SpellCursorCell, true, nullptr, true},
    {KeyCode::F9, reading::WalkSpeechHistory, true, nullptr, true},
    {KeyCode::F6, SilenceSpeech, true, "TNAJUT6"},
    {KeyCode::F7, ClearScreen, true, "TNAJUT7"},
    {KeyCode::F8, speech::SpeakTimeNow, true, "TNAJUT8"},
    {KeyCode::F9, reading::OpenScreenReader, true, "TNAJUT9"},
    {KeyCode::F10, reading::ProgramAltKey, true, "TNAJUT10"},
    // Ctrl+ALT+F11 switches the Braille keyboard and never arrives here, so
    // the repeat of the search is ALT+Shift+F11 (and Ctrl+F11 with an HP
    // host, whose emulator leaves that key to us).
    {KeyCode::F11, RepeatAutoSearch, true, "TNAJUC11", true},
    {KeyCode::F11, StartAutoSearch, true, "TNAJUT11"},
    {KeyCode::F12, SpeakHpLabels, true, "TNAJUT12"},
    {KeyCode::Home, SpeakHighlightedRow, true, "TNAJUHOM"},
    {KeyCode::Up, SpeakRowAboveCursor, true, "TNAJCIMA"},
    {KeyCode::PgUp, SpeakFirstRow, true, "TNAJUPUP"},
    // ALT+Shift+Left and Right: the two halves of the cursor's row, also
    // reached by Ctrl+Left and Ctrl+Right with the VT100 keys (the xterm
    // keys send those to the host).
    {KeyCode::Left, SpeakRowStartToCursor, true, nullptr, true},
    {KeyCode::Right, SpeakCursorToRowEnd, true, nullptr, true},
    {KeyCode::Left, SpeakLeftOfCursor, true, "TNAJUESQ"},
    {KeyCode::Right, SpeakWordRightOfCursor, true, "TNAJUDIR"},
    {KeyCode::End, SpeakLynxStatusRow, true, "TNAJUEND"},
    {KeyCode::Down, ReadWholeScreen, true, "TNAJBAIX"},
    {KeyCode::PgDn, SpeakLastRow, true, "TNAJUPDN"},
    {KeyCode::CtrlF3, DumpHistory, true, "TNAJUCF3"},
    {KeyCode::CtrlF5, QuickSettings, true, "TNAJUCF5"},
    {KeyCode::CtrlF8, speech::SpeakDateNow, true, "TNAJUCF8"},
    {KeyCode::CtrlF9, SpeakCursorPosition, true, nullptr},
    {KeyCode::CtrlF11, RepeatAutoSearch, true, nullptr},
    {KeyCode::CtrlLeft, SpeakRowStartToCursor, false, nullptr},
    {KeyCode::CtrlRight, SpeakCursorToRowEnd, false, nullptr},
    {KeyCode::ShiftIns, clipboard::PasteClipboard, false, "TNAJSINS"},
    {KeyCode::CtrlIns, clipboard::CopyScreen, false, "TNAJCINS"},
};

}  // namespace

std::span<const LocalCommandRow> LocalCommands() { return kCommands; }

bool LocalCommand(uint8_t code) {
  // The key stayed here: no answer of the host's is coming for it.
  reading::ForgetCursorKey();
  for (const LocalCommandRow& row : kCommands) {
    if (!console::Is(code, row.key)) continue;
    if (row.shifted && !console::LastKeyShiftHeld()) continue;
    if (!row.run) return false;
    row.run();
    return true;
  }
  // ALT+letter and ALT+digit run the user's programmed keys.
  char key = console::AltLetter(code);
  if (code >= console::Code(KeyCode::Alt1) && code <= console::Code(KeyCode::Alt0))
    key = code == console::Code(KeyCode::Alt0) ? '0'
                                               : static_cast<char>('1' + (code - console::Code(KeyCode::Alt1)));
  if (key) {
    // A key programmed for this screen wins; otherwise the xterm keys send
    // it to the host as Meta, and the VT100 keys refuse it.
    if (!reading::RunAltKey(key, false) &&
        !ActiveEmulator().ModifiedKey(code, console::LastKeyShiftHeld(), true)) {
      speech::WarningTone();
      speech::WarningTone();
    }
    return true;
  }
  return false;
}

bool RunLocalCommand(uint8_t code, bool altHeld) {
  const bool shift = console::LastKeyShiftHeld();
  if (!altHeld) {
    // The emulator keeps the codes it has a host sequence for.
    bool kept = shift ? ActiveEmulator().ModifiedKey(code, true, false) : ActiveEmulator().Key(code);
    if (kept) return true;
  }
  if (LocalCommand(code)) return true;
  // An ALT key with no command of ours is the host's, when the key set
  // has a sequence for it.
  return altHeld && ActiveEmulator().ModifiedKey(code, shift, true);
}

}  // namespace core
