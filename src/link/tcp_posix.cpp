// Telnet over TCP on POSIX sockets: connecting with getaddrinfo (IPv4 and
// IPv6), the receive step through the Telnet filter, and the senders.
#include "link/tcp_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/codepage.h"
#include "base/error_text.h"
#include "base/family_settings.h"
#include "base/host_profile.h"
#include "console/console.h"
#include "link/host_link.h"
#include "link/link_state.h"
#include "link/telnet.h"

namespace hostlink {
namespace tcp {
namespace {

using telnet::kBrk;
using telnet::kIac;

constexpr size_t kBlock = 1024;
// Unsent bytes beyond which nothing more is received: a host that sends
// requests but reads no answers is held back by TCP itself.
constexpr size_t kPendingLimit = 64 * 1024;

struct Connection {
  int fd = -1;
  TelnetFilter filter;
  std::string ring;  // filtered bytes of the last block
  size_t readPos = 0;
  // Bytes the socket has not taken yet (answers and typed bytes in the
  // order they came), from sentPos on.
  std::string pending;
  size_t sentPos = 0;
};

Connection& C() {
  static Connection c;
  return c;
}

bool RingHasByte() { return C().readPos < C().ring.size(); }

void DrainKeys() {
  while (console::KeyWaiting()) console::NextKey();
}

// Waits until fd is ready for events or the console has something, keeping
// its events flowing. A key already waiting would end the console's own
// wait at once, so the socket is then polled alone for a moment.
void WaitFor(int fd, short events) {
  if (events == POLLIN && !console::KeyWaiting()) {
    console::WaitForEvents(-1, fd);
    return;
  }
  pollfd p{fd, events, 0};
  poll(&p, 1, 50);
  console::PumpMessages();
}

bool Lost() { return C().fd < 0 || LinkLost(); }

size_t Unsent() { return C().pending.size() - C().sentPos; }

// Gives the socket as much of the pending bytes as it takes now. False,
// with the connection lost, only on a real error; a full socket keeps the
// rest for later.
bool SendPending(bool reportParts = false) {
  Connection& c = C();
  while (Unsent() > 0) {
    ssize_t n = send(c.fd, c.pending.data() + c.sentPos, Unsent(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.sentPos += size_t(n);
      if (reportParts && Reports().partSent) Reports().partSent();
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      ConnectionLost();
      return false;
    }
  }
  if (c.sentPos == c.pending.size()) {
    c.pending.clear();
    c.sentPos = 0;
  } else if (c.sentPos >= kBlock * 16) {
    c.pending.erase(0, c.sentPos);
    c.sentPos = 0;
  }
  return true;
}

// Sends what answers it can, then takes one block when the socket has one
// (none while too many answers wait); the connection is lost on end of
// stream or an error.
void ReceiveStep() {
  Connection& c = C();
  if (!SendPending() || Unsent() > kPendingLimit) return;
  pollfd p{c.fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0 || p.revents == 0) return;
  char block[kBlock];
  ssize_t n = recv(c.fd, block, sizeof block, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    // End of stream is the host hanging up; an error is a broken link.
    ConnectionLost(n == 0 ? LostCause::Closed : LostCause::Dropped);
    return;
  }
  std::string replies;
  c.ring.clear();
  c.readPos = 0;
  c.filter.Receive(std::string_view(block, size_t(n)), c.ring, replies);
  if (!replies.empty()) {
    c.pending += replies;
    SendPending();
  }
}

// A socket of the family of the first address we will try, bound to the
// wildcard address and port 0. IPv6 sockets take IPv4 addresses too.
enum class SocketStep { Ok, NoSocket, NoBind };
SocketStep MakeSocket(int family, int* out) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return SocketStep::NoSocket;
  int rc;
  if (family == AF_INET6) {
    int off = 0;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    rc = bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
  } else {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    rc = bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
  }
  if (rc != 0) {
    close(fd);
    return SocketStep::NoBind;
  }
  *out = fd;
  return SocketStep::Ok;
}

// The address as the IPv6 socket wants it (IPv4 as ::ffff:a.b.c.d).
bool ToSocketAddress(const addrinfo* ai, int family, sockaddr_storage* out, socklen_t* len) {
  std::memset(out, 0, sizeof *out);
  if (family == AF_INET6 && ai->ai_family == AF_INET) {
    auto* v4 = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(out);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = v4->sin_port;
    v6->sin6_addr.s6_addr[10] = 0xff;
    v6->sin6_addr.s6_addr[11] = 0xff;
    std::memcpy(&v6->sin6_addr.s6_addr[12], &v4->sin_addr, 4);
    *len = sizeof *v6;
    return true;
  }
  if (ai->ai_family != family || ai->ai_addrlen > sizeof *out) return false;
  std::memcpy(out, ai->ai_addr, ai->ai_addrlen);
  *len = ai->ai_addrlen;
  return true;
}

std::string AddressText(const addrinfo* ai) {
  char text[INET6_ADDRSTRLEN] = "";
  if (ai->ai_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, text, sizeof text);
  else if (ai->ai_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr, text, sizeof text);
  return text;
}

using Clock = std::chrono::steady_clock;

// Connects, waiting in poll for the socket or the stop descriptor: it runs
// on the connecting thread. limitMs is read again as the wait goes on, as
// the profile that sets it may be loaded after the attempt began; past it
// errno is ETIMEDOUT, and ECANCELED once stop is readable.
bool ConnectNow(int fd, const sockaddr_storage& address, socklen_t length, int stop,
                const std::atomic<int>& limitMs) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return true;
  if (errno != EINPROGRESS && errno != EINTR) return false;
  const auto start = Clock::now();
  for (;;) {
    int wait = 250;
    if (const int limit = limitMs.load(); limit >= 0) {
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      if (spent >= limit) {
        errno = ETIMEDOUT;
        return false;
      }
      wait = int(std::min<long long>(wait, limit - spent));
    }
    pollfd p[2] = {{fd, POLLOUT, 0}, {stop, POLLIN, 0}};
    if (poll(p, 2, wait) <= 0) continue;
    if (p[1].revents != 0) {
      errno = ECANCELED;
      return false;
    }
    if (p[0].revents != 0) break;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return false;
  errno = error;
  return error == 0;
}

addrinfo* Resolve(const std::string& host, int family) {
  addrinfo hints{};
  hints.ai_family = family == AF_INET6 ? AF_UNSPEC : AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  // A text that starts with a digit is taken as an address first; names
  // such as "3com.example" still work afterwards.
  if (!host.empty() && host[0] >= '0' && host[0] <= '9') {
    hints.ai_flags = AI_NUMERICHOST;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) return found;
    found = nullptr;
    hints.ai_flags = 0;
  }
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return nullptr;
  return found;
}

void SetPort(addrinfo* list, uint16_t port) {
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET)
      reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_port = htons(port);
    else if (ai->ai_family == AF_INET6)
      reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_port = htons(port);
  }
}

}  // namespace

