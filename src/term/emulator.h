// The terminal emulators behind one interface, and the host they talk to:
// the screen they draw on, the link to the host computer, the events the
// speaking rules follow, the profile's values and the replay-mode waits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/host_profile.h"
#include "console/key_codes.h"
#include "console/text_screen.h"
#include "term/scrollback.h"

namespace term {

// The screen operations the emulators use. Coordinates are 1-based within
// the region, as in console::TextScreen.
class Screen {
 public:
  virtual ~Screen() = default;
  // Text as a program prints it: BS, LF and CR act.
  virtual void Write(std::string_view bytes) = 0;
  // Cells only, for the rows outside the emulated screen.
  virtual void WriteText(std::string_view bytes) = 0;
  virtual void MoveCursor(int column, int row) = 0;
  virtual int CursorColumn() = 0;
  virtual int CursorRow() = 0;
  virtual void SetRegion(int left, int top, int right, int bottom) = 0;
  virtual void ClearRegion() = 0;
  virtual void ClearToLineEnd() = 0;
  virtual void InsertLine() = 0;
  virtual void DeleteLine() = 0;
  virtual void SetForeground(uint8_t colour) = 0;
  virtual void SetBackground(uint8_t colour) = 0;
  virtual uint8_t& CurrentAttr() = 0;
  virtual uint8_t CharAt(int column, int row) = 0;
  virtual uint8_t AttrAt(int column, int row) = 0;
  // Cells hold CP850 instead of Windows-1252.
  virtual bool OemFont() = 0;
  // The model itself: HP keeps the raw cursor, which may stand one past the
  // last column, around what it draws below the emulated screen.
  virtual console::TextScreen& Cells() = 0;
  // The rows that scrolled off behind this screen; null when none are kept.
  virtual Scrollback* History() { return nullptr; }
};

// A Screen straight on a console::TextScreen.
class TextScreenView : public Screen {
 public:
  // With a history, every row the screen scrolls off goes into it.
  explicit TextScreenView(console::TextScreen& cells, bool oem = false, Scrollback* history = nullptr)
      : cells_(cells), oem_(oem), history_(history) {
    if (history_) cells_.SetScrollObserver(history_);
  }
  void Write(std::string_view bytes) override { cells_.WriteText(bytes.data(), bytes.size()); }
  void WriteText(std::string_view bytes) override { cells_.WriteText(bytes.data(), bytes.size()); }
  void MoveCursor(int column, int row) override { cells_.MoveCursor(column, row); }
  int CursorColumn() override { return cells_.CursorColumn(); }
  int CursorRow() override { return cells_.CursorRow(); }
  void SetRegion(int left, int top, int right, int bottom) override {
    cells_.SetRegion(left, top, right, bottom);
  }
  void ClearRegion() override { cells_.ClearRegion(); }
  void ClearToLineEnd() override { cells_.ClearToLineEnd(); }
  void InsertLine() override { cells_.InsertLine(); }
  void DeleteLine() override { cells_.DeleteLine(); }
  void SetForeground(uint8_t colour) override { cells_.SetForeground(colour); }
  void SetBackground(uint8_t colour) override { cells_.SetBackground(colour); }
  uint8_t& CurrentAttr() override { return cells_.currentAttr; }
  uint8_t CharAt(int column, int row) override { return cells_.CharAt(column, row); }
  uint8_t AttrAt(int column, int row) override { return cells_.AttrAt(column, row); }
  bool OemFont() override { return oem_; }
  console::TextScreen& Cells() override { return cells_; }
  Scrollback* History() override { return history_; }

 private:
  console::TextScreen& cells_;
  bool oem_;
  Scrollback* history_;
};

// Everything an emulator reaches outside itself.
class EmulatorHost {
 public:
  virtual ~EmulatorHost() = default;

  virtual Screen& GetScreen() = 0;
  // Bytes for the host computer.
  virtual void Send(std::string_view bytes) = 0;

  // The profile's values.
  virtual int Lines() = 0;  // rows of the emulated screen; the StatusLine is below
  virtual bool Mute() = 0;  // speech mode "mudo"
  virtual bool PageKeysSwapped() = 0;

  // Events for the speaking rules.
  // A byte put on the screen (spoken is what it stands for in
  // Windows-1252); row is the cursor row before it, background the colour
  // the emulator gives new text.
  virtual void TextArrived(uint8_t spoken, int row, int background) = 0;
  virtual void EscapeArrived() = 0;  // ESC in the ground state
  virtual void CursorJumped() = 0;   // the idle reading of the cursor row starts over
  virtual void LineEnded() = 0;      // typed characters no longer wait for their echo
  virtual void SpeakLetter(uint8_t c) = 0;  // Left and Right: the letter passed

  // HP's message line: the text at the cursor, and spoken.
  virtual void ShowMessage(std::string_view text) = 0;

  // Replay mode: the host's bytes come from a file and HP steps through
  // them one sequence at a time.
  virtual bool Replaying() = 0;
  virtual void WaitForKey() = 0;  // a whole key, two-code keys included
  virtual void ReadLine() = 0;    // a line typed with echo, Enter included
};

class Emulator {
 public:
  virtual ~Emulator() = default;
  // One byte from the host.
  virtual void Feed(uint8_t byte) = 0;
  void Feed(std::string_view bytes) {
    for (char c : bytes) Feed(static_cast<uint8_t>(c));
  }
  // The second code of a two-code key (console::KeyCode); false when the
  // key is not the emulator's and belongs to the local commands.
  virtual bool Key(uint8_t code) = 0;
  // The same key with Shift or ALT held (Ctrl is in the code itself), as
  // the key set sends it; false when the key set has nothing for it. By
  // default Shift changes nothing and ALT keys are all local.
  virtual bool ModifiedKey(uint8_t code, bool /*shift*/, bool alt) { return !alt && Key(code); }
  // An ordinary typed byte, in character mode.
  virtual void TypedByte(uint8_t byte) = 0;
  // Every field to its start value; HP draws its label rows.
  virtual void Reset() = 0;
  // Puts the emulator's colours back after a local command changed them.
  virtual void ApplyColours() = 0;
  // Writes the batch of host text not yet on the screen.
  virtual void FlushOutput() = 0;
  // The label of function key 1..8 as the label rows show it, 16
  // characters; empty for any other key and on terminals without labels.
  virtual std::string LabelText(int /*key*/) const { return {}; }
  // The VT100/ANSI emulator this one is or runs inside (TI200 passes its
  // bytes to one); null for a terminal that has none (HP).
  virtual Emulator* Vt100Part() { return nullptr; }
};

// A new emulator in its start state; nothing is drawn until Reset.
std::unique_ptr<Emulator> MakeEmulator(config::TerminalType type, EmulatorHost& host);

}  // namespace term
