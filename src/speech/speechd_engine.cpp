// The system speech service: the user's speech-dispatcher through
// libspeechd. Messages are spoken asynchronously; libspeechd's own thread
// reports each message's end or cancel, and the engine is busy until the
// last message it said has been reported. Every request goes out on a
// sender thread of the engine: the service answers a cancel only once its
// voice module stopped (tens of ms), and a key must not wait for that.
// A service whose voice module died never reports the end (and freezes at
// the next request): a message not reported within its time limit, or a
// stop not confirmed within its own, makes the engine failed.
#include "speech/speechd_engine.h"

#include <fcntl.h>
#include <libspeechd.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/codepage.h"
#include "console/console.h"
#include "speech/engine_limits.h"
#include "speech/speech.h"

extern char** environ;

namespace speech::SpeechdEngine {
namespace {

using Clock = std::chrono::steady_clock;

// Start never takes longer than this, whatever the service does.
constexpr std::chrono::milliseconds kStartBudget{4000};
// A message left speaking at the end is cut off after this.
constexpr int kFinishBudgetMs = 10000;

// A text given to Speak, from then until the service reports it ended.
struct Utterance {
  size_t characters = 0;
  bool taken = false;  // the sender has it
  long id = 0;         // the service's message id once said; -1 refused
  std::optional<Clock::time_point> stopBy;  // a stop asked: confirmed by then
};

struct EngineState {
  SPDConnection* connection = nullptr;
  bool dead = false;    // the service went away
  bool failed = false;  // went away, or missed a time limit
  int wakeFd = -1;      // written by the notification and sender threads

  // The program thread's clock on the oldest utterance: when it last saw
  // progress (an utterance given to an idle engine, begun or ended).
  Clock::time_point progressAt;
  long begunSeen = 0;

