// Turns the bytes a terminal sends for keystrokes (characters in UTF-8,
// control bytes, escape sequences of xterm, the Linux console and rxvt, ESC
// as the ALT prefix) into the key events the console's keyboard takes.
// What the terminal brackets as a paste (ESC [200~ ... ESC [201~) is text,
// whatever it holds: it comes out whole, never as keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/keyboard.h"

namespace console {

// One keystroke: its key-down event and the CP1252 character it types, if
// any (keys with ALT type none). A paste instead has its text here, CP1252
// with its control characters (ESC, CR, LF, Tab) as they came; key and ch
// are unused then.
struct TermKey {
  TermKey() = default;
  TermKey(KeyEvent k, std::optional<uint8_t> c) : key(k), ch(c) {}
  KeyEvent key;
  std::optional<uint8_t> ch;
  std::string paste;
};

// Ctrl+ALT+B: the terminal's Break key (terminals do not pass Pause/Break
// on). It gives the key event the window's Ctrl+Break gives.
inline constexpr char kBreakLetter = 'B';

// The most of one paste that is kept (bytes as the terminal sent them).
constexpr size_t kMaxPasteBytes = 1 << 20;

class TermKeyDecoder {
 public:
  // utf8: characters arrive in UTF-8; otherwise as ISO-8859-1 bytes.
  explicit TermKeyDecoder(bool utf8 = true) : utf8_(utf8) {}

  // Decodes what the bytes complete; a sequence cut short stays held until
  // more bytes come or Flush is called.
  void Feed(const uint8_t* bytes, size_t count, std::vector<TermKey>* out);
  void Feed(const std::string& bytes, std::vector<TermKey>* out) {
    Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
  }
  // Bytes are held that more bytes could still extend (an ESC alone, say).
  bool Pending() const { return !inPaste_ && !held_.empty(); }
  // No byte followed in time: what is held stands for itself (ESC alone is
  // the Escape key). Inside a paste nothing changes: its text waits for
  // the paste's end.
  void Flush(std::vector<TermKey>* out);
  // Between the start of a paste and its end.
  bool InPaste() const { return inPaste_; }
  // A paste whose end never came: what arrived of it comes out as the
  // paste, and what follows is keys again.
  void EndPaste(std::vector<TermKey>* out);

 private:
  void Decode(bool atEnd, std::vector<TermKey>* out);
  // Takes paste text from held_ up to the paste's end; false while the end
  // has not come.
  bool TakePaste(std::vector<TermKey>* out);
  void EmitPaste(std::vector<TermKey>* out);

  bool utf8_;
  std::string held_;
  bool inPaste_ = false;
  std::string pasted_;  // the paste so far, as the terminal sent it
};

}  // namespace console
