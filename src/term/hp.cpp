// The HP terminal emulator: parser, enhancements, tab stops, fields, the
// message line and the function-key labels, and the key map.
#include "term/hp.h"

#include <algorithm>
#include <string_view>

#include "base/codepage.h"
#include "term/screen_output.h"

namespace term {

namespace {

using console::KeyCode;

// Turns the host's bytes into screen operations and the user's keys into HP sequences. Feed hands
// a byte to the method for the current Parse state; a sequence is gathered in HpState, carried out
// at its last byte and closed by EndSequence. Ordinary text waits in output_, which is flushed
// before a control code or sequence moves the cursor. Drawing on the message and label rows goes
// through SavedPlace, which puts region, cursor and colour back so that the host's text goes on
// where it was.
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
// A label is 8 cells wide: the first takes columns 2-9, the second 11-18 and the last 71-78, with
// a wider gap between the fourth and the fifth.
constexpr int kLabelColumns[kKeys] = {2, 11, 20, 29, 44, 53, 62, 71};

constexpr uint8_t kLabelAttr = 0x70;        // black on light grey
constexpr uint8_t kHiddenLabelAttr = 0x07;  // light grey on black
constexpr uint8_t kMessageAttr = 0x03;      // cyan on black
constexpr uint8_t kTraceAttr = 0x0E;        // yellow on black

// Bits of HpState::enhancement. They differ from the bits of the host's letter: Enhancement maps
// letter bits 1, 2, 4 and 8 to 8, 16, 4 and 32.
constexpr uint8_t kBlink = 8;
constexpr uint8_t kUnderline = 4;
constexpr uint8_t kInverse = 16;
constexpr uint8_t kHalfBright = 32;

// ESC leads from Ground to Escape, which finishes there or goes on to Ampersand or Swallow.
// Ampersand leads to Enhancement (one letter) or to Parameters, and a text state follows
// Parameters when a byte count has announced text.
enum class Parse { Ground, Escape, Ampersand, Parameters, Enhancement, Swallow, KeyText, MessageText };

// ESC & a 9 c 4 R is kept as {9, 'c'} and {4, 'R'}; a letter without digits before it gets the
// value 0.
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
  // Set by ESC [ and ESC {, which note the cursor position. The next character put on the screen
  // goes to that position and clears the flag; ESC ], ESC W and ESC J clear it without moving.
  bool fieldPending = false;
  int fieldColumn = 1, fieldRow = 1;
  bool tabStops[kColumns] = {};
  uint8_t enhancement = 0;
  uint8_t baseForeground = 7, baseBackground = 0;
  // The colours in force, which ApplyColours puts back. ApplyEnhancement derives them from the
  // base pair above.
  uint8_t foreground = 7, background = 0;
  std::string keyStrings[kKeys];
  std::string labels1[kKeys], labels2[kKeys];
  int shownSet = 2;
  bool labelsVisible = true;
  // textCount is the number of announced text bytes still to come; targetKey is 1 to 8, and
  // another value names no key.
  int textCount = 0, targetKey = 0;
  bool labelFlag = false;
  std::string collected;
  std::string message;
  int traceColumn = 0;

  HpState() {
    for (int i = 0; i < kKeys; ++i) {
      // Key 1 starts with ESC p CR, key 2 with ESC q CR, and so on to ESC w CR for key 8.
      keyStrings[i] = {static_cast<char>(kEsc), static_cast<char>('p' + i), '\r'};
      labels1[i] = std::string("   f") + static_cast<char>('1' + i);
    }
    DefaultTabStops();
  }
  void DefaultTabStops() {
    // Index i stands for column i + 1, so the default stops are columns 1, 9, 17 and on to 73.
    for (int i = 0; i < kColumns; ++i) tabStops[i] = i % 8 == 0;
  }
};

uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// Host bytes below 32 would move the cursor or ring the bell when written.
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (static_cast<uint8_t>(ch) < 32) ch = ' ';
  return out;
}

