// A host on 127.0.0.1 for the whole-program tests: each connection runs a
// program, either behind Debian's telnetd (a terminal, Telnet options and
// the terminal's own echo, as inetd would start it) or bare on the socket
// (no Telnet, no terminal, so nothing is echoed).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

inline constexpr const char* kShellTelnetd = "/usr/sbin/telnetd";

class ShellHost {
 public:
  enum Kind { kTelnetd, kBare };

  // Listens on address (host order, one of 127.0.0.0/8) and port, or a
  // port the system chooses; port() is 0 when that cannot be had.
  ShellHost(std::string program, Kind kind, uint16_t port = 0,
               uint32_t address = INADDR_LOOPBACK)
      : program_(std::move(program)), kind_(kind) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    socklen_t length = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), length) != 0 || listen(fd_, 4) != 0) return;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ShellHost() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(fd_);
    for (pid_t pid : servers_) {
      // A bare program leads a process group of its own, which takes its
      // children (a sleep holding the socket) with it.
      kill(kind_ == kBare ? -pid : pid, SIGTERM);
      int status;
      waitpid(pid, &status, 0);
    }
  }
  ShellHost(const ShellHost&) = delete;
  ShellHost& operator=(const ShellHost&) = delete;

  uint16_t port() const { return port_; }
  int connections() const { return connections_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, peer, 0);
      posix_spawn_file_actions_adddup2(&actions, peer, 1);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      std::vector<char*> argv;
      if (kind_ == kTelnetd) {
        argv = {const_cast<char*>(kShellTelnetd), const_cast<char*>("-E"), program_.data(), nullptr};
      } else {
        argv = {program_.data(), nullptr};
      }
      posix_spawnattr_t attributes;
      posix_spawnattr_init(&attributes);
      if (kind_ == kBare) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
      }
      pid_t pid;
      if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0)
        servers_.push_back(pid);
      posix_spawnattr_destroy(&attributes);
      posix_spawn_file_actions_destroy(&actions);
      close(peer);
      ++connections_;
    }
  }

  std::string program_;
  Kind kind_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::vector<pid_t> servers_;
  std::thread thread_;
};

}  // namespace testsupport
