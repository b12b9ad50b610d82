// Key scripts (ECOTERM_KEYS): typed text, named keys and test actions that
// are fed into the key queue as if a person typed them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/keyboard.h"

namespace console {

struct ScriptKey {
  KeyEvent key;
  std::optional<uint8_t> ch;  // the character the key types, CP1252
};

// Steps: a key; {wait MS}; {waitfor TEXT}; {waitspeech TEXT}; {waitquiet MS};
// {dump}; {paste TEXT}, the keys of TEXT typed all at once, as a paste or a
// fast typist gives them (TEXT ends at the first "}"; a line break in it is
// Enter). The three waits for an event (text on the screen, an utterance
// holding TEXT since the script last typed, MS without a byte from the host)
// give up after 10 s; a fixed {wait} is for when time itself is tested.
struct ScriptStep {
  enum Kind { kKey, kWait, kWaitFor, kDump, kPaste, kWaitSpeech, kWaitQuiet } kind = kKey;
  KeyEvent key;                // kKey
  std::optional<uint8_t> ch;   // kKey: the character the key types, CP1252
  int milliseconds = 0;        // kWait, kWaitQuiet
  std::string text;            // kWaitFor, kWaitSpeech, CP1252
  std::vector<ScriptKey> keys;  // kPaste
};

struct KeyScript {
  std::vector<ScriptStep> steps;
  std::string error;  // empty when the script is good
};

// Parses the script text (UTF-8). On an unknown {name} or a malformed
// action, error names it and steps stop there.
KeyScript ParseKeyScript(const std::string& utf8);

// Reads the script file at path and parses it. Only a regular file is read:
// a FIFO, a folder or a device gives an error at once, never a wait.
KeyScript LoadKeyScript(const std::string& path);

}  // namespace console
