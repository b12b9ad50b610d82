// The SSH connection on libssh: the TCP connection and key exchange on a
// thread of their own, the host key check and the login on the console's
// thread with its events flowing, then a shell on a pseudo-terminal read
// and written without blocking.
#include "link/ssh_link.h"

#include <libssh/libssh.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "base/codepage.h"
#include "base/error_text.h"
#include "base/host_profile.h"
#include "base/message_catalogue.h"
#include "console/console.h"
#include "link/host_link.h"
#include "link/link_state.h"
#include "link/tcp_posix.h"

namespace hostlink::ssh {
namespace {

constexpr size_t kBlock = 4096;
// How long the host may keep us waiting at any step of the login.
constexpr int kAnswerTimeoutMs = 30000;
constexpr int kPasswordTries = 3;

struct Connection {
  ssh_session session = nullptr;
  ssh_channel channel = nullptr;
  std::string ring;  // bytes of the last read
  size_t readPos = 0;
};

Connection& C() {
  static Connection c;
  return c;
}

LoginPrompts& Prompts() {
  static LoginPrompts prompts;
  return prompts;
}

bool RingHasByte() { return C().readPos < C().ring.size(); }

bool Lost() { return !C().channel || LinkLost(); }

int SessionFd() { return C().session ? ssh_get_fd(C().session) : -1; }

// Waits until the session's socket is readable (with forRoom, writable
// too) or the console has something, at most timeoutMs (negative: no
// limit), keeping the console's events flowing. A key already waiting
// would end the console's own wait at once, so the socket is then polled
// alone for a moment.
void WaitForSession(int timeoutMs, bool forRoom = false) {
  const int fd = SessionFd();
  if (fd < 0) return;
  if (!forRoom && !console::KeyWaiting()) {
    console::WaitForEvents(timeoutMs, fd);
    return;
  }
  pollfd p{fd, short(POLLIN | (forRoom ? POLLOUT : 0)), 0};
  poll(&p, 1, timeoutMs < 0 ? 50 : std::min(timeoutMs, 50));
  console::PumpMessages();
}

// Whether the host hung up or the session broke.
bool Gone() {
  return !ssh_is_connected(C().session) ||
         (ssh_get_status(C().session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

// Repeats a non-blocking libssh step until it stops asking to be called
// again; the host gets kAnswerTimeoutMs to answer. `again` is the step's
// "call me again" value; false on time-out with *rc untouched. A host gone
// meanwhile ends it with -1 (SSH_ERROR and SSH_AUTH_ERROR alike): libssh
// may keep asking to be called again on a closed session.
template <class Step>
bool Repeat(Step step, int again, int* rc) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
  for (;;) {
    const int result = step();
    if (result != again || Gone()) {
      *rc = result != again ? result : -1;
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    WaitForSession(int(left));
  }
}

// The gone host at any step of the login: said by why it is gone.
void SayGoneOrFailed(const char* failedKey) {
  if (Gone())
    Say("TNSSHCAI", 1);
  else
    Say(failedKey, 1);
}

// --- Connecting: the TCP connection and the key exchange, on a thread ---

struct Attempt {
  enum class Result { Pending, NoServer, Refused, NoHandshake, Connected };
  std::string host;
  uint16_t port = 0;
  ssh_session session = nullptr;
  std::atomic<Result> result{Result::Pending};
  int error = 0;  // Refused: why the last address refused us
  std::string address;  // the address connected to
  int wake = -1;
};

int ConnectTcp(Attempt& a) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(a.port);
  if (a.host.empty() || getaddrinfo(a.host.c_str(), service.c_str(), &hints, &found) != 0) {
    a.result = Attempt::Result::NoServer;
    return -1;
  }
  int fd = -1;
  a.error = 0;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      a.error = errno;
      continue;
    }
    int rc;
    do rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      char text[NI_MAXHOST] = "";
      getnameinfo(ai->ai_addr, ai->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
      a.address = text;
      break;
    }
    a.error = errno;
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  if (fd < 0) {
    a.result = Attempt::Result::Refused;
    return -1;
  }
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

void RunAttempt(Attempt& a) {
  const int fd = ConnectTcp(a);
  if (fd >= 0) {
    // The session owns the socket from here and closes it when freed.
    ssh_options_set(a.session, SSH_OPTIONS_FD, &fd);
    a.result = ssh_connect(a.session) == SSH_OK ? Attempt::Result::Connected
                                                : Attempt::Result::NoHandshake;
  }
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(a.wake, &one, sizeof one);
}

// Runs the attempt on its thread while the console's events flow.
bool Connect(Attempt& a) {
  a.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (a.wake < 0) {
    Say("TNNAOSOQ", 1);
    return false;
  }
  std::thread worker;
  try {
    worker = std::thread([&a] { RunAttempt(a); });
  } catch (const std::system_error&) {
    close(a.wake);
    Say("TNNAOSOQ", 1);
    return false;
  }
  while (a.result == Attempt::Result::Pending) {
    if (console::KeyWaiting()) {
      pollfd p{a.wake, POLLIN, 0};
      poll(&p, 1, 50);
      console::PumpMessages();
    } else {
      console::WaitForEvents(-1, a.wake);
    }
  }
  worker.join();
  close(a.wake);
  switch (a.result.load()) {
    case Attempt::Result::NoServer:
      Say("TNSEMSRV", 1);
      return false;
    case Attempt::Result::Refused:
      Say("TNNAOCON", 1);
      // Why, in the user's words: refused, unreachable, no answer.
      if (a.error != 0) Tell(codepage::Utf8ToCp1252(base::ErrorText(a.error)), 1);
      return false;
    case Attempt::Result::NoHandshake:
      Say("TNSSHNEG", 1);
      return false;
    default:
      break;
  }
  PrintLine("Conectando com " + a.address);
  return true;
}

// --- The host key ---

std::string Fingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) return {};
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  if (!text) return {};
  std::string fingerprint = text;
  ssh_string_free_char(text);
  return fingerprint;
}

bool CheckHostKey() {
  ssh_session s = C().session;
  switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK:
      return true;
    case SSH_KNOWN_HOSTS_CHANGED:
      Say("TNSSHMUD", 1);
      return false;
    case SSH_KNOWN_HOSTS_OTHER:
      Say("TNSSHOUT", 1);
      return false;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      break;
    case SSH_KNOWN_HOSTS_ERROR:
    default:
      Say("TNSSHKHE", 1);
      return false;
  }
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(s, &key) != SSH_OK) {
    Say("TNSSHNEG", 1);
    return false;
  }
  const std::string type = ssh_key_type_to_char(ssh_key_type(key)) ? ssh_key_type_to_char(ssh_key_type(key)) : "?";
  const std::string fingerprint = Fingerprint(key);
  ssh_key_free(key);
  if (!Prompts().acceptHostKey || !Prompts().acceptHostKey(type, fingerprint)) {
    Say("TNSSHREC", 1);
    return false;
  }
  // libssh writes the file but does not make the folder.
  mkdir(SshFolder().c_str(), 0700);
  if (ssh_session_update_known_hosts(s) == SSH_OK)
    Say("TNSSHGRD", 1);
  else
    Say("TNSSHNGR", 1);  // trusted for this session all the same
  return true;
}

