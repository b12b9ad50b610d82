// The SSH connection on libssh: a shell on a pseudo-terminal of the host,
// and the socket side of every link operation (hostlink::OpenSshLink in
// host_link.h adopts it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hostlink::ssh {

// Connects, checks the host key, logs in and opens the shell; says its
// progress and failures through the installed reports. False once the
// failure was said.
bool Open(const std::string& user, const std::string& host, uint16_t port, int columns, int rows);

bool IsOpen();
int Descriptor();
bool ByteAvailable(bool lookPastKeys = false);
bool ReadByte(uint8_t& byte);
// False only when the connection is lost.
bool Send(std::string_view bytes);
void SendBreak();
void Close();

}  // namespace hostlink::ssh
