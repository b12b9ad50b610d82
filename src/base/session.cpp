// The running session's shared state: one instance for the whole program.
#include "base/session.h"

namespace base {

Session* sessionInUse = nullptr;

Session& MakeSession() {
  if (!sessionInUse) sessionInUse = new Session;  // never destroyed: atexit code reads it
  return *sessionInUse;
}

}  // namespace base
