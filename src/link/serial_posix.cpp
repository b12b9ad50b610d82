// The serial line: Windows-style port specifications and mode strings,
// carried out with termios on a device file.
#include "link/serial_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

#include "base/char_class.h"
#include "base/family_settings.h"
#include "base/settings.h"
#include "console/console.h"

namespace hostlink {
namespace {

// Drives one serial line at a time through termios, its state held in P(). Open writes its numbers
// out as a mode string, ParseModeString reads that into a SerialMode, and Configure applies it to
// the device. The descriptor is recorded only after all of this succeeds, so fd >= 0 means a
// configured line. Reads alternate between ByteAvailable and WaitForPort, which keep the console's
// events flowing until a byte comes or the line hangs up. Close puts back the settings Configure
// saved.
struct Port {
  int fd = -1;
  termios saved{};
  bool haveSaved = false;
};

Port& P() {
  static Port port;
  return port;
}


std::string_view Trim(std::string_view s) { return chars::TrimControlsAndSpaces(s); }

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::toupper(uint8_t(c)));
  return out;
}

// An empty text still gives one empty part, so callers may read the first without a check.
// "9600,,8" gives "9600", "" and "8". The parts are views into s and must not outlive its text.
std::vector<std::string_view> Split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = s.find(separator, start);
    parts.push_back(Trim(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool ParseBaud(std::string_view text, long& baud) {
  // Eight digits end at 99999999, so the sum below cannot overflow a long.
  if (text.empty() || text.size() > 8) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // The two-digit MODE abbreviations of the baud rates.
  switch (value) {
    case 11: value = 110; break;
    case 15: value = 150; break;
    case 30: value = 300; break;
    case 60: value = 600; break;
    case 12: value = 1200; break;
    case 24: value = 2400; break;
    case 48: value = 4800; break;
    case 96: value = 9600; break;
    case 19: value = 19200; break;
  }
  // Only zero is caught here, as the digits carry no sign. baud is still untouched at this point.
  if (value <= 0) return false;
  baud = value;
  return true;
}

bool ParseParity(std::string_view text, int& parity) {
  if (text.size() != 1) return false;
  static const char kLetters[] = "NOEMS";
  // The position in kLetters is the parity code of SerialMode: "e" matches at 2, even.
  for (int i = 0; i < 5; ++i)
    if (std::toupper(uint8_t(text[0])) == kLetters[i]) {
      parity = i;
      return true;
    }
  return false;
}

bool ParseData(std::string_view text, int& bits) {
  if (text.size() != 1 || text[0] < '5' || text[0] > '8') return false;
  bits = text[0] - '0';
  return true;
}

bool ParseStop(std::string_view text, int& stop) {
  if (text == "1") stop = 0;
  else if (text == "1.5") stop = 1;
  else if (text == "2") stop = 2;
  else return false;
  return true;
}

// Only value is put in upper case, so the allowed words must be written in capitals.
bool OneOf(std::string_view value, std::initializer_list<const char*> allowed) {
  std::string v = Upper(value);
  for (const char* a : allowed)
    if (v == a) return true;
  return false;
}

// An empty field keeps what m holds: ",E" changes the parity alone. A refusal may come after
// earlier fields were stored, so the caller passes a copy.
bool ParseOldForm(std::string_view text, SerialMode& m) {
  std::vector<std::string_view> fields = Split(text, ',');
  if (fields.size() > 5) return false;
  if (!fields[0].empty() && !ParseBaud(fields[0], m.baud)) return false;
  if (fields.size() > 1 && !fields[1].empty() && !ParseParity(fields[1], m.parity)) return false;
  if (fields.size() > 2 && !fields[2].empty() && !ParseData(fields[2], m.dataBits)) return false;
  if (fields.size() > 3 && !fields[3].empty() && !ParseStop(fields[3], m.stopBits)) return false;
  // The retry letter is accepted and has nothing to set here.
  if (fields.size() > 4 && !fields[4].empty() && !OneOf(fields[4], {"E", "B", "P", "R", "N", "X"}))
    return false;
  return true;
}

bool ParseNewForm(std::string_view text, SerialMode& m) {
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && chars::IsControlOrSpace(uint8_t(text[pos]))) ++pos;
    if (pos >= text.size()) break;
    size_t end = pos;
    while (end < text.size() && !chars::IsControlOrSpace(uint8_t(text[end]))) ++end;
    std::string_view token = text.substr(pos, end - pos);
    pos = end;
    size_t eq = token.find('=');
    // White space ends a token, so "baud = 9600" is refused: its first token, "baud", has no
    // equals sign.
    if (eq == std::string_view::npos) return false;
    std::string key = Upper(token.substr(0, eq));
    std::string_view value = token.substr(eq + 1);
    bool ok;
    // The flow control and modem line keys, from TO to RTS, are checked for an allowed word and
    // not stored. A key given twice keeps its last value.
    if (key == "BAUD") ok = ParseBaud(value, m.baud);
    else if (key == "PARITY") ok = ParseParity(value, m.parity);
    else if (key == "DATA") ok = ParseData(value, m.dataBits);
    else if (key == "STOP") ok = ParseStop(value, m.stopBits);
    else if (key == "TO" || key == "XON" || key == "ODSR" || key == "OCTS" || key == "IDSR")
      ok = OneOf(value, {"ON", "OFF"});
    else if (key == "DTR") ok = OneOf(value, {"ON", "OFF", "HS"});
    else if (key == "RTS") ok = OneOf(value, {"ON", "OFF", "HS", "TG"});
    else ok = false;
    if (!ok) return false;
  }
  return true;
}

