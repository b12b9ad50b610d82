// What of the host's output a reading that follows the screen would miss:
// the rows that scrolled off before they were heard, words the right margin
// cut in two, and a line the host rewrites in place (a progress counter).
// Pure logic: rows, times and texts in, texts out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reading/settled_changes.h"

namespace reading {

// A row that left the screen, and whether the margin wrapped it onto the
// next.
struct GoneRow {
  std::string chars;
  bool continued = false;
};

struct UnheardLines {
  int rows = 0;                     // rows gone unheard (blank ones too)
  std::vector<std::string> texts;   // their lines, wrapped rows joined, blank ones left out
  bool lastContinued = false;       // the last unheard row goes on at the screen's top
};

// The rows gone since the screen was last heard, oldest first, against the
// rows heard then (gone[k] stood at heard[k] when the screen only
// scrolled): a gone row that equals its heard row, or stood on the heard
// cursor row (the typed line), was heard.
UnheardLines UnheardGoneRows(const std::vector<GoneRow>& gone, const CellRows& heard, int heardCursorRow);

// A screen row as one text for the voice: control characters as blanks,
// blanks single, none at the ends.
std::string LineText(const std::string& chars);

// Joins the texts of a word that the right margin cut: the last text of a
// wrapped row whose last cell is not blank and the first text of the next
// row, when its first cell is not blank either. continued[r] tells whether
// row r wrapped.
void JoinMarginCuts(std::vector<SettledText>& texts, const CellRows& rows, const std::vector<bool>& continued);

// A line rewritten in place at the cursor while the host runs: said at most
// once every interval, its state then, and its last state once the cursor
// leaves it or it stays unchanged for the interval.
class ProgressLine {
 public:
  explicit ProgressLine(long intervalMs = 2000) : intervalMs_(intervalMs) {}
  // After host text was drawn: the cursor's row (0-based, -1 off the
  // screen), its column and the row's cells; scrolled: how many rows the
  // screen scrolled up since the last call.
  void Observe(int row, int column, const std::string& chars, int scrolled, long nowMs);
  // What the reading of the settled screen said.
  void Said(const std::vector<SettledText>& said, long nowMs);
  // Drops from texts those a progress line already said (since the last
  // key), so that no state is said twice.
  void DropSaid(std::vector<SettledText>& texts) const;
  void DropSaid(std::vector<std::string>& texts) const;
  // A key: what was rewritten before it is no longer followed.
  void Reset();
  // The line's state when it has been rewritten since it was last said and
  // the interval has passed; empty otherwise.
  std::vector<SettledText> Due(long nowMs);
  // When Due may next give something; -1 when nothing waits.
  long NextDueMs() const;

 private:
  long intervalMs_;
  int row_ = -1;
  std::string text_;         // its state now
  std::string spokenText_;   // its state when last said
  long spokenMs_ = 0;
  int rewrites_ = 0;
  std::vector<SettledText> final_;     // a last state waiting to be said
  std::vector<std::string> saidTexts_;  // states said since the last key
};

}  // namespace reading
