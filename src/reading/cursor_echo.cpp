// The cursor echo, the word echo and the indentation count.
#include "reading/cursor_echo.h"

#include <string>

#include "base/char_class.h"
#include "base/codepage.h"
#include "base/host_profile.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "link/host_link.h"
#include "reading/active_emulator.h"
#include "reading/idle_reading.h"
#include "reading/settled_reading.h"
#include "speech/speech.h"

namespace reading {
namespace {

using console::KeyCode;

struct EchoState {
  bool pending = false;
  CursorMove move = CursorMove::Character;
  int column = 0, row = 0;  // the cursor before the key
  std::string rowText;      // its row before the key
  uint8_t under = ' ';      // the cell under it before the key
  bool answered = false;    // host text was drawn after the key
  uint8_t lastTyped = 0;    // for Meta b and Meta f, typed as ESC and a letter
  int lastIndent = -1;
};

EchoState& E() {
  static EchoState state;
  return state;
}

const config::HostProfile& P() { return config::Profile(); }

// A cell as speech takes it: Windows-1252 whatever the console's font.
uint8_t Cell(int x, int y) {
  if (x < 1 || x > console::ScreenColumns || y < 1 || y > ScreenLines()) return ' ';
  const uint8_t c = console::CharAt(x, y);
  return console::OemFont() ? codepage::OemToAnsi(c) : c;
}

std::string RowText(int y) {
  std::string text;
  for (int x = 1; x <= console::ScreenColumns; ++x) text += char(Cell(x, y));
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool WordChar(uint8_t c) { return chars::IsAsciiDigit(c) || chars::IsLetterOrUpperHalf(c) || c == '_'; }

// The word that holds column x of row y (letters, digits, "_").
std::string WordAt(int x, int y) {
  int first = x, last = x;
  while (first > 1 && WordChar(Cell(first - 1, y))) --first;
  while (last < console::ScreenColumns && WordChar(Cell(last + 1, y))) ++last;
  std::string word;
  for (int i = first; i <= last; ++i) word += char(Cell(i, y));
  return word;
}

// The word a word move reached: the one under the cursor, or, when the
// cursor stands just past a word (readline's Meta f), that word.
std::string WordReached(int x, int y) {
  if (WordChar(Cell(x, y))) return WordAt(x, y);
  int back = x - 1;
  while (back >= 1 && !WordChar(Cell(back, y)) && Cell(back, y) == ' ') --back;
  if (back >= 1 && WordChar(Cell(back, y))) return WordAt(back, y);
  const uint8_t c = Cell(x, y);
  return c == ' ' ? std::string() : std::string(1, char(c));
}

// A command line shows its prompt first; what follows the prompt is the
// line the user edits. Without a prompt the whole row counts.
std::string CommandLine(const std::string& row) {
  for (const char* mark : {"$ ", "# ", "> ", "% "}) {
    const size_t at = row.find(mark);
    if (at != std::string::npos && at < 60) return row.substr(at + 2);
  }
  return row;
}

void SpeakLine(const std::string& row) {
  const std::string indent = IndentationChange(row);
  if (!indent.empty()) speech::Speak(indent);
  const std::string text = Trimmed(row);
  if (text.empty())
    speech::WaitSilent();
  else
    speech::Speak(text);
}

// What the host's answer to the noted key changed, said; false when it
// changed nothing that the key is about.
bool SayEcho(const EchoState& e) {
  const int x = console::CursorColumn(), y = console::CursorRow();
  const bool moved = x != e.column || y != e.row;
  switch (e.move) {
    case CursorMove::Character:
      if (!moved) return false;
      speech::SpeakLetter(Cell(x, y));
      return true;
    case CursorMove::Word: {
      if (!moved) return false;
      const std::string word = WordReached(x, y);
      if (word.size() == 1)
        speech::SpeakLetter(uint8_t(word[0]));
      else if (!word.empty())
        speech::Speak(word);
      return true;
    }
    case CursorMove::Line: {
      const std::string now = RowText(y);
      if (y != e.row) {
        SpeakLine(now);
        return true;
      }
      if (now == e.rowText) return false;
      // The same row with another text: a line of the history.
      SpeakLine(CommandLine(now));
      return true;
    }
    case CursorMove::Delete: {
      if (RowText(y) == e.rowText) return false;
      // A Delete that the host takes as a rubout (DEL at a shell) deletes
      // the letter to the left, and the cursor goes there.
      const bool rubout = y == e.row && x == e.column - 1;
      const uint8_t deleted = rubout ? uint8_t(e.rowText[size_t(x - 1)]) : e.under;
      if (deleted == ' ') return false;
      speech::SpeakLetter(deleted);
      return true;
    }
  }
  return false;
}

}  // namespace

// An HP terminal moves its cursor itself, without the host, and says the
// letter as the key goes.
bool CursorEchoOn() {
  return P().cursorEcho && P().terminal != config::TerminalType::Hp &&
         P().speechMode != config::SpeechMode::Mudo && P().speechMode != config::SpeechMode::Calado;
}

void NoteCursorKey(CursorMove move) {
  EchoState& e = E();
  e.pending = false;
  if (!CursorEchoOn()) return;
  FlushPendingOutput();
  // A full-screen program read in the "acompanhar" mode: its own rules say
  // the entry or line a vertical move reached, without the frame's glyphs.
  if (move == CursorMove::Line && P().speechMode == config::SpeechMode::Acompanhar && ActiveAlternateScreen().on)
    return;
  e.pending = true;
  e.answered = false;
  e.move = move;
  e.column = console::CursorColumn();
  e.row = console::CursorRow();
  e.rowText = RowText(e.row);
  e.under = Cell(e.column, e.row);
}

void NoteSpecialKey(uint8_t code, bool altHeld) {
  E().lastTyped = 0;
  if (altHeld) return;
  switch (static_cast<KeyCode>(code)) {
    case KeyCode::Left:
    case KeyCode::Right:
    case KeyCode::Home:
    case KeyCode::End: NoteCursorKey(CursorMove::Character); break;
    case KeyCode::CtrlLeft:
    case KeyCode::CtrlRight: NoteCursorKey(CursorMove::Word); break;
    case KeyCode::Up:
    case KeyCode::Down: NoteCursorKey(CursorMove::Line); break;
    case KeyCode::Del: NoteCursorKey(CursorMove::Delete); break;
    default: E().pending = false; break;
  }
}

void NoteTypedByte(uint8_t byte) {
  EchoState& e = E();
  const uint8_t before = e.lastTyped;
  e.lastTyped = byte;
  if (before == 27 && (byte == 'b' || byte == 'f')) {
    // Noted after the key went: the ESC before it changed nothing.
    NoteCursorKey(CursorMove::Word);
    return;
  }
  switch (byte) {
    case 1: case 2: case 5: case 6: NoteCursorKey(CursorMove::Character); return;
    case 14: case 16: NoteCursorKey(CursorMove::Line); return;
    case 4: NoteCursorKey(CursorMove::Delete); return;
    default: e.pending = false; break;
  }
  if (!P().wordEcho || P().speechMode == config::SpeechMode::Mudo) return;
  if (byte != ' ' && !(byte > 32 && byte < 127 && !WordChar(byte))) return;
  // The key is on its way; the word it ends stands left of the cursor.
  FlushPendingOutput();
  const int x = console::CursorColumn(), y = console::CursorRow();
  if (x > 1 && WordChar(Cell(x - 1, y))) speech::Speak(WordAt(x - 1, y));
}

void NoteHostDrawn() {
  EchoState& e = E();
  if (e.pending) e.answered = true;
}

void CursorEchoAfterHost() {
  NoteHostDrawn();
  CursorEchoWhenQuiet();
}

void CursorEchoWhenQuiet() {
  EchoState& e = E();
  if (!e.pending || !e.answered) return;
  // More of the answer is on its way: it is said once the host is quiet.
  if (hostlink::ByteAvailable()) return;
  FlushPendingOutput();
  e.pending = false;
  if (!SayEcho(e)) return;
  // Said once: neither the idle reader nor the settled reading says it again.
  MarkIdleReadingHeard();
  DropSettledSpeech();
}

void ForgetCursorKey() { E().pending = false; }

bool CursorEchoPending() { return E().pending; }

void ResetCursorEcho() { E() = EchoState(); }

std::string IndentationChange(const std::string& line) {
  if (!P().indentation) return {};
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return {};  // a blank line keeps the count
  const int count = int(first);
  EchoState& e = E();
  if (count == e.lastIndent) return {};
  e.lastIndent = count;
  static const std::string one = codepage::Utf8ToCp1252("1 espaço"),
                           many = codepage::Utf8ToCp1252(" espaços");
  if (count == 0) return "sem recuo";
  return count == 1 ? one : std::to_string(count) + many;
}

}  // namespace reading
