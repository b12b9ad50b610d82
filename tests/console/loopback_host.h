// A host on 127.0.0.1 for the whole program: it greets with a text, keeps
// every data byte the program sends (Telnet commands taken out) and hangs up
// once it holds as many as it waits for.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace testsupport {

class LoopbackHost {
 public:
  // hangUpAfter: data bytes after which the host closes the connection
  // (0: it never does).
  explicit LoopbackHost(std::string greeting, size_t hangUpAfter = 0)
      : greeting_(std::move(greeting)), hangUpAfter_(hangUpAfter) {
    fd_ = ListenOnLoopback(&port_);
    if (fd_ < 0) return;
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackHost() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  LoopbackHost(const LoopbackHost&) = delete;
  LoopbackHost& operator=(const LoopbackHost&) = delete;

  uint16_t port() const { return port_; }
  bool connected() const { return connected_; }
  // The data bytes received so far.
  std::string received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_;
  }

 private:
  void Serve() {
    int peer = -1;
    while (!stop_ && peer < 0) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (peer < 0) return;
    connected_ = true;
    if (!greeting_.empty()) {
      ssize_t ignored = write(peer, greeting_.data(), greeting_.size());
      (void)ignored;
    }
    while (!stop_) {
      pollfd p{peer, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(peer, buf, sizeof buf);
      if (n <= 0) break;
      Take(buf, (size_t)n);
      if (hangUpAfter_ && received().size() >= hangUpAfter_) break;
    }
    close(peer);
  }

  // Telnet: IAC IAC is a data byte 255; IAC SB ... IAC SE, IAC verb option
  // and IAC command are left out.
  void Take(const char* bytes, size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < n; ++i) {
      uint8_t b = (uint8_t)bytes[i];
      switch (state_) {
        case kData:
          if (b == 255)
            state_ = kIac;
          else
            data_ += (char)b;
          break;
        case kIac:
          if (b == 255) {
            data_ += (char)b;
            state_ = kData;
          } else if (b == 250) {
            state_ = kSub;
          } else if (b >= 251) {
            state_ = kOption;
          } else {
            state_ = kData;
          }
          break;
        case kOption: state_ = kData; break;
        case kSub: state_ = b == 255 ? kSubIac : kSub; break;
        case kSubIac: state_ = b == 240 ? kData : kSub; break;
      }
    }
  }

  enum State { kData, kIac, kOption, kSub, kSubIac };
  std::string greeting_;
  size_t hangUpAfter_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false}, connected_{false};
  mutable std::mutex mutex_;
  std::string data_;
  State state_ = kData;
  std::thread thread_;
};

}  // namespace testsupport
