// A Telnet host on 127.0.0.1 for tests of the whole program: each
// connection goes to Debian's telnetd running the host program, the way
// inetd would start it.
#pragma once

#include <unistd.h>

#include <string>

#include "support/shell_host.h"

namespace testsupport {

inline constexpr const char* kTelnetd = kShellTelnetd;

// Why a host program in Python behind telnetd cannot run here; "" when it
// can.
inline std::string PythonTelnetHostMissing() {
  if (access(kTelnetd, X_OK) != 0) return std::string(kTelnetd) + " is missing: install inetutils-telnetd";
  if (access("/usr/bin/python3", X_OK) != 0) return "/usr/bin/python3 is missing";
  return "";
}

class TelnetHost : public ShellHost {
 public:
  explicit TelnetHost(std::string program) : ShellHost(std::move(program), ShellHost::kTelnetd) {}
};

}  // namespace testsupport
