// Auto-search: the host's cursor is moved down a row at a time, as the Down
// arrow would, until the row it rests on holds the text the user asked for
// or a key is pressed. The search speaks VT100 to the host whatever the
// terminal type.
#pragma once

#include <cstdint>
#include <string>

namespace term {
class Emulator;
}

namespace reading {

// What the search reaches in the running program.
struct SearchLink {
  // The VT100/ANSI emulator that draws the host's answers.
  term::Emulator& (*vt100)();
  // One host byte that is available now, recorded as every host byte is
  // (history, capture); false when the link has ended.
  bool (*takeHostByte)(uint8_t& byte);
};

// ALT F11: asks for the text on the StatusLine, then searches for it.
void StartAutoSearch(const SearchLink& link);
// Searches again for the last text; two warning tones when there is none.
void RepeatAutoSearch(const SearchLink& link);

// The text kept for the repeat; ResetAutoSearch forgets it (for tests).
const std::string& AutoSearchText();
void ResetAutoSearch();

}  // namespace reading