std::string Padded(const std::string& label) {
  // The result has exactly 16 characters, which DrawLabel relies on when it cuts it into two rows
  // of 8.
  std::string text = Printable(label.substr(0, kLabelLength));
  text.resize(kLabelLength, ' ');
  return text;
}

class Hp final : public Emulator {
 public:
  explicit Hp(EmulatorHost& host) : host_(host), screen_(host.GetScreen()), output_(screen_) {}

  void Feed(uint8_t c) override;
  bool Key(uint8_t code) override;
  void TypedByte(uint8_t byte) override;
  void Reset() override;
  void ApplyColours() override { SetColours(); }
  void FlushOutput() override { output_.Flush(); }
  std::string LabelText(int key) const override;

 private:
  int Lines() { return std::max(1, host_.Lines()); }
  // With 24 lines the status line is row 25, the message row 26 and the labels rows 27 and 28.
  int MessageRow() { return Lines() + 2; }
  int LabelRow() { return Lines() + 3; }

  // Cursor, region and colour kept around drawing outside the emulated screen.
  // The cursor is kept as the cells hold it, so that a pending wrap after
  // column 80 survives.
  class SavedPlace {
   public:
    explicit SavedPlace(Hp& hp) : hp_(hp) {
      console::TextScreen& screen = hp.screen_.Cells();
      column_ = screen.cursorColumn;
      // Kept relative to the whole screen, since cursorRow counts from the top of a region that
      // Restore replaces.
      row_ = screen.cursorRow + screen.region.top;
      attr_ = screen.currentAttr;
    }
    // The emulated screen's region again, with cursor and colour as they were.
    void Restore() const {
      hp_.screen_.SetRegion(1, 1, kColumns, hp_.Lines());
      console::TextScreen& screen = hp_.screen_.Cells();
      // The column may equal the width, 80: that is the pending wrap, one past the last cell. The
      // row has no such extra position.
      screen.cursorColumn = std::clamp(column_, 0, screen.region.Width());
      screen.cursorRow = std::clamp(row_ - screen.region.top, 0, screen.region.Height() - 1);
      screen.currentAttr = attr_;
    }

   private:
    Hp& hp_;
    int column_, row_;
    uint8_t attr_;
  };



  const std::string& ShownLabel(int key) const {
      return s.shownSet == 1 ? s.labels1[key - 1] : s.labels2[key - 1];
  }

  void DrawLabel(int key) {
    // While the labels are hidden, a new definition changes the stored text alone; the sequences
    // that show the labels again draw the whole set.
    if (!s.labelsVisible) return;
    SavedPlace saved(*this);
    // The region of the emulated screen ends above the label rows, so it is widened before the
    // cursor can go there.
    screen_.SetRegion(1, 1, kColumns, LabelRow() + 1);
    screen_.CurrentAttr() = kLabelAttr;
    std::string text = Padded(ShownLabel(key));
    screen_.MoveCursor(kLabelColumns[key - 1], LabelRow());
    screen_.WriteText(std::string_view(text).substr(0, 8));
    screen_.MoveCursor(kLabelColumns[key - 1], LabelRow() + 1);
    screen_.WriteText(std::string_view(text).substr(8, 8));
    saved.Restore();
  }

  void DrawShownSet() {
    for (int key = 1; key <= kKeys; ++key) DrawLabel(key);
  }

  void HideLabels() {
    s.labelsVisible = false;
    SavedPlace saved(*this);
    screen_.SetRegion(1, 1, kColumns, LabelRow() + 1);
    screen_.CurrentAttr() = kHiddenLabelAttr;
    for (int row = LabelRow(); row <= LabelRow() + 1; ++row) {
      screen_.MoveCursor(1, row);
      screen_.ClearToLineEnd();
    }
    saved.Restore();
  }