// --- Logging in ---

enum class Login { Done, Failed, Cancelled, Gone, TimedOut };

std::optional<std::string> Ask(const std::string& prompt, bool echo) {
  if (!Prompts().askSecret) return std::nullopt;
  std::optional<std::string> answer = Prompts().askSecret(prompt, echo);
  // Typed in Windows-1252; hosts take UTF-8.
  if (answer) *answer = codepage::ToUtf8(*answer);
  return answer;
}

Login WithPassword(const std::string& prompt) {
  std::optional<std::string> password = Ask(prompt, false);
  if (!password) return Login::Cancelled;
  int rc = SSH_AUTH_ERROR;
  if (!Repeat([&] { return ssh_userauth_password(C().session, nullptr, password->c_str()); },
              SSH_AUTH_AGAIN, &rc))
    return Login::TimedOut;
  if (rc == SSH_AUTH_SUCCESS) return Login::Done;
  return rc == SSH_AUTH_ERROR ? Login::Gone : Login::Failed;
}

// Keyboard-interactive: the host's questions one after another; a round
// without questions (an instruction only) is answered at once.
Login WithQuestions() {
  ssh_session s = C().session;
  for (int round = 0; round < 8; ++round) {
    int rc = SSH_AUTH_ERROR;
    if (!Repeat([&] { return ssh_userauth_kbdint(s, nullptr, nullptr); }, SSH_AUTH_AGAIN, &rc))
      return Login::TimedOut;
    if (rc == SSH_AUTH_SUCCESS) return Login::Done;
    if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) return Login::Failed;
    if (rc != SSH_AUTH_INFO) return Login::Gone;
    const int count = ssh_userauth_kbdint_getnprompts(s);
    if (const char* text = ssh_userauth_kbdint_getinstruction(s); text && *text)
      Tell(codepage::Utf8ToCp1252(text), 1);
    for (int i = 0; i < count; ++i) {
      char echo = 0;
      const char* question = ssh_userauth_kbdint_getprompt(s, unsigned(i), &echo);
      std::string prompt = question && *question ? codepage::Utf8ToCp1252(question)
                                                 : messages::AnsiMessageText("TNSSHSEN");
      std::optional<std::string> answer = Ask(prompt, echo != 0);
      if (!answer) return Login::Cancelled;
      if (ssh_userauth_kbdint_setanswer(s, unsigned(i), answer->c_str()) < 0) return Login::Gone;
    }
  }
  return Login::Failed;
}

