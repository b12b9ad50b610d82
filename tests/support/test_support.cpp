/*
 * Gives tests their scratch folders, files, settings, child processes, pseudo-terminals and
 * loopback sockets. TempDir and ScopedEnv undo in their destructors what their constructors did.
 * Run starts a child, gathers its output through a pipe until end of file or a deadline, then
 * reaps it; HaveProgram rests on it. The process environment is shared state: what a ScopedEnv
 * sets reaches the children Run starts while it lives.
 */
#include "support/test_support.h"

#include "base/ini.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/ecoterm-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as "", just like an empty one; FileExists tells them apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  // directory_iterator promises no order, so sorting makes the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFamilySettings(const std::string& path, const std::string& overrides) {
  WriteFile(path, ReadFile(testsupport::BuiltDataDir() + "/QUIRVA.INI"));
  ini::WriteKey(path, "QUIRVA", "PGMQUIRVA", testsupport::BuiltDataDir());
  std::istringstream in(overrides);
  // Keys ahead of the first header go to [QUIRVA]: "A=1", "[ECOTERM]", "PORTA=23" writes A there
  // and PORTA under ECOTERM.
  std::string line, section = "QUIRVA";
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    // Only the first '=' splits, so "K=a=b" gives K the value "a=b"; a line without one is
    // skipped.
    const size_t eq = line.find('=');
    if (eq != std::string::npos) ini::WriteKey(path, section, line.substr(0, eq), line.substr(eq + 1));
  }
}

std::vector<std::string> SpeechLogLines(const std::string& path) {
  std::vector<std::string> lines;
  if (!FileExists(path)) return lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    // On an all-blank line the search gives npos, and npos + 1 wraps to 0, so the line becomes
    // empty but still counts as an entry.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

std::string SpokenSince(const std::vector<std::string>& lines, size_t from) {
  std::string joined;
  for (size_t i = from; i < lines.size(); ++i) {
    // rfind from position 0 can match only at the start; "speak\t" is 6 characters, hence
    // substr(6) below.
    if (lines[i].rfind("speak\t", 0) != 0) continue;
    if (!joined.empty()) joined += ' ';
    joined += lines[i].substr(6);
  }
  return joined;
}

std::string WriteHostScript(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

int OpenFifoForWriting(const std::string& path, int timeoutMs) {
  int fd = -1;
  WaitUntil(
      [&] {
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // A non-blocking open for writing fails with ENXIO while the FIFO has no reader, so only
        // that error is worth another try. The descriptor returned stays non-blocking.
        return fd >= 0 || errno != ENXIO;
      },
      timeoutMs);
  return fd;
}

bool OpenRawPty(int& master, int& slave, std::string& slaveName) {
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  slaveName = ttyname(slave);
  // On Linux both ends share one set of modes, so setting them through the master makes the slave
  // raw too.
  termios raw;
  tcgetattr(master, &raw);
  cfmakeraw(&raw);
  tcsetattr(master, TCSANOW, &raw);
  return true;
}

std::string HostSection(int port, const std::string& more) {
  return "[ECOTERM]\nDIRECOTERM=\nNOMECOMPUT=127.0.0.1\nPORTA=" + std::to_string(port) + "\n" + more;
}

ScopedEnv::ScopedEnv(const std::string& name, const char* value) : name_(name) {
  const char* old = getenv(name.c_str());
  // Kept apart from old_ so that a variable that was set but empty is not confused with one that
  // was unset.
  had_ = old != nullptr;
  if (had_) old_ = old;
  if (value)
    setenv(name.c_str(), value, 1);
  else
    unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

RunResult Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              int timeoutMs) {
  RunResult result;
  int pipefd[2];
  // Close-on-exec keeps stray copies of the pipe out of children; the adddup2 copies at 1 and 2
  // stay open.
  if (pipe2(pipefd, O_CLOEXEC) != 0) return result;

  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> envStrings;
  for (auto& [k, v] : merged) envStrings.push_back(k + "=" + v);
  // These point into the strings' own buffers, so envStrings and argCopy must be complete first
  // and stay unchanged until the spawn.
  std::vector<char*> envp, args;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& s : argCopy) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // While the parent holds a writing end, read would never report end of file.
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    result.out = "cannot start " + argv[0];
    return result;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buf[4096];
  // The loop ends at end of file, not at the child's exit: a background process that inherited the
  // output keeps it waiting until the deadline.
  for (;;) {
    int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                   deadline - std::chrono::steady_clock::now())
                   .count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      result.out += "\n[killed after time-out]";
      break;
    }
    pollfd p{pipefd[0], POLLIN, 0};
    // A time-out or an interrupted poll goes back to the deadline check above.
    if (poll(&p, 1, left) <= 0) continue;
    ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n <= 0) break;
    result.out.append(buf, (size_t)n);
  }
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Exit code 3 gives 3; a child killed at the deadline by SIGKILL (9) gives 128 + 9 = 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  // sin_port is still 0, which lets the system choose; getsockname then tells which port it was.
  // Nothing holds the port after close, so callers must cope with losing it.
  bind(fd, reinterpret_cast<sockaddr*>(&a), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  close(fd);
  return ntohs(a.sin_port);
}

int ListenOnLoopback(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  // The fd test comes first so that a failed socket never reaches bind or listen.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), length) != 0 || listen(fd, 1) != 0) {
    if (fd >= 0) close(fd);
    *port = 0;
    return -1;
  }
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  *port = ntohs(a.sin_port);
  return fd;
}

bool HaveProgram(const std::string& name) {
  // "command -v" is built into the shell, hence sh; a failed start leaves status -1 and also
  // counts as not found.
  return Run({"sh", "-c", "command -v " + name}, {}, 5000).status == 0;
}

}  // namespace testsupport
