// The VT100/ANSI emulator: a byte-at-a-time parser over the console's cells
// (the screen itself lives only in the console) and the key map.
#include "term/vt100.h"

#include <string_view>

#include "base/host_profile.h"
#include "console/console.h"
#include "base/session.h"
#include "link/host_link.h"
#include "reading/speaking_rules.h"
#include "speech/speech.h"
#include "term/screen_output.h"

namespace term {

namespace {

constexpr uint8_t kBel = 7, kTab = 9, kLf = 10, kSo = 14, kSi = 15, kCan = 24, kSub = 26, kEsc = 27;
constexpr int kMaxParameters = 5;
constexpr int kMaxDigits = 5;
constexpr int kColumns = 80;

enum class Parse : uint8_t {
  Ground,
  Escape,         // after ESC
  Csi,            // after ESC [, up to the final byte
  Charset,        // after ESC ( or ESC ): the set's name follows
  String,         // ESC P, ESC ], ESC ^, ESC _: swallowed up to ST or BEL
  StringEscape,   // ESC inside such a string: ST when "\" follows
};

// Rendition flags.
constexpr uint8_t kBold = 1, kItalic = 2, kUnderline = 4, kBlink = 8, kReverse = 16,
                  kConcealed = 32;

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

  int savedColumn = 1, savedRow = 1;
  int regionTop = 1, regionBottom = 24;

