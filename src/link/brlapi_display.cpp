// The BrlAPI connection: the display taken in the program's terminal (or,
// where no terminal number can be had, at the root of the server's
// windows), dots written whole, keys read without waiting.
#include "link/brlapi_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#define BRLAPI_NO_DEPRECATED
#define BRLAPI_NO_SINGLE_SESSION
#include <arpa/inet.h>
#include <brlapi.h>
#include <brlapi_protocol.h>
#include <sys/socket.h>

namespace brailledisplay {
namespace {

using Clock = std::chrono::steady_clock;

struct DisplayState {
  brlapi_handle_t* handle = nullptr;
  int fd = -1;
  int width = 0;
  std::thread watcher;
  std::mutex mutex;
  bool keysPending = false;  // the watcher saw data; the program has not read it yet
  std::optional<Clock::time_point> wakeAt;
  bool stop = false;
  int pipe[2] = {-1, -1};  // pokes the watcher out of its poll
  std::function<void()> wake;
};

// Never destroyed: a watcher thread still running at exit would end the
// program with an error; an exit handler stops it instead.
DisplayState& S() {
  static DisplayState* state = new DisplayState;
  return *state;
}

// An error the server reports about one request must not end the program
// (the library's default handler aborts); the request is simply lost.
void IgnoreException(brlapi_handle_t*, int, brlapi_packetType_t, const void*, size_t) {}

void Poke() {
  DisplayState& s = S();
  if (s.pipe[1] >= 0) {
    const char byte = 1;
    (void)!::write(s.pipe[1], &byte, 1);
  }
}

// Whether what waits on the connection is a key (or its end): the
// acknowledgement of a write is read by the write itself and must not wake
// the program for nothing.
bool KeyOrEnd(int fd) {
  brlapi_header_t header{};
  const ssize_t n = ::recv(fd, &header, sizeof header, MSG_PEEK | MSG_DONTWAIT);
  if (n <= 0) return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  return n < ssize_t(sizeof header) || ntohl(header.type) == BRLAPI_PACKET_KEY;
}

void Watch() {
  DisplayState& s = S();
  for (;;) {
    bool pending;
    int timeout = -1;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (s.stop) return;
      pending = s.keysPending;
      if (s.wakeAt) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*s.wakeAt - Clock::now()).count();
        timeout = int(std::max<long long>(left, 0));
      }
    }
    pollfd p[2] = {{s.pipe[0], POLLIN, 0}, {s.fd, POLLIN, 0}};
    const int n = ::poll(p, pending ? 1 : 2, timeout);
    if (n < 0) continue;
    if (p[0].revents) {
      char buffer[64];
      (void)!::read(s.pipe[0], buffer, sizeof buffer);
      continue;
    }
    bool call = false;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (!pending && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        // Either way the program reads the connection before the watcher
        // looks again (KeysTaken).
        s.keysPending = true;
        call = KeyOrEnd(s.fd);
      } else if (n == 0 && s.wakeAt && Clock::now() >= *s.wakeAt) {
        s.wakeAt.reset();
        call = true;
      }
    }
    if (call && s.wake) s.wake();
  }
}

void StopWatcher() {
  DisplayState& s = S();
  if (!s.watcher.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stop = true;
  }
  Poke();
  s.watcher.join();
  s.stop = false;
  s.keysPending = false;
  s.wakeAt.reset();
}

Key CommandKey(brlapi_keyCode_t code) {
  const auto block = code & BRLAPI_KEY_CMD_BLK_MASK;
  const int arg = int(code & BRLAPI_KEY_CMD_ARG_MASK);
  if (block == BRLAPI_KEY_CMD_ROUTE) return {Key::Route, arg};
  if (block == BRLAPI_KEY_CMD_PASSDOTS) return {Key::Dots, arg & 0xFF};
  if (block != 0) return {};
  switch (code & BRLAPI_KEY_CMD_ARG_MASK) {
    case BRLAPI_KEY_CMD_FWINLT:
    case BRLAPI_KEY_CMD_FWINLTSKIP:
      return {Key::PanLeft};
    case BRLAPI_KEY_CMD_FWINRT:
    case BRLAPI_KEY_CMD_FWINRTSKIP:
      return {Key::PanRight};
    case BRLAPI_KEY_CMD_LNUP:
      return {Key::LineUp};
    case BRLAPI_KEY_CMD_LNDN:
      return {Key::LineDown};
    default:
      return {};
  }
}

