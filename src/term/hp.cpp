// The HP terminal emulator: parser, enhancements, tab stops, fields, the
// message line and the function-key labels, and the key map.
#include "term/hp.h"

#include <algorithm>
#include <string_view>

#include "base/host_profile.h"
#include "console/console.h"
#include "base/codepage.h"
#include "base/session.h"
#include "link/host_link.h"
#include "reading/speaking_rules.h"
#include "speech/speech.h"
#include "term/screen_output.h"

namespace term {

namespace {

constexpr uint8_t kEsc = 27;
constexpr int kColumns = 80;
constexpr int kKeys = 8;
constexpr int kMaxPairs = 16;
constexpr size_t kLabelLength = 16;
constexpr size_t kTextLength = 80;  // a key's send string, the message
// Parameter values stop growing here: far beyond any screen or text size,
// and value + 1 still fits.
constexpr int32_t kMaxNumber = 99999999;
constexpr uint8_t kShiftOutChar = 164;
constexpr int kLabelColumns[kKeys] = {2, 11, 20, 29, 44, 53, 62, 71};

constexpr uint8_t kLabelAttr = 0x70;        // black on light grey
constexpr uint8_t kHiddenLabelAttr = 0x07;  // light grey on black
constexpr uint8_t kMessageAttr = 0x03;      // cyan on black
constexpr uint8_t kTraceAttr = 0x0E;        // yellow on black

constexpr uint8_t kBlink = 8;
constexpr uint8_t kUnderline = 4;
constexpr uint8_t kInverse = 16;
constexpr uint8_t kHalfBright = 32;

enum class Parse { Ground, Escape, Ampersand, Parameters, Enhancement, Swallow, KeyText, MessageText };

struct Pair {
  int32_t value = 0;
  uint8_t letter = 0;
};

struct HpState {
  Parse state = Parse::Ground;
  uint8_t classLetter = 0;
  int pairCount = 0;
  Pair pairs[kMaxPairs];
  int32_t number = 0;
  bool insertMode = false;
  bool shiftOut = false;
  bool fieldPending = false;
  int fieldColumn = 1, fieldRow = 1;
  bool tabStops[kColumns] = {};
  uint8_t enhancement = 0;
  uint8_t baseForeground = 7, baseBackground = 0;
  uint8_t foreground = 7, background = 0;
  std::string keyStrings[kKeys];
  std::string labels1[kKeys], labels2[kKeys];
  int shownSet = 2;
  bool labelsVisible = true;
  int textCount = 0, targetKey = 0;
  bool labelFlag = false;
  std::string collected;
  std::string message;
  int traceColumn = 0;

  HpState() {
    for (int i = 0; i < kKeys; ++i) {
      keyStrings[i] = {static_cast<char>(kEsc), static_cast<char>('p' + i), '\r'};
      labels1[i] = std::string("   f") + static_cast<char>('1' + i);
    }
    DefaultTabStops();
  }
  void DefaultTabStops() {
    for (int i = 0; i < kColumns; ++i) tabStops[i] = i % 8 == 0;
  }
};

HpState& S() {
  static HpState state;
  return state;
}

int Lines() { return std::max(1, ScreenLines()); }
int MessageRow() { return Lines() + 2; }
int LabelRow() { return Lines() + 3; }

uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

bool Mudo() { return config::Profile().speechMode == config::SpeechMode::Mudo; }

// Cursor, region and colour kept around drawing outside the emulated screen.
// The cursor is kept as the console holds it, so that a pending wrap after
// column 80 survives.
class SavedPlace {
 public:
  SavedPlace() {
    console::EnsureCreated();
    console::TextScreen& screen = console::Screen();
    column_ = screen.cursorColumn;
    row_ = screen.cursorRow + screen.region.top;
    attr_ = console::CurrentAttr();
  }
  // The emulated screen's region again, with cursor and colour as they were.
  void Restore() const {
    console::SetRegion(1, 1, kColumns, Lines());
    console::TextScreen& screen = console::Screen();
    screen.cursorColumn = std::clamp(column_, 0, screen.region.Width());
    screen.cursorRow = std::clamp(row_ - screen.region.top, 0, screen.region.Height() - 1);
    console::CurrentAttr() = attr_;
  }

