// What changed on the screen since it was last heard, for the "acompanhar"
// speech mode: plain rows of cells in, the texts to say out, top to bottom.
// No console, no speech and no clock here: the caller hands in the rows,
// the cursor and the time.
//
// The rules:
// - A row is compared with the row it was before. When the screen scrolled,
//   rows are paired across the scroll, so lines that only moved are not read
//   again and lines that scrolled in are read whole.
// - Of a changed row only the changed part is said, widened to whole words;
//   a part whose text stayed and only its colour changed is said when it
//   holds the cursor, or (away from the cursor) when it now stands out from
//   its neighbours: a focused button, a highlighted menu entry.
// - Typed characters that the host echoes at the cursor are not read again
//   (the speaking rules already spelled them).
// - After a key, the cursor row is always said: on a line that was replaced
//   (a recalled command) from where typing started on it, else the new
//   words (a completed name); a row the key took the cursor to is said
//   whole when nothing on it changed (the next field of a form).
// - Without keys, a row that changed more than repeatLimit times within
//   repeatWindowMs is repeating (a spinner, a clock): it is said at most once
//   more and then stays quiet until it calms down; then its last state is
//   said if it differs from what was heard.
// - Full-screen programs (the xterm alternate screen): the screen put up is
//   read whole once, the focused entry or button named last; going back,
//   only what is new on the main screen is said. Meanwhile, cells that
//   change with no key pressed (meters, clocks) are said once and then
//   kept quiet; a row whose text only moved (a list that scrolled) or that
//   came back to a state it was heard in (a shortcut bar after a prompt)
//   is not said again unless the key put the cursor there; frame and
//   scrollbar glyphs are left out.
// - A key answered on the cursor row without its echo (a search as it is
//   typed) says only the changed words.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace reading {

constexpr int kSettledColumns = 80;

// One screen row: a character (Windows-1252) and an attribute per column,
// kSettledColumns of each.
struct CellRow {
  std::string chars;
  std::string attrs;
  bool operator==(const CellRow&) const = default;
};
using CellRows = std::vector<CellRow>;

// A blank row of kSettledColumns cells in attribute attr.
CellRow BlankCellRow(uint8_t attr = 0x07);

// A 0-based cell; row -1 is no cell (a cursor below the screen).
struct CellSpot {
  int row = -1;
  int column = 0;
};

// One thing to say: the 0-based row it stands on and its text, tidied for
// the voice.
struct SettledText {
  int row = 0;
  std::string text;
  bool operator==(const SettledText&) const = default;
};

struct SettledOptions {
  int repeatLimit = 3;
  int repeatWindowMs = 10000;
  // Changes of one row closer together than this count once (one redraw
  // that reached the screen in several pieces).
  int repeatSpacingMs = 100;
};

class SettledChanges {
 public:
  SettledChanges() = default;
  explicit SettledChanges(SettledOptions options);

  // The screen as it is counts as heard; typed text and row histories are
  // forgotten.
  void Accept(const CellRows& rows, CellSpot cursor);
  // A byte typed to the host: printable ones may come back as echo; CR or
  // LF ends the typed line; Backspace takes back the last byte not echoed.
  void Typed(uint8_t byte);
  // A key was handled: what is on the screen now counts as heard (the echo
  // seen so far is taken off the typed text), and the next settle is the
  // answer to a key.
  void KeyHandled(const CellRows& rows, CellSpot cursor);
  // Host text was drawn: counts, for each row, whether it changed in place.
  void Observe(const CellRows& rows, long nowMs);
  // The host went quiet: what to say, top to bottom; the screen then counts
  // as heard (but for repeating rows kept quiet).
  std::vector<SettledText> Settle(const CellRows& rows, CellSpot cursor, long nowMs);
  // When a quiet repeating row calms down and should be looked at again
  // without new host text; -1 when no row waits for that.
  long NextCalmMs() const;

  // The host put up the xterm alternate screen (alternate) or went back to
  // the main screen; main (when given) is the main screen as it was left.
  void SwitchScreen(bool alternate, const CellRows* main = nullptr);
  bool FullScreen() const { return fullScreen_; }

  // The typed text still waiting for its echo (for tests).
  const std::string& PendingTyped() const { return typed_; }

 private:
  struct RowHistory {
    std::deque<long> changes;  // when it changed in place, oldest first
    long lastSpoken = -1;
    bool quiet = false;  // repeating, and already said once
    bool stale = false;  // its heard state is older than the screen's
  };

  void Fit(size_t rows);
  bool Repeating(int row, long nowMs);
  // Takes the echo at the heard cursor off the typed text; true when it
  // explains the whole difference of that row. Otherwise, when some echo
  // was there, echoed (if given) gets the row as before with that echo.
  bool AbsorbEcho(const CellRow& before, int column, const CellRow& after,
                  CellRow* echoed = nullptr);
  void FollowInput(CellSpot cursor);
  // Echo on rows other than skipRow: the host moved the cursor on (to the
  // next field of a form) before the echo of keys typed ahead came back. A
  // row whose change is all echo of the typed text that waits takes it off;
  // echoed (when given) marks those rows.
  void AbsorbEchoElsewhere(const CellRows& rows, int skipRow, std::vector<bool>* echoed);

  // Full-screen rules for a changed row that is not the key's: true when it
  // stays quiet.
  bool KeptQuiet(int row, int pairedRow, const CellRow& before, const CellRow& now, bool pageChanged);
  // The cell flags follow rows that moved by shift.
  void ShiftFlags(int shift);
  // The rows as now heard: their text is seen and their states known.
  void MarkSeen(const CellRows& rows);

  SettledOptions options_;
  CellRows heard_;     // the rows as last heard
  CellSpot heardCursor_;
  CellRows observed_;  // the rows as last observed
  std::vector<RowHistory> history_;
  std::string typed_;
  bool lineEnded_ = false;
  bool afterKey_ = false;
  // Where typing started on the cursor row: the leftmost column the cursor
  // was seen at since it came to that row.
  CellSpot input_;

  bool fullScreen_ = false;
  bool opened_ = false;  // the next settle reads a screen just put up
  CellRows mainHeard_;   // the main screen as heard when it was left
  CellSpot mainCursor_;
  // Per cell ('1'): held text since the last key; changed with no key.
  std::vector<std::string> seen_, churn_;
  // Per row: the states it was heard in since the screen was put up.
  std::vector<std::vector<size_t>> rowStates_;
};

// The shift that best pairs the rows: after[i] stands for before[i + shift]
// (1 when the screen scrolled up one row); 0 unless another shift pairs
// more non-blank rows, and at least two.
int BestShift(const CellRows& before, const CellRows& after);

// A text cut for a voice that cannot be interrupted by host text: pieces of
// whole words of at most maxChars characters (a longer word alone).
std::vector<std::string> SpeechPieces(const std::string& text, size_t maxChars);

}  // namespace reading
