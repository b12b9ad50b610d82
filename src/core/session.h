// State of the running terminal session that several modules share: the
// idle reader's last row, the typed characters waiting for their echo, and
// whether the host's bytes come from a replay file.
#pragma once

#include <string>

namespace core {

struct Session {
  int lastCursorRow = -1;  // -1 re-arms the idle reading of the cursor row
  std::string typedEcho;   // typed characters waiting for the host's echo (at most 16)
  bool replayMode = false;
};

Session& CurrentSession();

}  // namespace core