bool SpeedConstant(long baud, speed_t& speed) {
  static const struct {
    long baud;
    speed_t speed;
  } kSpeeds[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},
      {150, B150},         {200, B200},         {300, B300},         {600, B600},
      {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
      {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
      {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
      {3500000, B3500000}, {4000000, B4000000},
  };
  // Only exact rates match: 14400 parses as a baud rate but is refused here, which Open returns as
  // 3.
  for (const auto& s : kSpeeds)
    if (s.baud == baud) {
      speed = s.speed;
      return true;
    }
  return false;
}

// Raw 8-bit line with the mode's settings, no flow control, DTR and RTS on.
// False when the driver does not take them.
bool Configure(int fd, const SerialMode& mode, termios* saved) {
  speed_t speed;
  if (!SpeedConstant(mode.baud, speed)) return false;
  termios t;
  if (tcgetattr(fd, &t) != 0) return false;
  *saved = t;
  cfmakeraw(&t);
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  tcflag_t size = mode.dataBits == 5 ? CS5 : mode.dataBits == 6 ? CS6 : mode.dataBits == 7 ? CS7 : CS8;
  tcflag_t wanted = size;
  // Mark and space parity open with none.
  if (mode.parity == 1) wanted |= PARENB | PARODD;
  if (mode.parity == 2) wanted |= PARENB;
  // termios has one flag for more than one stop bit, so codes 1 (one and a half) and 2 both set
  // it.
  if (mode.stopBits != 0) wanted |= CSTOPB;
  const tcflag_t kLineBits = CSIZE | PARENB | PARODD | CSTOPB;
  // The old size, parity and stop bits must be cleared first, or they would mix with the wanted
  // ones.
  t.c_cflag &= ~(kLineBits | CRTSCTS | CMSPAR);
  // CLOCAL makes the line usable without a carrier signal, and CREAD turns the receiver on.
  t.c_cflag |= wanted | CLOCAL | CREAD;
  // With one byte as the minimum and no timer, a blocking read returns as soon as a single byte is
  // there.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  // tcsetattr succeeds when any part was taken, so look at the speed. Data
  // bits and parity are not checked: a pseudo-terminal always reports 8
  // bits and none, and has no wire for them to matter on.
  termios now;
  if (tcgetattr(fd, &now) != 0 || cfgetospeed(&now) != speed) return false;
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIS, &lines);  // a pseudo-terminal has no modem lines
  return true;
}

// Waits for the port with the console's events pumped, after ByteAvailable
// found nothing. False when the line is hung up and nothing can come.
bool WaitForPort(int fd) {
  // Asked first, without waiting: a hung-up line counts as ready, so the waits below would return
  // at once and ReadByte would loop without rest.
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return false;
  // A key already waiting would end the console's own wait at once, so the port is then polled
  // alone, for at most 50 ms before events are pumped again.
  if (!console::KeyWaiting()) {
    console::WaitForEvents(-1, fd);
  } else {
    poll(&p, 1, 50);
    console::PumpMessages();
  }
  return true;
}

}  // namespace