 private:
  int column_, row_;
  uint8_t attr_;
};

// Host bytes below 32 would move the cursor or ring the bell when written.
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (static_cast<uint8_t>(ch) < 32) ch = ' ';
  return out;
}

std::string Padded(const std::string& label) {
  std::string text = Printable(label.substr(0, kLabelLength));
  text.resize(kLabelLength, ' ');
  return text;
}

const std::string& ShownLabel(int key) {
  HpState& s = S();
  return s.shownSet == 1 ? s.labels1[key - 1] : s.labels2[key - 1];
}

void DrawLabel(int key) {
  if (!S().labelsVisible) return;
  SavedPlace saved;
  console::SetRegion(1, 1, kColumns, LabelRow() + 1);
  console::CurrentAttr() = kLabelAttr;
  std::string text = Padded(ShownLabel(key));
  console::MoveCursor(kLabelColumns[key - 1], LabelRow());
  console::WriteText(std::string_view(text).substr(0, 8));
  console::MoveCursor(kLabelColumns[key - 1], LabelRow() + 1);
  console::WriteText(std::string_view(text).substr(8, 8));
  saved.Restore();
}

void DrawShownSet() {
  for (int key = 1; key <= kKeys; ++key) DrawLabel(key);
}

void HideLabels() {
  S().labelsVisible = false;
  SavedPlace saved;
  console::SetRegion(1, 1, kColumns, LabelRow() + 1);
  console::CurrentAttr() = kHiddenLabelAttr;
  for (int row = LabelRow(); row <= LabelRow() + 1; ++row) {
    console::MoveCursor(1, row);
    console::ClearToLineEnd();
  }
  saved.Restore();
}

void ShowMessage() {
  SavedPlace saved;
  console::SetRegion(1, 1, kColumns, LabelRow() + 1);
  console::MoveCursor(1, MessageRow());
  console::CurrentAttr() = kMessageAttr;
  speech::WriteAndSpeak(Printable(S().message));
  console::ClearToLineEnd();
  saved.Restore();
}

// Replay mode: the bytes of the sequence so far, on the message row.
void TraceByte(uint8_t c) {
  HpState& s = S();
  SavedPlace saved;
  console::SetRegion(1, 1, kColumns, LabelRow());
  console::CurrentAttr() = kTraceAttr;
  s.traceColumn = std::min(s.traceColumn + 1, kColumns);
  console::MoveCursor(s.traceColumn, MessageRow());
  console::ClearToLineEnd();
  uint8_t shown = c < 32 ? '.' : c;
  console::WriteText(&shown, 1);
  saved.Restore();
}

void WriteNotice(std::string text) {
  if (console::OemFont()) text = codepage::AnsiToOem(text);
  console::Write(text);
}

void WaitForKey() {
  if (console::NextKey() == 0) console::NextKey();
}

// Replay mode steps through the host's output one sequence at a time.
void EndSequence() {
  HpState& s = S();
  s.state = Parse::Ground;
  s.pairCount = 0;
  s.traceColumn = 0;
  if (base::CurrentSession().replayMode) WaitForKey();
}

void ApplyColours() {
  console::SetForeground(S().foreground);
  console::SetBackground(S().background);
}

void PlainColours() {
  S().foreground = 7;
  S().background = 0;
  ApplyColours();
}

void ApplyEnhancement() {
  HpState& s = S();
  if (s.enhancement == kHalfBright) {
    // Half-bright alone hides the text; the colours in force stay.
    console::SetForeground(s.baseBackground);
    console::SetBackground(s.baseBackground);
    return;
  }
  s.foreground = s.baseForeground;
  s.background = s.baseBackground;
  if (s.enhancement & kUnderline) s.foreground = 15;
  if (s.enhancement & kInverse) {
    FlushPendingOutput();
    std::swap(s.foreground, s.background);
  }
  if (s.enhancement & kBlink) s.background |= 8;
  ApplyColours();
}

void TabForward() {
  HpState& s = S();
  int column = console::CursorColumn() + 1;
  while (column <= kColumns && !s.tabStops[column - 1]) ++column;
  console::MoveCursor(std::min(column, kColumns), console::CursorRow());
}

void TabBack() {
  HpState& s = S();
  int column = std::min(console::CursorColumn() - 1, kColumns);
  while (column > 1 && !s.tabStops[column - 1]) --column;
  console::MoveCursor(std::max(column, 1), console::CursorRow());
}

// The cursor's field: the cells from the cursor on with the cursor cell's
// attribute; returns its last column.
int FieldEnd(int column, int row) {
  uint8_t attr = console::AttrAt(column, row);
  int end = column;
  while (end < kColumns && console::AttrAt(end + 1, row) == attr) ++end;
  return end;
}

std::string CellText(int first, int last, int row) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    uint8_t c = console::CharAt(column, row);
    text += static_cast<char>(c < 32 ? ' ' : c);
  }
  return text;
}

