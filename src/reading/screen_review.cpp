// Screen review: the review cursor, its keys, item and range reading over
// the console's cells, the search and the go-to.
#include "reading/screen_review.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/codepage.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "reading/active_emulator.h"
#include "reading/screen_reading.h"
#include "reading/speech_history_review.h"
#include "speech/speech.h"
#include "term/scrollback.h"

namespace reading {
namespace {

using console::Code;
using console::KeyCode;

constexpr int kColumns = 80;
constexpr int kPastEnd = kColumns + 1;  // just past the last column

struct ReviewState {
  int row = 1, column = 1;
  bool running = false;
  std::string searchText;  // kept between reviews
};

ReviewState& S() {
  static ReviewState state;
  return state;
}

int Rows() { return console::ScreenRows(); }

// Rows 0, -1, ... lie above the screen, in the history of rows that
// scrolled off it: 0 the newest, MinRow() the oldest.
const term::Scrollback& History() { return term::History(); }
int MinRow() { return 1 - History().Size(); }
int HistoryIndex(int row) { return History().Size() - 1 + row; }

bool InScreen(int column, int row) {
  return column >= 1 && column <= kColumns && row >= MinRow() && row <= Rows();
}

// The cell's byte as the console holds it (CP850 when accents are off).
uint8_t RawCell(int column, int row) {
  if (!InScreen(column, row)) return ' ';
  return row < 1 ? History().Char(column - 1, HistoryIndex(row)) : console::CharAt(column, row);
}

// The cell's character in Windows-1252, as speech and the clipboard take it.
uint8_t Cell(int column, int row) {
  uint8_t c = RawCell(column, row);
  return console::OemFont() ? codepage::OemToAnsi(c) : c;
}

uint8_t Attr(int column, int row) {
  if (!InScreen(column, row)) return 0;
  return row < 1 ? History().Attr(column - 1, HistoryIndex(row)) : console::AttrAt(column, row);
}

bool Blank(int column, int row) { return Cell(column, row) == ' '; }

bool ItemChar(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // À Á Â Ã Ç É Ê Í Ñ Ó Ô Õ Ú and their small forms.
  static const uint8_t kAccented[] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC7, 0xC9, 0xCA,
                                      0xCD, 0xD1, 0xD3, 0xD4, 0xD5, 0xDA};
  for (uint8_t a : kAccented)
    if (c == a || c == a + 0x20) return true;
  return false;
}

bool ConsonantsOnly(const std::string& text) {
  for (char ch : text) {
    char u = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    if (std::string_view("BCDFGHJKLMNPQRSTVWXZ").find(u) == std::string_view::npos) return false;
  }
  return !text.empty();
}

bool FieldSeparator(uint8_t c) {
  return c == '!' || c == ':' || c == '?' || c == '|' || (c >= 176 && c <= 223);
}

bool Letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Just after the row's last non-blank cell; 1 for a blank row.
int EndOfLine(int row) {
  for (int column = kColumns; column >= 1; --column)
    if (!Blank(column, row)) return column + 1;
  return 1;
}

void FollowCursor() {
  ReviewState& s = S();
  console::MoveCursor(s.column, s.row);
}

void ToneClickTone() {
  speech::WarningTone();
  speech::WaitSilent();
  speech::WarningTone();
}

// The item at the review cursor, read no further than lastColumn; the review
// cursor ends just after it.
void ReadItem(int lastColumn) {
  ReviewState& s = S();
  while (s.column <= lastColumn && Blank(s.column, s.row)) ++s.column;
  if (s.column > lastColumn) return;
  const uint8_t first = Cell(s.column, s.row);
  std::string item(1, static_cast<char>(first));
  ++s.column;
  while (s.column <= lastColumn && ItemChar(Cell(s.column, s.row))) {
    item += static_cast<char>(Cell(s.column, s.row));
    ++s.column;
  }
  if (item.size() == 1) {
    // A run of one character (a rule of "=" or "-") is said as at most three.
    while (s.column <= lastColumn && Cell(s.column, s.row) == first) {
      if (item.size() < 3) item += static_cast<char>(first);
      ++s.column;
    }
  }
  FollowCursor();
  if (item.size() > 1 && ConsonantsOnly(item))
    speech::SpellText(item);
  else
    speech::Speak(item);
}

std::string RowText(int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    uint8_t c = Cell(column, row);
    text += static_cast<char>(c < 32 ? ' ' : c);
  }
  return text;
}

