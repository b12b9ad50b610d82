// The running session's shared state: one instance for the whole program.
#include "base/session.h"

namespace base {

Session& CurrentSession() {
  static Session session;
  return session;
}

}  // namespace base
