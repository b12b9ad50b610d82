// The Telnet connection over POSIX sockets: connecting and the socket side
// of every link operation (hostlink::OpenTcpLink in host_link.h adopts the
// connection).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hostlink::tcp {

// Prints the progress and connects to host:port (IPv6 or IPv4); the
// descriptor, or -1 once the failure was said.
int Connect(const std::string& host, uint16_t port);
// Takes the connection in place of any old one.
void Adopt(int fd);

bool IsOpen();
int Descriptor();

// When nothing received is waiting and (unless lookPastKeys) no key is
// waiting either, takes one block from the socket if it has one. True when
// a byte can be read.
bool ByteAvailable(bool lookPastKeys = false);
// Waits for the next byte with the console's events pumped; false when the
// connection is gone.
bool ReadByte(uint8_t& byte);
// One send; true when the socket took every byte.
bool SendOnce(std::string_view bytes);
// Sends all the bytes, waiting for room and until speech is silent between
// parts; false when the socket fails.
bool SendAll(std::string_view bytes);
void AskRemoteEcho();
void Close();

// The name given in the TERMINAL-TYPE answer: QUIRVA.INI [ECOTERM] TERMINAL,
// "vt100" when empty.
std::string TerminalName();

}  // namespace hostlink::tcp
