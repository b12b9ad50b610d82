// The one byte channel to the remote side (Telnet over TCP, or a serial
// line). Until a link is open, bytes sent go to the installed sink, if any.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "link/link_state.h"

// Not "link": that name is taken by the POSIX function in <unistd.h>, which
// nearly every translation unit sees through the standard headers.
namespace hostlink {

// Opening. OpenTcpLink prints its progress and says its messages through
// the installed reports (link_state.h); the serial openers say nothing (the
// caller ends the program on false).
bool OpenTcpLink(const std::string& host, uint16_t port);
// Starts connecting to host:port in the background, saying nothing, for
// the OpenTcpLink of the same host and port to take up.
void ConnectAhead(const std::string& host, uint16_t port);
// Opens an SSH shell on host:port as user (empty: the local user name) on
// a pseudo-terminal of columns x rows; says its progress and failures.
bool OpenSshLink(const std::string& user, const std::string& host, uint16_t port, int columns,
                 int rows);
// Whether the host text is a port specification such as "COM2:9600,N,8,1";
// also sets or clears the serial flag.
bool IsSerialSpec(const std::string& text);
bool SerialFlag();
bool OpenSerialLink(const std::string& text);
// 0 success, 2 the device cannot be opened, 3 port 0 or the configuration
// is refused. parity: 0 none, 1 odd, 2 even, 3 mark, 4 space (mark and
// space open with none); stopBits 1 or 2.
int OpenSerialPort(int port, long baud, int dataBits, int parity, int stopBits);
// Sends IAC DO ECHO (Telnet only).
void RequestRemoteEcho();
// Whether the Telnet host echoes what it receives (it offered WILL ECHO or
// agreed to DO ECHO, and has not withdrawn it); never on a serial line.
bool HostEchoes();
void CloseLink();

// Receiving. ByteAvailable never waits; ReadByte waits for the next byte
// with the console's events pumped, and is false only when no link is open
// or the connection is lost.
bool ByteAvailable();
bool ReadByte(uint8_t& byte);

// Sending.
void SendByte(uint8_t byte);
// At most 100 bytes are sent.
void SendString(std::string_view bytes);
// The 1024-byte output buffer: QueueByte sends it when full.
void QueueByte(uint8_t byte);
void FlushOutput();
// Serial: a 100 ms line break; Telnet: IAC BRK. The output buffer is emptied
// without being sent.
void SendBreak();

// The descriptor the idle wait polls together with the console's events; -1
// when no link is open.
int LinkDescriptor();
bool LinkOpen();

// Receives every byte sent while no link is open; tests and the replay mode
// install one.
using SendSink = std::function<void(std::string_view bytes)>;
void SetSendSink(SendSink sink);

}  // namespace hostlink