// Reads from (firstRow, firstColumn) to (lastRow, lastColumn), a click after
// each row; a waiting key stops it.
void ReadRange(int firstRow, int firstColumn, int lastRow, int lastColumn, bool restore) {
  ReviewState& s = S();
  if (firstRow == lastRow && lastColumn < firstColumn) {
    speech::WarningTone();
    return;
  }
  const int savedRow = s.row, savedColumn = s.column;
  bool stopped = false;
  for (int row = firstRow; row <= lastRow; ++row) {
    const int from = row == firstRow ? firstColumn : 1;
    const int to = row == lastRow ? lastColumn : kColumns;
    s.row = row;
    s.column = from;
    if (speech::SpeechServerActive()) {
      std::string text = from <= to ? RowText(row, from, to) : std::string();
      if (text.find_first_not_of(' ') != std::string::npos) speech::Speak(text);
    } else {
      while (s.column <= to && !console::KeyWaiting()) ReadItem(to);
    }
    s.column = 1;
    speech::WaitSilent();
    if (console::KeyWaiting()) {
      stopped = true;
      break;
    }
  }
  if (!stopped && lastColumn >= kColumns) s.column = EndOfLine(s.row);
  if (restore) {
    s.row = savedRow;
    s.column = savedColumn;
  }
}

// The field around the review cursor: cells of the cursor cell's attribute
// without a field separator.
void FieldAt(int& first, int& last) {
  const ReviewState& s = S();
  const int column = s.column > kColumns ? kColumns : s.column;
  const uint8_t attr = Attr(column, s.row);
  auto inField = [&](int c) {
    return Attr(c, s.row) == attr && !FieldSeparator(RawCell(c, s.row));
  };
  first = last = column;
  while (first > 1 && inField(first - 1)) --first;
  while (last < kColumns && inField(last + 1)) ++last;
}

void ReadLine() { ReadRange(S().row, 1, S().row, kColumns, true); }
void ReadField() {
  int first, last;
  FieldAt(first, last);
  ReadRange(S().row, first, S().row, last, true);
}

// The second letter: T screen, L line, C field; the first: I from the
// start to the cursor, T or L the whole, F from the cursor to the end.
void TwoLetterCommand(uint8_t firstKey) {
  uint8_t second = console::NextKey();
  speech::StopSpeech();
  if (second == 0) {
    console::NextKey();
    ToneClickTone();
    return;
  }
  auto upper = [](uint8_t c) { return static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c); };
  const uint8_t what = upper(firstKey), span = upper(second);
  if ((what != 'I' && what != 'T' && what != 'L' && what != 'F') ||
      (span != 'T' && span != 'L' && span != 'C')) {
    ToneClickTone();
    return;
  }
  const ReviewState& s = S();
  const int row = s.row, column = s.column;
  int firstRow = row, lastRow = row, firstColumn = 1, lastColumn = kColumns;
  if (span == 'T') {
    firstRow = 1;
    lastRow = Rows();
  } else if (span == 'C') {
    FieldAt(firstColumn, lastColumn);
  }
  if (what == 'I') {
    lastRow = row;
    lastColumn = column - 1;
  } else if (what == 'F') {
    firstRow = row;
    firstColumn = column;
  }
  const bool wholeLineOrField = (what == 'T' || what == 'L') && span != 'T';
  ReadRange(firstRow, firstColumn, lastRow, lastColumn, wholeLineOrField);
}

// Reads the search text; false when Esc abandons it.
bool ReadSearchText(std::string& text) {
  text.clear();
  for (;;) {
    uint8_t k = console::NextKey();
    speech::StopSpeech();
    if (k == 0) {
      console::NextKey();
      speech::WarningTone();
      continue;
    }
    if (k == 27) return false;
    if (k == 13) return true;
    speech::EditSpokenText(text, k);
  }
}

// From the review cursor downwards, exact case; on the starting row only
// what lies after the review cursor counts.
// Then, not found below, from the oldest row of the history down to the
// screen or the review cursor, whichever comes first.
bool SearchRows(int firstRow, int lastRow, int afterColumn) {
  ReviewState& s = S();
  const std::string& wanted = s.searchText;
  for (int row = firstRow; row <= lastRow; ++row) {
    const int from = row == firstRow ? afterColumn + 1 : 1;
    if (from > kColumns) continue;
    const std::string text = RowText(row, 1, kColumns);
    size_t at = text.find(wanted, static_cast<size_t>(from - 1));
    if (at == std::string::npos) continue;
    s.row = row;
    s.column = static_cast<int>(at) + 1;
    speech::WaitSilent();
    return true;
  }
  return false;
}

