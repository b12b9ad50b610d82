// The main loop: keys, host bytes, the idle reader and the break signal.
#include "core/main_loop.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string>

#include "base/host_profile.h"
#include "console/console.h"
#include "base/codepage.h"
#include "core/commands.h"
#include "speech/messages.h"
#include "core/program.h"
#include "base/session.h"
#include "link/host_link.h"
#include "reading/speaking_rules.h"
#include "base/family_settings.h"
#include "speech/speech.h"
#include "term/hp.h"
#include "term/screen_output.h"
#include "term/ti200.h"
#include "term/vt100.h"

namespace core {
namespace {

struct LoopState {
  std::string lineBuffer;
  bool breakRequested = false;
  int idleCount = 0;
  std::array<uint8_t, kHistorySize> history{};
  size_t historyPos = 0;
  bool historyWrapped = false;
};

LoopState& L() {
  static LoopState state;
  return state;
}

config::HostProfile& P() { return config::Profile(); }

bool Running() { return base::CurrentSession().loopRunning; }

void Capture(uint8_t byte) {
  base::Session& s = base::CurrentSession();
  if (!s.captureActive || !s.captureFile) return;
  std::fputc(byte, s.captureFile);
  std::fflush(s.captureFile);
}

// A host byte taken by the loop: recorded in the history and the capture.
bool TakeHostByte(uint8_t& byte) {
  if (!RecordHostByte(byte)) return false;
  Capture(byte);
  return true;
}

bool Highlighted(int x, int y) { return (console::AttrAt(x, y) & 0xF0) != 0; }

uint8_t Cell(int x, int y) {
  if (x < 1 || x > console::ScreenColumns || y < 1) return ' ';
  return console::CharAt(x, y);
}

// Line-drawing and other non-letters that end a word read from the screen.
bool EndsWord(uint8_t c) {
  if (P().useAccents) return c >= 0x80 && c <= 0xBE;
  return (c >= 0xB0 && c <= 0xB4) || (c >= 0xB9 && c <= 0xCF) || (c >= 0xD9 && c <= 0xDF);
}

// Punctuation that only gets in the speech's way; a point stays between
// two digits ("3.5").
std::string Tidy(std::string text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(' || c == ')' || c == ':' || c == ';' || c == '[' || c == ']') {
      text[i] = ' ';
    } else if (c == '.') {
      bool digits = i > 0 && i + 1 < text.size() && isdigit((unsigned char)text[i - 1]) &&
                    isdigit((unsigned char)text[i + 1]);
      if (!digits) text[i] = ' ';
    }
  }
  return text;
}

// Blanks and underscores only: an empty input field.
bool EmptyField(const std::string& text) {
  return text.find_first_not_of(" _") == std::string::npos;
}

// Cells hold CP850 when accents are off; speech takes Windows-1252.
void SpeakCellsText(const std::string& text) {
  if (!console::OemFont()) {
    speech::Speak(text);
    return;
  }
  std::string ansi;
  for (char c : text) ansi += (char)codepage::OemToAnsi((uint8_t)c);
  speech::Speak(ansi);
}

intptr_t BreakHotKeyHook(const console::Message& m) {
  if (m.id != console::kMsgHotKey) return 0;
  if (m.wparam != kBreakHotKeyId) return 1;
  L().breakRequested = true;
  return 0;
}

void IdleStep() {
  switch (P().speechMode) {
    case config::SpeechMode::Normal:
      IdleRead();
      break;
    case config::SpeechMode::Verborragico:
      if (speech::SpeechServerActive()) reading::SpeakGathered();
      break;
    default:
      break;
  }
}

bool SomethingToDo() {
  return !Running() || L().breakRequested || console::KeyWaiting() || hostlink::ByteAvailable();
}

}  // namespace

void ResetLoopState() {
  LoopState& l = L();
  l.lineBuffer.clear();
  l.breakRequested = false;
  l.idleCount = 0;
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

  while (Running()) {
    term::FlushPendingOutput();
    if (!SomethingToDo()) {
      console::ShowCursor();
      do {
        IdleStep();
        if (SomethingToDo()) break;
        // Host data wakes the wait at once; the time-out paces the idle reader.
        console::WaitForEvents(500, hostlink::LinkDescriptor());
      } while (!SomethingToDo());
      console::HideCursor();
    }
    if (L().breakRequested) {
      hostlink::SendBreak();
      L().breakRequested = false;
    }
    if (Running() && console::KeyWaiting()) {
      if (P().lineMode)
        HandleKeyLineMode();
      else
        HandleKeyCharMode();
    }
    if (Running()) DrainHost();
  }

  // Every captured byte is already on disk; the file only needs closing.
  if (session.captureActive && session.captureFile) std::fclose(session.captureFile);
  session.captureActive = false;
  session.captureFile = nullptr;
  console::UnregisterBreakHotKey();
  console::ClearMessageHook();

  const int lines = P().lines;
  console::SetRegion(1, 1, console::ScreenColumns, lines + 1);
  console::MoveCursor(1, lines + 1);
  console::SetBackground(0);
  console::ClearToLineEnd();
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
  term::FlushPendingOutput();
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
  if (P().terminal == config::TerminalType::Hp)
    term::HpPlainKey(k);
  else
    hostlink::SendByte(k);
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
    std::string& echo = base::CurrentSession().typedEcho;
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
    for (char c : l.lineBuffer) hostlink::QueueByte((uint8_t)c);
    l.lineBuffer.clear();
    hostlink::FlushOutput();
    RouteSpecialKey(console::NextKey());
  }
}