std::string TerminalName() {
  std::string name = settings::GetFamilySetting("ECOTERM", "TERMINAL");
  // "vt100" is also what picks the VT100 emulator, so it is the name only
  // for the VT100 keys; the xterm keys are what terminfo's xterm entry
  // expects, and the emulator draws that entry's sequences.
  const bool generic = name.empty() || strcasecmp(name.c_str(), "vt100") == 0;
  if (generic && config::KeySetOf(config::Profile()) == config::KeySet::Xterm) return "xterm";
  return name.empty() ? "vt100" : name;
}

bool IsOpen() { return C().fd >= 0; }
int Descriptor() { return C().fd; }

bool ByteAvailable(bool lookPastKeys) {
  if (RingHasByte()) return true;
  if (Lost()) return false;
  if (!lookPastKeys && console::KeyWaiting()) return false;
  ReceiveStep();
  return RingHasByte();
}

bool ReadByte(uint8_t& byte) {
  for (;;) {
    if (ByteAvailable(true)) {
      byte = uint8_t(C().ring[C().readPos++]);
      return true;
    }
    if (Lost()) return false;
    // Answers the host has not taken yet go out while waiting.
    if (Stalled())
      WaitFor(C().fd, POLLOUT);
    else
      WaitFor(C().fd, Unsent() > 0 ? POLLIN | POLLOUT : POLLIN);
  }
}

bool Stalled() { return Unsent() > kPendingLimit; }

namespace {

// Data as Telnet carries it: a 255 doubled so that it is not taken for a
// command, and with crNul a CR not followed by LF sent as CR NUL.
void AppendData(std::string& out, std::string_view bytes, bool crNul) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = uint8_t(bytes[i]);
    out += char(b);
    if (b == kIac) out += char(b);
    if (b == '\r' && crNul && (i + 1 == bytes.size() || (bytes[i + 1] != '\n' && bytes[i + 1] != '\0')))
      out += '\0';
  }
}