bool ParseModeString(std::string_view text, SerialMode& mode) {
  // The parsers work on this copy, so a text refused halfway leaves mode as it was.
  SerialMode m = mode;
  text = Trim(text);
  if (text.size() >= 3 && Upper(text.substr(0, 3)) == "COM") {
    size_t i = 3;
    while (i < text.size() && std::isdigit(uint8_t(text[i]))) ++i;
    // At least one digit and a colon must follow: "COM2:" passes, "COM:" and "COM2" do not. The
    // number itself is not used.
    if (i == 3 || i >= text.size() || text[i] != ':') return false;
    text = Trim(text.substr(i + 1));
  }
  if (text.empty()) return false;
  // One equals sign anywhere selects the key=value form; the two forms cannot be mixed.
  bool ok = text.find('=') != std::string_view::npos ? ParseNewForm(text, m) : ParseOldForm(text, m);
  if (ok) mode = m;
  return ok;
}

std::string SerialDevicePath(int port) {
  std::string configured = settings::GetFamilySetting("ECOTERM", "COM" + std::to_string(port));
  if (!configured.empty()) return settings::NativePath(configured);
  return "/dev/ttyS" + std::to_string(port - 1);
}


namespace serial {

// stopBits is the number written in the mode string, not the code of SerialMode: 1 is stored as
// code 0, and 0 is refused with result 3. Parity codes other than 1 and 2 are written as N.
int Open(int port, long baud, int dataBits, int parity, int stopBits) {
  if (port <= 0) return 3;
  // The old port must go first: its lock belongs to that earlier open, so opening the same device
  // again would be refused even within this process. A failed Open therefore leaves no port open.
  serial::Close();
  std::string path = SerialDevicePath(port);
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the line from
  // becoming the program's controlling terminal.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 2;
  // Not shared: a second opener of the same line is refused.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return 2;
  }
  const char* parityLetter = parity == 1 ? "O" : parity == 2 ? "E" : "N";
  std::string modeText = "COM" + std::to_string(port) + ":" + " baud=" + std::to_string(baud) +
                         " parity=" + parityLetter + " data=" + std::to_string(dataBits) +
                         " stop=" + std::to_string(stopBits);
  SerialMode mode;
  termios saved;
  if (!ParseModeString(modeText, mode) || !Configure(fd, mode, &saved)) {
    close(fd);
    return 3;
  }
  // Reads are made only when bytes are waiting; writes may wait for room.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  P().fd = fd;
  P().saved = saved;
  P().haveSaved = true;
  return 0;
}

bool IsOpen() { return P().fd >= 0; }

int Descriptor() {
  if (P().fd < 0) return -1;
  // A hung-up line is always "ready": waiting on it would spin.
  pollfd p{P().fd, POLLIN, 0};
  // IsOpen still answers true for a hung-up line; only the descriptor is withheld from waits.
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) return -1;
  return P().fd;
}

bool ByteAvailable() {
  console::PumpMessages();
  // Looked at after the pump, so a port closed while events were handled is noticed.
  if (P().fd < 0) return false;
  int waiting = 0;
  // FIONREAD counts the bytes without taking them; a failed call counts as none waiting.
  return ioctl(P().fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

bool ReadByte(uint8_t& byte) {
  for (;;) {
    // Checked on every round, since events are pumped between rounds. A read that brings no byte
    // falls through to the wait, which also ends the loop with false on a hang-up.
    if (P().fd < 0) return false;
    if (ByteAvailable()) {
      ssize_t n = read(P().fd, &byte, 1);
      if (n == 1) return true;
    }
    if (!WaitForPort(P().fd)) return false;
  }
}

void Write(std::string_view bytes) {
  if (P().fd < 0) return;
  for (char c : bytes) {
    ssize_t n;
    // A signal can interrupt the write before the byte is taken, so the same byte is then tried
    // again.
    do n = write(P().fd, &c, 1);
    while (n < 0 && errno == EINTR);
  }
}

void SendBreak() {
  if (P().fd < 0) return;
  // The break lasts until TIOCCBRK, so the pause between the two calls sets its length.
  ioctl(P().fd, TIOCSBRK);
  console::Pause(100);
  ioctl(P().fd, TIOCCBRK);
}

void Close() {
  Port& p = P();
  if (p.fd < 0) return;
  // Must come before close, as it needs the descriptor. Closing then also releases the lock taken
  // in Open.
  if (p.haveSaved) tcsetattr(p.fd, TCSANOW, &p.saved);
  close(p.fd);
  p.fd = -1;
  p.haveSaved = false;
}

}  // namespace serial
}  // namespace hostlink