bool LogIn() {
  ssh_session s = C().session;
  int rc = SSH_AUTH_ERROR;
  if (!Repeat([&] { return ssh_userauth_none(s, nullptr); }, SSH_AUTH_AGAIN, &rc)) {
    Say("TNSSHTMP", 1);
    return false;
  }
  if (rc == SSH_AUTH_SUCCESS) return true;
  if (rc == SSH_AUTH_ERROR) {
    SayGoneOrFailed("TNSSHNEG");
    return false;
  }
  const int methods = ssh_userauth_list(s, nullptr);
  if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
    // The agent, then the keys in the SSH folder.
    if (!Repeat([&] { return ssh_userauth_publickey_auto(s, nullptr, nullptr); }, SSH_AUTH_AGAIN,
                &rc)) {
      Say("TNSSHTMP", 1);
      return false;
    }
    if (rc == SSH_AUTH_SUCCESS) return true;
    if (rc == SSH_AUTH_ERROR && Gone()) {
      Say("TNSSHCAI", 1);
      return false;
    }
  }
  const bool password = (methods & SSH_AUTH_METHOD_PASSWORD) != 0;
  const bool questions = (methods & SSH_AUTH_METHOD_INTERACTIVE) != 0;
  if (!password && !questions) {
    Say("TNSSHMET", 1);
    return false;
  }
  for (int attempt = 1; attempt <= kPasswordTries; ++attempt) {
    const Login result = password ? WithPassword(messages::AnsiMessageText("TNSSHSEN"))
                                  : WithQuestions();
    switch (result) {
      case Login::Done:
        return true;
      case Login::Cancelled:
        Say("TNSSHCAN", 1);
        return false;
      case Login::TimedOut:
        Say("TNSSHTMP", 1);
        return false;
      case Login::Gone:
        SayGoneOrFailed("TNSSHNAC");
        return false;
      case Login::Failed:
        if (Gone()) {
          Say("TNSSHCAI", 1);
          return false;
        }
        Say(attempt < kPasswordTries ? "TNSSHERR" : "TNSSHNAC", 1);
        break;
    }
  }
  return false;
}

// --- The shell ---

// The locale goes to the host as OpenSSH's client sends it (LANG and
// LC_*; hosts accept them with AcceptEnv). A UTF-8 host whose user has no
// UTF-8 locale here still gets LC_CTYPE=C.UTF-8: a shell left in the C
// locale takes the second byte of "ã" for a Meta key.
void SendLocale(ssh_channel channel) {
  static const char* const kNames[] = {"LANG",       "LC_ALL",     "LC_CTYPE", "LC_MESSAGES",
                                       "LC_COLLATE", "LC_NUMERIC", "LC_TIME",  "LC_MONETARY"};
  bool utf8 = false;
  auto send = [channel](const char* name, const std::string& value) {
    int rc = SSH_ERROR;
    Repeat([&] { return ssh_channel_request_env(channel, name, value.c_str()); }, SSH_AGAIN, &rc);
  };
  for (const char* name : kNames) {
    const char* value = getenv(name);
    if (!value || !*value) continue;
    std::string text = value;
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (text.find("UTF-8") != std::string::npos || text.find("UTF8") != std::string::npos)
      utf8 = true;
    send(name, value);
  }
  if (!utf8 && HostCharsetInUse() == config::HostCharset::Utf8) send("LC_CTYPE", "C.UTF-8");
}

bool OpenShell(int columns, int rows) {
  ssh_session s = C().session;
  ssh_channel channel = ssh_channel_new(s);
  if (!channel) {
    Say("TNSSHTER", 1);
    return false;
  }
  C().channel = channel;
  const std::string terminal = tcp::TerminalName();
  int rc = SSH_ERROR;
  const bool answered =
      Repeat([&] { return ssh_channel_open_session(channel); }, SSH_AGAIN, &rc) && rc == SSH_OK &&
      Repeat([&] { return ssh_channel_request_pty_size(channel, terminal.c_str(), columns, rows); },
             SSH_AGAIN, &rc) &&
      rc == SSH_OK && (SendLocale(channel), true) &&
      Repeat([&] { return ssh_channel_request_shell(channel); }, SSH_AGAIN, &rc) && rc == SSH_OK;
  if (!answered) {
    SayGoneOrFailed("TNSSHTER");
    return false;
  }
  return true;
}