  void ShowMessage() {
    SavedPlace saved(*this);
    screen_.SetRegion(1, 1, kColumns, LabelRow() + 1);
    screen_.MoveCursor(1, MessageRow());
    screen_.CurrentAttr() = kMessageAttr;
    host_.ShowMessage(Printable(s.message));
    // Removes the rest of a longer earlier message; with an empty message this blanks the row.
    screen_.ClearToLineEnd();
    saved.Restore();
  }

  // Replay mode: the bytes of the sequence so far, on the message row.
  void TraceByte(uint8_t c) {
      SavedPlace saved(*this);
    // The region reaches one row below the message row, so that a byte written in column 80 does
    // not scroll it.
    screen_.SetRegion(1, 1, kColumns, LabelRow());
    screen_.CurrentAttr() = kTraceAttr;
    // EndSequence sets the column back to 0, so the next byte lands in column 1 and the clearing
    // below wipes the old trace. Past 80 bytes the last column is overwritten.
    s.traceColumn = std::min(s.traceColumn + 1, kColumns);
    screen_.MoveCursor(s.traceColumn, MessageRow());
    screen_.ClearToLineEnd();
    uint8_t shown = c < 32 ? '.' : c;
    screen_.WriteText(std::string_view(reinterpret_cast<const char*>(&shown), 1));
    saved.Restore();
  }

  void WriteNotice(std::string text) {
    // The notices are written in Windows-1252, so they are converted when the cells hold CP850.
    if (screen_.OemFont()) text = codepage::AnsiToOem(text);
    screen_.Write(text);
  }

  // Replay mode steps through the host's output one sequence at a time.
  void EndSequence() {
      s.state = Parse::Ground;
    s.pairCount = 0;
    s.traceColumn = 0;
    if (host_.Replaying()) host_.WaitForKey();
  }

  void SetColours() {
    screen_.SetForeground(s.foreground);
    screen_.SetBackground(s.background);
  }

  void PlainColours() {
    s.foreground = 7;
    s.background = 0;
    SetColours();
  }

  void ApplyEnhancement() {
      // The test is for equality: combined with another enhancement, half-bright has no effect of
      // its own. As s.foreground and s.background stay untouched here, ApplyColours makes new text
      // visible again.
      if (s.enhancement == kHalfBright) {
      // Half-bright alone hides the text; the colours in force stay.
      screen_.SetForeground(s.baseBackground);
      screen_.SetBackground(s.baseBackground);
      return;
    }
    // Starting from the base pair keeps repeated calls from swapping the colours back. Inverse
    // with blink goes from 7 on 0 to 0 on 7 and then to 0 on 15, because blink brightens the
    // background left by the swap.
    s.foreground = s.baseForeground;
    s.background = s.baseBackground;
    if (s.enhancement & kUnderline) s.foreground = 15;
    if (s.enhancement & kInverse) {
      output_.Flush();
      std::swap(s.foreground, s.background);
    }
    if (s.enhancement & kBlink) s.background |= 8;
    SetColours();
  }

  void TabForward() {
      // The search starts right of the cursor, so a cursor on a stop still moves. With the default
      // stops column 1 goes to 9, and column 75, which has no stop after it, goes to 80.
      int column = screen_.CursorColumn() + 1;
    while (column <= kColumns && !s.tabStops[column - 1]) ++column;
    screen_.MoveCursor(std::min(column, kColumns), screen_.CursorRow());
  }

  void TabBack() {
      // With a wrap pending the cursor is at 81, so the start is capped at 80, the last column
      // tabStops covers. From column 12 the search begins at 11 and ends at 9.
      int column = std::min(screen_.CursorColumn() - 1, kColumns);
    while (column > 1 && !s.tabStops[column - 1]) --column;
    screen_.MoveCursor(std::max(column, 1), screen_.CursorRow());
  }

  // The cursor's field: the cells from the cursor on with the cursor cell's
  // attribute; returns its last column.
  int FieldEnd(int column, int row) {
    uint8_t attr = screen_.AttrAt(column, row);
    int end = column;
    while (end < kColumns && screen_.AttrAt(end + 1, row) == attr) ++end;
    return end;
  }