  uint8_t flags = 0;
  uint8_t baseForeground = 7, baseBackground = 0;
  uint8_t foreground = 7, background = 0;
};

constinit Vt100State s;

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

int Lines() { return config::Profile().lines; }

bool RegionSet() { return s.regionTop != 1 || s.regionBottom != Lines(); }

bool GraphicsActive() { return s.shiftedOut ? s.g1Graphics : s.g0Graphics; }

// A byte for the screen, and what the speaking rules are told arrived.
void Print(uint8_t screenByte, uint8_t spokenByte) {
  int row = console::CursorRow();
  WriteScreenChar(screenByte);
  reading::SpeakArriving(spokenByte, row, s.background, reading::Emulator::Vt100);
}

// LF while a scrolling region is set: the region scrolls, never the whole
// screen.
void RegionLineFeed() {
  FlushPendingOutput();
  int x = console::CursorColumn(), y = console::CursorRow();
  if (y < s.regionTop || y > s.regionBottom) {
    // Outside the region a line feed only moves down, as on a VT100.
    console::MoveCursor(x, y + 1);
    reading::SpeakArriving(kLf, y, s.background, reading::Emulator::Vt100);
    return;
  }
  if (y == s.regionBottom) {
    console::SetRegion(1, s.regionTop, kColumns, s.regionBottom);
    console::MoveCursor(1, s.regionBottom - s.regionTop + 1);
    console::Write("\n");
    console::SetRegion(1, 1, kColumns, Lines());
    console::MoveCursor(x, y);
  } else {
    console::MoveCursor(x, y + 1);
  }
  base::CurrentSession().typedEcho.clear();
}

// A C0 control other than ESC, in the ground state or inside a sequence.
void ExecuteControl(uint8_t c) {
  switch (c) {
    case kLf:
      base::CurrentSession().lastCursorRow = -1;
      if (RegionSet())
        RegionLineFeed();
      else
        Print(c, c);
      return;
    case kTab: {
      // The console does not move on a tab; stops every 8 columns.
      FlushPendingOutput();
      int x = console::CursorColumn();
      int next = x >= kColumns ? kColumns : ((x - 1) / 8 + 1) * 8 + 1;
      console::MoveCursor(next > kColumns ? kColumns : next, console::CursorRow());
      reading::SpeakArriving(c, console::CursorRow(), s.background, reading::Emulator::Vt100);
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

void StartSequence(Parse parse) {
  s.parse = parse;
  s.count = 0;
  s.digitValue = 0;
  s.digitCount = 0;
  s.privateMarker = 0;
  s.intermediate = false;
  s.subParameter = false;
}

void CloseParameter() {
  if (s.count < kMaxParameters) s.parameters[s.count++] = s.digitValue;
  s.digitValue = 0;
  s.digitCount = 0;
}

void AtLeast(int n) {
  while (s.count < n) s.parameters[s.count++] = 0;
}

int Last() { return s.parameters[s.count - 1]; }
int SecondLast() { return s.parameters[s.count - 2]; }
int Count() {
  AtLeast(1);
  return Last() == 0 ? 1 : Last();
}

void SetColours() {
  console::SetForeground(s.foreground);
  console::SetBackground(s.background);
}

// The console colours from the base colours and the rendition flags.
void ApplyRendition() {
  if (s.flags == kConcealed) {
    console::SetForeground(s.baseBackground);
    console::SetBackground(s.baseBackground);
    return;
  }
  s.foreground = s.baseForeground;
  s.background = s.baseBackground;
  if (s.flags & kUnderline) s.foreground = 1;
  if (s.flags & kItalic) s.foreground = 3;
  if (s.flags & kReverse) {
    FlushPendingOutput();
    uint8_t t = s.foreground;
    s.foreground = s.background;
    s.background = t;
  }
  if (s.flags & kBold) s.foreground |= 8;
  if (s.flags & kBlink) s.background |= 8;
  SetColours();
}

void SelectRendition() {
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
      default:
        if (p >= 30 && p <= 37) s.baseForeground = kColourTable[p - 30];
        if (p >= 40 && p <= 47) s.baseBackground = kColourTable[p - 40];
        break;
    }
    ApplyRendition();
  }
}

// Spaces from column 1 up to and including column x of the cursor row, in
// the current colours; the cursor stays.
void BlankLineStart(int x, int y) {
  static constexpr char kSpaces[kColumns + 1] =
      "                                                                                ";
  if (x > kColumns) x = kColumns;
  console::MoveCursor(1, y);
  if (x > 0) console::Write(std::string_view(kSpaces, x));
  console::MoveCursor(x, y);
}

void EraseInDisplay() {
  base::CurrentSession().lastCursorRow = -1;
  s.foreground = 7;
  s.background = 0;
  SetColours();
  int x = console::CursorColumn(), y = console::CursorRow();
  AtLeast(1);
  switch (Last()) {
    case 2:
      console::ClearRegion();
      console::MoveCursor(x, y);
      return;
    case 1:
      for (int row = 1; row < y; ++row) {
        console::MoveCursor(1, row);
        console::ClearToLineEnd();
      }
      BlankLineStart(x, y);
      return;
    default:
      console::ClearToLineEnd();
      for (int row = y + 1; row <= Lines(); ++row) {
        console::MoveCursor(1, row);
        console::ClearToLineEnd();
      }
      console::MoveCursor(x, y);
      console::ClearToLineEnd();
      return;
  }
}

void EraseInLine() {
  int x = console::CursorColumn(), y = console::CursorRow();
  AtLeast(1);
  switch (Last()) {
    case 1:
      BlankLineStart(x, y);
      return;
    case 2:
      console::MoveCursor(1, y);
      console::ClearToLineEnd();
      console::MoveCursor(x, y);
      return;
    default:
      console::ClearToLineEnd();
      return;
  }
}

void SetRegion() {
  AtLeast(2);
  int top = SecondLast(), bottom = Last();
  if (top == 0) top = 1;
  if (bottom == 0) bottom = Lines();
  // A region that is empty or leaves the screen would make LF misbehave.
  if (top >= bottom || bottom > Lines()) return;
  s.regionTop = top;
  s.regionBottom = bottom;
}

void SaveCursor() {
  s.savedColumn = console::CursorColumn();
  s.savedRow = console::CursorRow();
}

void RestoreCursor() { console::MoveCursor(s.savedColumn, s.savedRow); }

// ESC M: at the region's top row the region scrolls down; elsewhere the
// cursor moves up one row.
void ReverseIndex() {
  base::CurrentSession().lastCursorRow = -1;
  int x = console::CursorColumn(), y = console::CursorRow();
  if (y != s.regionTop) {
    console::MoveCursor(x, y - 1);
    return;
  }
  console::SetRegion(1, s.regionTop, kColumns, s.regionBottom);
  console::MoveCursor(1, 1);
  console::InsertLine();
  console::SetRegion(1, 1, kColumns, Lines());
  console::MoveCursor(x, y);
}

void PrivateModes(bool set) {
  for (int i = 0; i < s.count; ++i)
    if (s.parameters[i] == 1) s.cursorKeysApplication = set;
}

void Dispatch(uint8_t final) {
  // A control executed inside the sequence may have left text in the batch;
  // it must take the colours it arrived with.
  FlushPendingOutput();
  if (s.intermediate) return;
  if (s.privateMarker) {
    if (s.privateMarker == '?' && (final == 'h' || final == 'l')) PrivateModes(final == 'h');
    return;
  }
  int x = console::CursorColumn(), y = console::CursorRow();
  switch (final) {
    case 'A':  // cursor up
      console::MoveCursor(x, y - Count());
      base::CurrentSession().lastCursorRow = -1;
      break;
    case 'B':  // cursor down
      console::MoveCursor(x, y + Count());
      base::CurrentSession().lastCursorRow = -1;
      break;
    case 'C':  // cursor forward
      console::MoveCursor(x + Count(), y);
      break;
    case 'D':  // cursor back
      console::MoveCursor(x - Count(), y);
      break;
    case 'H': {  // cursor position
      AtLeast(2);
      int row = SecondLast(), column = Last();
      if (row == 0) row = 1;
      if (row > Lines()) row = Lines();
      if (column == 0) column = 1;
      console::MoveCursor(column, row);
      break;
    }
    case 'J': EraseInDisplay(); break;
    case 'K': EraseInLine(); break;
    case 'm': SelectRendition(); break;
    case 'r': SetRegion(); break;
    case 's': SaveCursor(); break;
    case 'u':
      RestoreCursor();
      base::CurrentSession().lastCursorRow = -1;
      break;
    default:  // f, L, M, P, h, l, n, c and the rest: ignored
      break;
  }
}

void CsiByte(uint8_t c) {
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

void EscapeByte(uint8_t c) {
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
    case ']':
    case '^':
    case '_':
      s.parse = Parse::String;
      return;
    default:
      break;
  }
  s.parse = Parse::Ground;
  switch (c) {
    case '7':
      SaveCursor();
      break;
    case '8':
      RestoreCursor();
      break;
    case 'D':
      console::Write("\r\n");
      break;
    case 'M':
      ReverseIndex();
      break;
    case '>':  // keypad modes: the PC keypad has nothing to switch
    case '=':
      break;
    default:
      console::Write(std::string_view(reinterpret_cast<const char*>(&c), 1));
      break;
  }
}

void CharsetByte(uint8_t c) {
  bool graphics = c == '0';
  if (s.designateG1)
    s.g1Graphics = graphics;
  else
    s.g0Graphics = graphics;
  s.parse = Parse::Ground;
}

void GroundByte(uint8_t c) {
  if (c >= 0x20) {
    if (c >= 0x5F && c <= 0x7E && GraphicsActive()) {
      uint8_t ansi = kGraphicsAnsi[c - 0x5F];
      Print(console::OemFont() ? kGraphicsOem[c - 0x5F] : ansi, ansi);
    } else {
      Print(c, c);
    }
    return;
  }
  if (c == kEsc) {
    FlushPendingOutput();
    s.parse = Parse::Escape;
    reading::SpeakAtEscape(reading::Emulator::Vt100);
    return;
  }
  ExecuteControl(c);
}

}  // namespace

void ResetVt100() {
  s = Vt100State();
  s.regionBottom = Lines();
}

void Vt100Byte(uint8_t c) {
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
      FlushPendingOutput();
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
    default: s.parse = Parse::Ground; break;
  }
}