// Insert mode: the field from the cursor on moves one column right (its
// last character is lost) and a space takes the cursor's place.
void OpenGap() {
  int x = console::CursorColumn(), y = console::CursorRow();
  if (x > kColumns) return;  // past the last column the character wraps instead
  std::string text = " " + CellText(x, FieldEnd(x, y) - 1, y);
  bool lastRow = y == Lines();
  if (lastRow) {
    // Writing into the last column of the last row must not scroll.
    console::EnsureCreated();
    console::SetRegion(1, 1, kColumns, Lines() + 1);
  }
  console::MoveCursor(x, y);
  console::WriteText(text);
  if (lastRow) console::SetRegion(1, 1, kColumns, Lines());
  console::MoveCursor(x, y);
}

// ESC P: the field's characters right of the cursor move one column left,
// keeping the field's attribute, and a space fills its end.
void DeleteCharacter() {
  int x = console::CursorColumn(), y = console::CursorRow();
  if (x > kColumns) return;
  uint8_t attr = console::CurrentAttr();
  console::CurrentAttr() = console::AttrAt(x, y);
  int end = FieldEnd(x, y);
  std::string text = CellText(x + 1, end, y) + " ";
  console::MoveCursor(x, y);
  console::WriteText(text);
  console::MoveCursor(x, y);
  console::CurrentAttr() = attr;
}

void PutCharacter(uint8_t c) {
  HpState& s = S();
  if (s.fieldPending) {
    FlushPendingOutput();
    console::MoveCursor(s.fieldColumn, s.fieldRow);
    s.fieldPending = false;
  }
  int row = console::CursorRow();
  if (s.insertMode) {
    FlushPendingOutput();
    OpenGap();
  }
  WriteScreenChar(s.shiftOut && c >= 32 ? kShiftOutChar : c);
  if (s.insertMode) FlushPendingOutput();
  reading::SpeakArriving(c, row, s.background, reading::Emulator::Hp);
}

void Ground(uint8_t c) {
  HpState& s = S();
  base::Session& session = base::CurrentSession();
  switch (c) {
    case 0:
      return;
    case 8:
      FlushPendingOutput();
      if (console::CursorColumn() > 1)
        console::MoveCursor(console::CursorColumn() - 1, console::CursorRow());
      session.lastCursorRow = -1;
      return;
    case 9:
      FlushPendingOutput();
      TabForward();
      return;
    case 10:
      FlushPendingOutput();
      session.lastCursorRow = -1;
      console::Write("\r\n");
      session.typedEcho.clear();
      return;
    case 13:
      FlushPendingOutput();
      session.lastCursorRow = -1;
      console::MoveCursor(1, console::CursorRow());
      session.typedEcho.clear();
      return;
    case 14:
      s.shiftOut = true;
      return;
    case 15:
      s.shiftOut = false;
      return;
    case kEsc:
      FlushPendingOutput();
      s.shiftOut = false;
      s.state = Parse::Escape;
      reading::SpeakAtEscape(reading::Emulator::Hp);
      return;
    default:
      PutCharacter(c);
  }
}