  // The sender thread and what it has still to send, under mutex.
  std::thread sender;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> texts;
  std::deque<Utterance> utterances;  // every text not yet reported ended
  bool cancel = false;
  bool quit = false;
  // Which Start the sender belongs to: one left behind in a frozen
  // request must not take the texts of a later connection.
  long generation = 0;
};

EngineState& S() {
  // Never destroyed: a sender left behind in a frozen request must not meet
  // a destroyed state, nor the program's exit a joinable thread.
  static EngineState* state = new EngineState;
  return *state;
}

// The highest message id the service reported as ended or cancelled; ids
// grow, and messages end in order, so every message up to it is done.
std::atomic<long> finishedId{0};
// The last message handed to the service (written by the sender thread).
std::atomic<long> spokenId{0};
// Texts given to Speak and not yet handed to the service.
std::atomic<int> unsent{0};
// Texts the service refused; the program's thread gives the warning tone.
std::atomic<int> refused{0};
std::atomic<bool> senderRunning{false};
// The service did not take a cancel request.
std::atomic<bool> cancelRefused{false};
// The highest message id the service reported as begun (its voice sounding).
std::atomic<long> begunId{0};
std::atomic<int> wakeFdForCallback{-1};
// The service's rate (-100..100): the one wanted, and the one it last took
// (a value outside the range: none yet). The sender thread hands a change
// over before its next text, so the program's thread never waits on it.
std::atomic<int> rateWanted{0};
std::atomic<int> rateTaken{1000};
int baseRate = 0;  // what VELOCIDADE gave at Start

// Wakes the engine's own waits and the program's wait for the voice.
void WakeWaiters() {
  int fd = wakeFdForCallback.load();
  if (fd >= 0) {
    uint64_t one = 1;
    ssize_t ignored = write(fd, &one, sizeof one);
    (void)ignored;
  }
  console::PostMessage(console::Message{console::kMsgEngineDone, 0, 0});
}

// On libspeechd's thread: record the message as done and wake the
// program's thread, which may be waiting for the voice to fall silent.
void OnNotification(size_t msgId, size_t, SPDNotificationType) {
  long id = static_cast<long>(msgId);
  long seen = finishedId.load();
  while (seen < id && !finishedId.compare_exchange_weak(seen, id)) {
  }
  WakeWaiters();
}

void OnBegin(size_t msgId, size_t, SPDNotificationType) {
  long id = static_cast<long>(msgId);
  long seen = begunId.load();
  while (seen < id && !begunId.compare_exchange_weak(seen, id)) {
  }
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

enum class Probe { kAnswered, kNoListener, kNoAnswer };

bool IsLocalHost(const char* host) {
  if (!host) return true;
  std::string h = host;
  return h.empty() || h == "localhost" || h == "127.0.0.1" || h == "::1";
}

// Opens a non-blocking connection to the address; -1 with errno set when
// it could not even begin.
int ConnectTo(const SPDConnectionAddress& address, Clock::time_point deadline) {
  int fd = -1;
  int rc = -1;
  if (address.method == SPD_METHOD_UNIX_SOCKET) {
    if (!address.unix_socket_name) {
      errno = ENOENT;
      return -1;
    }
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (std::strlen(address.unix_socket_name) >= sizeof sa.sun_path) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::strcpy(sa.sun_path, address.unix_socket_name);
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    rc = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } else if (address.method == SPD_METHOD_INET_SOCKET) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string port = std::to_string(address.inet_socket_port);
    const char* host = address.inet_socket_host ? address.inet_socket_host : "127.0.0.1";
    if (getaddrinfo(host, port.c_str(), &hints, &found) != 0 || !found) {
      errno = EHOSTUNREACH;
      return -1;
    }
    fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) rc = connect(fd, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    if (fd < 0) return -1;
  } else {
    errno = EAFNOSUPPORT;
    return -1;
  }
  if (rc < 0 && (errno == EINPROGRESS || errno == EAGAIN)) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, RemainingMs(deadline)) <= 0) {
      close(fd);
      errno = ETIMEDOUT;
      return -1;
    }
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    rc = err ? -1 : 0;
    errno = err;
  }
  if (rc < 0) {
    int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Whether a service answers at the address before the deadline. libspeechd
// itself would wait for ever on a listener that never replies, so one
// request is tried here first with a time limit.
Probe ProbeService(const SPDConnectionAddress& address, Clock::time_point deadline) {
  int fd = ConnectTo(address, deadline);
  if (fd < 0)
    return (errno == ENOENT || errno == ECONNREFUSED) ? Probe::kNoListener : Probe::kNoAnswer;
  static const char kRequest[] = "HELP\r\n";
  Probe result = Probe::kNoAnswer;
  if (send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == sizeof kRequest - 1) {
    pollfd p{fd, POLLIN, 0};
    char reply[64];
    if (poll(&p, 1, RemainingMs(deadline)) > 0 && recv(fd, reply, sizeof reply, 0) > 0)
      result = Probe::kAnswered;
  }
  static const char kQuit[] = "QUIT\r\n";
  ssize_t ignored = send(fd, kQuit, sizeof kQuit - 1, MSG_NOSIGNAL);
  (void)ignored;
  close(fd);
  return result;
}

// Starts the user's service the way libspeechd's autospawn does
// ("speech-dispatcher --spawn", which also honours DisableAutoSpawn), but
// gives up when it does not finish in time.
bool SpawnService(const SPDConnectionAddress& address, Clock::time_point deadline) {
  std::vector<std::string> args = {"speech-dispatcher", "--spawn", "--communication-method"};
  if (address.method == SPD_METHOD_UNIX_SOCKET && address.unix_socket_name) {
    args.insert(args.end(), {"unix_socket", "--socket-path", address.unix_socket_name});
  } else if (address.method == SPD_METHOD_INET_SOCKET && IsLocalHost(address.inet_socket_host)) {
    args.insert(args.end(),
                {"inet_socket", "--port", std::to_string(address.inet_socket_port)});
  } else {
    return false;  // a service elsewhere cannot be started from here
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "speech-dispatcher", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;

  int status = 0;
  bool ended = false;
  int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidFd >= 0) {
    pollfd p{pidFd, POLLIN, 0};
    ended = poll(&p, 1, RemainingMs(deadline)) > 0;
    close(pidFd);
    if (!ended) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else {
    // Without pidfd (old kernels): look again at a calm pace until the deadline.
    while (!(ended = waitpid(pid, &status, WNOHANG) == pid) && RemainingMs(deadline) > 0)
      poll(nullptr, 0, 50);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reaches the service at the address within the deadline, starting it when
// nothing listens there yet.
bool ReachService(const SPDConnectionAddress& address, Clock::time_point deadline) {
  Probe probe = ProbeService(address, deadline);
  if (probe == Probe::kAnswered) return true;
  if (probe == Probe::kNoAnswer || !SpawnService(address, deadline)) return false;
  // The spawned service may still be opening its socket.
  while (RemainingMs(deadline) > 0) {
    probe = ProbeService(address, deadline);
    if (probe != Probe::kNoListener) return probe == Probe::kAnswered;
    poll(nullptr, 0, 50);
  }
  return false;
}

bool ConnectionLost() {
  EngineState& s = S();
  if (!s.connection) return true;
  if (s.dead) return true;
  pollfd p{s.connection->socket, POLLRDHUP, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) {
    s.dead = true;
    s.failed = true;
    finishedId.store(spokenId.load());
  }
  return s.dead;
}

// Forgets the utterances the service reported ended (or refused); true
// when one of them went. Under the mutex.
bool DropEnded(EngineState& s) {
  const long finished = finishedId.load();
  bool dropped = false;
  while (!s.utterances.empty()) {
    const Utterance& u = s.utterances.front();
    if (u.id == 0 || (u.id > 0 && u.id > finished)) break;
    s.utterances.pop_front();
    dropped = true;
  }
  return dropped;
}

// Whether an utterance is still to be reported ended; an oldest one past
// its time limit (or a stop past its own) makes the engine failed.
bool Pending() {
  EngineState& s = S();
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> lock(s.mutex);
  bool progressed = DropEnded(s);
  const long begun = begunId.load();
  if (begun != s.begunSeen) {
    s.begunSeen = begun;
    progressed = true;
  }
  if (s.utterances.empty()) return false;
  if (cancelRefused.load()) {
    s.failed = true;
    return false;
  }
  if (progressed) s.progressAt = now;
  const Utterance& oldest = s.utterances.front();
  Clock::time_point deadline =
      s.progressAt + std::chrono::milliseconds(UtteranceLimitMs(oldest.characters));
  if (oldest.stopBy) deadline = std::min(deadline, *oldest.stopBy);
  if (now <= deadline) return true;
  s.failed = true;
  return false;
}

// MESSAGE priority: such messages queue behind one another and none is
// dropped, as the program's asynchronous speech expects; at TEXT priority
// the service would throw away a message still waiting when the next came.
void SendLoop(SPDConnection* connection, long generation) {
  EngineState& s = S();
  for (;;) {
    std::unique_lock<std::mutex> lock(s.mutex);
    s.wake.wait(lock, [&s] { return s.quit || s.cancel || !s.texts.empty(); });
    if (s.generation != generation) return;  // left behind: a later Start owns the state
    if (s.cancel) {
      s.cancel = false;
      lock.unlock();
      // The cancel notification ends the busy state; a service that does
      // not take the request is taken for dead.
      if (spd_cancel(connection) != 0) cancelRefused.store(true);
      WakeWaiters();
      continue;
    }
    if (!s.texts.empty()) {
      std::string text = std::move(s.texts.front());
      s.texts.pop_front();
      auto taken = std::find_if(s.utterances.begin(), s.utterances.end(),
                                [](const Utterance& u) { return !u.taken; });
      if (taken != s.utterances.end()) taken->taken = true;
      lock.unlock();
      if (const int rate = rateWanted.load(); rate != rateTaken.load() &&
                                              spd_set_voice_rate(connection, rate) == 0)
        rateTaken.store(rate);
      int id = spd_say(connection, SPD_MESSAGE, text.c_str());
      if (id > 0) {
        long seen = spokenId.load();
        while (seen < id && !spokenId.compare_exchange_weak(seen, id)) {
        }
      } else {
        ++refused;
      }
      lock.lock();
      if (s.generation != generation) return;
      for (Utterance& u : s.utterances)
        if (u.taken && u.id == 0) {
          u.id = id > 0 ? id : -1;
          break;
        }
      lock.unlock();
      --unsent;
      WakeWaiters();
      continue;
    }
    lock.unlock();
    senderRunning.store(false);  // quit, with nothing left to send
    WakeWaiters();
    return;
  }
}

// Ends the sender thread; false when it did not end within a second (a
// service that froze holds it in a request), and it was left behind.
bool StopSender() {
  EngineState& s = S();
  if (!s.sender.joinable()) return true;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.quit = true;
  }
  s.wake.notify_all();
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
  while (senderRunning.load()) {
    int left = RemainingMs(deadline);
    if (left <= 0) {
      s.sender.detach();
      return false;
    }
    pollfd p{s.wakeFd, POLLIN, 0};
    if (poll(&p, 1, std::min(left, 50)) > 0) {
      uint64_t count;
      ssize_t ignored = read(s.wakeFd, &count, sizeof count);
      (void)ignored;
    }
  }
  s.sender.join();
  return true;
}

void CloseConnection() {
  EngineState& s = S();
  // The connection stays with a sender left behind: closing it under the
  // sender's request would pull it away mid-use.
  if (StopSender() && s.connection) spd_close(s.connection);
  s.connection = nullptr;
  wakeFdForCallback.store(-1);
  if (s.wakeFd >= 0) close(s.wakeFd);
  s.wakeFd = -1;
}

// The program's text for the service: UTF-8, with control characters as
// blanks (the protocol carries lines, and a NUL would cut the text short).
std::string ServiceText(const std::string& text) {
  std::string clean = text.empty() ? std::string(" ") : text;
  for (char& c : clean)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return codepage::ToUtf8(clean);
}

}  // namespace

bool Start(int voice, int speed) {
  EngineState& s = S();
  if (s.connection) CloseConnection();
  s.dead = false;
  s.failed = false;
  s.begunSeen = 0;
  spokenId.store(0);
  finishedId.store(0);
  begunId.store(0);
  unsent.store(0);
  refused.store(0);
  cancelRefused.store(false);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.utterances.clear();
    s.texts.clear();
    s.cancel = false;
    s.quit = false;
    ++s.generation;
  }

  // A dead service must give EPIPE, not end the program.
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
    signal(SIGPIPE, SIG_IGN);

  const Clock::time_point deadline = Clock::now() + kStartBudget;
  char* error = nullptr;
  SPDConnectionAddress* address = spd_get_default_address(&error);
  free(error);
  error = nullptr;
  if (!address) return false;
  if (!ReachService(*address, deadline)) {
    SPDConnectionAddress__free(address);
    return false;
  }
  s.connection = spd_open2("ecoterm", "main", nullptr, SPD_MODE_THREADED, address, 0, &error);
  free(error);
  SPDConnectionAddress__free(address);
  if (!s.connection) return false;

  SPDVoice** voices = spd_list_synthesis_voices(s.connection);
  int count = 0;
  while (voices && voices[count]) ++count;
  if (count == 0) {
    if (voices) free_spd_voices(voices);
    CloseConnection();
    return false;
  }
  if (voice < 1 || voice > count) {
    voice = 1;
    speed = 0;
  }
  spd_set_synthesis_voice(s.connection, voices[voice - 1]->name);
  free_spd_voices(voices);
  // VELOCIDADE -10..10 spans the service's -100..100; a refusal leaves the
  // voice at its own rate.
  baseRate = std::clamp(speed, -10, 10) * 10;
  rateWanted.store(baseRate);
  rateTaken.store(spd_set_voice_rate(s.connection, baseRate) == 0 ? baseRate : 1000);

  s.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  wakeFdForCallback.store(s.wakeFd);
  s.connection->callback_end = OnNotification;
  s.connection->callback_cancel = OnNotification;
  s.connection->callback_begin = OnBegin;
  if (spd_set_notification_on(s.connection, SPD_BEGIN) != 0 ||
      spd_set_notification_on(s.connection, SPD_END) != 0 ||
      spd_set_notification_on(s.connection, SPD_CANCEL) != 0) {
    CloseConnection();
    return false;
  }
  senderRunning.store(true);
  s.sender = std::thread(SendLoop, s.connection, s.generation);
  return true;
}

// The service's scale puts its top (+100) at some three times its usual
// speed: a rate in percent goes on it by its logarithm, from VELOCIDADE's
// point.
void SetRate(int percent) {
  const double steps = 100.0 * std::log(std::max(percent, 1) / 100.0) / std::log(3.0);
  rateWanted.store(std::clamp(baseRate + (int)std::lround(steps), -100, 100));
}

int RateWanted() { return rateWanted.load(); }
int RateInUse() { return rateTaken.load(); }

// A text the service refused since the last call gives the warning tone.
void ToneForRefused() {
  if (refused.exchange(0) > 0) WarningTone();
}

void Speak(const std::string& text) {
  EngineState& s = S();
  ToneForRefused();
  if (ConnectionLost() || s.failed) {
    WarningTone();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    DropEnded(s);
    if (s.utterances.empty()) s.progressAt = Clock::now();
    s.texts.push_back(ServiceText(text));
    s.utterances.push_back({text.empty() ? 1 : text.size(), false, 0, std::nullopt});
    ++unsent;
  }
  s.wake.notify_all();
}

bool Busy() {
  ToneForRefused();
  if (ConnectionLost() || S().failed) return false;
  return Pending();
}

bool Sounding() {
  if (ConnectionLost() || S().failed) return false;
  const long last = spokenId.load();
  return unsent.load() == 0 && last > finishedId.load() && begunId.load() >= last;
}

bool Failed() {
  EngineState& s = S();
  return s.connection && (s.failed || ConnectionLost());
}

void Stop() {
  EngineState& s = S();
  if (ConnectionLost() || s.failed) return;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Texts not yet sent are dropped here; what the service has is cancelled.
    unsent -= static_cast<int>(s.texts.size());
    s.texts.clear();
    std::erase_if(s.utterances, [](const Utterance& u) { return !u.taken; });
    DropEnded(s);
    if (s.utterances.empty()) return;
    const Clock::time_point by = Clock::now() + std::chrono::milliseconds(kEngineLimits.stopMs);
    for (Utterance& u : s.utterances)
      if (!u.stopBy) u.stopBy = by;
    s.cancel = true;
  }
  s.wake.notify_all();
}

void Finish() {
  EngineState& s = S();
  if (!s.connection) return;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kFinishBudgetMs);
  while (Busy()) {
    int left = RemainingMs(deadline);
    if (left <= 0) {
      Stop();
      break;
    }
    console::PumpMessages();
    pollfd p[2] = {{s.wakeFd, POLLIN, 0}, {s.connection->socket, POLLRDHUP, 0}};
    if (poll(p, 2, std::min(left, 300)) > 0 && (p[0].revents & POLLIN)) {
      uint64_t count;
      ssize_t ignored = read(s.wakeFd, &count, sizeof count);
      (void)ignored;
    }
  }
  if (s.failed && !s.dead) {
    // What the stuck voice module still holds is cancelled, when the
    // service still listens.
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.texts.clear();
      s.cancel = true;
    }
    s.wake.notify_all();
  }
  CloseConnection();
}

}  // namespace speech::SpeechdEngine
