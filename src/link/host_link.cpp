// The byte channel to the remote side: every operation goes to the open
// serial port, Telnet connection or SSH shell, through the host's character
// set; with none open, bytes sent go to the installed sink.
#include "link/host_link.h"

#include <algorithm>
#include <utility>

#include "base/char_class.h"
#include "base/codepage.h"
#include "base/host_charset.h"
#include "console/console.h"
#include "link/serial_posix.h"
#include "link/ssh_link.h"
#include "link/tcp_posix.h"
#include "link/telnet.h"

namespace hostlink {

namespace {

constexpr size_t kOutputSize = 1024;
constexpr size_t kStringLimit = 100;

// Bytes of characters that make no cell wait for the next cell; past this
// many in a row the oldest are dropped (from the capture only).
constexpr size_t kUnshownLimit = 64 * 1024;

struct LinkState {
  SendSink sink;
  uint8_t output[kOutputSize];
  size_t outputCount = 0;

  config::HostCharset charset = config::HostCharset::Cp1252;
  bool oemCells = false;
  hostcharset::Utf8Decoder decoder;
  // Cells decoded and not yet read.
  uint8_t cells[hostcharset::Utf8Decoder::kMaxCells];
  int cellPos = 0, cellCount = 0;
  std::string taken;     // host bytes taken since the last cell was read
  std::string lastRead;  // the host bytes behind the last cell read (UTF-8)
  // The one host byte behind the last cell of an 8-bit host: kept apart,
  // as this runs for every byte.
  char lastByte = 0;
  bool lastSingle = false;
};

// A plain object, not one made at first use: L() runs several times for
// every host byte, and a first-use guard each time is measurable.
LinkState linkState;
inline LinkState& L() { return linkState; }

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

void ForgetIncoming() {
  LinkState& l = L();
  l.decoder.Reset();
  l.cellPos = l.cellCount = 0;
  l.taken.clear();
  l.lastRead.clear();
  l.lastSingle = false;
}

// A new connection starts: the lost flag, the output buffer and anything
// half decoded are cleared, and the profile's character set applies.
void ResetLinkState(bool ssh) {
  ClearLost();
  L().outputCount = 0;
  ForgetIncoming();
  config::HostProfile profile = config::Profile();
  if (ssh) profile.protocol = "SSH";
  SetHostCharset(config::CharsetOf(profile), console::OemFont());
}

bool RawByteAvailable() {
  switch (Open()) {
    case Kind::Serial: return serial::ByteAvailable();
    case Kind::Tcp: return tcp::ByteAvailable();
    case Kind::Ssh: return ssh::ByteAvailable();
    case Kind::None: break;
  }
  return false;
}

bool ReadFromLink(uint8_t& byte) {
  switch (Open()) {
    case Kind::Serial: return serial::ReadByte(byte);
    case Kind::Tcp: return tcp::ReadByte(byte);
    case Kind::Ssh: return ssh::ReadByte(byte);
    case Kind::None: break;
  }
  return false;
}

// Every byte read is counted for the key script's {waitquiet}.
bool RawReadByte(uint8_t& byte) {
  if (!ReadFromLink(byte)) return false;
  console::NoteHostByte();
  return true;
}

bool CellsWaiting() { return L().cellPos < L().cellCount; }

// One host byte into the UTF-8 decoder; true when it completed cells.
bool Decode(uint8_t byte) {
  LinkState& l = L();
  if (l.taken.size() >= kUnshownLimit) l.taken.clear();
  l.taken.push_back(char(byte));
  l.cellPos = 0;
  l.cellCount = l.decoder.Feed(byte, l.cells);
  return l.cellCount > 0;
}

// The connection ended inside a sequence: its replacement is the last cell.
bool FinishCut() {
  LinkState& l = L();
  l.cellPos = 0;
  l.cellCount = l.decoder.Finish(l.cells);
  return l.cellCount > 0;
}

uint8_t NextCell() {
  LinkState& l = L();
  l.lastSingle = false;
  // The host bytes go with the first cell they made.
  if (l.cellPos == 0) {
    l.lastRead.swap(l.taken);
    l.taken.clear();
  } else {
    l.lastRead.clear();
  }
  return l.cells[l.cellPos++];
}

// The host's bytes for a byte of the program's text; one of them in *one
// when the byte needs no more.
std::string_view ForHost(uint8_t byte, char* one) {
  const config::HostCharset charset = L().charset;
  if (byte >= 0x80 && charset == config::HostCharset::Utf8) return hostcharset::ByteToUtf8(byte);
  *one = char(byte >= 0x80 && charset == config::HostCharset::Cp850 ? codepage::AnsiToOem(byte)
                                                                    : byte);
  return std::string_view(one, 1);
}

// Text for the host: the same view when nothing needs converting.
std::string_view ForHost(std::string_view text, std::string& converted) {
  if (L().charset == config::HostCharset::Cp1252) return text;
  bool ascii = true;
  for (char c : text) ascii = ascii && uint8_t(c) < 0x80;
  if (ascii) return text;
  converted.clear();
  char one;
  for (char c : text) converted += ForHost(uint8_t(c), &one);
  return converted;
}

// The host's bytes onto the open link (or the sink); with reportParts a
// long Telnet send lets speech catch up between its parts.
void Deliver(std::string_view bytes, bool reportParts) {
  switch (Open()) {
    case Kind::Serial: serial::Write(bytes); break;
    case Kind::Tcp:
      if (!LinkLost() && !bytes.empty() && !tcp::Send(bytes, reportParts)) ConnectionLost();
      break;
    case Kind::Ssh:
      if (!LinkLost() && !bytes.empty() && !ssh::Send(bytes)) ConnectionLost();
      break;
    case Kind::None: ToSink(bytes); break;
  }
}

void QueueHostByte(uint8_t byte) {
  LinkState& l = L();
  l.output[l.outputCount++] = byte;
  if (l.outputCount >= kOutputSize) FlushOutput();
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

namespace {
ConnectStop& Stop() {
  static ConnectStop stop;
  return stop;
}
}  // namespace

void SetConnectStop(ConnectStop stop) { Stop() = std::move(stop); }

bool ConnectStopAsked() { return Stop() && Stop()(); }

int ConnectLimitMs() {
  const int seconds = config::Profile().connectTimeout;
  return seconds > 0 ? seconds * 1000 : -1;
}

bool OpenTcpLink(const std::string& host, uint16_t port) {
  int fd = tcp::Connect(host, port);
  if (fd < 0) return false;
  // One link at a time.
  serial::Close();
  ssh::Close();
  ResetLinkState(false);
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
  ResetLinkState(true);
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
  ResetLinkState(false);
  return 0;
}

void SetHostCharset(config::HostCharset charset, bool oemCells) {
  LinkState& l = L();
  if (charset != l.charset) l.decoder.Reset();
  l.charset = charset;
  l.oemCells = oemCells;
  l.decoder.SetOemCells(oemCells);
}

config::HostCharset HostCharsetInUse() { return L().charset; }

bool ByteAvailable() {
  LinkState& l = L();
  if (CellsWaiting()) return true;
  if (l.charset != config::HostCharset::Utf8) return RawByteAvailable();
  uint8_t byte;
  while (RawByteAvailable() && RawReadByte(byte))
    if (Decode(byte)) return true;
  return l.decoder.Pending() && LinkLost() && FinishCut();
}

bool ReadByte(uint8_t& byte) {
  LinkState& l = L();
  if (!CellsWaiting()) {
    uint8_t in;
    if (l.charset != config::HostCharset::Utf8) {
      if (!RawReadByte(in)) return false;
      l.lastByte = char(in);
      l.lastSingle = true;
      byte = l.charset == config::HostCharset::Cp850 ? hostcharset::Cp850ToCell(in, l.oemCells) : in;
      return true;
    }
    do {
      if (!RawReadByte(in)) {
        if (!FinishCut()) return false;
        break;
      }
    } while (!Decode(in));
  }
  byte = NextCell();
  return true;
}

std::string_view LastReadBytes() {
  const LinkState& l = L();
  return l.lastSingle ? std::string_view(&l.lastByte, 1) : std::string_view(l.lastRead);
}

void SendByte(uint8_t byte) {
  char single;
  Deliver(ForHost(byte, &single), false);
}

void SendString(std::string_view bytes) {
  if (bytes.size() > kStringLimit) bytes = bytes.substr(0, kStringLimit);
  if (bytes.empty()) return;
  std::string converted;
  Deliver(ForHost(bytes, converted), false);
}

void QueueByte(uint8_t byte) {
  char single;
  const std::string_view bytes = ForHost(byte, &single);
  // A character's bytes go out together.
  if (L().outputCount + bytes.size() > kOutputSize) FlushOutput();
  for (char c : bytes) QueueHostByte(uint8_t(c));
}

void QueueFileLine(std::string_view line) {
  const config::HostCharset charset = L().charset;
  if (charset == config::HostCharset::Cp1252 || !hostcharset::IsValidUtf8(line)) {
    for (char c : line) QueueByte(uint8_t(c));
    return;
  }
  if (charset == config::HostCharset::Utf8) {
    // Whole characters per buffer, as QueueByte sends them.
    size_t at = 0;
    while (at < line.size()) {
      size_t length = 1;
      while (at + length < line.size() && (uint8_t(line[at + length]) & 0xC0) == 0x80) ++length;
      if (L().outputCount + length > kOutputSize) FlushOutput();
      for (size_t k = 0; k < length; ++k) QueueHostByte(uint8_t(line[at + k]));
      at += length;
    }
    return;
  }
  const std::string text(line);
  size_t at = 0;
  while (at < text.size()) {
    const long c = codepage::DecodeUtf8(text, at);
    const int oem = c < 0 ? -1 : codepage::UnicodeToCp850(char32_t(c));
    QueueHostByte(oem < 0 ? hostcharset::kReplacement : uint8_t(oem));
  }
}

void FlushOutput() {
  LinkState& l = L();
  Deliver(std::string_view(reinterpret_cast<const char*>(l.output), l.outputCount), true);
  l.outputCount = 0;
}

void SendBreak() {
  L().outputCount = 0;
  const char brk[] = {char(telnet::kIac), char(telnet::kBrk)};
  switch (Open()) {
    case Kind::Serial: serial::SendBreak(); break;
    case Kind::Tcp:
      if (!LinkLost() && !tcp::SendBreak()) ConnectionLost();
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
  ForgetIncoming();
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