  // Empty when last is below first, as happens for a field of one cell. Codes below 32 become
  // blanks because the text is written back to the screen, where they could act as controls.
  std::string CellText(int first, int last, int row) {
    std::string text;
    for (int column = first; column <= last; ++column) {
      uint8_t c = screen_.CharAt(column, row);
      text += static_cast<char>(c < 32 ? ' ' : c);
    }
    return text;
  }

  // Insert mode: the field from the cursor on moves one column right (its
  // last character is lost) and a space takes the cursor's place.
  void OpenGap() {
    int x = screen_.CursorColumn(), y = screen_.CursorRow();
    if (x > kColumns) return;  // past the last column the character wraps instead
    // With "abcd" in the field from the cursor on, this gives " abc".
    std::string text = " " + CellText(x, FieldEnd(x, y) - 1, y);
    bool lastRow = y == Lines();
    if (lastRow) {
      // Writing into the last column of the last row must not scroll.
      screen_.SetRegion(1, 1, kColumns, Lines() + 1);
    }
    screen_.MoveCursor(x, y);
    screen_.WriteText(text);
    if (lastRow) screen_.SetRegion(1, 1, kColumns, Lines());
    screen_.MoveCursor(x, y);
  }

  // ESC P: the field's characters right of the cursor move one column left,
  // keeping the field's attribute, and a space fills its end.
  void DeleteCharacter() {
    int x = screen_.CursorColumn(), y = screen_.CursorRow();
    if (x > kColumns) return;
    uint8_t attr = screen_.CurrentAttr();
    // The moved cells are written with the attribute of the field, so that FieldEnd still finds it
    // as one run; the colour in force comes back at the end. "abcd" becomes "bcd ".
    screen_.CurrentAttr() = screen_.AttrAt(x, y);
    int end = FieldEnd(x, y);
    std::string text = CellText(x + 1, end, y) + " ";
    screen_.MoveCursor(x, y);
    screen_.WriteText(text);
    screen_.MoveCursor(x, y);
    screen_.CurrentAttr() = attr;
  }

  void PutCharacter(uint8_t c) {
      if (s.fieldPending) {
      // Text already waiting belongs at the old position and must be written before the cursor
      // moves to the field.
      output_.Flush();
      screen_.MoveCursor(s.fieldColumn, s.fieldRow);
      s.fieldPending = false;
    }
    int row = screen_.CursorRow();
    if (s.insertMode) {
      output_.Flush();
      OpenGap();
    }
    // In shift-out the screen shows one fixed character for each printable byte, while TextArrived
    // still gets the byte itself.
    output_.Put(s.shiftOut && c >= 32 ? kShiftOutChar : c);
    // The next character's OpenGap reads the cells and the cursor, so this one has to be on the
    // screen by then.
    if (s.insertMode) output_.Flush();
    host_.TextArrived(c, row, s.background);
  }

  void Ground(uint8_t c) {
      switch (c) {
      case 0:
        return;
      case 8:
        output_.Flush();
        // Backspace only moves the cursor; it erases nothing and stops at column 1.
        if (screen_.CursorColumn() > 1)
          screen_.MoveCursor(screen_.CursorColumn() - 1, screen_.CursorRow());
        host_.CursorJumped();
        return;
      case 9:
        output_.Flush();
        TabForward();
        return;
      case 10:
        output_.Flush();
        host_.CursorJumped();
        // A line feed also returns to column 1. It goes through Write, where LF acts, rather than
        // through MoveCursor.
        screen_.Write("\r\n");
        host_.LineEnded();
        return;
      case 13:
        output_.Flush();
        host_.CursorJumped();
        screen_.MoveCursor(1, screen_.CursorRow());
        host_.LineEnded();
        return;
      case 14:
        s.shiftOut = true;
        return;
      case 15:
        s.shiftOut = false;
        return;
      case kEsc:
        output_.Flush();
        // Shift-out does not outlast an ESC: later text appears as itself until the next code 14.
        s.shiftOut = false;
        s.state = Parse::Escape;
        host_.EscapeArrived();
        return;
      default:
        PutCharacter(c);
    }
  }

