// A Telnet host on 127.0.0.1 for tests of the whole program: each
// connection goes to Debian's telnetd running the host program, the way
// inetd would start it.
#pragma once

#include <string>

#include "support/shell_host.h"

namespace testsupport {

inline constexpr const char* kTelnetd = kShellTelnetd;

class TelnetHost : public ShellHost {
 public:
  explicit TelnetHost(std::string program) : ShellHost(std::move(program), ShellHost::kTelnetd) {}
};

}  // namespace testsupport
