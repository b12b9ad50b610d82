// The byte channel to the remote side: every operation goes to the open
// serial port or Telnet connection; with neither open, bytes sent go to the
// installed sink.
#include "link/host_link.h"

#include <algorithm>
#include <utility>

#include "base/host_profile.h"
#include "console/console.h"
#include "speech/messages.h"
#include "link/link_internal.h"
#include "link/serial_posix.h"
#include "link/tcp_posix.h"
#include "link/telnet.h"

namespace hostlink {

namespace {

constexpr size_t kOutputSize = 1024;
constexpr size_t kStringLimit = 100;

struct LinkState {
  SendSink sink;
  LostHook lostHook;
  bool lost = false;
  uint8_t output[kOutputSize];
  size_t outputCount = 0;
};

LinkState& L() {
  static LinkState state;
  return state;
}

enum class Kind { None, Serial, Tcp };

Kind Open() {
  if (serial::IsOpen()) return Kind::Serial;
  if (tcp::IsOpen()) return Kind::Tcp;
  return Kind::None;
}

void ToSink(std::string_view bytes) {
  if (!bytes.empty() && L().sink) L().sink(bytes);
}

}  // namespace

void ResetLinkState() {
  L().lost = false;
  L().outputCount = 0;
}

bool ByteAvailable() {
  switch (Open()) {
    case Kind::Serial: return serial::ByteAvailable();
    case Kind::Tcp: return tcp::ByteAvailable();
    case Kind::None: break;
  }
  return false;
}

bool ReadByte(uint8_t& byte) {
  switch (Open()) {
    case Kind::Serial: return serial::ReadByte(byte);
    case Kind::Tcp: return tcp::ReadByte(byte);
    case Kind::None: break;
  }
  return false;
}

void SendByte(uint8_t byte) {
  std::string_view one(reinterpret_cast<const char*>(&byte), 1);
  switch (Open()) {
    case Kind::Serial: serial::Write(one); break;
    case Kind::Tcp:
      if (!L().lost && !tcp::SendOnce(one)) ConnectionLost();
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
      // One send: a part taken by the socket ends the connection.
      if (!L().lost && !tcp::SendOnce(bytes)) ConnectionLost();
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
      if (!l.lost && !bytes.empty() && !tcp::SendAll(bytes)) ConnectionLost();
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
      if (!L().lost && !tcp::SendOnce(std::string_view(brk, 2))) ConnectionLost();
      break;
    case Kind::None: ToSink(std::string_view(brk, 2)); break;
  }
}

void RequestRemoteEcho() {
  if (Open() == Kind::Tcp && !L().lost) tcp::AskRemoteEcho();
}

void CloseLink() {
  serial::Close();
  tcp::Close();
  L().outputCount = 0;
}

void ConnectionLost() {
  LinkState& l = L();
  if (l.lost) return;
  l.lost = true;
  if (l.lostHook) l.lostHook();
  // The StatusLine sits below the emulated screen.
  int statusRow = std::clamp(config::Profile().lines + 1, 1, console::ScreenRows());
  console::SetRegion(1, 1, console::ScreenColumns, statusRow);
  console::SetForeground(15);
  console::MoveCursor(1, statusRow);
  console::ClearToLineEnd();
  console::SetBackground(4);
  messages::SayMessage("TNCONCAI", 0);
  console::SetBackground(0);
  console::ClearToLineEnd();
  console::WriteLine();
}

bool LinkLost() { return L().lost; }

void SetConnectionLostHook(LostHook hook) { L().lostHook = std::move(hook); }

int LinkDescriptor() {
  switch (Open()) {
    case Kind::Serial: return serial::Descriptor();
    case Kind::Tcp: return L().lost ? -1 : tcp::Descriptor();
    case Kind::None: break;
  }
  return -1;
}

bool LinkOpen() { return Open() != Kind::None; }

void SetSendSink(SendSink sink) { L().sink = std::move(sink); }

}  // namespace hostlink
