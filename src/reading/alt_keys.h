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

// The ALT-key file a name stands for: the name given, else [ECOTERM] ARQALTS
// of the family settings, else ecoterm.amb; a relative name lies in the
// settings folder.
std::string AltKeysFile(const std::string& name);

// Replaces the list with the records of AltKeysFile(name). A file that
// cannot be opened leaves the list empty, silently; a damaged record stops
// the loading with TNERRALT and the count read, keeping what came before it.
void LoadAltKeys(const std::string& name);

// The file SaveAltKeys writes: the one the list was loaded from, else
// AltKeysFile("").
std::string AltKeysSaveFile();
// Writes the list, five lines a record with CR LF, created 0600. The old
// file is replaced only when the whole list was written; on failure TNTRUNC
// stands on the StatusLine (for the caller to clear) and false comes back.
// A file holding records that cannot be read is never written over
// (TNALTINT), nor a link or another user's file in a shared folder
// (TNARQREC).
bool SaveAltKeys();

// ALT F10 saves only its own change: the definition added, replaced or
// removed in what the file holds at that moment.

// ALT with a letter or digit: the first definition of the key whose key
// text is on the screen acts on its area; none gives two warning tones, or
// only returns false when toneWhenNone is off (the key then goes to the
// host).
bool RunAltKey(char key, bool toneWhenNone = true);

// Moves a cursor over the emulated screen with the arrow keys, saying the
// character under it, until Enter (true) or ESC (false).
bool PickPosition(int& column, int& row);

// ALT F10: the dialogue on the StatusLine that adds, replaces or removes a
// definition and saves the list.
void ProgramAltKey();

}  // namespace reading
