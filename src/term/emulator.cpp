// The one place that turns a terminal type into an emulator.
#include "term/emulator.h"

#include "term/hp.h"
#include "term/ti200.h"
#include "term/vt100.h"

namespace term {

std::unique_ptr<Emulator> MakeEmulator(config::TerminalType type, EmulatorHost& host) {
  switch (type) {
    case config::TerminalType::Hp: return MakeHpEmulator(host);
    case config::TerminalType::Ti200: return MakeTi200Emulator(host);
    case config::TerminalType::Vt100: break;
  }
  return MakeVt100Emulator(host);
}

}  // namespace term