  void Escape(uint8_t c) {
      output_.Flush();
    // Set first, so that a sequence complete with this letter falls through to EndSequence; the
    // cases that need more bytes choose another state and return.
    s.state = Parse::Ground;
    int x = screen_.CursorColumn(), y = screen_.CursorRow();
    switch (c) {
      case '&':
        s.state = Parse::Ampersand;
        return;
      case ')':
        s.state = Parse::Swallow;
        return;
      case '1':
        // At column 81, a pending wrap, there is no entry to set.
        if (x <= kColumns) s.tabStops[x - 1] = true;
        break;
      case '2':
        if (x <= kColumns) s.tabStops[x - 1] = false;
        break;
      case '3':
        std::fill(std::begin(s.tabStops), std::end(s.tabStops), false);
        break;
      case 'A':
        host_.CursorJumped();
        if (y >= 2) screen_.MoveCursor(x, y - 1);
        break;
      case 'B':
        host_.CursorJumped();
        if (y < Lines()) screen_.MoveCursor(x, y + 1);
        break;
      case 'C':
        screen_.MoveCursor(x + 1, y);
        break;
      case 'H':
        screen_.MoveCursor(1, 1);
        break;
      case 'I':
        TabForward();
        break;
      case 'i':
        TabBack();
        break;
      case 'J': {
        host_.CursorJumped();
        PlainColours();
        console::TextScreen& screen = screen_.Cells();
        // The raw cursor is put back after the clearing loop has moved it, which keeps a pending
        // wrap that a column and row given to MoveCursor might lose.
        int column = screen.cursorColumn, row = screen.cursorRow;
        screen_.ClearToLineEnd();
        for (int below = y + 1; below <= Lines(); ++below) {
          screen_.MoveCursor(1, below);
          screen_.ClearToLineEnd();
        }
        screen.cursorColumn = column;
        screen.cursorRow = row;
        s.DefaultTabStops();
        s.fieldPending = false;
        break;
      }
      case 'K':
        PlainColours();
        screen_.ClearToLineEnd();
        break;
      case 'L':
        host_.CursorJumped();
        screen_.InsertLine();
        break;
      case 'M':
        host_.CursorJumped();
        screen_.DeleteLine();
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
        host_.CursorJumped();
        console::TextScreen& screen = screen_.Cells();
        int column = screen.cursorColumn, row = screen.cursorRow;
        // Removing row 1 moves the rows below it up; inserting one there moves them down. The
        // cursor keeps its place on the screen while the text shifts under it.
        screen_.MoveCursor(1, 1);
        if (c == 'S')
          screen_.DeleteLine();
        else
          screen_.InsertLine();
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
      // Accepted without effect, and listed so that replay mode does not report them as unknown.
      case ' ': case '*': case '.': case 'U': case 'V': case 'X': case '`':
      case 'l': case 'm': case 'w':
        break;
      default:
        if (host_.Replaying()) {
          WriteNotice(std::string("Fun\xE7\xE3o desconhecida (") + static_cast<char>(c) + ")");
          host_.ReadLine();
        }
        break;
    }
    EndSequence();
  }

  void Ampersand(uint8_t c) {
      // After "d" a single letter follows, so it bypasses the number and letter pairs of the other
      // classes.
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
      // The host counts from 0: 9 c 4 R goes to column 10, row 5. A coordinate that is not given
      // keeps its current value, and of a repeated one the last counts.
      int column = screen_.CursorColumn(), row = screen_.CursorRow();
    for (int i = 0; i < s.pairCount; ++i) {
      switch (Upper(s.pairs[i].letter)) {
        case 'C': case 'X': column = s.pairs[i].value + 1; break;
        case 'R': case 'Y': row = s.pairs[i].value + 1; break;
      }
    }
    screen_.MoveCursor(column, row);
  }