// Queues bytes exactly as given and waits until the socket took them.
bool SendQueued(bool reportParts) {
  Connection& c = C();
  console::PumpMessages();
  for (;;) {
    if (!SendPending(reportParts)) return false;
    if (Unsent() == 0) return true;
    if (Lost()) return false;
    WaitFor(c.fd, POLLOUT);
  }
}

}  // namespace

bool Send(std::string_view bytes, bool reportParts) {
  if (Lost()) return false;
  Connection& c = C();
  // A host that never negotiated is a plain TCP service: its CR stays bare.
  AppendData(c.pending, bytes, c.filter.Negotiated() && !c.filter.SendsBinary());
  return SendQueued(reportParts);
}

bool SendBreak() {
  if (Lost()) return false;
  C().pending += {char(kIac), char(kBrk)};
  return SendQueued(false);
}

void AskRemoteEcho() {
  if (Lost()) return;
  std::string& pending = C().pending;
  const size_t before = pending.size();
  C().filter.AskForRemoteEcho(pending);
  if (pending.size() != before && !SendQueued(false)) ConnectionLost();
}

bool HostEchoes() { return !Lost() && C().filter.HostEchoes(); }

void Close() {
  Connection& c = C();
  if (c.fd >= 0) close(c.fd);
  c.fd = -1;
  c.ring.clear();
  c.readPos = 0;
  c.pending.clear();
  c.sentPos = 0;
  c.filter.Reset();
}

// Takes the new connection in place of any old one.
void Adopt(int fd) {
  Close();
  C().fd = fd;
  // Read once here: every TERMINAL-TYPE request of this connection gets it.
  C().filter.SetTerminalName(TerminalName());
  const config::HostProfile& profile = config::Profile();
  C().filter.SetWindowSize(80, profile.lines, profile.sendWindowSize);
}

namespace {

// One connection attempt as the connecting thread makes it: the steps it
// took, published one by one for the console thread to print and say.
struct Attempt {
  enum class Kind { NoSocket, NoBind, NoServer, Trying, Failed, Connected };
  struct Step {
    Kind kind;
    std::string address;  // Trying
    int error = 0;        // Failed: why the last address refused us
  };

  std::string host;
  uint16_t port = 0;
  std::mutex mutex;
  std::vector<Step> steps;
  bool done = false;
  int fd = -1;
  int wake = -1;  // an eventfd written at every step
  int stop = -1;  // an eventfd written when the attempt is given up
  std::atomic<int> limitMs{-1};

  void Cancel() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(stop, &one, sizeof one);
  }

  void Publish(Step step) {
    std::lock_guard<std::mutex> lock(mutex);
    steps.push_back(std::move(step));
    if (steps.back().kind != Kind::Trying) done = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake, &one, sizeof one);
  }
  ~Attempt() {
    if (fd >= 0) close(fd);
    if (wake >= 0) close(wake);
    if (stop >= 0) close(stop);
  }
};

// The steps of connecting, on the connecting thread.
void RunAttempt(const std::shared_ptr<Attempt>& attempt) {
  using Kind = Attempt::Kind;
  int family = AF_INET6;
  int fd = -1;
  SocketStep step = MakeSocket(family, &fd);
  if (step == SocketStep::NoSocket && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT)) {
    family = AF_INET;
    step = MakeSocket(family, &fd);
  }
  if (step != SocketStep::Ok) {
    attempt->Publish({step == SocketStep::NoSocket ? Kind::NoSocket : Kind::NoBind, {}, 0});
    return;
  }
  addrinfo* found = Resolve(attempt->host, family);
  if (!found) {
    close(fd);
    attempt->Publish({Kind::NoServer, {}, 0});
    return;
  }
  SetPort(found, attempt->port);
  bool connected = false;
  int lastError = 0;
  for (addrinfo* ai = found; ai && !connected; ai = ai->ai_next) {
    sockaddr_storage address;
    socklen_t length = 0;
    if (!ToSocketAddress(ai, family, &address, &length)) continue;
    if (fd < 0 && MakeSocket(family, &fd) != SocketStep::Ok) break;
    attempt->Publish({Kind::Trying, AddressText(ai), 0});
    connected = ConnectNow(fd, address, length, attempt->stop, attempt->limitMs);
    if (!connected) {
      lastError = errno;
      // A socket whose connect failed is not used again.
      close(fd);
      fd = -1;
      if (lastError == ECANCELED) break;
    }
  }
  freeaddrinfo(found);
  if (!connected) {
    if (fd >= 0) close(fd);
    attempt->Publish({Kind::Failed, {}, lastError});
    return;
  }
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  {
    std::lock_guard<std::mutex> lock(attempt->mutex);
    attempt->fd = fd;  // closed with the attempt when nobody takes it
  }
  attempt->Publish({Kind::Connected, {}, 0});
}

