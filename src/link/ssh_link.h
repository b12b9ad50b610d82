// The SSH connection on libssh: a shell on a pseudo-terminal of the host,
// and the socket side of every link operation (hostlink::OpenSshLink in
// host_link.h adopts it).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hostlink::ssh {

// The questions logging in asks the user; the program installs them (the
// link has no screen of its own to ask on). Texts are Windows-1252.
struct LoginPrompts {
  // Asks for one answer after prompt. With echo false the typed keys are
  // neither shown nor said (a password). Nothing when the user gave up.
  std::function<std::optional<std::string>(const std::string& prompt, bool echo)> askSecret;
  // Presents a host key not seen before (its type and SHA256 fingerprint)
  // and asks whether to trust it.
  std::function<bool(const std::string& keyType, const std::string& fingerprint)> acceptHostKey;
  // Presents a host key other than the one known_hosts holds for the host
  // (the fingerprint known and the one shown now) and asks whether the new
  // one replaces it. Empty: such a key is refused without a question.
  std::function<bool(const std::string& keyType, const std::string& knownFingerprint,
                     const std::string& fingerprint)>
      acceptChangedKey;
};
void SetLoginPrompts(LoginPrompts prompts);

// Connects, checks the host key, logs in and opens the shell; says its
// progress and failures through the installed reports. False once the
// failure was said.
bool Open(const std::string& user, const std::string& host, uint16_t port, int columns, int rows);

// Whether the last Open failed because the host's key was refused (it
// differs from the one known, or the user did not trust it).
bool HostKeyRefused();

bool IsOpen();
int Descriptor();
// Never waits: takes what the session has ready, unless (without
// lookPastKeys) a key is waiting. True when a byte can be read.
bool ByteAvailable(bool lookPastKeys = false);
// Waits for the next byte with the console's events pumped; false when the
// connection is gone.
bool ReadByte(uint8_t& byte);
// Waits, with the console's events pumped, until the host took every byte.
// False only when the connection is lost.
bool Send(std::string_view bytes);
void SendBreak();
void Close();

// The SSH folder: $HOME/.ssh, or the user's home from the password file
// when HOME is not set.
std::string SshFolder();

}  // namespace hostlink::ssh