  void DefineKey() {
      // Each definition stands alone: a label defined earlier must not turn
    // the next send-string definition into a label.
    s.labelFlag = false;
    s.textCount = 0;
    s.targetKey = 0;
    for (int i = 0; i < s.pairCount; ++i) {
      int32_t value = s.pairs[i].value;
      // 3 k 2 L makes the next two bytes the send string of key 3. Once A has marked a label, L no
      // longer sets the count and D has to give it.
      switch (Upper(s.pairs[i].letter)) {
        case 'A': s.labelFlag = true; break;
        case 'D': s.textCount = value; break;
        case 'K': s.targetKey = value; break;
        case 'L': if (!s.labelFlag) s.textCount = value; break;
      }
    }
    // Text for a key outside 1 to 8 is collected too, since its bytes would otherwise appear on
    // the screen; CollectText then drops it.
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
          // 5 L takes the next five bytes as the message, and CollectText shows it after the
          // fifth. A count of 0 clears the message at once.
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
      // Known classes without effect here, kept apart from the default so that replay mode does
      // not stop for them.
      case 'K': case 'S': case 'W':
        break;
      default:
        if (host_.Replaying()) {
          WriteNotice(std::string("Fun\xE7\xE3o & desconhecida (") + static_cast<char>(s.classLetter) + ")");
          host_.WaitForKey();
        }
        break;
    }
  }

  void Parameters(uint8_t c) {
      if (c >= '0' && c <= '9') {
      int digit = c - '0';
      // The test comes before the multiplication, so the number cannot overflow: 9999999 and a 9
      // still give 99999999, and a further digit leaves it there.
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
    // CarryOut may have switched to a text state; the sequence then goes on, and CollectText ends
    // it.
    if (s.state == Parse::Ground) EndSequence();
  }

  void CollectText(uint8_t c) {
      bool label = s.state == Parse::KeyText && s.labelFlag;
    // Bytes over the limit are counted but not kept, so parsing resumes at the right place: of a
    // 20-byte label the first 16 stay and the other 4 are swallowed.
    if (s.collected.size() < (label ? kLabelLength : kTextLength)) s.collected += static_cast<char>(c);
    // The text states are entered with a count of at least 1, so the countdown meets 0 exactly at
    // the last byte.
    if (--s.textCount > 0) return;
    if (s.state == Parse::MessageText) {
      s.message = s.collected;
      ShowMessage();
    } else if (s.targetKey >= 1 && s.targetKey <= kKeys) {
      if (s.labelFlag) {
        s.labels1[s.targetKey - 1] = s.collected;
        // Host-defined labels belong to set 1; with set 2 on show the new text waits until set 1
        // is drawn.
        if (s.shownSet == 1) DrawLabel(s.targetKey);
      } else {
        s.keyStrings[s.targetKey - 1] = s.collected;
      }
    }
    EndSequence();
  }

  void Enhancement(uint8_t c) {
      if (c == '@') {
      s.enhancement = 0;
    } else {
      // The low bits of the letter choose the enhancements: "B" (0x42) is inverse, "F" (0x46)
      // inverse and underline. They add to those in force until "@" clears them.
      if (c & 1) s.enhancement |= kBlink;
      if (c & 2) s.enhancement |= kInverse;
      if (c & 4) s.enhancement |= kUnderline;
      if (c & 8) s.enhancement |= kHalfBright;
    }
    ApplyEnhancement();
    EndSequence();
  }

  EmulatorHost& host_;
  // Must stay declared before output_, which is constructed from it.
  Screen& screen_;
  OutputBatch output_;
  HpState s;
};

