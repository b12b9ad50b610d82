// A host for the emulators over a plain console::TextScreen that records
// what they send and tell, for the tests of the term layer.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/emulator.h"

namespace testsupport {

// Records what an emulator tells its host, one short line per event.
class RecordingHost final : public term::EmulatorHost {
 public:
  // The screen gets lines + extraRows rows, 29 by default, while Lines() reports just the first 24
  // to the emulator.
  explicit RecordingHost(int lines = 24, int extraRows = 5, bool oem = false)
      : lines_(lines), cells_(lines + extraRows, 0x07), view_(cells_, oem) {
    // Keeps the region to the emulated rows, so the extra rows below stay outside it.
    cells_.SetRegion(1, 1, 80, lines);
  }

  term::Screen& GetScreen() override { return view_; }
  // Replies run together across calls; a test that wants one alone must clear sent first.
  void Send(std::string_view bytes) override { sent += bytes; }
  int Lines() override { return lines_; }
  bool Mute() override { return mute; }
  bool PageKeysSwapped() override { return pagesSwapped; }
  void TextArrived(uint8_t spoken, int row, int background) override {
    // Byte 65 on row 5 with background 0 gives "text A 5 0"; byte 13 gives "text ^13 5 0".
    events.push_back("text " + Shown(spoken) + " " + std::to_string(row) + " " +
                     std::to_string(background));
  }
  void EscapeArrived() override { events.push_back("esc"); }
  void CursorJumped() override { events.push_back("jump"); }
  void LineEnded() override { events.push_back("line"); }
  void SpeakLetter(uint8_t c) override { events.push_back("letter " + Shown(c)); }
  void ShowMessage(std::string_view text) override {
    // Unlike the other events, a message also changes the screen the test reads back.
    view_.Write(text);
    events.push_back("message " + std::string(text));
  }
  bool Replaying() override { return replaying; }
  void WaitForKey() override { events.push_back("wait"); }
  void ReadLine() override { events.push_back("readline"); }

  // Takes 1-based, inclusive columns and keeps trailing blanks, so a default call returns 80
  // characters.
  std::string Row(int row, int first = 1, int last = 80) const {
    std::string text;
    for (int column = first; column <= last; ++column)
      text += static_cast<char>(cells_.Char(column - 1, row - 1));
    return text;
  }
  uint8_t Attr(int column, int row) const { return cells_.Attr(column - 1, row - 1); }
  // Column first, passed on without the shift by one that Row and Attr make.
  std::pair<int, int> Cursor() const { return {cells_.CursorColumn(), cells_.CursorRow()}; }
  console::TextScreen& Cells() { return cells_; }

  std::string sent;
  std::vector<std::string> events;
  bool mute = false, pagesSwapped = false, replaying = false;

 private:
  // Control bytes become decimal, 27 as "^27", to keep events printable.
  static std::string Shown(uint8_t c) {
    if (c < 32) return "^" + std::to_string(c);
    return std::string(1, static_cast<char>(c));
  }

  int lines_;
  // Must stay declared before view_, whose initialiser uses it.
  console::TextScreen cells_;
  term::TextScreenView view_;
};

}  // namespace testsupport
