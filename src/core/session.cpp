// The running session's shared state: one instance for the whole program.
#include "core/session.h"

namespace core {

Session& CurrentSession() {
  static Session session;
  return session;
}

}  // namespace core
