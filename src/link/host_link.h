// The one byte channel to the remote side (Telnet over TCP, or a serial
// line). Until a link is open, bytes sent go to the installed sink, if any.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/host_profile.h"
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
// Asked whenever a key or message ends a wait while connecting (the TCP
// connection, SSH's key exchange and login steps): true gives the attempt
// up, said as cancelled. The program installs it; the link knows no keys.
using ConnectStop = std::function<bool()>;
void SetConnectStop(ConnectStop stop);
bool ConnectStopAsked();
// The time limit of one unanswered connecting step, from the profile's
// TEMPOCONEXAO; negative: none.
int ConnectLimitMs();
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

// The host's character set, and whether the cells are CP850 (the OEM font,
// accents off) rather than Windows-1252. Opening a link applies the
// profile's (CODIFICACAO, UTF-8 by default on SSH) with the console's font.
// - CP1252: the host's bytes are the cells and the program's text goes out
//   as it is, whichever the font.
// - CP850: the host's bytes are CP850: the cells as they are on the OEM
//   font, else converted to Windows-1252 (boxes as "+", "-", "|"); the
//   program's text goes out converted to CP850 ("?" for what it lacks).
// - UTF-8: the host's text is decoded into cells (base/host_charset.h) and
//   the program's text goes out encoded; ASCII, control bytes and escape
//   sequences pass unchanged both ways.
void SetHostCharset(config::HostCharset charset, bool oemCells);
config::HostCharset HostCharsetInUse();

// Receiving. ByteAvailable never waits; ReadByte waits for the next byte
// with the console's events pumped, and is false only when no link is open
// or the connection is lost. Both give cells: on a UTF-8 host ByteAvailable
// is true only once a whole character is there, and a character cut short
// by the end of the connection comes as one "?".
bool ByteAvailable();
bool ReadByte(uint8_t& byte);
// The host's own bytes behind the cell the last ReadByte gave, as they
// came: empty for the second cell of one character, and holding the bytes
// of characters that make no cell (see host_charset.h) before those of the
// cell's own. Every byte received is in exactly one of them, so a capture
// writing them keeps the host's bytes.
std::string_view LastReadBytes();

// Sending. The bytes are the program's text (Windows-1252: typed keys,
// pasted text, the emulators' answers), converted for the host's
// character set.
void SendByte(uint8_t byte);
// At most 100 bytes of text are taken.
void SendString(std::string_view bytes);
// The 1024-byte output buffer: QueueByte sends it when full.
void QueueByte(uint8_t byte);
void FlushOutput();
// Queues a line of a text file of this machine. For a UTF-8 host a line
// that is valid UTF-8 goes as it is (files here are mostly UTF-8) and any
// other line is taken as Windows-1252 and encoded; for a CP850 host a
// valid UTF-8 line is converted character by character, any other as
// Windows-1252; for a CP1252 host the bytes go as they are.
void QueueFileLine(std::string_view line);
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