std::shared_ptr<Attempt> StartAttempt(const std::string& host, uint16_t port) {
  auto attempt = std::make_shared<Attempt>();
  attempt->host = host;
  attempt->port = port;
  attempt->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  attempt->stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (attempt->wake < 0 || attempt->stop < 0) return nullptr;
  attempt->limitMs = ConnectLimitMs();
  try {
    std::thread([attempt] { RunAttempt(attempt); }).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  return attempt;
}

std::shared_ptr<Attempt>& Ahead() {
  static std::shared_ptr<Attempt> ahead;
  return ahead;
}

}  // namespace

void ConnectAhead(const std::string& host, uint16_t port) {
  if (Ahead() && Ahead()->host == host && Ahead()->port == port) return;
  Ahead() = StartAttempt(host, port);
}

int Connect(const std::string& host, uint16_t port) {
  // The socket layer has no start-up step to fail here; its figures are the
  // C library's.
  int major = 0, minor = 0;
  std::sscanf(gnu_get_libc_version(), "%d.%d", &major, &minor);
  PrintLine("");
  PrintLine("Versão da biblioteca: " + std::to_string(major) + "." + std::to_string(minor));
  PrintLine("Soquetes POSIX da GNU C Library " + std::string(gnu_get_libc_version()) +
                 ", IPv4 e IPv6");
  PrintLine("Pronto");
  return OpenSocket(host, port);
}

int OpenSocket(const std::string& host, uint16_t port) {
  // The attempt begun while the greeting was spoken, when it is for this
  // host; else one begun now. Either way the console keeps its events
  // flowing while the thread connects.
  std::shared_ptr<Attempt> attempt = std::move(Ahead());
  Ahead() = nullptr;
  if (!attempt || attempt->host != host || attempt->port != port) attempt = StartAttempt(host, port);
  if (!attempt) {
    Say("TNNAOSOQ", 1);
    return -1;
  }
  // The profile in force now sets the limit, also for an attempt begun
  // before it was loaded.
  attempt->limitMs = ConnectLimitMs();
  using Kind = Attempt::Kind;
  size_t shown = 0;
  for (;;) {
    std::vector<Attempt::Step> fresh;
    bool done;
    {
      std::lock_guard<std::mutex> lock(attempt->mutex);
      fresh.assign(attempt->steps.begin() + (long)shown, attempt->steps.end());
      shown = attempt->steps.size();
      done = attempt->done;
    }
    for (const Attempt::Step& step : fresh) {
      switch (step.kind) {
        case Kind::NoSocket:
          Say("TNNAOSOQ", 1);
          return -1;
        case Kind::NoBind:
          Say("TNERBIND", 1);
          return -1;
        case Kind::NoServer:
          DrainKeys();
          Say("TNSEMSRV", 1);
          return -1;
        case Kind::Trying:
          PrintLine("Conectando com " + step.address);
          break;
        case Kind::Failed:
          DrainKeys();
          Say("TNNAOCON", 1);
          // Why, in the user's words: refused, unreachable, no answer.
          if (step.error != 0) Tell(codepage::Utf8ToCp1252(base::ErrorText(step.error)), 1);
          return -1;
        case Kind::Connected: {
          std::lock_guard<std::mutex> lock(attempt->mutex);
          const int fd = attempt->fd;
          attempt->fd = -1;
          return fd;
        }
      }
    }
    if (done) continue;  // the last steps are taken on the next pass
    if (console::KeyWaiting()) {
      // A key the stop check left queued would end every wait at once.
      pollfd p{attempt->wake, POLLIN, 0};
      poll(&p, 1, 50);
      console::PumpMessages();
    } else {
      console::WaitForEvents(-1, attempt->wake);
    }
    uint64_t count;
    [[maybe_unused]] ssize_t n = read(attempt->wake, &count, sizeof count);
    if (ConnectStopAsked()) {
      // The thread stops at once, or when the name lookup it is in ends;
      // a connection it made meanwhile is closed with the attempt.
      attempt->Cancel();
      DrainKeys();
      Say("TNCONCAN", 1);
      return -1;
    }
  }
}


}  // namespace tcp
}  // namespace hostlink