void Escape(uint8_t c) {
  HpState& s = S();
  base::Session& session = base::CurrentSession();
  FlushPendingOutput();
  s.state = Parse::Ground;
  int x = console::CursorColumn(), y = console::CursorRow();
  switch (c) {
    case '&':
      s.state = Parse::Ampersand;
      return;
    case ')':
      s.state = Parse::Swallow;
      return;
    case '1':
      if (x <= kColumns) s.tabStops[x - 1] = true;
      break;
    case '2':
      if (x <= kColumns) s.tabStops[x - 1] = false;
      break;
    case '3':
      std::fill(std::begin(s.tabStops), std::end(s.tabStops), false);
      break;
    case 'A':
      session.lastCursorRow = -1;
      if (y >= 2) console::MoveCursor(x, y - 1);
      break;
    case 'B':
      session.lastCursorRow = -1;
      if (y < Lines()) console::MoveCursor(x, y + 1);
      break;
    case 'C':
      console::MoveCursor(x + 1, y);
      break;
    case 'H':
      console::MoveCursor(1, 1);
      break;
    case 'I':
      TabForward();
      break;
    case 'i':
      TabBack();
      break;
    case 'J': {
      session.lastCursorRow = -1;
      PlainColours();
      console::TextScreen& screen = console::Screen();
      int column = screen.cursorColumn, row = screen.cursorRow;
      console::ClearToLineEnd();
      for (int below = y + 1; below <= Lines(); ++below) {
        console::MoveCursor(1, below);
        console::ClearToLineEnd();
      }
      screen.cursorColumn = column;
      screen.cursorRow = row;
      s.DefaultTabStops();
      s.fieldPending = false;
      break;
    }
    case 'K':
      PlainColours();
      console::ClearToLineEnd();
      break;
    case 'L':
      session.lastCursorRow = -1;
      console::InsertLine();
      break;
    case 'M':
      session.lastCursorRow = -1;
      console::DeleteLine();
      break;
    case 'P':
      DeleteCharacter();
      break;
    case 'Q':
      s.insertMode = true;
      break;
    case 'R':
      s.insertMode = false;
      break;
    case 'S':
    case 'T': {
      session.lastCursorRow = -1;
      console::TextScreen& screen = console::Screen();
      int column = screen.cursorColumn, row = screen.cursorRow;
      console::MoveCursor(1, 1);
      if (c == 'S')
        console::DeleteLine();
      else
        console::InsertLine();
      screen.cursorColumn = column;
      screen.cursorRow = row;
      break;
    }
    case 'W':
    case ']':
      s.fieldPending = false;
      break;
    case '[':
    case '{':
      s.fieldPending = true;
      s.fieldColumn = x;
      s.fieldRow = y;
      break;
    case ' ': case '*': case '.': case 'U': case 'V': case 'X': case '`':
    case 'l': case 'm': case 'w':
      break;
    default:
      if (base::CurrentSession().replayMode) {
        WriteNotice(std::string("Fun\xE7\xE3o desconhecida (") + static_cast<char>(c) + ")");
        console::ReadLine();
      }
      break;
  }
  EndSequence();
}

void Ampersand(uint8_t c) {
  HpState& s = S();
  if (c == 'd') {
    s.state = Parse::Enhancement;
    return;
  }
  s.classLetter = c;
  s.pairCount = 0;
  s.number = 0;
  s.state = Parse::Parameters;
}

