// A stand-in for the mbrola program, run by mbrola_output_fuzz: it plays
// back a script of what to write on standard output and standard error,
// one step for each flush marker (a line holding "ecoterm_sync") read on
// standard input. Built without the sanitizers so that it starts at once.
//
//   fake_mbrola [mbrola's options] SCRIPT - -.raw
//
// SCRIPT stands where mbrola takes its database. It is a list of steps:
//   u8 flags: bits 0-1 what ends the step: 0 an answer to the marker,
//             1 two answers, 2 the end of the program (no answer);
//             bit 2 the step runs at once, without waiting for a marker;
//             bits 4-5 a pause of 0-3 ms before the step writes
//   u32 length + bytes for standard output, u32 length + bytes for
//   standard error (lengths little-endian)
// A step run for a marker either answers it or ends the program: while the
// program lives no marker goes without an answer (the library would wait
// for one for 20 seconds). After the last step every marker is answered
// with nothing more; the end of standard input ends the program.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// What mbrola says about the sync phoneme, which no voice knows.
const std::string kAnswer =
    "Warning: _-ecoterm_sync unknown, replaced by silence\n"
    "Warning: ecoterm_sync-_ unknown, replaced by silence\n";

struct Step {
  int end = 0;  // 0 answer, 1 two answers, 2 exit
  bool atOnce = false;
  int pauseMs = 0;
  std::string out, err;
};

bool ReadWhole(const char* path, std::string* content) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content->append(buffer, n);
  std::fclose(f);
  return true;
}

std::vector<Step> Parse(const std::string& s) {
  std::vector<Step> steps;
  size_t pos = 0;
  auto piece = [&](std::string* to) {
    if (pos + 4 > s.size()) return false;
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = n << 8 | uint8_t(s[pos + size_t(i)]);
    pos += 4;
    if (n > s.size() - pos) return false;
    to->assign(s, pos, n);
    pos += n;
    return true;
  };
  while (pos < s.size()) {
    Step step;
    const uint8_t flags = uint8_t(s[pos++]);
    step.end = flags & 3;
    step.atOnce = (flags & 4) != 0;
    step.pauseMs = (flags >> 4) & 3;
    if (!piece(&step.out) || !piece(&step.err)) break;
    steps.push_back(std::move(step));
  }
  return steps;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);  // the library went away
    done += size_t(n);
  }
}

void Run(const Step& step) {
  if (step.pauseMs > 0) {
    timespec pause{0, step.pauseMs * 1000000L};
    nanosleep(&pause, nullptr);
  }
  // The samples go first: the answer on standard error tells the library
  // that they are all in the pipe.
  WriteAll(1, step.out);
  WriteAll(2, step.err);
  if (step.end == 2) _exit(0);
  if (!step.atOnce) WriteAll(2, kAnswer);
  if (step.end == 1) WriteAll(2, kAnswer);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_DFL);
  std::string script;
  if (argc < 4 || !ReadWhole(argv[argc - 3], &script)) {
    std::fprintf(stderr, "fake_mbrola: no script\n");
    return 2;
  }
  const std::vector<Step> steps = Parse(script);
  size_t next = 0;
  auto runAtOnce = [&] {
    while (next < steps.size() && steps[next].atOnce) Run(steps[next++]);
  };
  runAtOnce();
  std::string pending;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    pending.append(buffer, size_t(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const bool marker = pending.substr(0, end).find("ecoterm_sync") != std::string::npos;
      pending.erase(0, end + 1);
      if (!marker) continue;
      if (next < steps.size())
        Run(steps[next++]);
      else
        WriteAll(2, kAnswer);
      runAtOnce();
    }
  }
}
