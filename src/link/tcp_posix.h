// The Telnet connection over POSIX sockets: connecting and the socket side
// of every link operation (hostlink::OpenTcpLink in host_link.h adopts the
// connection).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hostlink::tcp {

// Prints the progress and connects to host:port (IPv6 or IPv4); the
// descriptor, or -1 once the failure was said. The connecting itself runs
// on a thread of its own while the console's events flow.
int Connect(const std::string& host, uint16_t port);
// Connects as Connect does, without the socket layer's lines (SSH's own
// connection). Esc or ALT F4 (the installed stop check) and TEMPOCONEXAO
// end the attempt: -1, said as cancelled or as unanswered.
int OpenSocket(const std::string& host, uint16_t port);
// Begins connecting to host:port at once, silently, so that the greeting
// is spoken meanwhile; the Connect for the same host and port then takes
// the attempt as it stands and says its steps in the usual order.
void ConnectAhead(const std::string& host, uint16_t port);
// Takes the connection in place of any old one and reads the TERMINAL
// setting and the window size (80 x NUMLINHAS, offered unless ENVIATAMANHO
// says no) for it.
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
// Queues the bytes after any answers not yet taken and waits, with the
// console's events pumped, until the socket took them all; a 255 goes as
// IAC IAC and, to a host that negotiated options but not binary mode, a CR
// without LF as CR NUL. With reportParts, speech catches up after each
// part. False only when the connection is lost (a full socket just waits).
bool Send(std::string_view bytes, bool reportParts = false);
// IAC BRK, which Send would take for two data bytes.
bool SendBreak();
// So many answers wait for a host that reads nothing that receiving stops
// until it takes them.
bool Stalled();
// Sends IAC DO ECHO unless the host echoes already or was asked.
void AskRemoteEcho();
// Whether the host agreed to echo what it receives (RFC 857), whichever
// side proposed it.
bool HostEchoes();
void Close();

// The terminal name the host is given (TERMINAL-TYPE answer, SSH's TERM):
// QUIRVA.INI [ECOTERM] TERMINAL; when that is empty or "vt100", "xterm" for
// a host with the xterm key set and "vt100" otherwise.
std::string TerminalName();

}  // namespace hostlink::tcp
