// The headless front end: no display at all. Keys come only from the key
// script; waits sleep in poll so that host data still wakes them.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>

#include "console/end_signals.h"
#include "console/frontend.h"

namespace console {
namespace {

class HeadlessFrontend : public Frontend {
 public:
  ~HeadlessFrontend() override { Close(); }

  bool Open(const FrontendConfig&, FrontendEvents*, std::string* error) override {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      if (error) *error = "pipe";
      return false;
    }
    return true;
  }
  void PaintSpan(int, int, int) override {}
  void InvalidateAll() override {}
  void SetCaret(bool, int, int) override {}
  bool HasFocus() const override { return true; }
  // Called at every console write: only touch the pipe after a wake-up.
  void Poll() override {
    if (woken_.exchange(false)) Drain();
  }
  void Wait(int timeoutMs, int fd) override {
    pollfd fds[3] = {{wake_[0], POLLIN, 0}, {EndSignalFd(), POLLIN, 0}, {fd, POLLIN, 0}};
    if (poll(fds, fd >= 0 ? 3 : 2, timeoutMs) > 0 && fds[1].revents) DrainEndSignalPipe();
    Drain();
  }
  void Wake() override {
    woken_ = true;
    if (wake_[1] >= 0) {
      char b = 1;
      [[maybe_unused]] ssize_t n = write(wake_[1], &b, 1);
    }
  }
  void SetTitle(const std::string&) override {}
  bool SetClipboard(const std::string&) override { return false; }
  bool GetClipboard(std::string*) override { return false; }
  void Close() override {
    for (int& fd : wake_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
  const char* Name() const override { return "headless"; }
  bool Watched() const override { return false; }

 private:
  void Drain() {
    char buf[64];
    while (wake_[0] >= 0 && read(wake_[0], buf, sizeof buf) > 0) {
    }
  }
  int wake_[2] = {-1, -1};
  std::atomic<bool> woken_{false};
};

}  // namespace

std::unique_ptr<Frontend> MakeHeadlessFrontend() { return std::make_unique<HeadlessFrontend>(); }

}  // namespace console
