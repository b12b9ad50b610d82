// Host text on its way to the screen: an 80-character batch and the basic
// control characters (BS, LF, FF, CR).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "term/emulator.h"

namespace term {

class OutputBatch {
 public:
  explicit OutputBatch(Screen& screen) : screen_(screen) {}

  // Runs for every host byte: a fixed array, never an allocation.
  void Put(uint8_t c) {
    if (c == 8 || c == 10 || c == 12 || c == 13) {
      Control(c);
      return;
    }
    pending_[length_++] = static_cast<char>(c);
    if (length_ == sizeof pending_) Flush();
  }
  void Flush() {
    if (length_ == 0) return;
    size_t length = length_;
    length_ = 0;
    screen_.Write(std::string_view(pending_, length));
  }

 private:
  void Control(uint8_t c);

  Screen& screen_;
  char pending_[80];
  size_t length_ = 0;
};

}  // namespace term
