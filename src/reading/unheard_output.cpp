// The lines gone unheard, margin cuts and progress lines over the console's
// screen and the history of rows behind it.
#include "reading/unheard_output.h"

#include <algorithm>
#include <string>

#include "base/codepage.h"
#include "base/host_profile.h"
#include "console/console.h"
#include "term/scrollback.h"

namespace reading {

namespace {

// One byte in gives one byte out, so columns keep their places; the conversion is done only while
// the console shows an OEM font.
std::string AnsiRow(std::string_view chars) {
  std::string row(chars);
  if (console::OemFont())
    for (char& c : row) c = char(codepage::OemToAnsi(uint8_t(c)));
  return row;
}

std::vector<bool> ContinuedRows(size_t rows) {
  const console::TextScreen& screen = console::Screen();
  std::vector<bool> out(rows);
  for (size_t r = 0; r < rows; ++r) out[r] = screen.Continued(int(r));
  return out;
}

}  // namespace

std::string LinesCountText(int lines) { return std::to_string(lines) + (lines == 1 ? " linha" : " linhas"); }

void UnheardOutput::Heard(const CellRows& rows, CellSpot cursor) {
  // Both marks take the running total of rows sent to the history, so any row with a serial from
  // here on counts as gone since the screen was heard.
  heardSerial_ = observedSerial_ = term::History().Total();
  heard_ = rows;
  heardCursorRow_ = cursor.row;
}

void UnheardOutput::Observed(const CellRows& rows, CellSpot cursor, long nowMs) {
  const term::Scrollback& history = term::History();
  // Rows scrolled since the last call: a total of 130 against 127 gives 3. The cap is applied
  // before narrowing to int.
  const int scrolled = int(std::min<uint64_t>(history.Total() - observedSerial_, 1000));
  observedSerial_ = history.Total();
  // The mark has already moved on, so rows that scrolled by during a pause are not counted at the
  // next call.
  if (history.Paused() || cursor.row < 0 || size_t(cursor.row) >= rows.size()) {
    progress_.Reset();
    return;
  }
  progress_.Observe(cursor.row, cursor.column, rows[size_t(cursor.row)].chars, scrolled, nowMs);
}

void UnheardOutput::KeyHandled(const CellRows& rows, CellSpot cursor) {
  Heard(rows, cursor);
  progress_.Reset();
}

std::vector<SettledText> UnheardOutput::Settle(std::vector<SettledText> said, const CellRows& rows, CellSpot cursor,
                                               long nowMs) {
  const term::Scrollback& history = term::History();
  const uint64_t total = history.Total();
  std::vector<GoneRow> gone;
  // With heardSerial_ 40 and a total of 43, rows 40, 41 and 42 are collected, oldest first.
  for (uint64_t serial = heardSerial_; serial < total; ++serial) {
    const int index = history.IndexOf(serial);
    // A negative index means the history cannot give this row; a full-width filler takes its place
    // instead of the row being skipped.
    if (index < 0) {
      // Keeps gone[k] beside heard[k].
      gone.push_back({std::string(size_t(term::Scrollback::kColumns), '\x01'), false});
      continue;
    }
    gone.push_back({AnsiRow(history.Chars(index)), history.Continued(index)});
  }
  JoinMarginCuts(said, rows, ContinuedRows(rows.size()));
  // A progress line's last state comes first, and no state twice.
  std::vector<SettledText> out = progress_.Due(nowMs);
  progress_.DropSaid(said);
  progress_.Said(said, nowMs);
  if (!gone.empty()) {
    // Needs the screen and cursor row as they were last heard, so it must run before the Heard
    // call at the end replaces them.
    UnheardLines unheard = UnheardGoneRows(gone, heard_, heardCursorRow_);
    progress_.DropSaid(unheard.texts);
    const int limit = config::Profile().unreadLineLimit;
    // The limit itself is still read out: with 20, twenty rows are read and twenty-one become "21
    // linhas". Row -1 marks a text that is not on the screen.
    if (unheard.rows > limit) {
      out.push_back({-1, LinesCountText(unheard.rows)});
    } else {
      // A word cut between the last row gone and the screen's first.
      if (unheard.lastContinued && !unheard.texts.empty() && !said.empty() && said.front().row == 0 &&
          !rows.empty() && !rows.front().chars.empty() && uint8_t(rows.front().chars.front()) > ' ') {
        // "impres" on the last row gone and "sora" on row 0 become "impressora"; the screen's part
        // is then erased so that it is not said a second time.
        unheard.texts.back() += said.front().text;
        said.erase(said.begin());
      }
      for (std::string& text : unheard.texts) out.push_back({-1, std::move(text)});
    }
  }
  // The final order is the progress state, the lines gone or their count, then the changes on the
  // screen.
  out.insert(out.end(), std::make_move_iterator(said.begin()), std::make_move_iterator(said.end()));
  // Moves the marks only now, as everything above measures against the screen heard before.
  Heard(rows, cursor);
  return out;
}

}  // namespace reading
