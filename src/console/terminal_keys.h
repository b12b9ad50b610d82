// Turns the bytes a terminal sends for keystrokes (characters in UTF-8,
// control bytes, escape sequences of xterm, the Linux console and rxvt, ESC
// as the ALT prefix) into the key events the console's keyboard takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/keyboard.h"

namespace console {

// One keystroke: its key-down event and the CP1252 character it types, if
// any (keys with ALT type none).
struct TermKey {
  KeyEvent key;
  std::optional<uint8_t> ch;
};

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
  bool Pending() const { return !held_.empty(); }
  // No byte followed in time: what is held stands for itself (ESC alone is
  // the Escape key).
  void Flush(std::vector<TermKey>* out);

 private:
  void Decode(bool atEnd, std::vector<TermKey>* out);

  bool utf8_;
  std::string held_;
};

}  // namespace console
