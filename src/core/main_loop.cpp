// The main loop: keys, host bytes, the idle reader and the break signal.
#include "core/main_loop.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <string>

#include "base/host_profile.h"
#include "console/console.h"
#include "base/codepage.h"
#include "core/commands.h"
#include "core/emulator_host.h"
#include "core/file_transfer.h"
#include "speech/messages.h"
#include "core/program.h"
#include "base/session.h"
#include "link/host_link.h"
#include "reading/cursor_echo.h"
#include "reading/idle_reading.h"
#include "reading/settled_reading.h"
#include "reading/speaking_rules.h"
#include "base/family_settings.h"
#include "speech/speech.h"
#include "speech/wave_player.h"

namespace core {
namespace {

struct LoopState {
  std::string lineBuffer;
  bool breakRequested = false;
  std::array<uint8_t, kHistorySize> history{};
  size_t historyPos = 0;
  bool historyWrapped = false;
  int endColumn = 1, endRow = 1;
};

LoopState& L() {
  static LoopState state;
  return state;
}

config::HostProfile& P() { return config::Profile(); }

bool Running() { return base::CurrentSession().loopRunning; }

// The capture keeps the host's bytes as they came, whatever cells they
// made.
void Capture(std::string_view hostBytes) {
  if (!base::CurrentSession().captureActive) return;
  for (char c : hostBytes) CaptureByte(uint8_t(c));
}


uint8_t Cell(int x, int y) {
  if (x < 1 || x > console::ScreenColumns || y < 1) return ' ';
  return console::CharAt(x, y);
}

intptr_t BreakHotKeyHook(const console::Message& m) {
  if (m.id != console::kMsgHotKey) return 0;
  if (m.wparam != kBreakHotKeyId) return 1;
  L().breakRequested = true;
  return 0;
}

// Host text that arrives while the program speaks between host bytes (the
// idle reader's word, the settled reading) is drawn at once, not after the
// speech; what it says is left to the speaking rules of the mode.
void DrawHostMeanwhile() {
  if (!Running() || !hostlink::ByteAvailable()) return;
  DrainHost();
  reading::SettledHostOutput();
  reading::NoteHostDrawn();
}

void IdleStep() {
  reading::CursorEchoWhenQuiet();
  switch (P().speechMode) {
    case config::SpeechMode::Normal:
      speech::SetWhileSoundPlays(DrawHostMeanwhile, hostlink::LinkDescriptor());
      reading::IdleRead();
      speech::SetWhileSoundPlays(nullptr, -1);
      break;
    case config::SpeechMode::Verborragico:
      if (speech::SpeechServerActive()) reading::SpeakGathered();
      break;
    case config::SpeechMode::Acompanhar:
      reading::SettledIdleStep();
      break;
    default:
      break;
  }
}

// The idle wait's time-out: it paces the idle reader, or wakes the settled
// reading when the host has been quiet long enough.
int IdleWaitMs() {
  return P().speechMode == config::SpeechMode::Acompanhar ? reading::SettledWaitMs() : 500;
}

bool SomethingToDo() {
  return !Running() || L().breakRequested || console::KeyWaiting() || hostlink::ByteAvailable();
}

// Line-at-a-time sending (ENVIASONOENTER) shows and spells the typed line
// here, which only suits a host that echoes nothing. While the Telnet host
// echoes, it decides what is shown and spoken: every key goes to it at once
// (Ctrl+C, Tab and Esc too) and nothing is echoed twice. When it stops
// echoing, the configured way is back.
bool LineAtATime() { return P().lineMode && !hostlink::HostEchoes(); }

// The cursor rests after a prompt for a secret ("Password: ", "Senha: ",
// "[sudo] password for ana: "): the host echoes nothing there, and what is
// typed must never be spelled.
bool AtSecretPrompt() {
  const int row = console::CursorRow();
  std::string before;
  for (int x = 1; x < console::CursorColumn() && x <= console::ScreenColumns; ++x)
    before += static_cast<char>(std::tolower(Cell(x, row)));
  while (!before.empty() && before.back() == ' ') before.pop_back();
  if (before.empty() || before.back() != ':') return false;
  for (const char* word : {"password", "senha", "passphrase", "palavra-passe"})
    if (before.find(word) != std::string::npos) return true;
  return false;
}

// A typed key of a secret: a click and nothing more, as at the SSH login.
void ClickForSecretKey() {
  if (P().speechMode == config::SpeechMode::Mudo) return;
  if (!speech::Click()) {
    speech::StopSpeech();
    speech::Click();
  }
}

// The held line goes out as it stands, without an end of line.
void SendHeldLine() {
  LoopState& l = L();
  if (l.lineBuffer.empty()) return;
  for (char c : l.lineBuffer) hostlink::QueueByte((uint8_t)c);
  l.lineBuffer.clear();
  hostlink::FlushOutput();
}

}  // namespace

bool TakeHostByte(uint8_t& byte) {
  if (!RecordHostByte(byte)) return false;
  Capture(hostlink::LastReadBytes());
  return true;
}

void ResetLoopState() {
  LoopState& l = L();
  l.lineBuffer.clear();
  l.breakRequested = false;
  reading::ResetIdleReader();
  reading::ResetSettledReading();
}

const std::string& PendingLine() { return L().lineBuffer; }
bool BreakRequested() { return L().breakRequested; }

void MainLoop() {
  base::Session& session = base::CurrentSession();
  hostlink::SetConnectionLostHook([] { base::CurrentSession().loopRunning = false; });
  ResetTerminal();
  SendLoginTexts();

  console::SetMessageHook(BreakHotKeyHook);
  console::RegisterBreakHotKey(kBreakHotKeyId);
  session.loopRunning = !hostlink::LinkLost();
  reading::SetSettledDrawHook(DrawHostMeanwhile);
  reading::StartSettledReading();

  while (Running()) {
    ActiveEmulator().FlushOutput();
    if (!SomethingToDo()) {
      console::ShowCursor();
      do {
        IdleStep();
        if (SomethingToDo()) break;
        // Host data wakes the wait at once; the time-out paces the idle reader.
        console::WaitForEvents(IdleWaitMs(), hostlink::LinkDescriptor());
      } while (!SomethingToDo());
      console::HideCursor();
    }
    if (L().breakRequested) {
      hostlink::SendBreak();
      L().breakRequested = false;
    }
    if (Running() && console::KeyWaiting()) {
      reading::SettledKeyComing();
      if (LineAtATime()) {
        HandleKeyLineMode();
      } else {
        // Typed before the host began to echo: not lost.
        SendHeldLine();
        HandleKeyCharMode();
      }
      reading::SettledKeyHandled();
    }
    if (Running()) {
      const bool hostText = hostlink::ByteAvailable();
      DrainHost();
      if (hostText) {
        reading::SettledHostOutput();
        reading::CursorEchoAfterHost();
      }
    }
  }

  reading::SetSettledDrawHook(nullptr);
  // Every captured byte is already on disk; the file only needs closing.
  EndCapture();
  console::UnregisterBreakHotKey();
  console::ClearMessageHook();

  L().endColumn = console::CursorColumn();
  L().endRow = console::CursorRow();
  const int lines = P().lines;
  console::SetRegion(1, 1, console::ScreenColumns, lines + 1);
  console::MoveCursor(1, lines + 1);
  console::SetBackground(0);
  console::ClearToLineEnd();
}

void LastHostCursor(int& column, int& row) {
  column = L().endColumn;
  row = L().endRow;
}

void SendLoginTexts() {
  if (settings::GetFamilySetting("ECOTERM", "TXT1").empty()) return;
  // A key pressed meanwhile stays in the queue for the loop.
  while (!console::KeyWaiting() && !hostlink::ByteAvailable() && hostlink::LinkOpen() &&
         !hostlink::LinkLost())
    console::WaitForEvents(500, hostlink::LinkDescriptor());
  for (int n = 1; n <= 20; ++n) {
    std::string text = settings::GetFamilySetting("ECOTERM", "TXT" + std::to_string(n));
    if (text.empty()) continue;
    if (hostlink::LinkLost()) return;
    console::Pause(2000);
    SendLine(text);
  }
}

void SendLine(const std::string& text) {
  ActiveEmulator().FlushOutput();
  if (text.empty()) return;
  DrainHost();
  for (char c : text) hostlink::SendByte((uint8_t)c);
  hostlink::SendByte(13);
  if (P().enterSendsCrLf) hostlink::SendByte(10);
}

void HandleKeyCharMode() {
  const uint8_t k = console::NextKey();
  if (k == 0) {
    RouteSpecialKey(console::NextKey());
    return;
  }
  const bool secret = k != 13 && (k >= 32 || k == 8) && AtSecretPrompt();
  reading::NoteTypedKey(k);
  ActiveEmulator().TypedByte(k);
  // A key at a password prompt is a click, never a letter or a word.
  if (secret) {
    ClickForSecretKey();
    return;
  }
  reading::NoteTypedByte(k);
  if (k == 13) {
    base::CurrentSession().lastCursorRow = -1;
    if (P().enterSendsCrLf) hostlink::SendByte(10);
  }
  if (!P().spell) return;
  if (k == 8 || k == 127) {
    const int column = console::CursorColumn();
    if (column != 1 && P().speechMode != config::SpeechMode::Mudo) {
      // Taken first: a missing sound is reported on the screen.
      const uint8_t left = Cell(column - 1, console::CursorRow());
      messages::MessageSound("TNDEL");
      speech::SpeakLetter(console::OemFont() ? codepage::OemToAnsi(left) : left);
    }
  } else if (k >= 32) {
    base::Session& session = base::CurrentSession();
    std::string& echo = session.typedEcho;
    if (echo.empty()) session.typedEchoRow = console::CursorRow();
    if (echo.size() < 16) echo += (char)k;
  }
}

void HandleKeyLineMode() {
  LoopState& l = L();
  const uint8_t k = console::NextKey();
  const bool mute = P().speechMode == config::SpeechMode::Mudo;
  if ((k >= 32 && k <= 126) || k >= 128) {
    l.lineBuffer += (char)k;
    const uint8_t shown = console::OemFont() ? codepage::AnsiToOem(k) : k;
    console::WriteText(&shown, 1);
    if (P().spell) speech::SpellText(std::string(1, (char)k));
  } else if (k == 8 || k == 127) {
    if (l.lineBuffer.empty()) return;
    console::WriteText("\b \b");
    if (!mute) {
      speech::PlayNamedSound("_DEL");
      speech::SpeakLetter((uint8_t)l.lineBuffer.back());
    }
    l.lineBuffer.pop_back();
  } else if (k == 10 || k == 13) {
    console::WriteText("\r\n");
    if (!mute) speech::WaitSilent();
    for (char c : l.lineBuffer) hostlink::QueueByte((uint8_t)c);
    l.lineBuffer.clear();
    hostlink::QueueByte(k);
    if (k == 13 && P().enterSendsCrLf) hostlink::QueueByte(10);
    hostlink::FlushOutput();
  } else if (k == 0) {
    SendHeldLine();
    RouteSpecialKey(console::NextKey());
  }
}

void RouteSpecialKey(uint8_t code) {
  const config::SpeechMode mode = P().speechMode;
  reading::NoteSpecialKey(code, console::LastKeyAltHeld());
  // What a local command draws never joins the history of the host's rows
  // (the emulator's next text puts the history back behind the screen).
  console::Screen().SetScrollObserver(nullptr);
  // The dispatcher offers the code to the emulator first unless ALT is held.
  RunLocalCommand(code, console::LastKeyAltHeld());
  // Every change of speech mode while connected is a local command. Typed
  // characters are consumed by their echo only in the modes that spell
  // them; any left from another mode would be spelled for later echoes.
  if (P().speechMode != mode) reading::ForgetTypedEcho();
}

bool RecordHostByte(uint8_t& byte) {
  if (!hostlink::ReadByte(byte)) return false;
  RecordHistory(byte);
  return true;
}

void EmulateHostByte(uint8_t byte) { ActiveEmulator().Feed(byte); }

void DrainHost() {
  uint8_t byte;
  while (Running() && hostlink::ByteAvailable() && TakeHostByte(byte)) EmulateHostByte(byte);
}

void RecordHistory(uint8_t byte) {
  LoopState& l = L();
  l.history[l.historyPos] = byte;
  if (++l.historyPos == kHistorySize) {
    l.historyPos = 0;
    l.historyWrapped = true;
  }
}

void ResetHistory() {
  L().historyPos = 0;
  L().historyWrapped = false;
}

std::string HistoryBytes() {
  const LoopState& l = L();
  const char* data = reinterpret_cast<const char*>(l.history.data());
  std::string out;
  if (l.historyWrapped) out.assign(data + l.historyPos, kHistorySize - l.historyPos);
  out.append(data, l.historyPos);
  return out;
}

}  // namespace core
