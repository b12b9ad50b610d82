// The idle reading: while the host is quiet, the highlighted field or the
// word at the cursor is spoken once, on the fifth step with the cursor on
// one row.
#include "reading/idle_reading.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "base/codepage.h"
#include "base/host_profile.h"
#include "base/session.h"
#include "console/console.h"
#include "link/host_link.h"
#include "speech/speech.h"

namespace reading {
namespace {

int& IdleCount() {
  static int count = 0;
  return count;
}

bool Highlighted(int x, int y) { return (console::AttrAt(x, y) & 0xF0) != 0; }

uint8_t Cell(int x, int y) {
  if (x < 1 || x > console::ScreenColumns || y < 1) return ' ';
  return console::CharAt(x, y);
}

// Line-drawing and other non-letters that end a word read from the screen.
bool EndsWord(uint8_t c) {
  if (config::Profile().useAccents) return c >= 0x80 && c <= 0xBE;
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

}  // namespace

void ResetIdleReader() { IdleCount() = 0; }

void RearmIdleReading() { base::CurrentSession().lastCursorRow = -1; }

void MarkIdleReadingHeard() {
  base::CurrentSession().lastCursorRow = console::CursorRow();
  IdleCount() = 6;
}

void IdleRead() {
  int& idleCount = IdleCount();
  base::Session& s = base::CurrentSession();
  const int row = console::CursorRow();
  if (row != s.lastCursorRow) idleCount = 0;
  s.lastCursorRow = row;
  if (idleCount > 5) return;
  // Host bytes or a key end the pause at once: the loop takes them first,
  // and this step is taken again later.
  if (!console::KeyWaiting() && console::PauseOrWake(100, hostlink::LinkDescriptor())) return;
  ++idleCount;
  if (idleCount != 5) return;

  const int x = console::CursorColumn(), y = console::CursorRow();
  if (x == config::Profile().beepColumn) speech::WarningTone();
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
  const int rows = config::Profile().lines;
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

}  // namespace reading
