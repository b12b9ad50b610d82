// The emulator the program runs, as the reading and dialog commands reach it.
#include "reading/active_emulator.h"

#include "base/host_profile.h"
#include "term/emulator.h"
#include "term/vt100.h"

namespace reading {

namespace {

term::Emulator*& Active() {
  static term::Emulator* emulator = nullptr;
  return emulator;
}

}  // namespace

void SetActiveEmulator(term::Emulator* emulator) { Active() = emulator; }

void FlushPendingOutput() {
  if (term::Emulator* emulator = Active()) emulator->FlushOutput();
}

int ScreenLines() { return config::Profile().lines; }

term::AlternateScreenUse ActiveAlternateScreen() {
  term::Emulator* emulator = Active();
  return emulator ? term::AlternateScreenOf(*emulator) : term::AlternateScreenUse{};
}

}  // namespace reading