void Search() {
  ReviewState& s = S();
  if (!s.searchText.empty()) {
    if (SearchRows(s.row, Rows(), s.column)) return;
    if (SearchRows(MinRow(), std::min(s.row, 1) - 1, 0)) return;
  }
  speech::WarningTone();
  speech::WarningTone();
}

void AskAndSearch() {
  speech::Speak("Qual texto");
  std::string text;
  if (!ReadSearchText(text)) return;
  S().searchText = text;
  Search();
}

// Four digits: the row's two, then the column's two.
void GoTo() {
  speech::Speak("Entre linha e coluna");
  int digits[4];
  for (int& digit : digits) {
    uint8_t k = console::NextKey();
    speech::StopSpeech();
    if (k == 0) console::NextKey();
    if (k < '0' || k > '9') {
      speech::WarningTone();
      speech::WarningTone();
      return;
    }
    speech::SpeakLetter(k);
    digit = k - '0';
  }
  S().row = digits[0] * 10 + digits[1];
  // Row 00 means the first row, not the history above it.
  if (S().row < 1) {
    speech::WarningTone();
    S().row = 1;
  }
  S().column = digits[2] * 10 + digits[3];
}

// Every row as 80 characters and CR LF; the text grows with the screen's
// rows, whatever their number. With the review cursor in the history, its
// rows from there on come first.
void CopyScreen() {
  std::string text;
  const int first = std::min(S().row, 1);
  text.reserve(static_cast<size_t>(Rows() - first + 1) * (kColumns + 2) + 1);
  for (int row = first; row <= Rows(); ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      uint8_t c = Cell(column, row);
      text += static_cast<char>(c == 0 ? ' ' : c);
    }
    text += "\r\n";
  }
  console::CopyToClipboard(text);
}

void WordRight() {
  ReviewState& s = S();
  int column = s.column;
  while (column <= kColumns && !Blank(column, s.row)) ++column;
  while (column <= kColumns && Blank(column, s.row)) ++column;
  if (column > kColumns) {
    speech::WarningTone();
    s.column = EndOfLine(s.row);
    return;
  }
  s.column = column;
  speech::WaitSilent();
}

void WordLeft() {
  ReviewState& s = S();
  int column = std::min(s.column, kPastEnd) - 1;
  while (column >= 1 && Blank(column, s.row)) --column;
  if (column < 1) {
    speech::WarningTone();
    s.column = 1;
    return;
  }
  while (column >= 1 && !Blank(column, s.row)) --column;
  s.column = column + 1;
  speech::WaitSilent();
}

void NextField() {
  ReviewState& s = S();
  int first, last;
  FieldAt(first, last);
  if (last + 2 > kColumns) {
    s.column = EndOfLine(s.row);
    return;
  }
  s.column = last + 2;
  speech::WaitSilent();
}

// The review goes to the first (or last) letter of the screen and reads
// its line; the warning tone when the screen has none.
void GoToLetter(bool first) {
  ReviewState& s = S();
  const int rows = Rows();
  for (int i = 0; i < rows * kColumns; ++i) {
    const int at = first ? i : rows * kColumns - 1 - i;
    const int row = at / kColumns + 1, column = at % kColumns + 1;
    if (Letter(Cell(column, row))) {
      s.row = row;
      s.column = column;
      ReadLine();
      return;
    }
  }
  speech::WarningTone();
}

void FirstLetter() { GoToLetter(true); }
void LastLetter() { GoToLetter(false); }

// To the start of the next row, with a click; the warning tone on the last.
bool NextRow() {
  ReviewState& s = S();
  if (s.row >= Rows()) {
    speech::WarningTone();
    return false;
  }
  ++s.row;
  s.column = 1;
  speech::WaitSilent();
  return true;
}

