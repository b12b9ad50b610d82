// The programmed ALT keys: definitions that read, spell or save a screen
// area when their key text stands on the screen, the file they live in, and
// the spoken dialogue that programs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace reading {

constexpr size_t kMaxAltKeys = 200;
constexpr size_t kAltKeyTextMax = 80;
constexpr size_t kAltActionMax = 16;

// One definition: the key character ("A" to "Z", "0" to "9"), where its key
// text must stand (1-based), the key text (empty matches every screen) and
// the action: a letter (L read, S or D spell, G save) and the area's first
// row, first column, last row, last column, 0 or missing meaning the cursor's.
struct AltKey {
  uint8_t key = 0;
  int column = 1;
  int row = 1;
  std::string text;
  std::string action;
};

// The definitions in the order they are tried; at most kMaxAltKeys.
std::vector<AltKey>& AltKeys();
void ResetAltKeys();

// Replaces the list with the file's records. A file that cannot be opened
// leaves the list empty, silently; a damaged record stops the loading with
// TNERRALT and the count read, keeping what came before it. An empty name
// reads the default file in the settings folder.
void LoadAltKeys(const std::string& name);

// The file SaveAltKeys writes: the one the list was loaded from; when none
// was, [ECOTERM] ARQALTS of the family settings, or ecoterm.amb in the
// settings folder when that is empty.
std::string AltKeysSaveFile();
// Writes the list, five lines a record with CR LF. The old file is replaced
// only when the whole list was written; on failure TNTRUNC stands on the
// StatusLine (for the caller to clear) and false comes back.
bool SaveAltKeys();

// ALT with a letter or digit: the first definition of the key whose key
// text is on the screen acts on its area; none gives two warning tones.
void RunAltKey(char key);

// Moves a cursor over the emulated screen with the arrow keys, saying the
// character under it, until Enter (true) or ESC (false).
bool PickPosition(int& column, int& row);

// ALT F10: the dialogue on the StatusLine that adds, replaces or removes a
// definition and saves the list.
void ProgramAltKey();

}  // namespace reading