void AddressCursor() {
  HpState& s = S();
  int column = console::CursorColumn(), row = console::CursorRow();
  for (int i = 0; i < s.pairCount; ++i) {
    switch (Upper(s.pairs[i].letter)) {
      case 'C': case 'X': column = s.pairs[i].value + 1; break;
      case 'R': case 'Y': row = s.pairs[i].value + 1; break;
    }
  }
  console::MoveCursor(column, row);
}

void DefineKey() {
  HpState& s = S();
  // Each definition stands alone: a label defined earlier must not turn
  // the next send-string definition into a label.
  s.labelFlag = false;
  s.textCount = 0;
  s.targetKey = 0;
  for (int i = 0; i < s.pairCount; ++i) {
    int32_t value = s.pairs[i].value;
    switch (Upper(s.pairs[i].letter)) {
      case 'A': s.labelFlag = true; break;
      case 'D': s.textCount = value; break;
      case 'K': s.targetKey = value; break;
      case 'L': if (!s.labelFlag) s.textCount = value; break;
    }
  }
  if (s.textCount > 0) {
    s.collected.clear();
    s.state = Parse::KeyText;
    return;
  }
  if (s.targetKey < 1 || s.targetKey > kKeys) return;
  if (s.labelFlag) {
    s.keyStrings[s.targetKey - 1].clear();
  } else {
    s.labels1[s.targetKey - 1].clear();
    if (s.shownSet == 1) DrawLabel(s.targetKey);
  }
}

void LabelsAndMessage() {
  HpState& s = S();
  for (int i = 0; i < s.pairCount; ++i) {
    switch (Upper(s.pairs[i].letter)) {
      case '@':
      case 0:
        HideLabels();
        s.message.clear();
        ShowMessage();
        break;
      case 'A':
        s.labelsVisible = true;
        s.shownSet = 2;
        DrawShownSet();
        break;
      case 'B':
        s.labelsVisible = true;
        s.shownSet = 1;
        DrawShownSet();
        break;
      case 'C':
        s.labelsVisible = true;
        DrawShownSet();
        break;
      case 'L':
        s.textCount = s.pairs[i].value;
        if (s.textCount > 0) {
          s.collected.clear();
          s.state = Parse::MessageText;
        } else {
          s.state = Parse::Ground;
          s.message.clear();
          ShowMessage();
        }
        break;
    }
  }
}

void CarryOut() {
  HpState& s = S();
  switch (Upper(s.classLetter)) {
    case 'A':
      AddressCursor();
      break;
    case 'F':
      DefineKey();
      break;
    case 'J':
      LabelsAndMessage();
      break;
    case 'K': case 'S': case 'W':
      break;
    default:
      if (base::CurrentSession().replayMode) {
        WriteNotice(std::string("Fun\xE7\xE3o & desconhecida (") + static_cast<char>(s.classLetter) + ")");
        WaitForKey();
      }
      break;
  }
}

void Parameters(uint8_t c) {
  HpState& s = S();
  if (c >= '0' && c <= '9') {
    int digit = c - '0';
    s.number = s.number > (kMaxNumber - digit) / 10 ? kMaxNumber : s.number * 10 + digit;
    return;
  }
  // Pairs beyond the sixteenth are dropped; the sequence still ends at its
  // final letter.
  if (s.pairCount < kMaxPairs) s.pairs[s.pairCount++] = Pair{s.number, c};
  s.number = 0;
  // A capital letter ends the sequence; so does "@" (ESC & j @ hides the labels).
  if (c < '@' || c > 'Z') return;
  s.state = Parse::Ground;
  CarryOut();
  if (s.state == Parse::Ground) EndSequence();
}