bool Vt100Key(uint8_t code) {
  static constexpr const char* kFunctionKeys = "MNOPQRSTUVWX";  // F1-F12
  static constexpr const char* kCtrlFunctionKeys = "klmnopqrstuv";  // Ctrl+F1-F12
  char sequence[4] = {static_cast<char>(kEsc), '[', 0, 0};
  auto send = [&](char final) {
    sequence[2] = final;
    hostlink::SendString(std::string_view(sequence, 3));
  };
  auto sendCursor = [&](char final) {
    // ncurses programs under TERM=vt100 switch to ESC O x and know only that.
    sequence[1] = s.cursorKeysApplication ? 'O' : '[';
    send(final);
  };
  bool pagesSwapped = config::Profile().pageKeysSwapped;
  auto sendPage = [&](bool tilde, char which) {
    if (tilde) {
      sequence[2] = which;
      sequence[3] = '~';
      hostlink::SendString(std::string_view(sequence, 4));
    } else {
      send(which == '5' ? 'I' : 'G');
    }
  };
  bool speaks = config::Profile().speechMode != config::SpeechMode::Mudo;

  if (code >= 59 && code <= 70) {
    send(kFunctionKeys[code - 59]);
    return true;
  }
  if (code >= 94 && code <= 105) {
    send(kCtrlFunctionKeys[code - 94]);
    return true;
  }
  switch (code) {
    case 71: send('H'); return true;  // Home
    case 79: send('K'); return true;  // End
    case 72: sendCursor('A'); return true;
    case 80: sendCursor('B'); return true;
    case 75: {  // Left: the letter the cursor moves onto
      FlushPendingOutput();
      int x = console::CursorColumn(), y = console::CursorRow();
      sendCursor('D');
      if (speaks && x > 1) speech::SpeakLetter(console::CharAt(x - 1, y));
      return true;
    }
    case 77: {  // Right: the letter the cursor leaves
      FlushPendingOutput();
      int x = console::CursorColumn(), y = console::CursorRow();
      sendCursor('C');
      if (speaks && x < kColumns) speech::SpeakLetter(console::CharAt(x, y));
      return true;
    }
    case 82: send('L'); return true;  // Ins
    case 83: hostlink::SendByte(127); return true;  // Del
    case 73: sendPage(pagesSwapped, '5'); return true;   // PgUp
    case 81: sendPage(pagesSwapped, '6'); return true;   // PgDn
    case 132: sendPage(!pagesSwapped, '5'); return true;  // Ctrl+PgUp
    case 118: sendPage(!pagesSwapped, '6'); return true;  // Ctrl+PgDn
    default:
      return false;
  }
}

void ApplyVt100Colours() { SetColours(); }

}  // namespace term
