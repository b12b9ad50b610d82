// A Telnet host on 127.0.0.1 for tests of the whole program: it accepts
// connections and hands each to Debian's telnetd running a host program,
// the way inetd would.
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

inline constexpr const char* kTelnetd = "/usr/sbin/telnetd";

class TelnetHost {
 public:
  explicit TelnetHost(std::string program) : program_(std::move(program)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), length) != 0 || listen(fd_, 4) != 0) return;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  TelnetHost(const TelnetHost&) = delete;
  TelnetHost& operator=(const TelnetHost&) = delete;
  ~TelnetHost() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(fd_);
    for (pid_t pid : servers_) {
      kill(pid, SIGTERM);
      int status;
      waitpid(pid, &status, 0);
    }
  }
  uint16_t port() const { return port_; }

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
      char* argv[] = {const_cast<char*>(kTelnetd), const_cast<char*>("-E"), program_.data(),
                      nullptr};
      pid_t pid;
      if (posix_spawn(&pid, kTelnetd, &actions, nullptr, argv, environ) == 0) servers_.push_back(pid);
      posix_spawn_file_actions_destroy(&actions);
      close(peer);
    }
  }

  std::string program_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<pid_t> servers_;
  std::thread thread_;
};

}  // namespace testsupport