void CollectText(uint8_t c) {
  HpState& s = S();
  bool label = s.state == Parse::KeyText && s.labelFlag;
  if (s.collected.size() < (label ? kLabelLength : kTextLength)) s.collected += static_cast<char>(c);
  if (--s.textCount > 0) return;
  if (s.state == Parse::MessageText) {
    s.message = s.collected;
    ShowMessage();
  } else if (s.targetKey >= 1 && s.targetKey <= kKeys) {
    if (s.labelFlag) {
      s.labels1[s.targetKey - 1] = s.collected;
      if (s.shownSet == 1) DrawLabel(s.targetKey);
    } else {
      s.keyStrings[s.targetKey - 1] = s.collected;
    }
  }
  EndSequence();
}

void Enhancement(uint8_t c) {
  HpState& s = S();
  if (c == '@') {
    s.enhancement = 0;
  } else {
    if (c & 1) s.enhancement |= kBlink;
    if (c & 2) s.enhancement |= kInverse;
    if (c & 4) s.enhancement |= kUnderline;
    if (c & 8) s.enhancement |= kHalfBright;
  }
  ApplyEnhancement();
  EndSequence();
}

}  // namespace

void ResetHp() {
  HpState& s = S();
  int shown = s.shownSet;
  s = HpState();
  s.shownSet = shown;
  DrawShownSet();
  s.shownSet = 2;
}

void HpByte(uint8_t c) {
  HpState& s = S();
  if (base::CurrentSession().replayMode) TraceByte(c);
  switch (s.state) {
    case Parse::Ground: Ground(c); break;
    case Parse::Escape: Escape(c); break;
    case Parse::Ampersand: Ampersand(c); break;
    case Parse::Parameters: Parameters(c); break;
    case Parse::Enhancement: Enhancement(c); break;
    case Parse::Swallow: EndSequence(); break;
    case Parse::KeyText:
    case Parse::MessageText: CollectText(c); break;
  }
}

bool HpKey(uint8_t code) {
  const std::string esc(1, static_cast<char>(kEsc));
  if (code >= 59 && code <= 66) {
    hostlink::SendString(S().keyStrings[code - 59]);
    return true;
  }
  if (code >= 94 && code <= 101) {
    hostlink::SendString(std::string(">F") + static_cast<char>('1' + code - 94) + "\r");
    return true;
  }
  switch (code) {
    case 71: hostlink::SendString(esc + "D"); return true;  // Home
    case 79: hostlink::SendString(esc + "C"); return true;  // End
    case 72: hostlink::SendString(esc + "A"); return true;  // Up
    case 80: hostlink::SendString(esc + "B"); return true;  // Down
    case 75: {                                          // Left
      hostlink::SendString(esc + "D");
      FlushPendingOutput();
      int x = console::CursorColumn(), y = console::CursorRow();
      if (x > 1) console::MoveCursor(--x, y);
      if (!Mudo() && x > 1) speech::SpeakLetter(console::CharAt(x - 1, y));
      return true;
    }
    case 77: {  // Right
      hostlink::SendString(esc + "C");
      FlushPendingOutput();
      int x = console::CursorColumn(), y = console::CursorRow();
      if (!Mudo() && x < kColumns) speech::SpeakLetter(console::CharAt(x, y));
      return true;
    }
    case 73: hostlink::SendString(esc + "V"); return true;  // PgUp
    case 81: hostlink::SendString(esc + "U"); return true;  // PgDn
    case 82: hostlink::SendString(esc + "Q"); return true;  // Ins
    case 83: hostlink::SendString(esc + "P"); return true;  // Del
    case 132:  // Ctrl+PgUp, Ctrl+PgDn: taken, nothing sent
    case 118:
      return true;
    default:
      return false;
  }
}

void HpPlainKey(uint8_t b) {
  if (b == 8) {
    hostlink::SendString(S().fieldPending ? std::string_view("\b\x1bP") : std::string_view("\b \b"));
  } else if (b == 127) {
    hostlink::SendString("\x1bP");
  } else {
    hostlink::SendByte(b);
  }
}

std::string HpLabelText(int key) {
  if (key < 1 || key > kKeys) return {};
  return Padded(ShownLabel(key));
}

}  // namespace term
