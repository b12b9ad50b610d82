// The host's output that the "acompanhar" reading of the settled screen
// alone would miss, over the console and the history behind it: rows that
// scrolled off before they were heard (read in order, or past LIMITELINHAS
// counted), words the margin cut, and a progress line while it runs.
#pragma once

#include <cstdint>
#include <vector>

#include "reading/scrolled_lines.h"
#include "reading/settled_changes.h"

namespace reading {

class UnheardOutput {
 public:
  // The screen as it is counts as heard, and so does everything before it.
  void Heard(const CellRows& rows, CellSpot cursor);
  // Host text was drawn.
  void Observed(const CellRows& rows, CellSpot cursor, long nowMs);
  // A key was handled: as Heard, and a progress line is no longer followed.
  void KeyHandled(const CellRows& rows, CellSpot cursor);
  // The screen settled and said is what changed on it: the texts to say,
  // the lines gone unheard (or their count) first; the screen then counts
  // as heard.
  std::vector<SettledText> Settle(std::vector<SettledText> said, const CellRows& rows, CellSpot cursor,
                                  long nowMs);
  // A progress line's state, when one is due.
  std::vector<SettledText> Due(long nowMs) { return progress_.Due(nowMs); }
  long NextDueMs() const { return progress_.NextDueMs(); }

 private:
  uint64_t heardSerial_ = 0;
  uint64_t observedSerial_ = 0;
  CellRows heard_;
  int heardCursorRow_ = -1;
  ProgressLine progress_;
};

// "127 linhas": the count of lines passed over.
std::string LinesCountText(int lines);

}  // namespace reading