void FreeSession() {
  Connection& c = C();
  if (c.channel) {
    if (ssh_channel_is_open(c.channel) && ssh_is_connected(c.session)) ssh_channel_close(c.channel);
    ssh_channel_free(c.channel);
    c.channel = nullptr;
  }
  if (c.session) {
    if (ssh_is_connected(c.session)) ssh_disconnect(c.session);
    ssh_free(c.session);
    c.session = nullptr;
  }
}

// Takes what the session has decrypted and ready (reading the socket
// without waiting); the connection is lost at the end of the channel or an
// error. Everything ready is taken, up to a limit: data libssh already read
// from the socket would not wake a wait on it.
void ReceiveStep() {
  Connection& c = C();
  c.ring.clear();
  c.readPos = 0;
  char block[kBlock];
  while (c.ring.size() < 16 * kBlock) {
    // Standard error first: reading the socket for it may bring standard
    // output, which is then taken before any wait.
    const int errors = ssh_channel_read_nonblocking(c.channel, block, sizeof block, 1);
    if (errors > 0) c.ring.append(block, size_t(errors));
    const int n = ssh_channel_read_nonblocking(c.channel, block, sizeof block, 0);
    if (n > 0) {
      c.ring.append(block, size_t(n));
      continue;
    }
    if (errors > 0) continue;
    if (n < 0 || ssh_channel_is_eof(c.channel) || !ssh_channel_is_open(c.channel) ||
        !ssh_is_connected(c.session)) {
      // What came before the end is read first.
      if (c.ring.empty()) ConnectionLost();
    }
    return;
  }
}

}  // namespace

void SetLoginPrompts(LoginPrompts prompts) { Prompts() = std::move(prompts); }

std::string SshFolder() {
  const char* home = std::getenv("HOME");
  std::string folder;
  if (home && *home) {
    folder = home;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    folder = pw->pw_dir;
  }
  return folder + "/.ssh";
}

bool Open(const std::string& user, const std::string& host, uint16_t port, int columns, int rows) {
  Close();
  ssh_session s = ssh_new();
  if (!s) {
    Say("TNNAOSOQ", 1);
    return false;
  }
  C().session = s;
  const std::string folder = SshFolder();
  const unsigned int portNumber = port;
  // Key exchange must not hang on a host that never answers.
  const long timeoutSeconds = kAnswerTimeoutMs / 1000;
  ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str());
  ssh_options_set(s, SSH_OPTIONS_PORT, &portNumber);
  if (!user.empty()) ssh_options_set(s, SSH_OPTIONS_USER, user.c_str());
  ssh_options_set(s, SSH_OPTIONS_SSH_DIR, folder.c_str());
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeoutSeconds);

  PrintLine("");
  PrintLine(std::string("libssh ") + ssh_version(0));
  Attempt attempt;
  attempt.host = host;
  attempt.port = port;
  attempt.session = s;
  if (!Connect(attempt) || !CheckHostKey()) {
    FreeSession();
    return false;
  }
  // From here the console thread drives the session and never blocks in it.
  ssh_set_blocking(s, 0);
  if (!LogIn() || !OpenShell(columns, rows)) {
    FreeSession();
    return false;
  }
  console::WriteLine();
  Say("TNCONOK", 1);
  return true;
}

bool IsOpen() { return C().channel != nullptr; }

int Descriptor() { return IsOpen() ? SessionFd() : -1; }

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
    WaitForSession(-1);
  }
}

bool Send(std::string_view bytes) {
  if (Lost()) return false;
  Connection& c = C();
  console::PumpMessages();
  while (!bytes.empty()) {
    // Takes what the host's window has room for now.
    int n = ssh_channel_write(c.channel, bytes.data(), uint32_t(bytes.size()));
    if (n == SSH_AGAIN) n = 0;
    if (n < 0 || !ssh_is_connected(c.session)) return false;
    bytes.remove_prefix(size_t(n));
    if (!bytes.empty()) {
      // Room comes as a window adjustment, which the next write reads.
      WaitForSession(-1);
      if (Lost()) return false;
    }
  }
  // libssh keeps what the socket did not take; it goes out as room comes.
  for (;;) {
    const int rc = ssh_blocking_flush(c.session, 0);
    if (rc == SSH_ERROR) return false;
    if (rc != SSH_AGAIN) return true;
    WaitForSession(-1, true);
  }
}

void SendBreak() {
  if (Lost()) return;
  if (ssh_channel_request_send_break(C().channel, 100) == SSH_ERROR) ConnectionLost();
}

void Close() {
  FreeSession();
  C().ring.clear();
  C().readPos = 0;
}

}  // namespace hostlink::ssh
