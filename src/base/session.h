// State of the running terminal session that several modules share: the
// idle reader's last row, the typed characters waiting for their echo,
// whether the host's bytes come from a replay file, the loop and capture flags.
#pragma once

#include <cstdio>
#include <string>

namespace base {

struct Session {
  int lastCursorRow = -1;  // -1 re-arms the idle reading of the cursor row
  std::string typedEcho;   // typed characters waiting for the host's echo (at most 16)
  int typedEchoRow = 0;    // the cursor row when the first of them was typed
  bool replayMode = false;
  bool replayStopped = false;  // ALT F4 during a replay: the rest is not shown
  // The ECOTERM.INI section the profile belongs to: the name the user gave,
  // which may be a nickname whose NOMECOMPUT is the address.
  std::string profileSection;
  bool loopRunning = false;  // the main loop runs until this is cleared
  // While a capture runs every host byte is appended to captureFile and
  // flushed at once.
  bool captureActive = false;
  std::FILE* captureFile = nullptr;
};

// Made at the first call; inline, as the speaking rules ask for it at
// every host byte.
extern Session* sessionInUse;
Session& MakeSession();
inline Session& CurrentSession() { return sessionInUse ? *sessionInUse : MakeSession(); }

}  // namespace base