void Hp::Reset() {
  int shown = s.shownSet;
  // A fresh state also abandons a half-read sequence and makes the labels visible, without which
  // DrawLabel would draw nothing.
  s = HpState();
  s.shownSet = shown;
  DrawShownSet();
  s.shownSet = 2;
}

void Hp::Feed(uint8_t c) {
  // Shown before it is parsed, so that the last byte of a sequence is on the message row when
  // EndSequence waits for a key.
  if (host_.Replaying()) TraceByte(c);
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

// What each key that is not a function key sends: ESC and a letter.
struct KeyLetter {
  KeyCode key;
  char letter;
};
constexpr KeyLetter kEscapeKeys[] = {
    {KeyCode::Home, 'D'}, {KeyCode::End, 'C'},  {KeyCode::Up, 'A'},  {KeyCode::Down, 'B'},
    {KeyCode::PgUp, 'V'}, {KeyCode::PgDn, 'U'}, {KeyCode::Ins, 'Q'}, {KeyCode::Del, 'P'},
    {KeyCode::CtrlDel, 'P'},
};

bool Hp::Key(uint8_t code) {
  if (code >= console::Code(KeyCode::F1) && code <= console::Code(KeyCode::F8)) {
    host_.Send(s.keyStrings[code - console::Code(KeyCode::F1)]);
    return true;
  }
  if (code >= console::Code(KeyCode::CtrlF1) && code <= console::Code(KeyCode::CtrlF8)) {
    // Ctrl+F3 sends ">F3" and CR. The array has no terminating zero, hence the explicit length
    // below.
    const char sequence[4] = {'>', 'F', static_cast<char>('1' + code - console::Code(KeyCode::CtrlF1)), '\r'};
    host_.Send(std::string_view(sequence, 4));
    return true;
  }
  if (console::Is(code, KeyCode::Left)) {
    // The literal is split because D is a hexadecimal digit and would otherwise be read as part of
    // the \x escape; the same holds for C below.
    host_.Send("\x1b" "D");
    output_.Flush();
    int x = screen_.CursorColumn(), y = screen_.CursorRow();
    if (x > 1) screen_.MoveCursor(--x, y);
    if (!host_.Mute() && x > 1) host_.SpeakLetter(screen_.CharAt(x - 1, y));
    return true;
  }
  if (console::Is(code, KeyCode::Right)) {
    host_.Send("\x1b" "C");
    output_.Flush();
    int x = screen_.CursorColumn(), y = screen_.CursorRow();
    if (!host_.Mute() && x < kColumns) host_.SpeakLetter(screen_.CharAt(x, y));
    return true;
  }
  for (const KeyLetter& k : kEscapeKeys)
    if (console::Is(code, k.key)) {
      const char sequence[2] = {static_cast<char>(kEsc), k.letter};
      host_.Send(std::string_view(sequence, 2));
      return true;
    }
  // Ctrl+PgUp, Ctrl+PgDn: taken, nothing sent.
  return console::Is(code, KeyCode::CtrlPgUp) || console::Is(code, KeyCode::CtrlPgDn);
}

void Hp::TypedByte(uint8_t b) {
  if (b == 8) {
    // With a field pending, backspace goes out as BS and ESC P, the delete-character sequence;
    // otherwise as BS, blank, BS. Nothing is drawn here: the screen follows what the host sends
    // back.
    host_.Send(s.fieldPending ? std::string_view("\b\x1bP") : std::string_view("\b \b"));
  } else if (b == 127) {
    host_.Send("\x1bP");
  } else {
    host_.Send(std::string_view(reinterpret_cast<const char*>(&b), 1));
  }
}

std::string Hp::LabelText(int key) const {
  // The range check guards the index key - 1 in ShownLabel. The text is returned even while the
  // labels are hidden.
  if (key < 1 || key > kKeys) return {};
  return Padded(ShownLabel(key));
}

}  // namespace

std::unique_ptr<Emulator> MakeHpEmulator(EmulatorHost& host) { return std::make_unique<Hp>(host); }

}  // namespace term
