// The terminal front end: the console's cells drawn into the hosting
// terminal with ncursesw, its keys read from the same terminal.
//
// While it draws, standard error goes to ecoterm-erros.log in the settings
// folder, so that what libraries print (the sound system's complaints) does
// not land among the cells. A terminal smaller than the screen shows the
// part around the cursor and says once that it is too small. Notices of the
// program's own stand over the cells until the next key.
//
// Changes are only noted as they come (which cells, or everything); they
// are drawn and sent to the terminal at most once a display frame while
// output streams, and as soon as the program waits with a frame still owed.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "base/settings.h"
#include "console/end_signals.h"
#include "console/frontend.h"
#include "console/terminal_keys.h"
#include "base/codepage.h"

// Last: term.h defines many lower-case macros.
#include <curses.h>
#include <term.h>

namespace console {
namespace {

using Clock = std::chrono::steady_clock;

// How long an ESC may stand alone before it is the Escape key rather than
// the start of a sequence or the ALT prefix.
constexpr int kEscapeWaitMs = 50;

// The shortest time between two updates of the terminal: a display frame.
constexpr auto kFrame = std::chrono::microseconds(1000000 / 60);

// How often Poll looks at the terminal's input: the program pumps between
// any two host bytes, and a system call each time would cost more than
// drawing them. A wait always looks at once.
constexpr auto kInputCheck = std::chrono::milliseconds(1);

// Colour index in the console's (PC) order to the ANSI colour number.
constexpr short kPcToAnsi[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Signals that end the program unless it handles them itself (the program
// asks for an orderly end on the first three and ignores SIGPIPE), and the
// ones that end it however it is set up.
const int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGPIPE};
const int kCrashSignals[] = {SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Bracketed paste: the terminal marks what is pasted, so that it can be
// taken as text and never as keys.
constexpr char kPasteModeOn[] = "\033[?2004h";
constexpr char kPasteModeOff[] = "\033[?2004l";
// A paste whose end mark has not come after this long without input ends.
constexpr int kPasteQuietMs = 1000;

// What the signal handlers may touch: plain data, written before they can
// run.
struct SignalState {
  volatile sig_atomic_t cursesActive = 0;
  volatile sig_atomic_t resized = 0;
  volatile int wakeFd = -1;
  volatile int savedStderr = -1;  // the real standard error while it goes to the log
  termios shellModes{};
  bool haveShellModes = false;
  char restore[512] = {};  // the bytes that put the terminal back as endwin would
  size_t restoreLength = 0;
  struct sigaction previous[NSIG] = {};
  bool installed[NSIG] = {};
  bool atexitRegistered = false;
};
SignalState g;

// Standard error back where it was; safe in a signal handler.
void PutStderrBack() {
  int saved = g.savedStderr;
  if (saved < 0) return;
  g.savedStderr = -1;
  dup2(saved, STDERR_FILENO);
  close(saved);
}

void PutTerminalBack() {
  PutStderrBack();
  if (!g.cursesActive) return;
  g.cursesActive = 0;
  if (g.restoreLength > 0) {
    ssize_t ignored = write(STDOUT_FILENO, g.restore, g.restoreLength);
    (void)ignored;
  }
  if (g.haveShellModes) tcsetattr(STDIN_FILENO, TCSANOW, &g.shellModes);
}

// endwin is not safe inside a signal handler (it may have interrupted
// ncurses itself), so the handler writes the prepared bytes and puts the
// saved terminal modes back, then lets the signal do what it did before.
void OnDeadlySignal(int sig) {
  int savedErrno = errno;
  PutTerminalBack();
  sigaction(sig, &g.previous[sig], nullptr);
  raise(sig);
  errno = savedErrno;
}

void OnResize(int) {
  int savedErrno = errno;
  g.resized = 1;
  int fd = g.wakeFd;
  if (fd >= 0) {
    ssize_t ignored = write(fd, "r", 1);
    (void)ignored;
  }
  errno = savedErrno;
}

void WriteAll(const char* bytes, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(STDOUT_FILENO, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += (size_t)n;
  }
}

void PasteModeOff() { WriteAll(kPasteModeOff, sizeof kPasteModeOff - 1); }

void RestoreAtExit() {
  if (g.cursesActive) {
    g.cursesActive = 0;
    endwin();
    PasteModeOff();
  }
}

// overDefaultOnly: only a signal still at its default disposition gets the
// handler; one the program handles or ignores is left to it.
void InstallHandler(int sig, void (*handler)(int), bool overDefaultOnly = false) {
  struct sigaction old {};
  sigaction(sig, nullptr, &old);
  const bool isDefault = !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
  if (overDefaultOnly && !isDefault) return;
  // A signal the caller chose to ignore (nohup) stays ignored.
  if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_ONSTACK;
  if (sigaction(sig, &sa, nullptr) == 0) {
    g.previous[sig] = old;
    g.installed[sig] = true;
  }
}

void UninstallHandlers() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (g.installed[sig]) {
      sigaction(sig, &g.previous[sig], nullptr);
      g.installed[sig] = false;
    }
  }
}

// A stack of its own for the handlers, so that a stack overflow still gets
// the terminal back.
void EnsureSignalStack() {
  static std::vector<char> stack;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  stack.resize(64 * 1024);
  stack_t ss{};
  ss.ss_sp = stack.data();
  ss.ss_size = stack.size();
  sigaltstack(&ss, nullptr);
}

// Collects what tputs writes, padding expanded.
std::string* gCapture = nullptr;
int CaptureChar(int c) {
  gCapture->push_back((char)c);
  return c;
}

std::string Expand(const char* cap) {
  std::string out;
  if (!cap || cap == (const char*)-1) return out;
  gCapture = &out;
  tputs(cap, 1, CaptureChar);
  gCapture = nullptr;
  return out;
}

const char* Capability(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  return (s && s != (char*)-1) ? s : nullptr;
}

void PrepareRestoreBytes(int screenLines) {
  std::string bytes = kPasteModeOff;
  bytes += Expand(Capability("sgr0"));
  bytes += Expand(Capability("cnorm"));
  if (const char* rmcup = Capability("rmcup")) {
    bytes += Expand(rmcup);
  } else if (const char* cup = Capability("cup")) {
    // Without an alternate screen, leave the shell's prompt below the cells.
    bytes += Expand(tparm(const_cast<char*>(cup), screenLines - 1, 0));
    bytes += "\r\n";
  } else {
    bytes += "\r\n";
  }
  size_t n = bytes.size() < sizeof g.restore ? bytes.size() : sizeof g.restore;
  g.restoreLength = 0;
  std::memcpy(g.restore, bytes.data(), n);
  g.restoreLength = n;
}

// ncursesw needs a UTF-8 character type to draw accents and box lines. Only
// LC_CTYPE is touched: a decimal comma in LC_NUMERIC would change how the
// rest of the program reads and writes numbers.
bool UseUtf8Locale() {
  setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
  if (setlocale(LC_CTYPE, "C.UTF-8") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
    return true;
  return false;
}

// Creates the folder and the ones above it, as mkdir -p does.
void MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
    if (slash == std::string::npos) return;
  }
}

constexpr off_t kLogLimit = 1 << 20;  // a log grown beyond this starts again

// The notice cut into lines of at most width characters, broken at blanks
// where it can be.
std::vector<std::wstring> WrapText(const std::string& utf8, int width) {
  std::vector<std::wstring> out;
  if (width < 1) return out;
  std::wstring text;
  for (size_t pos = 0; pos < utf8.size();) {
    long c = codepage::DecodeUtf8(utf8, pos);
    if (c < 0x20) c = ' ';
    if (c > 0x7E && wcwidth((wchar_t)c) != 1) c = '?';
    text += (wchar_t)c;
  }
  size_t start = 0;
  while (start < text.size()) {
    while (start < text.size() && text[start] == L' ') ++start;
    if (start >= text.size()) break;
    size_t end = std::min(text.size(), start + (size_t)width);
    if (end < text.size()) {
      size_t blank = text.rfind(L' ', end);
      if (blank != std::wstring::npos && blank > start) end = blank;
    }
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

std::string Base64(const std::string& data) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    uint32_t v = ((uint8_t)data[i] << 16) | ((uint8_t)data[i + 1] << 8) | (uint8_t)data[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += kDigits[(v >> k) & 63];
  }
  if (i < data.size()) {
    uint32_t v = (uint8_t)data[i] << 16;
    if (i + 1 < data.size()) v |= (uint8_t)data[i + 1] << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < data.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// ---- the X clipboard, through xclip ----

// xclip waits on the X server, and a display that has stopped answering
// must not hang the program.
constexpr int kXclipLimitMs = 1000;
// More UTF-8 than the longest text the program takes from the clipboard.
constexpr size_t kXclipOutputLimit = 4 * 65536;

bool XDisplayNamed() {
  const char* display = getenv("DISPLAY");
  return display && *display;
}

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return (int)std::max<long long>(0, left.count());
}

// Waits for the child to end, at most until the deadline, sleeping on its
// pidfd; false when it is still running then.
bool AwaitChild(pid_t pid, Clock::time_point deadline, int* status) {
  const int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
  bool ended = false;
  for (;;) {
    const pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) {
      ended = true;
      break;
    }
    if (r < 0 && errno != EINTR) {
      *status = -1;
      ended = true;
      break;
    }
    const int left = MsLeft(deadline);
    if (left <= 0) break;
    pollfd p{pidfd, POLLIN, 0};
    // Without pidfds (an old kernel), short naps instead.
    if (pidfd >= 0)
      poll(&p, 1, left);
    else
      poll(nullptr, 0, std::min(left, 10));
  }
  if (pidfd >= 0) close(pidfd);
  return ended;
}

struct XclipRun {
  bool finished = false;  // started and ended in time
  int status = -1;        // its wait status
  std::string out, err;
};

// Runs "xclip -selection clipboard" with direction "-i" (input written to
// it) or "-o" (its output gathered): started without a shell, in a process
// group of its own, on pipes and /dev/null only, so the terminal never sees
// it; killed, with what it forked, when it overruns the time limit.
XclipRun RunXclip(const char* direction, const std::string& input) {
  XclipRun run;
  const bool copying = direction[1] == 'i';
  int data[2] = {-1, -1}, errors[2] = {-1, -1};
  if (pipe2(data, O_CLOEXEC) != 0) return run;
  if (!copying && pipe2(errors, O_CLOEXEC) != 0) {
    close(data[0]);
    close(data[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (copying) {
    posix_spawn_file_actions_adddup2(&actions, data[0], 0);
    // With input, xclip stays behind to serve the selection: it must hold
    // none of our pipes, or reading them would never end.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, data[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Nothing else of ours (the host's socket) may live on in the xclip that
  // stays behind.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH}) sigaddset(&defaults, sig);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  char program[] = "xclip", selection[] = "-selection", clipboard[] = "clipboard";
  std::string way = direction;
  char* argv[] = {program, selection, clipboard, way.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(copying ? data[0] : data[1]);
  if (!copying) close(errors[1]);
  const int mine = copying ? data[1] : data[0];
  if (spawned != 0) {
    close(mine);
    if (!copying) close(errors[0]);
    return run;
  }

  const auto deadline = Clock::now() + std::chrono::milliseconds(kXclipLimitMs);
  bool overran = false;
  if (copying) {
    // A dead xclip must give EPIPE here, not end the program with SIGPIPE.
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    fcntl(mine, F_SETFL, O_NONBLOCK);
    for (size_t done = 0; done < input.size();) {
      const ssize_t n = write(mine, input.data() + done, input.size() - done);
      if (n > 0) {
        done += (size_t)n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) break;  // xclip is gone
      const int left = MsLeft(deadline);
      if (left <= 0) {
        overran = true;
        break;
      }
      pollfd p{mine, POLLOUT, 0};
      poll(&p, 1, left);
    }
    close(mine);
    const timespec now{};
    while (sigtimedwait(&pipeSignal, nullptr, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  } else {
    pollfd p[2] = {{mine, POLLIN, 0}, {errors[0], POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    int streams = 2;
    while (streams > 0 && run.out.size() <= kXclipOutputLimit) {
      const int left = MsLeft(deadline);
      if (left <= 0) {
        overran = true;
        break;
      }
      if (poll(p, 2, left) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[8192];
        const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          into[i]->append(buffer, (size_t)n);
        } else if (n == 0 || errno != EINTR) {
          p[i].fd = -1;
          --streams;
        }
      }
    }
    // Enough taken: the rest of a huge clipboard is not waited for.
    if (run.out.size() > kXclipOutputLimit) overran = true;
    close(mine);
    close(errors[0]);
  }
  if (!overran && AwaitChild(pid, deadline, &run.status)) {
    run.finished = run.status != -1;
    return run;
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);  // in case its own group could not be made
  waitpid(pid, nullptr, 0);
  if (!copying && run.out.size() > kXclipOutputLimit) {
    run.finished = true;
    run.status = 0;
  }
  return run;
}

class TerminalFrontend final : public Frontend {
 public:
  ~TerminalFrontend() override {
    Close();
    g.wakeFd = -1;
    if (wakeRead_ >= 0) close(wakeRead_);
    if (wakeWrite_ >= 0) close(wakeWrite_);
  }

  bool Open(const FrontendConfig& config, FrontendEvents* events, std::string* error) override {
    if (open_) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
      if (error) *error = "a entrada e a saída padrão não são um terminal";
      return false;
    }
    const char* termName = getenv("TERM");
    if (!termName || !*termName) {
      if (error) *error = "a variável TERM não está definida";
      return false;
    }
    config_ = config;
    events_ = events;
    decoder_ = TermKeyDecoder(UseUtf8Locale());

    if (wakeRead_ < 0) {
      int fds[2];
      if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        if (error) *error = std::string("pipe: ") + std::strerror(errno);
        return false;
      }
      wakeRead_ = fds[0];
      wakeWrite_ = fds[1];
    }
    g.wakeFd = wakeWrite_;
    g.haveShellModes = tcgetattr(STDIN_FILENO, &g.shellModes) == 0;
    // Ours before newterm: ncurses puts in its own for the signals still at
    // their default, and its SIGINT and SIGTERM ones end with exit status 1.
    InstallHandler(SIGWINCH, OnResize);
    EnsureSignalStack();
    for (int sig : kEndSignals) InstallHandler(sig, OnDeadlySignal, true);
    for (int sig : kCrashSignals) InstallHandler(sig, OnDeadlySignal);

    RedirectStderr();
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) {
      RestoreStderr();
      if (error) *error = std::string("terminal desconhecido: ") + termName;
      UninstallHandlers();
      return false;
    }
    set_term(screen_);
    g.cursesActive = 1;
    open_ = true;
    inputOpen_ = true;
    if (!g.atexitRegistered) {
      g.atexitRegistered = true;
      atexit(RestoreAtExit);
    }

    // Raw bytes: Ctrl+C, Ctrl+Q, Ctrl+S and Enter reach us as typed.
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    meta(stdscr, TRUE);
    keypad(stdscr, FALSE);
    typeahead(-1);
    leaveok(stdscr, FALSE);

    colourMode_ = 0;
    if (has_colors() && start_color() == OK) colourMode_ = COLORS >= 16 ? 16 : COLORS >= 8 ? 8 : 0;
    pairs_.fill(-1);
    nextPair_ = 1;

    PrepareRestoreBytes(LINES);
    viewX_ = viewY_ = 0;
    lastUpdate_ = Clock::time_point{};
    dirtySpans_.assign((size_t)config_.screen->Rows(), {0, -1});
    FollowCursor();
    ChangedAll();
    CheckSize();
    WriteAround(kPasteModeOn);
    return true;
  }

  void PaintSpan(int row, int first, int last) override {
    if (!open_ || !config_.screen || row < 0 || row >= config_.screen->Rows()) return;
    if (FollowCursor()) {
      ChangedAll();
      return;
    }
    std::pair<int, int>& span = dirtySpans_[(size_t)row];
    if (span.first > span.second) {
      span = {first, last};
    } else {
      span.first = std::min(span.first, first);
      span.second = std::max(span.second, last);
    }
    Changed();
  }

  void InvalidateAll() override {
    if (!open_) return;
    FollowCursor();
    ChangedAll();
  }

  void ShowNotice(const std::string& utf8) override {
    notice_ = utf8;
    if (!open_) return;
    ChangedAll();
  }

  void Bell() override {
    if (open_) beep();
  }

  void SetCaret(bool visible, int column, int row) override {
    caretVisible_ = visible;
    caretColumn_ = column;
    caretRow_ = row;
    if (!open_) return;
    // A notice over the caret moves to the other end of the terminal.
    if (FollowCursor() || (visible && UnderNotice(row - viewY_)))
      ChangedAll();
    else
      Changed();
  }

  bool HasFocus() const override { return true; }

  void Poll() override {
    if (!open_) return;
    if (g.resized) Resized();
    const Clock::time_point now = Clock::now();
    if (inputOpen_ && now - lastInputCheck_ >= kInputCheck) {
      lastInputCheck_ = now;
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) ReadInput(p.revents);
    }
    FlushLoneEscape(now);
    EndStalledPaste(now);
    UpdateIfDue();
  }

  void Wait(int timeoutMs, int fd) override {
    Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
      UpdateIfDue();
      Clock::time_point now = Clock::now();
      if (open_ && FlushLoneEscape(now)) return;
      int waitMs = -1;
      if (timeoutMs >= 0) waitMs = RemainingMs(now, deadline);
      if (open_ && decoder_.Pending()) {
        int escMs = RemainingMs(now, escapeDeadline_);
        if (waitMs < 0 || escMs < waitMs) waitMs = escMs;
      }
      if (open_ && decoder_.InPaste()) {
        int pasteMs = RemainingMs(now, pasteDeadline_);
        if (waitMs < 0 || pasteMs < waitMs) waitMs = pasteMs;
      }
      // Idle with a frame still owed: it is shown when it is due.
      if (open_ && stale_) {
        int frameMs = RemainingMs(now, lastUpdate_ + kFrame);
        if (waitMs < 0 || frameMs < waitMs) waitMs = frameMs;
      }
      pollfd fds[4];
      int n = 0, inIndex = -1, fdIndex = -1, endIndex = -1;
      if (open_ && inputOpen_) {
        inIndex = n;
        fds[n++] = {STDIN_FILENO, POLLIN, 0};
      }
      int wakeIndex = -1;
      if (wakeRead_ >= 0) {
        wakeIndex = n;
        fds[n++] = {wakeRead_, POLLIN, 0};
      }
      if (fd >= 0) {
        fdIndex = n;
        fds[n++] = {fd, POLLIN, 0};
      }
      if (EndSignalFd() >= 0) {
        endIndex = n;
        fds[n++] = {EndSignalFd(), POLLIN, 0};
      }
      if (n == 0) {
        if (waitMs > 0) poll(nullptr, 0, waitMs);
        return;
      }
      int r = poll(fds, (nfds_t)n, waitMs);
      // Nothing came for the whole wait: what is owed is shown now, due or
      // not, since the program may have nothing else to do for a while.
      if (r == 0 && open_ && stale_ && timeoutMs != 0) Update();
      if (r < 0) {
        if (errno != EINTR) return;
        if (g.resized && open_) {
          Resized();
          return;
        }
        continue;
      }
      bool happened = false;
      if (wakeIndex >= 0 && fds[wakeIndex].revents) {
        char buf[64];
        while (read(wakeRead_, buf, sizeof buf) > 0) {
        }
        if (g.resized && open_) Resized();
        happened = true;
      }
      if (fdIndex >= 0 && fds[fdIndex].revents) happened = true;
      if (endIndex >= 0 && fds[endIndex].revents) {
        DrainEndSignalPipe();
        happened = true;
      }
      if (inIndex >= 0 && fds[inIndex].revents && ReadInput(fds[inIndex].revents)) happened = true;
      if (open_ && FlushLoneEscape(Clock::now())) happened = true;
      if (open_ && EndStalledPaste(Clock::now())) happened = true;
      if (happened) return;
      if (timeoutMs >= 0 && Clock::now() >= deadline) return;
    }
  }

  void Wake() override {
    if (wakeWrite_ >= 0) {
      ssize_t ignored = write(wakeWrite_, "w", 1);
      (void)ignored;
    }
  }

  void SetTitle(const std::string& utf8Title) override {
    if (!open_) return;
    const char* tsl = Capability("tsl");
    const char* fsl = Capability("fsl");
    if (!tsl || !fsl) return;
    std::string bytes = Expand(tparm(const_cast<char*>(tsl), 0));
    for (char c : utf8Title)
      if ((uint8_t)c >= 0x20 && c != 0x7F) bytes += c;
    bytes += Expand(fsl);
    WriteAround(bytes);
  }

  // The text is kept here, handed to the user's own terminal (OSC 52) and,
  // when an X display is at hand, put on its clipboard with xclip.
  bool SetClipboard(const std::string& utf8) override {
    clipboard_ = utf8;
    copied_ = true;
    // The user's own terminal matters over SSH; the Linux console does not
    // know the sequence.
    const char* termName = getenv("TERM");
    bool linuxConsole = termName && std::strncmp(termName, "linux", 5) == 0;
    if (open_ && !linuxConsole && utf8.size() <= 65536)
      WriteAround("\033]52;c;" + Base64(utf8) + "\a");
    if (XDisplayNamed()) RunXclip("-i", utf8);
    return true;
  }

  // The X display's clipboard when xclip can read it; otherwise the text of
  // the last copy, and none at all before the first.
  bool GetClipboard(std::string* utf8) override {
    if (XDisplayNamed()) {
      XclipRun run = RunXclip("-o", "");
      if (run.finished && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) {
        *utf8 = std::move(run.out);
        return true;
      }
      // No program owns the clipboard: it is there, and empty.
      if (run.finished && run.err.find("not available") != std::string::npos) {
        utf8->clear();
        return true;
      }
    }
    if (!copied_) return false;
    *utf8 = clipboard_;
    return true;
  }

  bool SuspendForProgram() override {
    if (!open_ || suspended_) return false;
    Update();
    endwin();
    PasteModeOff();
    g.cursesActive = 0;
    // The program's errors go to the terminal, not to our log.
    lentLog_ = -1;
    if (g.savedStderr >= 0) {
      std::fflush(stderr);
      lentLog_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
      dup2(g.savedStderr, STDERR_FILENO);
    }
    suspended_ = true;
    return true;
  }

  void ResumeAfterProgram() override {
    if (!suspended_) return;
    suspended_ = false;
    if (lentLog_ >= 0) {
      dup2(lentLog_, STDERR_FILENO);
      close(lentLog_);
      lentLog_ = -1;
    }
    // The next refresh puts the program's own modes back; the screen is
    // whatever the other program left, so every cell is sent again.
    g.cursesActive = 1;
    clearok(curscr, TRUE);
    if (g.resized) Resized();
    ChangedAll();
    Update();
    WriteAround(kPasteModeOn);
  }

  void Finished() override {
    if (open_ && stale_) Update();
  }

  void Close() override {
    if (!open_) return;
    if (stale_) Update();
    open_ = false;
    if (g.cursesActive) {
      g.cursesActive = 0;
      endwin();
      PasteModeOff();
    }
    UninstallHandlers();
    delscreen(screen_);
    screen_ = nullptr;
    RestoreStderr();
  }

  const char* Name() const override { return "terminal"; }

 private:
  static int RemainingMs(Clock::time_point now, Clock::time_point until) {
    if (until <= now) return 0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    return (int)ms + 1;
  }

  // Curses colour pair and attributes of a console attribute byte.
  void Colours(uint8_t attr, attr_t* attrs, short* pair) {
    auto remap = [&](int index) {
      int m = config_.video.colourMap[index & 15];
      return (m < 0 || m > 15) ? 0 : m;  // beyond the palette draws black
    };
    int fg = remap(attr & 0x0F), bg = remap(attr >> 4);
    *attrs = A_NORMAL;
    *pair = 0;
    if (colourMode_ == 0) {
      // No colours: reverse video where the background is the brighter one.
      auto light = [&](int i) {
        Rgb c = PaletteColour(config_.video, i);
        return c.r * 3 + c.g * 6 + c.b;
      };
      if (light(bg) > light(fg)) *attrs = A_REVERSE;
      return;
    }
    short cf = kPcToAnsi[fg & 7], cb = kPcToAnsi[bg & 7];
    if (colourMode_ == 16) {
      if (fg >= 8) cf += 8;
      if (bg >= 8) cb += 8;
    } else if (fg >= 8) {
      *attrs = A_BOLD;
    }
    short& slot = pairs_[cf * 16 + cb];
    if (slot < 0) {
      if (nextPair_ < COLOR_PAIRS && init_pair(nextPair_, cf, cb) == OK)
        slot = nextPair_++;
      else
        slot = 0;
    }
    *pair = slot;
  }

  // The cells shown: the whole screen, or the part of it a smaller
  // terminal holds, from (viewX_, viewY_).
  int ViewWidth() const { return std::min(config_.screen->Columns(), COLS); }
  int ViewHeight() const { return std::min(config_.screen->Rows(), LINES); }

  // Where the view must keep the cursor: the caret while it is shown, else
  // the screen's own cursor (absolute, 0-based).
  void CursorCell(int* column, int* row) const {
    const TextScreen& s = *config_.screen;
    if (caretVisible_) {
      *column = caretColumn_;
      *row = caretRow_;
    } else {
      *column = s.region.left + s.cursorColumn;
      *row = s.region.top + s.cursorRow;
    }
    *column = std::clamp(*column, 0, s.Columns() - 1);
    *row = std::clamp(*row, 0, s.Rows() - 1);
  }

  // Moves the view when the cursor has left it, so that the cursor stands
  // in its middle (as far as the screen's edges allow); true when it moved.
  bool FollowCursor() {
    if (!config_.screen) return false;
    const int width = ViewWidth(), height = ViewHeight();
    int x = viewX_, y = viewY_;
    int column, row;
    CursorCell(&column, &row);
    if (column < x || column >= x + width) x = column - width / 2;
    if (row < y || row >= y + height) y = row - height / 2;
    x = std::clamp(x, 0, std::max(0, config_.screen->Columns() - width));
    y = std::clamp(y, 0, std::max(0, config_.screen->Rows() - height));
    if (x == viewX_ && y == viewY_) return false;
    viewX_ = x;
    viewY_ = y;
    return true;
  }

  bool UnderNotice(int terminalRow) const {
    return terminalRow >= noticeTop_ && terminalRow < noticeTop_ + (int)noticeLines_.size();
  }

  // Where the notice stands: the bottom rows of the terminal, or the top
  // ones when the cursor is down there.
  void LayOutNotice() {
    noticeLines_.clear();
    noticeTop_ = 0;
    if (notice_.empty() || COLS < 1 || LINES < 1) return;
    noticeLines_ = WrapText(notice_, COLS);
    const size_t most = (size_t)std::max(1, (LINES + 1) / 2);
    if (noticeLines_.size() > most) noticeLines_.resize(most);
    noticeTop_ = LINES - (int)noticeLines_.size();
    int column, row;
    CursorCell(&column, &row);
    if (UnderNotice(row - viewY_)) noticeTop_ = 0;
  }

  void DrawNotice() {
    for (size_t i = 0; i < noticeLines_.size(); ++i) {
      std::wstring line = noticeLines_[i];
      line.resize((size_t)COLS, L' ');
      attrset(A_REVERSE);
      mvaddnwstr(noticeTop_ + (int)i, 0, line.c_str(), COLS);
      attrset(A_NORMAL);
    }
  }

  void DrawCell(int column, int row) {
    const int x = column - viewX_, y = row - viewY_;
    if (x < 0 || x >= ViewWidth() || y < 0 || y >= ViewHeight() || UnderNotice(y)) return;
    const TextScreen& s = *config_.screen;
    uint8_t byte = s.Char(column, row);
    char32_t u = config_.oemFont ? codepage::Cp850ToUnicode(byte) : codepage::Cp1252ToUnicode(byte);
    if (u < 0x20 || (u >= 0x7F && u < 0xA0)) u = ' ';
    if (u >= 0x80 && wcwidth((wchar_t)u) != 1) u = '?';  // not drawable in one cell here
    wchar_t text[2] = {(wchar_t)u, 0};
    attr_t attrs;
    short pair;
    Colours(s.Attr(column, row), &attrs, &pair);
    cchar_t cell;
    setcchar(&cell, text, attrs, pair, nullptr);
    mvadd_wch(y, x, &cell);
  }

  void DrawAll() {
    if (!config_.screen) return;
    LayOutNotice();
    erase();
    for (int row = viewY_; row < viewY_ + ViewHeight(); ++row)
      for (int column = viewX_; column < viewX_ + ViewWidth(); ++column) DrawCell(column, row);
    DrawNotice();
  }

  // The terminal no longer shows what it should: it is brought up to date
  // at once when the last update is a frame old, otherwise when the
  // program next pumps or waits.
  void Changed() {
    stale_ = true;
    UpdateIfDue();
  }

  // Everything is to be drawn again (the view moved, the notice changed,
  // the region scrolled).
  void ChangedAll() {
    allDirty_ = true;
    Changed();
  }

  // Draws what changed since the last update into ncurses' picture of the
  // terminal; ncurses works out what to send.
  void DrawChanges() {
    if (allDirty_) {
      DrawAll();
    } else {
      const int viewLast = std::min(config_.screen->Columns(), viewX_ + ViewWidth()) - 1;
      for (int row = viewY_; row < viewY_ + ViewHeight() && row < (int)dirtySpans_.size(); ++row) {
        const std::pair<int, int>& span = dirtySpans_[(size_t)row];
        const int first = std::max(span.first, viewX_), last = std::min(span.second, viewLast);
        for (int column = first; column <= last; ++column) DrawCell(column, row);
      }
    }
    allDirty_ = false;
    for (std::pair<int, int>& span : dirtySpans_) span = {0, -1};
  }

  void UpdateIfDue() {
    if (open_ && stale_ && Clock::now() - lastUpdate_ >= kFrame) Update();
  }

  // Draws the changes, puts the caret where it belongs and sends it all out.
  void Update() {
    if (config_.screen) DrawChanges();
    const int x = caretColumn_ - viewX_, y = caretRow_ - viewY_;
    bool fits = caretVisible_ && y >= 0 && y < ViewHeight() && x >= 0 && x < ViewWidth() &&
                !UnderNotice(y);
    if (fits) {
      curs_set(1);
      move(y, x);
    } else {
      curs_set(0);
    }
    refresh();
    stale_ = false;
    lastUpdate_ = Clock::now();
  }

  // Says it when the terminal has just become smaller than the screen.
  void CheckSize() {
    const int needColumns = config_.screen->Columns(), needRows = config_.screen->Rows();
    const bool small = COLS < needColumns || LINES < needRows;
    if (small && !tooSmall_ && events_) {
      char text[400];
      std::snprintf(text, sizeof text,
                    "Terminal pequeno demais: tem %d colunas e %d linhas, e o Ecoterm precisa de "
                    "%d colunas e %d linhas. Só a parte da tela em volta do cursor aparece; "
                    "aumente o terminal para ver tudo.",
                    COLS, LINES, needColumns, needRows);
      tooSmall_ = true;
      events_->OnNotice(text);
    }
    tooSmall_ = small;
  }

  // Standard error into the log in the settings folder (or nowhere, when
  // that cannot be written), each run's part headed by its start time.
  void RedirectStderr() {
    if (g.savedStderr >= 0) return;
    std::fflush(stderr);
    const std::string folder = settings::SettingsFolder();
    MakeFolders(folder);
    logPath_ = folder + "/ecoterm-erros.log";
    int fd = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      logPath_.clear();
      fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kLogLimit &&
        ftruncate(fd, 0) != 0) {
      // an old log that cannot be cut keeps growing; nothing else to do
    }
    int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || dup2(fd, STDERR_FILENO) < 0) {
      if (saved >= 0) close(saved);
      close(fd);
      return;
    }
    close(fd);
    g.savedStderr = saved;
    if (!logPath_.empty()) {
      std::time_t now = std::time(nullptr);
      char when[64];
      std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
      std::fprintf(stderr, "---- ecoterm, %s ----\n", when);
      std::fflush(stderr);
    }
    logStart_ = lseek(STDERR_FILENO, 0, SEEK_END);
  }

  // Standard error back; when something was written to the log meanwhile,
  // the user is told where it is.
  void RestoreStderr() {
    if (g.savedStderr < 0) return;
    std::fflush(stderr);
    const off_t end = lseek(STDERR_FILENO, 0, SEEK_END);
    PutStderrBack();
    if (!logPath_.empty() && logStart_ >= 0 && end > logStart_)
      std::fprintf(stderr, "ecoterm: mensagens de erro guardadas em %s\n", logPath_.c_str());
  }

  // Bytes that ncurses does not know of, sent after its own output so that
  // they do not land inside one of its sequences.
  void WriteAround(const std::string& bytes) {
    Update();
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += (size_t)n;
    }
  }

  void Resized() {
    g.resized = 0;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      resizeterm(ws.ws_row, ws.ws_col);
    PrepareRestoreBytes(LINES);
    clearok(curscr, TRUE);
    FollowCursor();
    allDirty_ = true;
    Update();
    CheckSize();
  }

  // Reads what the terminal sent; true when a key or the end of input was
  // delivered.
  bool ReadInput(short revents) {
    uint8_t buf[512];
    ssize_t n = -1;
    if (revents & (POLLIN | POLLHUP | POLLERR)) n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (n <= 0) {
      // The terminal is gone (hang-up, closed SSH session): like closing
      // the window.
      inputOpen_ = false;
      if (events_) events_->OnClose();
      return true;
    }
    escapeDeadline_ = Clock::now() + std::chrono::milliseconds(kEscapeWaitMs);
    pasteDeadline_ = Clock::now() + std::chrono::milliseconds(kPasteQuietMs);
    std::vector<TermKey> keys;
    decoder_.Feed(buf, (size_t)n, &keys);
    Deliver(keys);
    return !keys.empty();
  }

  bool EndStalledPaste(Clock::time_point now) {
    if (!decoder_.InPaste() || now < pasteDeadline_) return false;
    std::vector<TermKey> keys;
    decoder_.EndPaste(&keys);
    Deliver(keys);
    return !keys.empty();
  }

  bool FlushLoneEscape(Clock::time_point now) {
    if (!decoder_.Pending() || now < escapeDeadline_) return false;
    std::vector<TermKey> keys;
    decoder_.Flush(&keys);
    Deliver(keys);
    return !keys.empty();
  }

  void Deliver(const std::vector<TermKey>& keys) {
    if (!events_) return;
    // A key takes a notice away; the key itself still counts.
    if (!keys.empty() && !notice_.empty()) ShowNotice("");
    // No key-up comes from a terminal: each key is released at once.
    for (const TermKey& k : keys) {
      if (!k.paste.empty()) {
        events_->OnPaste(k.paste);
        continue;
      }
      events_->OnKeyDown(k.key);
      if (k.ch) events_->OnChar(*k.ch, k.key.mods);
      events_->OnKeyUp(k.key);
    }
  }

  FrontendConfig config_;
  FrontendEvents* events_ = nullptr;
  SCREEN* screen_ = nullptr;
  bool open_ = false;
  bool inputOpen_ = false;
  bool suspended_ = false;  // another program has the terminal
  int lentLog_ = -1;        // our error log while that program has standard error
  int wakeRead_ = -1, wakeWrite_ = -1;
  TermKeyDecoder decoder_;
  Clock::time_point escapeDeadline_{};
  Clock::time_point pasteDeadline_{};
  int colourMode_ = 0;  // 16, 8, or 0 for none
  std::array<short, 256> pairs_{};
  short nextPair_ = 1;
  bool caretVisible_ = false;
  int caretColumn_ = 0, caretRow_ = 0;
  std::string clipboard_;
  bool copied_ = false;  // clipboard_ holds a copy made in this run
  int viewX_ = 0, viewY_ = 0;  // the screen cell at the terminal's top-left corner
  bool tooSmall_ = false;
  std::string notice_;
  std::vector<std::wstring> noticeLines_;
  int noticeTop_ = 0;
  std::string logPath_;
  off_t logStart_ = -1;
  bool stale_ = false;  // cells, caret or notice changed since the last update
  bool allDirty_ = false;  // every cell is to be drawn again
  std::vector<std::pair<int, int>> dirtySpans_;  // per screen row: the columns changed
  Clock::time_point lastUpdate_{};
  Clock::time_point lastInputCheck_{};
};

}  // namespace

std::unique_ptr<Frontend> MakeTerminalFrontend() { return std::make_unique<TerminalFrontend>(); }

}  // namespace console
