// The VT100/ANSI emulator: a byte-at-a-time parser over the host's screen
// (the cells themselves live only there) and the key map.
#include "term/vt100.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/host_profile.h"
#include "term/screen_output.h"

namespace term {

namespace {

using console::KeyCode;

constexpr uint8_t kBel = 7, kTab = 9, kLf = 10, kSo = 14, kSi = 15, kCan = 24, kSub = 26, kEsc = 27;
constexpr int kMaxParameters = 5;
constexpr int kMaxDigits = 5;
constexpr int kColumns = 80;

enum class Parse : uint8_t {
  Ground,
  Escape,         // after ESC
  Csi,            // after ESC [, up to the final byte
  Charset,        // after ESC ( or ESC ): the set's name follows
  LineSize,       // after ESC #: a line-size or alignment byte follows
  String,         // ESC P, ESC X, ESC ], ESC ^, ESC _: swallowed up to ST or BEL
  StringEscape,   // ESC inside such a string: ST when "\" follows
};

// Rendition flags.
constexpr uint8_t kBold = 1, kItalic = 2, kUnderline = 4, kBlink = 8, kReverse = 16,
                  kConcealed = 32;

// ANSI colour number to console colour.
constexpr uint8_t kColourTable[8] = {0, 4, 2, 14, 1, 5, 3, 7};

// DEC special graphics, bytes 5Fh-7Eh: what stands in their place in
// Windows-1252 (also what the speaking rules hear) and in CP850.
constexpr uint8_t kGraphicsAnsi[32] = {
    ' ',  '+',  '#',  '?',  '?',  '?',  '?',  0xB0,  // _ ` a b c d e f
    0xB1, '?',  '?',  '+',  '+',  '+',  '+',  '+',   // g h i j k l m n
    '-',  '-',  '-',  '-',  '_',  '+',  '+',  '+',   // o p q r s t u v
    '+',  '|',  '<',  '>',  '*',  '!',  0xA3, 0xB7,  // w x y z { | } ~
};
constexpr uint8_t kGraphicsOem[32] = {
    ' ',  '+',  0xB1, '?',  '?',  '?',  '?',  0xF8,  // _ ` a b c d e f
    0xF1, '?',  '?',  0xD9, 0xBF, 0xDA, 0xC0, 0xC5,  // g h i j k l m n
    0xEE, 0xC4, 0xC4, 0xC4, '_',  0xC3, 0xB4, 0xC1,  // o p q r s t u v
    0xC2, 0xB3, '<',  '>',  '*',  '!',  0x9C, 0xFA,  // w x y z { | } ~
};

// Everything the parser and the key map remember; a reset is a fresh one.
struct Vt100State {
  Parse parse = Parse::Ground;

  int parameters[kMaxParameters] = {};
  int count = 0;
  int digitValue = 0;
  int digitCount = 0;
  uint8_t privateMarker = 0;  // "?", "<", "=" or ">" inside the sequence
  bool intermediate = false;  // a byte 20h-2Fh inside the sequence
  bool subParameter = false;  // after ":", digits belong to the parameter before

  bool designateG1 = false;   // ESC ) rather than ESC (
  bool g0Graphics = false;    // DEC line drawing designated to G0 / G1
  bool g1Graphics = false;
  bool shiftedOut = false;    // SO: G1 in use
  bool cursorKeysApplication = false;
  bool insertMode = false;       // IRM (xterm hosts only)
  bool bracketedPaste = false;   // the host asked for pastes bracketed (mode 2004)
  uint8_t lastScreen = ' ', lastSpoken = ' ';  // the last character printed, for REP
  // The main screen while an xterm program uses the alternate one: each
  // row's characters then attributes, and the cursor.
  std::vector<uint8_t> mainScreen;
  int mainColumn = 1, mainRow = 1;
  unsigned screenSwitches = 0;  // times the alternate screen was entered or left

  int savedColumn = 1, savedRow = 1;
  int regionTop = 1, regionBottom = 24;

  uint8_t flags = 0;
  uint8_t baseForeground = 7, baseBackground = 0;
  uint8_t foreground = 7, background = 0;
};

class Vt100 final : public Emulator {
 public:
  explicit Vt100(EmulatorHost& host) : host_(host), screen_(host.GetScreen()), output_(screen_) {
    s.regionBottom = host_.Lines();
  }

