// A private X server for tests that need a display: Xvfb on a display
// number it picks itself, ended with the object (or with this process).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/test_support.h"

namespace testsupport {

class Xvfb {
 public:
  Xvfb() {
    if (!HaveProgram("Xvfb")) {
      problem_ = "Xvfb is missing: install the xvfb package";
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      problem_ = "pipe failed";
      return;
    }
    const std::string fd = std::to_string(fds[1]);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      close(fds[0]);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      // -noreset: the server would otherwise restart when its last client
      // leaves, refusing the next one meanwhile.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", "-noreset", (char*)nullptr);
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buffer[32];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, (size_t)n);
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty())
      problem_ = "Xvfb did not report a display number";
    else
      display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }
  const std::string& problem() const { return problem_; }

 private:
  pid_t pid_ = -1;
  std::string display_, problem_;
};

// A fixture whose tests share one X server, started for the suite.
template <class Base = ::testing::Test>
class SharedXvfb : public Base {
 protected:
  static void SetUpTestSuite() { server = new Xvfb; }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  static inline Xvfb* server = nullptr;
};

// Another program puts text on the display's clipboard: xclip, fed from
// textFile, stays behind to serve it, holding none of the caller's pipes.
// Returns xclip's exit status.
inline int PutOnXClipboard(const Xvfb& x, const std::string& textFile, const std::string& text) {
  WriteFile(textFile, text);
  return Run({"sh", "-c", "xclip -selection clipboard -i < '" + textFile + "' > /dev/null 2>&1"},
             {{"DISPLAY", x.display()}}, 5000)
      .status;
}

}  // namespace testsupport
