// The byte channel to the remote side: every operation goes to the open
// serial port or Telnet connection; with neither open, bytes sent go to the
// installed sink.
#include "link/host_link.h"

#include <algorithm>
#include <utility>

#include "base/char_class.h"
#include "console/console.h"
#include "link/serial_posix.h"
#include "link/ssh_link.h"
#include "link/tcp_posix.h"
#include "link/telnet.h"

namespace hostlink {

namespace {

constexpr size_t kOutputSize = 1024;
constexpr size_t kStringLimit = 100;

struct LinkState {
  SendSink sink;
  uint8_t output[kOutputSize];
  size_t outputCount = 0;
};

LinkState& L() {
  static LinkState state;
  return state;
}

enum class Kind { None, Serial, Tcp, Ssh };

Kind Open() {
  if (serial::IsOpen()) return Kind::Serial;
  if (tcp::IsOpen()) return Kind::Tcp;
  if (ssh::IsOpen()) return Kind::Ssh;
  return Kind::None;
}

void ToSink(std::string_view bytes) {
  if (!bytes.empty() && L().sink) L().sink(bytes);
}

// A new connection starts: the lost flag and the output buffer are cleared.
void ResetLinkState() {
  ClearLost();
  L().outputCount = 0;
}

bool serialFlag = false;

bool StartsWithCom(std::string_view s) {
  return s.size() >= 3 && (s[0] | 0x20) == 'c' && (s[1] | 0x20) == 'o' && (s[2] | 0x20) == 'm';
}

std::string_view Trim(std::string_view s) { return chars::TrimControlsAndSpaces(s); }

}  // namespace

bool IsSerialSpec(const std::string& text) {
  std::string_view s = Trim(text);
  serialFlag = false;
  if (s.empty()) return false;
  if (s.size() < 4 || !StartsWithCom(s)) return false;
  if (s.find(':') == std::string_view::npos || s.find(',') == std::string_view::npos) return false;
  if (s[3] < '1' || s[3] > '9') return false;
  serialFlag = true;
  return true;
}

bool SerialFlag() { return serialFlag; }

bool OpenTcpLink(const std::string& host, uint16_t port) {
  int fd = tcp::Connect(host, port);
  if (fd < 0) return false;
  // One link at a time.
  serial::Close();
  ssh::Close();
  ResetLinkState();
  tcp::Adopt(fd);
  console::WriteLine();
  Say("TNCONOK", 1);
  return true;
}

void ConnectAhead(const std::string& host, uint16_t port) { tcp::ConnectAhead(host, port); }

bool OpenSshLink(const std::string& user, const std::string& host, uint16_t port, int columns,
                 int rows) {
  // One link at a time.
  serial::Close();
  tcp::Close();
  ssh::Close();
  ResetLinkState();
  return ssh::Open(user, host, port, columns, rows);
}

bool OpenSerialLink(const std::string& text) {
  std::string_view s = Trim(text);
  SerialMode mode;
  if (!ParseModeString(s, mode)) return false;
  // Only one digit names the port: COM12 opens COM1.
  int port = s.size() > 3 && s[3] >= '0' && s[3] <= '9' ? s[3] - '0' : 0;
  return OpenSerialPort(port, mode.baud, mode.dataBits, mode.parity, mode.stopBits == 0 ? 1 : 2) == 0;
}

int OpenSerialPort(int port, long baud, int dataBits, int parity, int stopBits) {
  int result = serial::Open(port, baud, dataBits, parity, stopBits);
  if (result != 0) return result;
  // One link at a time.
  tcp::Close();
  ssh::Close();
  ResetLinkState();
  return 0;
}

bool ByteAvailable() {
  switch (Open()) {
    case Kind::Serial: return serial::ByteAvailable();
    case Kind::Tcp: return tcp::ByteAvailable();
    case Kind::Ssh: return ssh::ByteAvailable();
    case Kind::None: break;
  }
  return false;
}

bool ReadByte(uint8_t& byte) {
  switch (Open()) {
    case Kind::Serial: return serial::ReadByte(byte);
    case Kind::Tcp: return tcp::ReadByte(byte);
    case Kind::Ssh: return ssh::ReadByte(byte);
    case Kind::None: break;
  }
  return false;
}

void SendByte(uint8_t byte) {
  std::string_view one(reinterpret_cast<const char*>(&byte), 1);
  switch (Open()) {
    case Kind::Serial: serial::Write(one); break;
    case Kind::Tcp:
      if (!LinkLost() && !tcp::Send(one)) ConnectionLost();
      break;
    case Kind::Ssh:
      if (!LinkLost() && !ssh::Send(one)) ConnectionLost();
      break;
    case Kind::None: ToSink(one); break;
  }
}

void SendString(std::string_view bytes) {
  if (bytes.size() > kStringLimit) bytes = bytes.substr(0, kStringLimit);
  if (bytes.empty()) return;
  switch (Open()) {
    case Kind::Serial: serial::Write(bytes); break;
    case Kind::Tcp:
      if (!LinkLost() && !tcp::Send(bytes)) ConnectionLost();
      break;
    case Kind::Ssh:
      if (!LinkLost() && !ssh::Send(bytes)) ConnectionLost();
      break;
    case Kind::None: ToSink(bytes); break;
  }
}

void QueueByte(uint8_t byte) {
  LinkState& l = L();
  l.output[l.outputCount++] = byte;
  if (l.outputCount >= kOutputSize) FlushOutput();
}

void FlushOutput() {
  LinkState& l = L();
  std::string_view bytes(reinterpret_cast<const char*>(l.output), l.outputCount);
  switch (Open()) {
    case Kind::Serial: serial::Write(bytes); break;
    case Kind::Tcp:
      if (!LinkLost() && !bytes.empty() && !tcp::Send(bytes, true)) ConnectionLost();
      break;
    case Kind::Ssh:
      if (!LinkLost() && !bytes.empty() && !ssh::Send(bytes)) ConnectionLost();
      break;
    case Kind::None: ToSink(bytes); break;
  }
  l.outputCount = 0;
}

void SendBreak() {
  L().outputCount = 0;
  const char brk[] = {char(telnet::kIac), char(telnet::kBrk)};
  switch (Open()) {
    case Kind::Serial: serial::SendBreak(); break;
    case Kind::Tcp:
      if (!LinkLost() && !tcp::Send(std::string_view(brk, 2))) ConnectionLost();
      break;
    case Kind::Ssh:
      if (!LinkLost()) ssh::SendBreak();
      break;
    case Kind::None: ToSink(std::string_view(brk, 2)); break;
  }
}

void RequestRemoteEcho() {
  if (Open() == Kind::Tcp && !LinkLost()) tcp::AskRemoteEcho();
}

bool HostEchoes() { return Open() == Kind::Tcp && tcp::HostEchoes(); }

void CloseLink() {
  serial::Close();
  tcp::Close();
  ssh::Close();
  L().outputCount = 0;
}

int LinkDescriptor() {
  switch (Open()) {
    case Kind::Serial: return serial::Descriptor();
    // A stalled link waits for room, not for data: its readable socket
    // would wake every wait at once.
    case Kind::Tcp: return LinkLost() || tcp::Stalled() ? -1 : tcp::Descriptor();
    case Kind::Ssh: return LinkLost() ? -1 : ssh::Descriptor();
    case Kind::None: break;
  }
  return -1;
}

bool LinkOpen() { return Open() != Kind::None; }

void SetSendSink(SendSink sink) { L().sink = std::move(sink); }

}  // namespace hostlink