void RouteSpecialKey(uint8_t code) {
  // The dispatcher offers the code to the emulator first unless ALT is held.
  RunLocalCommand(code, console::LastKeyAltHeld());
}

bool RecordHostByte(uint8_t& byte) {
  if (!hostlink::ReadByte(byte)) return false;
  RecordHistory(byte);
  return true;
}

void EmulateHostByte(uint8_t byte) {
  switch (P().terminal) {
    case config::TerminalType::Hp:
      term::HpByte(byte);
      break;
    case config::TerminalType::Ti200:
      term::Ti200Byte(byte, [] {
        uint8_t next;
        return TakeHostByte(next) ? int(next) : -1;
      });
      break;
    case config::TerminalType::Vt100:
      term::Vt100Byte(byte);
      break;
  }
}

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

void ResetIdleReader() { L().idleCount = 0; }

void IdleRead() {
  LoopState& l = L();
  base::Session& s = base::CurrentSession();
  const int row = console::CursorRow();
  if (row != s.lastCursorRow) l.idleCount = 0;
  s.lastCursorRow = row;
  if (l.idleCount > 5) return;
  ++l.idleCount;
  if (!console::KeyWaiting()) console::Pause(100);
  if (l.idleCount != 5) return;

  const int x = console::CursorColumn(), y = console::CursorRow();
  if (x == P().beepColumn) speech::WarningTone();
  const bool onField = Highlighted(x, y) || (x < console::ScreenColumns && Highlighted(x + 1, y)) ||
                       (x > 1 && Highlighted(x - 1, y));
  if (onField) {
    FieldExtent f;
    if (!FindField(x, y, f)) return;
    // A field that wraps is read on its first row only.
    const int last = f.y2 > f.y1 ? console::ScreenColumns : f.x2;
    std::string text;
    for (int c = f.x1; c <= last; ++c) text += (char)Cell(c, f.y1);
    text = Tidy(text);
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, text.find_first_not_of(' '));
    if (EmptyField(text))
      SpeakWordLeft(x - 1, y);
    else
      SpeakCellsText(text);
    return;
  }
  const uint8_t c = Cell(x, y);
  if (c != ' ' || x == 1) {
    SpeakWordRight(x, y);
  } else if (x == 2) {
    if (EndsWord(Cell(1, y)))
      SpeakWordRight(x, y);
    else
      SpeakWordLeft(x, y);
  } else {
    SpeakWordLeft(x, y);
  }
}

bool FindField(int x, int y, FieldExtent& field) {
  const int columns = console::ScreenColumns;
  const int rows = term::ScreenLines();
  if (y < 1 || y > rows || x < 1 || x > columns) return false;
  if (!Highlighted(x, y)) {
    x = std::min(x + 1, columns);
    if (!Highlighted(x, y)) x = std::max(x - 2, 1);
  }
  while (!Highlighted(x, y)) {
    if (--x < 1) {
      x = columns;
      if (--y < 1) {
        speech::WarningTone();
        return false;
      }
    }
  }
  for (;;) {
    int px = x - 1, py = y;
    if (px < 1) {
      px = columns;
      --py;
    }
    if (py < 1 || !Highlighted(px, py)) break;
    x = px;
    y = py;
  }
  field.x1 = x;
  field.y1 = y;
  for (;;) {
    int nx = x + 1, ny = y;
    if (nx > columns) {
      nx = 1;
      ++ny;
    }
    if (ny > rows || !Highlighted(nx, ny)) break;
    x = nx;
    y = ny;
  }
  field.x2 = x;
  field.y2 = y;
  return true;
}

void SpeakWordLeft(int x, int y) {
  x = std::min(x, (int)console::ScreenColumns);
  while (x > 0 && (Cell(x, y) == ' ' || Cell(x, y) == ':')) --x;
  std::string text;
  if (x > 0) {
    text = std::string(1, (char)Cell(x, y));
    uint8_t p = ' ';
    for (int i = x - 1; i >= 1; --i) {
      const uint8_t c = Cell(i, y);
      if (i > 1) p = Cell(i - 1, y);
      if ((c == ' ' && p == ' ') || (c >= 0x80 && c <= 0xBF)) break;
      text.insert(text.begin(), (char)c);
    }
  }
  text = Tidy(text);
  text.erase(text.find_last_not_of(' ') + 1);
  text.erase(0, text.find_first_not_of(' '));
  SpeakCellsText(text);
}

void SpeakWordRight(int x, int y) {
  const int start = x;
  const int columns = console::ScreenColumns;
  x = std::max(1, std::min(x, columns));
  while (x < columns && Cell(x, y) == ' ') ++x;
  std::string text(1, (char)Cell(x, y));
  for (int i = x + 1; i <= columns; ++i) {
    const uint8_t c = Cell(i, y), d = Cell(i + 1, y), e = Cell(i + 2, y);
    if ((c == ' ' && d == ' ' && e == ' ') || EndsWord(c)) break;
    text += (char)c;
  }
  const size_t first = text.find_first_not_of(' ');
  text = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
  // Nothing but an empty field to the right: the label to the left instead.
  if (EmptyField(text)) {
    SpeakWordLeft(start - 1, y);
    return;
  }
  SpeakCellsText(Tidy(text + ' '));
}

}  // namespace core
