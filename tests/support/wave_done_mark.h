// A key script can wait for "BLOCKDONE": it is written at the top left of
// the screen once the first wave block has finished playing.
#pragma once

#include "console/console.h"

namespace testsupport {

inline void MarkFirstWaveBlockDone(int& done) {
  console::SetMessageHook([&done](const console::Message& m) -> intptr_t {
    if (m.id == console::kMsgWaveDone && ++done == 1) {
      console::MoveCursor(1, 1);
      console::WriteText("BLOCKDONE");
    }
    return 0;
  });
}

}  // namespace testsupport
