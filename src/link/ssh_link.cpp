// The SSH connection on libssh: the TCP connection (tcp_posix.h), then the
// key exchange, the host key check and the login on the console's thread
// with its events flowing, each wait cancellable and limited, then a shell
// on a pseudo-terminal read and written without blocking.
#include "link/ssh_link.h"

#include <libssh/libssh.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/codepage.h"
#include "base/host_profile.h"
#include "base/message_catalogue.h"
#include "base/private_file.h"
#include "console/console.h"
#include "link/host_link.h"
#include "link/link_state.h"
#include "link/tcp_posix.h"

namespace hostlink::ssh {
namespace {

constexpr size_t kBlock = 4096;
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

bool& KeyRefused() {
  static bool refused = false;
  return refused;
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

// How a wait for the host ended.
enum class Waited { Answered, TimedOut, Stopped };

// Repeats a non-blocking libssh step until it stops asking to be called
// again; the host gets TEMPOCONEXAO to answer, and the installed stop check
// (Esc, ALT F4) gives up at once. `again` is the step's "call me again"
// value; *rc is set only when answered. A host gone meanwhile ends it with
// -1 (SSH_ERROR and SSH_AUTH_ERROR alike): libssh may keep asking to be
// called again on a closed session.
template <class Step>
Waited Repeat(Step step, int again, int* rc) {
  using Clock = std::chrono::steady_clock;
  const int limit = ConnectLimitMs();
  const auto end = Clock::now() + std::chrono::milliseconds(limit < 0 ? 0 : limit);
  for (;;) {
    const int result = step();
    if (result != again || Gone()) {
      *rc = result != again ? result : -1;
      return Waited::Answered;
    }
    long long left = -1;
    if (limit >= 0) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return Waited::TimedOut;
    }
    WaitForSession(int(left), (ssh_get_poll_flags(C().session) & SSH_WRITE_PENDING) != 0);
    if (ConnectStopAsked()) return Waited::Stopped;
  }
}

// The gone host at any step of the login: said by why it is gone.
void SayGoneOrFailed(const char* failedKey) {
  if (Gone())
    Say("TNSSHCAI", 1);
  else
    Say(failedKey, 1);
}

// --- Connecting: the TCP connection, then the key exchange ---

// Runs libssh's key exchange on the connected socket without blocking,
// the console's events flowing; Esc or ALT F4 and TEMPOCONEXAO end it.
bool Handshake(int fd) {
  ssh_session s = C().session;
  // The session owns the socket from here and closes it when freed.
  ssh_options_set(s, SSH_OPTIONS_FD, &fd);
  ssh_set_blocking(s, 0);
  int rc = SSH_ERROR;
  switch (Repeat([&] { return ssh_connect(s); }, SSH_AGAIN, &rc)) {
    case Waited::Answered:
      if (rc == SSH_OK) return true;
      Say("TNSSHNEG", 1);
      return false;
    case Waited::TimedOut:
      Say("TNSSHTMP", 1);
      return false;
    case Waited::Stopped:
      Say("TNCONCAN", 1);
      return false;
  }
  return false;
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

std::string KeyTypeName(ssh_key key) {
  const char* name = ssh_key_type_to_char(ssh_key_type(key));
  return name ? name : "?";
}

// The host as known_hosts names it ("name", or "[name]:port" off port 22):
// the first field of the line libssh would write for it.
std::string KnownHostName(ssh_session s) {
  char* line = nullptr;
  if (ssh_session_export_known_hosts_entry(s, &line) != SSH_OK || !line) return {};
  std::string name(line);
  ssh_string_free_char(line);
  return name.substr(0, name.find(' '));
}

// The user's known_hosts: the fingerprint of the first key it holds for
// the host, and with forget, the file rewritten without the host's lines,
// so that the key accepted in their place is the only one for it.
std::string KnownKeyOf(ssh_session s, bool forget) {
  const std::string host = KnownHostName(s);
  const std::string path = SshFolder() + "/known_hosts";
  struct stat st {};
  if (host.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  std::string text, kept, fingerprint;
  char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, n);
  std::fclose(file);
  bool removed = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string one = text.substr(at, end - at);
    at = end;
    std::string bare = one;
    while (!bare.empty() && std::isspace((unsigned char)bare.back())) bare.pop_back();
    ssh_knownhosts_entry* entry = nullptr;
    const bool match = !bare.empty() && bare[0] != '#' &&
                       ssh_known_hosts_parse_line(host.c_str(), bare.c_str(), &entry) == SSH_OK && entry;
    if (match && fingerprint.empty() && entry->publickey) fingerprint = Fingerprint(entry->publickey);
    if (entry) ssh_knownhosts_entry_free(entry);
    if (match) removed = true;
    else kept += one;
  }
  if (forget && removed) base::ReplacePrivateFile(path, kept);
  return fingerprint;
}

// A key other than the one known: refused, unless the program offers the
// question (the user asked to connect again after hearing of the change)
// and the user trusts the new key.
bool CheckChangedKey(const char* warning) {
  ssh_session s = C().session;
  Say(warning, 1);
  if (!Prompts().acceptChangedKey) return false;
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(s, &key) != SSH_OK) return false;
  const std::string type = KeyTypeName(key);
  const std::string fingerprint = Fingerprint(key);
  ssh_key_free(key);
  if (!Prompts().acceptChangedKey(type, KnownKeyOf(s, false), fingerprint)) {
    Say("TNSSHREC", 1);
    return false;
  }
  KnownKeyOf(s, true);
  mkdir(SshFolder().c_str(), 0700);
  Say(ssh_session_update_known_hosts(s) == SSH_OK ? "TNSSHGRD" : "TNSSHNGR", 1);
  return true;
}

bool CheckHostKey() {
  ssh_session s = C().session;
  switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK:
      return true;
    case SSH_KNOWN_HOSTS_CHANGED:
      return CheckChangedKey("TNSSHMUD") || (KeyRefused() = true, false);
    case SSH_KNOWN_HOSTS_OTHER:
      return CheckChangedKey("TNSSHOUT") || (KeyRefused() = true, false);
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
    KeyRefused() = true;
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

enum class Login { Done, Failed, Cancelled, Gone, TimedOut, Stopped };

// A wait that got no answer, as a login's outcome.
Login Unanswered(Waited waited) {
  return waited == Waited::Stopped ? Login::Stopped : Login::TimedOut;
}

// Says why a wait got no answer.
void SayUnanswered(Waited waited) { Say(waited == Waited::Stopped ? "TNCONCAN" : "TNSSHTMP", 1); }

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
  if (const Waited waited =
          Repeat([&] { return ssh_userauth_password(C().session, nullptr, password->c_str()); },
                 SSH_AUTH_AGAIN, &rc);
      waited != Waited::Answered)
    return Unanswered(waited);
  if (rc == SSH_AUTH_SUCCESS) return Login::Done;
  return rc == SSH_AUTH_ERROR ? Login::Gone : Login::Failed;
}

// Keyboard-interactive: the host's questions one after another; a round
// without questions (an instruction only) is answered at once.
Login WithQuestions() {
  ssh_session s = C().session;
  for (int round = 0; round < 8; ++round) {
    int rc = SSH_AUTH_ERROR;
    if (const Waited waited =
            Repeat([&] { return ssh_userauth_kbdint(s, nullptr, nullptr); }, SSH_AUTH_AGAIN, &rc);
        waited != Waited::Answered)
      return Unanswered(waited);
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
  if (const Waited waited = Repeat([&] { return ssh_userauth_none(s, nullptr); }, SSH_AUTH_AGAIN, &rc);
      waited != Waited::Answered) {
    SayUnanswered(waited);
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
    if (const Waited waited = Repeat(
            [&] { return ssh_userauth_publickey_auto(s, nullptr, nullptr); }, SSH_AUTH_AGAIN, &rc);
        waited != Waited::Answered) {
      SayUnanswered(waited);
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
      case Login::Stopped:
        Say("TNCONCAN", 1);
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
  Waited waited = Waited::Answered;
  auto answered = [&](Waited w) {
    waited = w;
    return w == Waited::Answered && rc == SSH_OK;
  };
  const bool opened =
      answered(Repeat([&] { return ssh_channel_open_session(channel); }, SSH_AGAIN, &rc)) &&
      answered(Repeat(
          [&] { return ssh_channel_request_pty_size(channel, terminal.c_str(), columns, rows); },
          SSH_AGAIN, &rc)) &&
      (SendLocale(channel), true) &&
      answered(Repeat([&] { return ssh_channel_request_shell(channel); }, SSH_AGAIN, &rc));
  if (!opened) {
    if (waited == Waited::Stopped)
      Say("TNCONCAN", 1);
    else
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
      // What came before the end is read first. The end of the channel is
      // the shell ending (a logout); a connection gone without it broke.
      if (c.ring.empty())
        ConnectionLost(ssh_channel_is_eof(c.channel) ? LostCause::Closed : LostCause::Dropped);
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
  KeyRefused() = false;
  ssh_session s = ssh_new();
  if (!s) {
    Say("TNNAOSOQ", 1);
    return false;
  }
  C().session = s;
  const std::string folder = SshFolder();
  const unsigned int portNumber = port;
  ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str());
  ssh_options_set(s, SSH_OPTIONS_PORT, &portNumber);
  if (!user.empty()) ssh_options_set(s, SSH_OPTIONS_USER, user.c_str());
  ssh_options_set(s, SSH_OPTIONS_SSH_DIR, folder.c_str());

  PrintLine("");
  PrintLine(std::string("libssh ") + ssh_version(0));
  // The console thread drives the session from the first byte and never
  // blocks in it.
  const int fd = tcp::OpenSocket(host, port);
  if (fd < 0) {
    FreeSession();
    return false;
  }
  if (!Handshake(fd) || !CheckHostKey()) {
    FreeSession();
    return false;
  }
  if (!LogIn() || !OpenShell(columns, rows)) {
    FreeSession();
    return false;
  }
  console::WriteLine();
  Say("TNCONOK", 1);
  return true;
}

bool HostKeyRefused() { return KeyRefused(); }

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
