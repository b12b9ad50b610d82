// Signals that end the program, noted by their handlers for the one thread
// that runs everything.
#include "console/end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace console {
namespace {

// Turns an asynchronous end signal into something the program's own thread can pick up.
// InstallEndSignals makes the pipe before it sets any handler; OnEndSignal then stores the signal
// number and writes a byte, which makes EndSignalFd readable and ends a poll on it.
// DrainEndSignalPipe empties the pipe without touching the note, and TakeEndSignal hands the note
// over and clears it.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

volatile sig_atomic_t pendingSignal = 0;
int pipeFds[2] = {-1, -1};

void OnEndSignal(int sig) {
  // write may change errno, which the interrupted code may be about to read.
  const int savedErrno = errno;
  pendingSignal = sig;
  if (pipeFds[1] >= 0) {
    const char byte = (char)sig;
    [[maybe_unused]] ssize_t n = write(pipeFds[1], &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

void InstallEndSignals() {
  if (pipeFds[0] < 0 && pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) pipeFds[0] = pipeFds[1] = -1;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  for (int sig : kEndSignals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
  }
}

int EndSignalFd() { return pipeFds[0]; }

void DrainEndSignalPipe() {
  if (pipeFds[0] < 0) return;
  char buffer[64];
  while (read(pipeFds[0], buffer, sizeof buffer) > 0) {
  }
}

int TakeEndSignal() {
  const int sig = pendingSignal;
  if (sig != 0) pendingSignal = 0;
  return sig;
}

}  // namespace console
