// Logging in to an SSH host: the questions the link asks the user, and the
// ssh://[user@]host[:port] form of a host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// Installs the password and host key questions the SSH link asks. With
// offerChangedKey a host key other than the known one is presented (both
// fingerprints) and may replace it; without, it is refused unasked.
void InstallSshLogin(bool offerChangedKey = false);

// The answer to one question of the host (Windows-1252), read at the
// cursor after the prompt is shown and said. A secret (echo false) is typed
// blind: a click for each key, nothing shown or said; Backspace takes the
// last character back. Nothing when Escape gave up.
std::optional<std::string> AskSshAnswer(const std::string& prompt, bool echo);

struct SshAddress {
  std::string user;  // empty: the local user name
  std::string host;  // without the brackets of an IPv6 address
  int port = 0;      // 0 when the text gives none
};
// The parts of "ssh://[user@]host[:port]" (the scheme in any case, a
// trailing slash allowed, "[::1]:2222" for IPv6); nothing for any other text
// or a bad port.
std::optional<SshAddress> ParseSshAddress(std::string_view text);
// Whether the text begins with "ssh://" (any case, blanks before it): an
// SSH address, good or not.
bool HasSshScheme(std::string_view text);

}  // namespace core