void SpecialKey(uint8_t code) {
  ReviewState& s = S();
  switch (static_cast<KeyCode>(code)) {
    case KeyCode::Left:
      if (s.column <= 1) {
        speech::WarningTone();
      } else {
        --s.column;
        speech::SpeakLetter(Cell(s.column, s.row));
      }
      break;
    case KeyCode::Right:
      if (s.column >= kPastEnd) {
        speech::WarningTone();
      } else {
        speech::SpeakLetter(Cell(s.column, s.row));
        ++s.column;
      }
      break;
    case KeyCode::Home: s.column = 1; break;
    case KeyCode::End: s.column = EndOfLine(s.row); break;
    case KeyCode::Up:
      if (s.row <= MinRow()) {
        speech::WarningTone();
      } else {
        --s.row;
        s.column = 1;
        ReadLine();
      }
      break;
    case KeyCode::Down:
      if (NextRow()) ReadLine();
      break;
    // From the screen's first row on, a screen at a time through the
    // history, and back.
    case KeyCode::PgUp:
      s.row = s.row > 1 ? 1 : std::max(MinRow(), s.row - ScreenLines());
      s.column = 1;
      ReadLine();
      break;
    case KeyCode::PgDn:
      s.row = s.row < 1 ? std::min(1, s.row + ScreenLines()) : Rows();
      s.column = 1;
      ReadLine();
      break;
    case KeyCode::CtrlHome:
      s.row = MinRow();
      s.column = 1;
      ReadLine();
      break;
    case KeyCode::CtrlEnd:
      s.row = Rows();
      s.column = 1;
      ReadLine();
      break;
    case KeyCode::F1:
      if (console::KeyWaiting() && speech::SpeechServerActive()) break;
      if (s.column >= kColumns) {
        speech::WaitSilent();
        s.column = EndOfLine(s.row);
      } else {
        ReadItem(kColumns);
      }
      break;
    case KeyCode::CtrlF1: ReadField(); break;
    case KeyCode::CtrlRight: WordRight(); break;
    case KeyCode::CtrlLeft: WordLeft(); break;
    case KeyCode::CtrlPgUp: FirstLetter(); break;
    case KeyCode::CtrlPgDn: LastLetter(); break;
    case KeyCode::F5: AskAndSearch(); break;
    case KeyCode::CtrlF5: Search(); break;
    case KeyCode::F6: GoTo(); break;
    case KeyCode::F2: SpellCellPhonetically(s.column, s.row); break;
    default:
      ToneClickTone();
      break;
  }
}

void OrdinaryKey(uint8_t key) {
  ReviewState& s = S();
  switch (key) {
    case 8: SpecialKey(Code(KeyCode::Left)); break;
    case 9: NextField(); break;
    case 13: NextRow(); break;
    case ' ': ReadLine(); break;
    case 11:
    case 12:
      speech::Speak(std::to_string(s.row));
      speech::Speak(std::to_string(s.column));
      break;
    case 3: CopyScreen(); break;
    default:
      if (Letter(key))
        TwoLetterCommand(key);
      else
        ToneClickTone();
      break;
  }
}

// Back inside the screen after a key; each correction is a refusal.
void KeepInside() {
  ReviewState& s = S();
  if (s.column < 1) {
    speech::WarningTone();
    s.column = 1;
  }
  if (s.column > kPastEnd) {
    speech::WarningTone();
    s.column = kColumns;
  }
  if (s.row < MinRow()) {
    speech::WarningTone();
    s.row = MinRow();
  }
  if (s.row > Rows()) {
    speech::WarningTone();
    s.row = Rows();
  }
}

}  // namespace

void ReviewScreen() {
  ReviewState& s = S();
  const int entryColumn = console::CursorColumn(), entryRow = console::CursorRow();
  speech::WarningTone();
  s.row = entryRow;
  s.column = entryColumn;
  s.running = true;
  for (;;) {
    FollowCursor();
    uint8_t key = console::NextKey();
    speech::StopSpeech();
    if (key == 27) break;
    if (key == 0) {
      const uint8_t code = console::NextKey();
      // F2 twice on one cell spells it by the alphabet; any other key
      // between makes the next F2 a first one.
      if (!console::Is(code, KeyCode::F2)) ForgetPhoneticCell();
      SpecialKey(code);
    } else {
      ForgetPhoneticCell();
      OrdinaryKey(key);
    }
    KeepInside();
  }
  s.running = false;
  speech::WarningTone();
  speech::WarningTone();
  console::MoveCursor(entryColumn, entryRow);
}

void OpenScreenReader() {
  const int column = console::CursorColumn();
  const int row = console::CursorRow();
  SpeakRow(row);
  console::SetRegion(1, 1, kColumns, ScreenLines() + 1);
  console::MoveCursor(column, row);
  ReviewScreen();
  console::SetRegion(1, 1, kColumns, ScreenLines());
  console::MoveCursor(column, row);
}

bool ReviewRunning() { return S().running; }

void MoveReviewCursor(int column, int row) {
  ReviewState& s = S();
  if (!s.running) return;
  s.column = std::clamp(column, 1, kColumns);
  s.row = std::clamp(row, 1, Rows());
  FollowCursor();
}

const std::string& ReviewSearchText() { return S().searchText; }

void ResetScreenReview() { S() = ReviewState(); }

}  // namespace reading