  void Feed(uint8_t c) override;
  bool Key(uint8_t code) override;
  bool ModifiedKey(uint8_t code, bool shift, bool alt) override;
  void TypedByte(uint8_t byte) override {
    // An xterm's Backspace sends DEL, the erase character of Linux hosts.
    if (byte == 8 && XtermKeys()) byte = 0x7F;
    host_.Send(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  }
  void Reset() override {
    if (Scrollback* history = screen_.History()) history->Pause(false);
    s = Vt100State();
    s.regionBottom = host_.Lines();
  }
  void ApplyColours() override { SetColours(); }
  void FlushOutput() override { output_.Flush(); }
  Emulator* Vt100Part() override { return this; }
  bool BracketedPaste() const { return s.bracketedPaste; }
  AlternateScreenUse AlternateUse() const {
    const bool on = !s.mainScreen.empty();
    return {on, s.screenSwitches, on ? &s.mainScreen : nullptr};
  }

 private:
  int Lines() { return host_.Lines(); }
  static bool XtermKeys() { return config::KeySetOf(config::Profile()) == config::KeySet::Xterm; }
  bool XtermKey(uint8_t code, bool shift, bool alt);
  bool RegionSet() { return s.regionTop != 1 || s.regionBottom != Lines(); }
  bool GraphicsActive() const { return s.shiftedOut ? s.g1Graphics : s.g0Graphics; }

  void Print(uint8_t screenByte, uint8_t spokenByte);
  void RegionLineFeed();
  void ExecuteControl(uint8_t c);
  void StartSequence(Parse parse);
  void CloseParameter();
  void AtLeast(int n) {
    while (s.count < n) s.parameters[s.count++] = 0;
  }
  int Last() const { return s.parameters[s.count - 1]; }
  int SecondLast() const { return s.parameters[s.count - 2]; }
  int Count() {
    AtLeast(1);
    return Last() == 0 ? 1 : Last();
  }
  void SetColours() {
    screen_.SetForeground(s.foreground);
    screen_.SetBackground(s.background);
  }
  void ApplyRendition();
  void SelectRendition();
  void BlankLineStart(int x, int y);
  void EraseInDisplay();
  void EraseInLine();
  void SetRegion();
  void SaveCursor() {
    s.savedColumn = screen_.CursorColumn();
    s.savedRow = screen_.CursorRow();
  }
  void RestoreCursor() { screen_.MoveCursor(s.savedColumn, s.savedRow); }
  void ReverseIndex();
  // xterm's editing sequences, drawn only for a host told it talks to an
  // xterm: ICH/DCH (insert) and ECH, IL/DL and SU/SD, and the alternate
  // screen is not kept.
  void ShiftCells(int count, bool insert);
  void EraseCells(int count);
  void ShiftLines(int top, int count, bool insert);
  bool XtermDispatch(uint8_t final);
  void PrivateModes(bool set) {
    for (int i = 0; i < s.count; ++i) {
      const int mode = s.parameters[i];
      if (mode == 1) s.cursorKeysApplication = set;
      if (mode == 2004) s.bracketedPaste = set;
      if ((mode == 47 || mode == 1047 || mode == 1049) && XtermKeys()) AlternateScreen(set);
    }
  }
  // Full-screen programs draw on the alternate screen and leave the shell's
  // screen as it was when they end.
  void AlternateScreen(bool enter);
  void Dispatch(uint8_t final);
  void CsiByte(uint8_t c);
  void EscapeByte(uint8_t c);
  void CharsetByte(uint8_t c);
  void LineSizeByte(uint8_t c);
  void FullReset();
  void GroundByte(uint8_t c);

  EmulatorHost& host_;
  Screen& screen_;
  OutputBatch output_;
  Vt100State s;
};

// A byte for the screen, and what the speaking rules are told arrived.
void Vt100::Print(uint8_t screenByte, uint8_t spokenByte) {
  if (screenByte >= 0x20) {
    s.lastScreen = screenByte;
    s.lastSpoken = spokenByte;
    if (s.insertMode) [[unlikely]] {
      output_.Flush();
      ShiftCells(1, true);
    }
  }
  int row = screen_.CursorRow();
  output_.Put(screenByte);
  host_.TextArrived(spokenByte, row, s.background);
}

// LF while a scrolling region is set: the region scrolls, never the whole
// screen.
void Vt100::RegionLineFeed() {
  output_.Flush();
  int x = screen_.CursorColumn(), y = screen_.CursorRow();
  if (y < s.regionTop || y > s.regionBottom) {
    // Outside the region a line feed only moves down, as on a VT100.
    screen_.MoveCursor(x, y + 1);
    host_.TextArrived(kLf, y, s.background);
    return;
  }
  if (y == s.regionBottom) {
    screen_.SetRegion(1, s.regionTop, kColumns, s.regionBottom);
    screen_.MoveCursor(1, s.regionBottom - s.regionTop + 1);
    screen_.Write("\n");
    screen_.SetRegion(1, 1, kColumns, Lines());
    screen_.MoveCursor(x, y);
  } else {
    screen_.MoveCursor(x, y + 1);
  }
  host_.LineEnded();
}

// A C0 control other than ESC, in the ground state or inside a sequence.
void Vt100::ExecuteControl(uint8_t c) {
  switch (c) {
    case kLf:
      host_.CursorJumped();
      if (RegionSet())
        RegionLineFeed();
      else
        Print(c, c);
      return;
    case kTab: {
      // The screen does not move on a tab; stops every 8 columns.
      output_.Flush();
      int x = screen_.CursorColumn();
      int next = x >= kColumns ? kColumns : ((x - 1) / 8 + 1) * 8 + 1;
      screen_.MoveCursor(next > kColumns ? kColumns : next, screen_.CursorRow());
      host_.TextArrived(c, screen_.CursorRow(), s.background);
      return;
    }
    case kSo:
      s.shiftedOut = true;
      return;
    case kSi:
      s.shiftedOut = false;
      return;
    default:
      Print(c, c);
      return;
  }
}

void Vt100::StartSequence(Parse parse) {
  s.parse = parse;
  s.count = 0;
  s.digitValue = 0;
  s.digitCount = 0;
  s.privateMarker = 0;
  s.intermediate = false;
  s.subParameter = false;
}

void Vt100::CloseParameter() {
  if (s.count < kMaxParameters) s.parameters[s.count++] = s.digitValue;
  s.digitValue = 0;
  s.digitCount = 0;
}

// The screen's colours from the base colours and the rendition flags.
void Vt100::ApplyRendition() {
  if (s.flags == kConcealed) {
    screen_.SetForeground(s.baseBackground);
    screen_.SetBackground(s.baseBackground);
    return;
  }
  s.foreground = s.baseForeground;
  s.background = s.baseBackground;
  if (s.flags & kUnderline) s.foreground = 1;
  if (s.flags & kItalic) s.foreground = 3;
  if (s.flags & kReverse) {
    output_.Flush();
    uint8_t t = s.foreground;
    s.foreground = s.background;
    s.background = t;
  }
  if (s.flags & kBold) s.foreground |= 8;
  if (s.flags & kBlink) s.background |= 8;
  SetColours();
}

void Vt100::SelectRendition() {
  AtLeast(1);
  for (int i = 0; i < s.count; ++i) {
    int p = s.parameters[i];
    switch (p) {
      case 0:
        // Back to the default colours too: after ls's ESC [ 0 m the text
        // would otherwise stay in the last colour named.
        s.flags = 0;
        s.baseForeground = 7;
        s.baseBackground = 0;
        break;
      case 1: s.flags |= kBold; break;
      case 2: s.flags &= ~kBold; break;
      case 3: s.flags |= kItalic; break;
      case 4: s.flags |= kUnderline; break;
      case 5:
      case 6: s.flags |= kBlink; break;
      case 7: s.flags |= kReverse; break;
      case 8: s.flags |= kConcealed; break;
      case 22: if (XtermKeys()) s.flags &= ~kBold; break;
      case 23: if (XtermKeys()) s.flags &= ~kItalic; break;
      case 24: if (XtermKeys()) s.flags &= ~kUnderline; break;
      case 25: if (XtermKeys()) s.flags &= ~kBlink; break;
      case 27: if (XtermKeys()) s.flags &= ~kReverse; break;
      case 28: if (XtermKeys()) s.flags &= ~kConcealed; break;
      case 39: if (XtermKeys()) s.baseForeground = 7; break;
      case 49: if (XtermKeys()) s.baseBackground = 0; break;
      default:
        if (p >= 90 && p <= 97 && XtermKeys()) s.baseForeground = kColourTable[p - 90] | 8;
        if (p >= 100 && p <= 107 && XtermKeys()) s.baseBackground = kColourTable[p - 100];
        if (p >= 30 && p <= 37) s.baseForeground = kColourTable[p - 30];
        if (p >= 40 && p <= 47) s.baseBackground = kColourTable[p - 40];
        break;
    }
    ApplyRendition();
  }
}

// Spaces from column 1 up to and including column x of the cursor row, in
// the current colours; the cursor stays.
void Vt100::BlankLineStart(int x, int y) {
  static constexpr char kSpaces[kColumns + 1] =
      "                                                                                ";
  if (x > kColumns) x = kColumns;
  screen_.MoveCursor(1, y);
  if (x > 0) screen_.Write(std::string_view(kSpaces, x));
  screen_.MoveCursor(x, y);
}

void Vt100::EraseInDisplay() {
  host_.CursorJumped();
  s.foreground = 7;
  s.background = 0;
  SetColours();
  int x = screen_.CursorColumn(), y = screen_.CursorRow();
  AtLeast(1);
  switch (Last()) {
    case 2:
      screen_.ClearRegion();
      screen_.MoveCursor(x, y);
      return;
    case 1:
      for (int row = 1; row < y; ++row) {
        screen_.MoveCursor(1, row);
        screen_.ClearToLineEnd();
      }
      BlankLineStart(x, y);
      return;
    default:
      screen_.ClearToLineEnd();
      for (int row = y + 1; row <= Lines(); ++row) {
        screen_.MoveCursor(1, row);
        screen_.ClearToLineEnd();
      }
      screen_.MoveCursor(x, y);
      screen_.ClearToLineEnd();
      return;
  }
}

void Vt100::EraseInLine() {
  int x = screen_.CursorColumn(), y = screen_.CursorRow();
  AtLeast(1);
  switch (Last()) {
    case 1:
      BlankLineStart(x, y);
      return;
    case 2:
      screen_.MoveCursor(1, y);
      screen_.ClearToLineEnd();
      screen_.MoveCursor(x, y);
      return;
    default:
      screen_.ClearToLineEnd();
      return;
  }
}

void Vt100::SetRegion() {
  AtLeast(2);
  int top = SecondLast(), bottom = Last();
  if (top == 0) top = 1;
  if (bottom == 0) bottom = Lines();
  // A region that is empty or leaves the screen would make LF misbehave.
  if (top >= bottom || bottom > Lines()) return;
  s.regionTop = top;
  s.regionBottom = bottom;
}

// ESC M: at the region's top row the region scrolls down; elsewhere the
// cursor moves up one row.
void Vt100::ReverseIndex() {
  host_.CursorJumped();
  int x = screen_.CursorColumn(), y = screen_.CursorRow();
  if (y != s.regionTop) {
    screen_.MoveCursor(x, y - 1);
    return;
  }
  screen_.SetRegion(1, s.regionTop, kColumns, s.regionBottom);
  screen_.MoveCursor(1, 1);
  screen_.InsertLine();
  screen_.SetRegion(1, 1, kColumns, Lines());
  screen_.MoveCursor(x, y);
}

void Vt100::Dispatch(uint8_t final) {
  // A control executed inside the sequence may have left text in the batch;
  // it must take the colours it arrived with.
  output_.Flush();
  if (s.intermediate) return;
  if (s.privateMarker) {
    if (s.privateMarker == '?' && (final == 'h' || final == 'l')) PrivateModes(final == 'h');
    return;
  }
  if (XtermKeys() && XtermDispatch(final)) return;
  int x = screen_.CursorColumn(), y = screen_.CursorRow();
  switch (final) {
    case 'A':  // cursor up
      screen_.MoveCursor(x, y - Count());
      host_.CursorJumped();
      break;
    case 'B':  // cursor down
      screen_.MoveCursor(x, y + Count());
      host_.CursorJumped();
      break;
    case 'C':  // cursor forward
      screen_.MoveCursor(x + Count(), y);
      break;
    case 'D':  // cursor back
      screen_.MoveCursor(x - Count(), y);
      break;
    case 'H': {  // cursor position
      AtLeast(2);
      int row = SecondLast(), column = Last();
      if (row == 0) row = 1;
      if (row > Lines()) row = Lines();
      if (column == 0) column = 1;
      screen_.MoveCursor(column, row);
      break;
    }
    case 'J': EraseInDisplay(); break;
    case 'K': EraseInLine(); break;
    case 'm': SelectRendition(); break;
    case 'r': SetRegion(); break;
    case 's': SaveCursor(); break;
    case 'u':
      RestoreCursor();
      host_.CursorJumped();
      break;
    default:  // f, L, M, P, h, l, n, c and the rest: ignored
      break;
  }
}

void Vt100::AlternateScreen(bool enter) {
  const int lines = Lines();
  if (enter) {
    if (!s.mainScreen.empty()) return;
    ++s.screenSwitches;
    // The alternate screen's rows never join the history.
    if (Scrollback* history = screen_.History()) history->Pause(true);
    s.mainColumn = screen_.CursorColumn();
    s.mainRow = screen_.CursorRow();
    for (int row = 1; row <= lines; ++row) {
      for (int column = 1; column <= kColumns; ++column) s.mainScreen.push_back(screen_.CharAt(column, row));
      for (int column = 1; column <= kColumns; ++column) s.mainScreen.push_back(screen_.AttrAt(column, row));
    }
    screen_.ClearRegion();
    screen_.MoveCursor(s.mainColumn, s.mainRow);
    return;
  }
  if (!s.mainScreen.empty()) ++s.screenSwitches;
  if (Scrollback* history = screen_.History()) history->Pause(false);
  if (s.mainScreen.size() != size_t(lines) * kColumns * 2) {
    s.mainScreen.clear();
    return;
  }
  const uint8_t current = screen_.CurrentAttr();
  for (int row = 1; row <= lines; ++row) {
    const uint8_t* chars = &s.mainScreen[size_t(row - 1) * kColumns * 2];
    const uint8_t* attrs = chars + kColumns;
    for (int column = 1; column <= kColumns; ++column) {
      uint8_t ch = chars[column - 1] < 0x20 ? ' ' : chars[column - 1];
      screen_.CurrentAttr() = attrs[column - 1];
      screen_.MoveCursor(column, row);
      screen_.Write(std::string_view(reinterpret_cast<const char*>(&ch), 1));
    }
  }
  screen_.CurrentAttr() = current;
  screen_.MoveCursor(s.mainColumn, s.mainRow);
  s.mainScreen.clear();
  host_.CursorJumped();
}

// Row cells from the cursor on, moved count columns right (insert) or
// left; the cells that open are blank in the current colours. The cursor
// stays.
void Vt100::ShiftCells(int count, bool insert) {
  const int x = screen_.CursorColumn(), y = screen_.CursorRow();
  if (x > kColumns) return;
  if (count > kColumns) count = kColumns;
  uint8_t chars[kColumns], attrs[kColumns];
  for (int c = 1; c <= kColumns; ++c) {
    chars[c - 1] = screen_.CharAt(c, y);
    attrs[c - 1] = screen_.AttrAt(c, y);
  }
  const uint8_t current = screen_.CurrentAttr();
  for (int c = x; c <= kColumns; ++c) {
    const int from = insert ? c - count : c + count;
    const bool blank = insert ? from < x : from > kColumns;
    uint8_t ch = blank ? ' ' : chars[from - 1];
    if (ch < 0x20) ch = ' ';
    screen_.CurrentAttr() = blank ? current : attrs[from - 1];
    screen_.MoveCursor(c, y);
    screen_.Write(std::string_view(reinterpret_cast<const char*>(&ch), 1));
  }
  screen_.CurrentAttr() = current;
  screen_.MoveCursor(x, y);
}

void Vt100::EraseCells(int count) {
  const int x = screen_.CursorColumn(), y = screen_.CursorRow();
  if (x > kColumns) return;
  if (count > kColumns - x + 1) count = kColumns - x + 1;
  screen_.Write(std::string(size_t(count), ' '));
  screen_.MoveCursor(x, y);
}

// Lines inserted or deleted at row top of the scrolling region, which moves
// the rows below it; outside the region nothing happens.
void Vt100::ShiftLines(int top, int count, bool insert) {
  if (top < s.regionTop || top > s.regionBottom) return;
  if (count > s.regionBottom - top + 1) count = s.regionBottom - top + 1;
  const int x = screen_.CursorColumn(), y = screen_.CursorRow();
  screen_.SetRegion(1, top, kColumns, s.regionBottom);
  screen_.MoveCursor(1, 1);
  for (int i = 0; i < count; ++i) {
    if (insert)
      screen_.InsertLine();
    else
      screen_.DeleteLine();
  }
  screen_.SetRegion(1, 1, kColumns, Lines());
  screen_.MoveCursor(x, y);
  host_.CursorJumped();
}

bool Vt100::XtermDispatch(uint8_t final) {
  const int x = screen_.CursorColumn(), y = screen_.CursorRow();
  auto row = [&](int r) { return r < 1 ? 1 : r > Lines() ? Lines() : r; };
  switch (final) {
    case '@': ShiftCells(Count(), true); return true;
    case 'P': ShiftCells(Count(), false); return true;
    case 'X': EraseCells(Count()); return true;
    case 'L':
      ShiftLines(y, Count(), true);
      screen_.MoveCursor(1, y);
      return true;
    case 'M':
      ShiftLines(y, Count(), false);
      screen_.MoveCursor(1, y);
      return true;
    case 'S': ShiftLines(s.regionTop, Count(), false); return true;
    case 'T': ShiftLines(s.regionTop, Count(), true); return true;
    case 'G':
    case '`': {
      const int column = Count();
      screen_.MoveCursor(column > kColumns ? kColumns : column, y);
      return true;
    }
    case 'd':
      screen_.MoveCursor(x, row(Count()));
      host_.CursorJumped();
      return true;
    case 'E':
    case 'F':
      screen_.MoveCursor(1, row(final == 'E' ? y + Count() : y - Count()));
      host_.CursorJumped();
      return true;
    case 'f': Dispatch('H'); return true;
    case 'b': {
      // REP: the last character again, at most a screenful.
      const int times = Count() > kColumns * Lines() ? kColumns * Lines() : Count();
      for (int i = 0; i < times; ++i) Print(s.lastScreen, s.lastSpoken);
      return true;
    }
    case 'h':
    case 'l':
      for (int i = 0; i < s.count; ++i)
        if (s.parameters[i] == 4) s.insertMode = final == 'h';
      return true;
    default: return false;
  }
}

void Vt100::CsiByte(uint8_t c) {
  if (c >= '0' && c <= '9') {
    if (!s.subParameter && s.digitCount < kMaxDigits) {
      s.digitValue = s.digitValue * 10 + (c - '0');
      ++s.digitCount;
    }
    return;
  }
  switch (c) {
    case ';':
      if (!s.subParameter) CloseParameter();
      s.subParameter = false;
      return;
    case ':':
      // Sub-parameters (as in 38:2:r:g:b) belong to the parameter before.
      if (!s.subParameter) CloseParameter();
      s.subParameter = true;
      return;
    case '<':
    case '=':
    case '>':
    case '?':
      s.privateMarker = c;
      return;
    default:
      break;
  }
  if (c >= 0x20 && c <= 0x2F) {
    s.intermediate = true;
    return;
  }
  if (c >= 0x40 && c <= 0x7E) {
    if (!s.subParameter) CloseParameter();
    s.parse = Parse::Ground;
    Dispatch(c);
    return;
  }
  if (c == 0x7F) return;
  // A byte of the upper half cannot belong to a sequence: drop it silently.
  s.parse = Parse::Ground;
}

void Vt100::EscapeByte(uint8_t c) {
  switch (c) {
    case '[':
      StartSequence(Parse::Csi);
      return;
    case '(':
    case ')':
      s.designateG1 = c == ')';
      s.parse = Parse::Charset;
      return;
    case 'P':
    case 'X':
    case ']':
    case '^':
    case '_':
      s.parse = Parse::String;
      return;
    case '#':
      s.parse = Parse::LineSize;
      return;
    default:
      break;
  }
  s.parse = Parse::Ground;
  switch (c) {
    case 'c':
      FullReset();
      break;
    case '7':
      SaveCursor();
      break;
    case '8':
      RestoreCursor();
      break;
    case 'D':
      screen_.Write("\r\n");
      break;
    case 'M':
      ReverseIndex();
      break;
    case '>':  // keypad modes: the PC keypad has nothing to switch
    case '=':
      break;
    default:
      screen_.Write(std::string_view(reinterpret_cast<const char*>(&c), 1));
      break;
  }
}

void Vt100::CharsetByte(uint8_t c) {
  bool graphics = c == '0';
  if (s.designateG1)
    s.g1Graphics = graphics;
  else
    s.g0Graphics = graphics;
  s.parse = Parse::Ground;
}

// ESC # 8 fills the screen with "E" (the alignment pattern); the double
// width and height lines (3 to 6) have no larger letters here.
void Vt100::LineSizeByte(uint8_t c) {
  s.parse = Parse::Ground;
  if (c != '8') return;
  host_.CursorJumped();
  s.regionTop = 1;
  s.regionBottom = Lines();
  const std::string row(kColumns, 'E');
  for (int y = 1; y <= Lines(); ++y) {
    screen_.MoveCursor(1, y);
    screen_.Write(row);
  }
  screen_.MoveCursor(1, 1);
}

// ESC c: the terminal as at power-on, screen cleared and cursor home.
void Vt100::FullReset() {
  host_.CursorJumped();
  Reset();
  SetColours();
  screen_.ClearRegion();
  screen_.MoveCursor(1, 1);
}

void Vt100::GroundByte(uint8_t c) {
  if (c >= 0x20) {
    if (c >= 0x5F && c <= 0x7E && GraphicsActive()) {
      uint8_t ansi = kGraphicsAnsi[c - 0x5F];
      Print(screen_.OemFont() ? kGraphicsOem[c - 0x5F] : ansi, ansi);
    } else {
      Print(c, c);
    }
    return;
  }
  if (c == kEsc) {
    output_.Flush();
    s.parse = Parse::Escape;
    host_.EscapeArrived();
    return;
  }
  ExecuteControl(c);
}

void Vt100::Feed(uint8_t c) {
  if (s.parse == Parse::Ground) {
    GroundByte(c);
    return;
  }
  if (s.parse == Parse::String) {
    if (c == kBel || c == kCan || c == kSub)
      s.parse = Parse::Ground;
    else if (c == kEsc)
      s.parse = Parse::StringEscape;
    return;
  }
  if (s.parse == Parse::StringEscape) {
    if (c == '\\') {
      s.parse = Parse::Ground;
      return;
    }
    // Any other ESC ends the string and starts a new sequence.
    s.parse = Parse::Escape;
  }
  // Inside a sequence, C0 controls act as they would in text and the
  // sequence goes on; ESC starts over, CAN and SUB cancel it.
  if (c < 0x20) {
    if (c == kEsc) {
      output_.Flush();
      s.parse = Parse::Escape;
    } else if (c == kCan || c == kSub) {
      s.parse = Parse::Ground;
    } else {
      ExecuteControl(c);
    }
    return;
  }
  switch (s.parse) {
    case Parse::Escape: EscapeByte(c); break;
    case Parse::Csi: CsiByte(c); break;
    case Parse::Charset: CharsetByte(c); break;
    case Parse::LineSize: LineSizeByte(c); break;
    default: s.parse = Parse::Ground; break;
  }
}

// The final byte of ESC [ x for each key that sends one.
struct KeyFinal {
  KeyCode key;
  char final;
};
constexpr KeyFinal kPlainKeys[] = {
    {KeyCode::F1, 'M'},      {KeyCode::F2, 'N'},      {KeyCode::F3, 'O'},
    {KeyCode::F4, 'P'},      {KeyCode::F5, 'Q'},      {KeyCode::F6, 'R'},
    {KeyCode::F7, 'S'},      {KeyCode::F8, 'T'},      {KeyCode::F9, 'U'},
    {KeyCode::F10, 'V'},     {KeyCode::F11, 'W'},     {KeyCode::F12, 'X'},
    {KeyCode::CtrlF1, 'k'},  {KeyCode::CtrlF2, 'l'},  {KeyCode::CtrlF3, 'm'},
    {KeyCode::CtrlF4, 'n'},  {KeyCode::CtrlF5, 'o'},  {KeyCode::CtrlF6, 'p'},
    {KeyCode::CtrlF7, 'q'},  {KeyCode::CtrlF8, 'r'},  {KeyCode::CtrlF9, 's'},
    {KeyCode::CtrlF10, 't'}, {KeyCode::CtrlF11, 'u'}, {KeyCode::CtrlF12, 'v'},
    {KeyCode::Home, 'H'},    {KeyCode::End, 'K'},     {KeyCode::Ins, 'L'},
};
// ESC O x in cursor-key mode, ESC [ x otherwise.
constexpr KeyFinal kCursorKeys[] = {
    {KeyCode::Up, 'A'}, {KeyCode::Down, 'B'}, {KeyCode::Right, 'C'}, {KeyCode::Left, 'D'}};

// The xterm key set: what terminfo's xterm entry and Linux programs expect.
// Keys named by a final letter send ESC [ x (the arrows, Home and End:
// ESC O x in cursor-key mode; F1-F4: ESC O x always); the others ESC [ n ~.
// With modifiers xterm sends ESC [ 1 ; m x or ESC [ n ; m ~, m being
// 1 + (1 Shift, 2 ALT, 4 Ctrl).
struct XtermKeyRow {
  KeyCode key, ctrlKey;
  int number;  // 0: named by the final letter
  char final;
};
constexpr XtermKeyRow kXtermKeys[] = {
    {KeyCode::F1, KeyCode::CtrlF1, 0, 'P'},     {KeyCode::F2, KeyCode::CtrlF2, 0, 'Q'},
    {KeyCode::F3, KeyCode::CtrlF3, 0, 'R'},     {KeyCode::F4, KeyCode::CtrlF4, 0, 'S'},
    {KeyCode::F5, KeyCode::CtrlF5, 15, '~'},    {KeyCode::F6, KeyCode::CtrlF6, 17, '~'},
    {KeyCode::F7, KeyCode::CtrlF7, 18, '~'},    {KeyCode::F8, KeyCode::CtrlF8, 19, '~'},
    {KeyCode::F9, KeyCode::CtrlF9, 20, '~'},    {KeyCode::F10, KeyCode::CtrlF10, 21, '~'},
    {KeyCode::F11, KeyCode::CtrlF11, 23, '~'},  {KeyCode::F12, KeyCode::CtrlF12, 24, '~'},
    {KeyCode::Up, KeyCode::CtrlUp, 0, 'A'},     {KeyCode::Down, KeyCode::CtrlDown, 0, 'B'},
    {KeyCode::Right, KeyCode::CtrlRight, 0, 'C'}, {KeyCode::Left, KeyCode::CtrlLeft, 0, 'D'},
    {KeyCode::Home, KeyCode::CtrlHome, 0, 'H'}, {KeyCode::End, KeyCode::CtrlEnd, 0, 'F'},
    // Ctrl+Insert copies the screen, a local command, as in xterm itself.
    {KeyCode::Ins, KeyCode::Ins, 2, '~'},       {KeyCode::Del, KeyCode::CtrlDel, 3, '~'},
    {KeyCode::PgUp, KeyCode::CtrlPgUp, 5, '~'}, {KeyCode::PgDn, KeyCode::CtrlPgDn, 6, '~'},
};

// The letter or digit of an ALT+letter or ALT+digit code; 0 for any other.
char AltCharacter(uint8_t code) {
  if (char letter = console::AltLetter(code)) return letter;
  if (code >= console::Code(KeyCode::Alt1) && code < console::Code(KeyCode::Alt0))
    return static_cast<char>('1' + (code - console::Code(KeyCode::Alt1)));
  if (code == console::Code(KeyCode::Alt0)) return '0';
  return 0;
}

}  // namespace

std::string XtermKeySequence(uint8_t code, bool shift, bool alt, bool cursorKeysApplication,
                             bool pagesSwapped) {
  // ALT with a letter or digit is Meta: ESC before the character.
  if (char c = AltCharacter(code)) {
    if (!alt) return {};
    if (c >= 'A' && c <= 'Z' && !shift) c = static_cast<char>(c - 'A' + 'a');
    return std::string("\x1b") + c;
  }
  for (const XtermKeyRow& k : kXtermKeys) {
    bool ctrl = console::Is(code, k.ctrlKey) && k.ctrlKey != k.key;
    if (!ctrl && !console::Is(code, k.key)) continue;
    // PGUPCOMCTL: the plain page keys send what Ctrl with them sends.
    if (k.number == 5 || k.number == 6) ctrl = pagesSwapped ? !ctrl : ctrl;
    const int modifier = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
    const std::string csi = "\x1b[";
    if (k.number != 0)
      return csi + std::to_string(k.number) + (modifier > 1 ? ";" + std::to_string(modifier) : "") + "~";
    if (modifier > 1) return csi + "1;" + std::to_string(modifier) + k.final;
    const bool ss3 = (k.final >= 'P' && k.final <= 'S') || cursorKeysApplication;
    return std::string(ss3 ? "\x1bO" : "\x1b[") + k.final;
  }
  return {};
}

namespace {

bool Vt100::XtermKey(uint8_t code, bool shift, bool alt) {
  const bool arrow = console::Is(code, KeyCode::Up) || console::Is(code, KeyCode::Down) ||
                     console::Is(code, KeyCode::Left) || console::Is(code, KeyCode::Right);
  // The plain arrows go the common way, where Left and Right are heard.
  if (arrow && !shift && !alt) return false;
  const std::string sequence =
      XtermKeySequence(code, shift, alt, s.cursorKeysApplication, host_.PageKeysSwapped());
  if (sequence.empty()) return false;
  host_.Send(sequence);
  return true;
}

bool Vt100::ModifiedKey(uint8_t code, bool shift, bool alt) {
  // The VT100 keys know no modifiers: Shift changes nothing, ALT keys are
  // all local.
  if (!XtermKeys()) return !alt && Key(code);
  if (XtermKey(code, shift, alt)) return true;
  return !alt && Key(code);
}

bool Vt100::Key(uint8_t code) {
  if (XtermKeys() && XtermKey(code, false, false)) return true;
  char sequence[4] = {static_cast<char>(kEsc), '[', 0, 0};
  auto send = [&](char final) {
    sequence[2] = final;
    host_.Send(std::string_view(sequence, 3));
  };
  for (const KeyFinal& k : kPlainKeys)
    if (console::Is(code, k.key)) {
      send(k.final);
      return true;
    }
  for (const KeyFinal& k : kCursorKeys) {
    if (!console::Is(code, k.key)) continue;
    int x = 0, y = 0;
    bool left = k.key == KeyCode::Left, right = k.key == KeyCode::Right;
    if (left || right) {
      output_.Flush();
      x = screen_.CursorColumn();
      y = screen_.CursorRow();
    }
    // ncurses programs under TERM=vt100 switch to ESC O x and know only that.
    sequence[1] = s.cursorKeysApplication ? 'O' : '[';
    send(k.final);
    // Left: the letter the cursor moves onto; Right: the letter it leaves.
    if (left && !host_.Mute() && x > 1) host_.SpeakLetter(screen_.CharAt(x - 1, y));
    if (right && !host_.Mute() && x < kColumns) host_.SpeakLetter(screen_.CharAt(x, y));
    return true;
  }
  bool pagesSwapped = host_.PageKeysSwapped();
  auto sendPage = [&](bool tilde, char which) {
    if (tilde) {
      sequence[2] = which;
      sequence[3] = '~';
      host_.Send(std::string_view(sequence, 4));
    } else {
      send(which == '5' ? 'I' : 'G');
    }
  };
  switch (static_cast<KeyCode>(code)) {
    case KeyCode::Del:
    case KeyCode::CtrlDel: host_.Send("\x7f"); return true;
    case KeyCode::PgUp: sendPage(pagesSwapped, '5'); return true;
    case KeyCode::PgDn: sendPage(pagesSwapped, '6'); return true;
    case KeyCode::CtrlPgUp: sendPage(!pagesSwapped, '5'); return true;
    case KeyCode::CtrlPgDn: sendPage(!pagesSwapped, '6'); return true;
    default: return false;
  }
}

}  // namespace

std::unique_ptr<Emulator> MakeVt100Emulator(EmulatorHost& host) { return std::make_unique<Vt100>(host); }

bool HostWantsBracketedPaste(Emulator& emulator) {
  const auto* vt100 = dynamic_cast<const Vt100*>(emulator.Vt100Part());
  return vt100 && vt100->BracketedPaste();
}

AlternateScreenUse AlternateScreenOf(Emulator& emulator) {
  const auto* vt100 = dynamic_cast<const Vt100*>(emulator.Vt100Part());
  return vt100 ? vt100->AlternateUse() : AlternateScreenUse{};
}

}  // namespace term
