// The primitives that read the console's cells back to speak, spell, save
// or snapshot them.
#include "reading/screen_reading.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/host_profile.h"
#include "base/private_file.h"
#include "base/settings.h"
#include "console/console.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "reading/active_emulator.h"

namespace reading {


namespace {

struct ScreenReadingState {
  struct Snapshot {
    bool taken = false;
    int rows = 0;
    std::vector<uint8_t> chars, attrs;  // rows x 80, row-major
    uint8_t attr = 7;
    int column = 1, row = 1;
  } snapshot;
};

ScreenReadingState& S() {
  static ScreenReadingState state;
  return state;
}

constexpr int kColumns = 80;

// The segment's characters with control characters as spaces; the columns
// are kept inside the row so that a wrong caller cannot loop for long.
std::string Collect(int row, int first, int last) {
  std::string text;
  first = std::max(first, 1);
  last = std::min(last, kColumns);
  for (int column = first; column <= last; ++column) {
    uint8_t c = console::CharAt(column, row);
    text += static_cast<char>(c < 32 ? ' ' : c);
  }
  return text;
}

bool AllSpaces(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

int ClampRow(int row) { return std::clamp(row, 1, ScreenLines() + 1); }

}  // namespace

void SpeakCells(int row, int firstColumn, int lastColumn, bool spell) {
  std::string text = Collect(ClampRow(row), firstColumn, lastColumn);
  if (AllSpaces(text))
    speech::WaitSilent();
  else if (spell)
    speech::SpellText(text);
  else
    speech::Speak(text);
}

void SaveCells(int row, int firstColumn, int lastColumn) {
  std::string text = Collect(ClampRow(row), firstColumn, lastColumn);
  // A relative name lies in the settings folder, as ARQTELAS's does.
  const std::string path = settings::SettingsFile(config::Profile().screensFile);
  base::PrivateOpen opened;
  FILE* file = base::OpenPrivateStream(path, base::PrivateWrite::Append, &opened);
  if (!file) {
    messages::StatusMessage(opened.refused ? "TNARQREC" : "TNERGRAV");
    console::Pause(1000);
    messages::StatusMessage("");
    return;
  }
  text.erase(text.find_last_not_of(' ') + 1);
  text += "\r\n";
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0) written = false;
  if (!written) {
    messages::StatusMessage("TNERGRAV");
    console::Pause(1000);
    messages::StatusMessage("");
  }
}

void SpeakRow(int row) {
  if (row < 1 || row > ScreenLines()) return;
  std::string text = Collect(row, 1, kColumns);
  if (!AllSpaces(text)) speech::Speak(text);
  speech::WaitSilent();
}

int FirstHighlightedRow(int firstRow, int lastRow) {
  // Rows beyond the console read as attribute 0; no need to look at them.
  firstRow = std::max(firstRow, 1);
  lastRow = std::min(lastRow, console::ScreenRows());
  for (int row = firstRow; row <= lastRow; ++row)
    for (int column = 1; column <= kColumns; ++column)
      if (console::AttrAt(column, row) & 0xE0) return row;
  return -1;
}

void SaveScreen() {
  ScreenReadingState::Snapshot& snap = S().snapshot;
  const console::TextScreen& screen = console::Screen();
  snap.taken = true;
  snap.attr = console::CurrentAttr();
  snap.column = console::CursorColumn();
  snap.row = console::CursorRow();
  // Grows with the screen: NUMLINHAS rows and the StatusLine, as far as
  // the console has rows.
  snap.rows = std::max(1, std::min(ScreenLines() + 1, screen.Rows()));
  snap.chars.assign(static_cast<size_t>(snap.rows) * kColumns, ' ');
  snap.attrs.assign(static_cast<size_t>(snap.rows) * kColumns, 0);
  for (int row = 0; row < snap.rows; ++row)
    for (int column = 0; column < kColumns; ++column) {
      snap.chars[row * kColumns + column] = screen.Char(column, row);
      snap.attrs[row * kColumns + column] = screen.Attr(column, row);
    }
}

void RestoreScreen() {
  ScreenReadingState::Snapshot& snap = S().snapshot;
  if (!snap.taken) return;
  const int rows = snap.rows;
  console::SetRegion(1, 1, kColumns, rows);
  console::CurrentAttr() = 7;
  console::ClearRegion();
  console::SetBackground(1);
  console::MoveCursor(52, ScreenLines() + 1);
  messages::SayMessage("TNTECF4", 0);

  console::MoveCursor(1, 1);
  for (int row = 0; row < rows; ++row) {
    // The bottom-right cell is never written, so the region never scrolls.
    int width = row == rows - 1 ? kColumns - 1 : kColumns;
    const uint8_t* chars = &snap.chars[row * kColumns];
    const uint8_t* attrs = &snap.attrs[row * kColumns];
    int start = 0;
    while (start < width) {
      int end = start + 1;
      while (end < width && attrs[end] == attrs[start]) ++end;
      console::CurrentAttr() = attrs[start];
      console::Write(std::string_view(reinterpret_cast<const char*>(chars + start), end - start));
      start = end;
    }
  }

  console::CurrentAttr() = snap.attr;
  console::SetRegion(1, 1, kColumns, ScreenLines());
  console::MoveCursor(snap.column, snap.row);
  snap = ScreenReadingState::Snapshot();
}

void ResetScreenReading() { S().snapshot = ScreenReadingState::Snapshot(); }

}  // namespace reading