Key SymbolKey(brlapi_keyCode_t code) {
  const auto sym = code & BRLAPI_KEY_CODE_MASK;
  switch (sym) {
    case BRLAPI_KEY_SYM_LINEFEED: return {Key::Enter};
    case BRLAPI_KEY_SYM_BACKSPACE: return {Key::Backspace};
    case BRLAPI_KEY_SYM_TAB: return {Key::Tab};
    case BRLAPI_KEY_SYM_ESCAPE: return {Key::Escape};
    case BRLAPI_KEY_SYM_LEFT: return {Key::Left};
    case BRLAPI_KEY_SYM_RIGHT: return {Key::Right};
    case BRLAPI_KEY_SYM_UP: return {Key::Up};
    case BRLAPI_KEY_SYM_DOWN: return {Key::Down};
    default: break;
  }
  if ((sym & 0xFF000000) == BRLAPI_KEY_SYM_UNICODE) return {Key::Char, int(sym & 0xFFFFFF)};
  if (sym < 0x100) return {Key::Char, int(sym)};
  return {};
}

}  // namespace

bool Open(const std::string& host, const std::string& auth, std::string* error) {
  Close();
  DisplayState& s = S();
  // The server may go away between two writes.
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
  s.handle = static_cast<brlapi_handle_t*>(::operator new(brlapi_getHandleSize()));
  brlapi_connectionSettings_t wanted{};
  wanted.host = host.empty() ? nullptr : const_cast<char*>(host.c_str());
  wanted.auth = auth.empty() ? nullptr : const_cast<char*>(auth.c_str());
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + brlapi_strerror(&brlapi_error);
    if (s.fd >= 0) brlapi__closeConnection(s.handle);
    ::operator delete(s.handle);
    s.handle = nullptr;
    s.fd = -1;
    return false;
  };
  s.fd = brlapi__openConnection(s.handle, &wanted, nullptr);
  if (s.fd < 0) return fail("sem conexão com o BrlAPI");
  brlapi__setExceptionHandler(s.handle, IgnoreException);
  unsigned x = 0, y = 0;
  if (brlapi__getDisplaySize(s.handle, &x, &y) < 0 || x == 0) return fail("sem linha Braille");
  s.width = int(x);
  if (brlapi__enterTtyMode(s.handle, BRLAPI_TTY_DEFAULT, nullptr) < 0 &&
      brlapi__enterTtyModeWithPath(s.handle, nullptr, 0, nullptr) < 0)
    return fail("linha Braille recusada");
  // The Braille keyboard's dots come as dots, for the program's own table.
  const brlapi_param_retainDots_t retain = 1;
  brlapi__setParameter(s.handle, BRLAPI_PARAM_RETAIN_DOTS, 0, BRLAPI_PARAMF_LOCAL, &retain, sizeof retain);
  if (s.pipe[0] < 0 && ::pipe2(s.pipe, O_CLOEXEC | O_NONBLOCK) != 0) s.pipe[0] = s.pipe[1] = -1;
  return true;
}

bool IsOpen() { return S().handle != nullptr; }
int Width() { return S().width; }

bool WriteCells(const std::vector<uint8_t>& cells) {
  DisplayState& s = S();
  if (!s.handle) return false;
  std::vector<unsigned char> dots(s.width, 0);
  std::copy_n(cells.begin(), std::min<size_t>(cells.size(), dots.size()), dots.begin());
  if (brlapi__writeDots(s.handle, dots.data()) < 0) {
    Close();
    return false;
  }
  return true;
}

std::optional<Key> ReadKey() {
  DisplayState& s = S();
  if (!s.handle) return std::nullopt;
  brlapi_keyCode_t code = 0;
  const int got = brlapi__readKey(s.handle, 0, &code);
  if (got < 0) {
    Close();
    return std::nullopt;
  }
  if (got == 0) return std::nullopt;
  if ((code & BRLAPI_KEY_TYPE_MASK) == BRLAPI_KEY_TYPE_CMD) return CommandKey(code);
  return SymbolKey(code);
}

void StartWatcher(std::function<void()> wake) {
  DisplayState& s = S();
  if (!s.handle || s.pipe[0] < 0 || s.watcher.joinable()) return;
  s.wake = std::move(wake);
  static const bool stopAtExit = std::atexit([] { StopWatcher(); }) == 0;
  (void)stopAtExit;
  s.watcher = std::thread(Watch);
}

void WakeAt(std::chrono::steady_clock::time_point when) {
  DisplayState& s = S();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.wakeAt = when;
  }
  Poke();
}

void KeysTaken() {
  DisplayState& s = S();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.keysPending) return;
    s.keysPending = false;
  }
  Poke();
}

void Close() {
  DisplayState& s = S();
  StopWatcher();
  if (!s.handle) return;
  brlapi__leaveTtyMode(s.handle);
  brlapi__closeConnection(s.handle);
  ::operator delete(s.handle);
  s.handle = nullptr;
  s.fd = -1;
  s.width = 0;
}

}  // namespace brailledisplay
