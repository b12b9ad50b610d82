// A BRLTTY of a test's own: Debian's brltty started as the test's child with
// no screen, no speech, no keyboard and no real device, its BrlAPI on a
// loopback port with a key file in the test's folder, and its virtual
// display driver on a socket the test holds: the cells brltty shows come in
// as lines, and the display's keys (routing, panning, Braille keyboard) go
// out as commands. Its text table is the Portuguese one, as a Brazilian
// reader's would be: it reads the display's Braille keyboard.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace testsupport {

inline constexpr const char* kBrltty = "/bin/brltty";

class BrlttyHost {
 public:
  using Cells = std::vector<uint8_t>;

  BrlttyHost(const TempDir& dir, int columns) : dir_(dir), columns_(columns) {
    const std::string key = dir / "brlapi.key";
    WriteFile(key, "ecoterm-braille-test-" + std::to_string(getpid()) + "-" + std::to_string(std::rand()) + "\n");
    // A BrlAPI port (4101 + N) nobody listens on.
    for (int n = 100 + getpid() % 400; n < 1000 && api_ < 0; ++n)
      if (PortFree(4101 + n)) api_ = n;
    if (api_ < 0) {
      error_ = "no free BrlAPI port";
      return;
    }
    const std::string socket = dir / "vr.socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socket.c_str());
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0) {
      close(listener);
      error_ = "no socket for the virtual display";
      return;
    }
    std::vector<std::string> args{kBrltty, "-n", "-q", "-f", "/dev/null", "-F", dir / "brltty.prefs",
                                  "-W", dir.path(), "-U", dir.path(), "-P", dir / "brltty.pid",
                                  "-L", dir / "brltty.log", "-l", "info",
                                  "-b", "vr", "-d", "client:" + socket, "-x", "no", "-s", "no",
                                  "-k", "off", "-t", "pt", "-A", "host=127.0.0.1:" + std::to_string(api_) + ",auth=keyfile:" + key};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "brltty.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawn(&pid_, kBrltty, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      close(listener);
      pid_ = -1;
      error_ = "brltty could not start";
      return;
    }
    // The driver connects to the display, which tells it its size first.
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 10000) == 1) fd_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    if (fd_ < 0) {
      error_ = "brltty's virtual display driver never connected: " + ReadFile(dir / "brltty.log");
      return;
    }
    Send("cells " + std::to_string(columns_));
    reader_ = std::thread([this] { Read(); });
    if (!WaitFor([](const Cells&) { return true; }, 10000)) error_ = "brltty showed nothing";
  }

  ~BrlttyHost() {
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  BrlttyHost(const BrlttyHost&) = delete;
  BrlttyHost& operator=(const BrlttyHost&) = delete;

  // Empty when brltty and its display are up.
  const std::string& error() const { return error_; }
  // The [BRAILLE] keys that reach this server.
  std::string Settings() const { return "SERVIDOR=" + Host() + "\nCHAVE=" + Auth() + "\n"; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(api_); }
  std::string Auth() const { return "keyfile:" + dir_ / "brlapi.key"; }
  int columns() const { return columns_; }

  // A display command: "Route 5", "FwinRt", "LnUp", "PassDots 3".
  void Send(const std::string& command) {
    const std::string line = command + "\n";
    (void)!::write(fd_, line.data(), line.size());
  }

  Cells Shown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cells_;
  }
  // Every frame shown so far, oldest first.
  std::vector<Cells> History() {
    std::lock_guard<std::mutex> lock(mutex_);
    return history_;
  }
  // Waits until the cells shown satisfy the test; false after timeoutMs.
  bool WaitFor(const std::function<bool(const Cells&)>& test, int timeoutMs = 10000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return seen_ && test(cells_); });
  }

 private:
  static bool PortFree(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return free;
  }
  // Braille "1|12|78| | ..." : a cell's dots between bars.
  static Cells ParseDots(const std::string& text) {
    Cells cells;
    uint8_t cell = 0;
    for (char c : text) {
      if (c == '|') {
        cells.push_back(cell);
        cell = 0;
      } else if (c >= '1' && c <= '8') {
        cell |= uint8_t(1 << (c - '1'));
      }
    }
    cells.push_back(cell);
    return cells;
  }

  void Read() {
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;
      pending.append(buffer, size_t(n));
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.rfind("Braille \"", 0) != 0) continue;
        const size_t close = line.rfind('"');
        Cells cells = ParseDots(line.substr(9, close - 9));
        std::lock_guard<std::mutex> lock(mutex_);
        cells_ = std::move(cells);
        history_.push_back(cells_);
        seen_ = true;
        changed_.notify_all();
      }
    }
  }

  const TempDir& dir_;
  int columns_;
  int api_ = -1;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string error_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Cells cells_;
  std::vector<Cells> history_;
  bool seen_ = false;
};

}  // namespace testsupport
