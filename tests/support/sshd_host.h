// An OpenSSH server of the test's own on 127.0.0.1: its own configuration,
// host key and authorized_keys, run with -D so that it stays the test's
// child. Needs root (sshd checks passwords and switches users) and
// /usr/sbin/sshd; Usable() says whether the server is up.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace testsupport {

inline constexpr const char* kSshd = "/usr/sbin/sshd";
// The user the password logins use; made by PasswordUser and removed again.
inline constexpr const char* kSshTestUser = "ecotermssh";

// Why sshd cannot run here, or empty.
inline std::string SshdMissing() {
  if (access(kSshd, X_OK) != 0) return std::string(kSshd) + " is missing: install openssh-server";
  if (access("/usr/bin/ssh-keygen", X_OK) != 0) return "ssh-keygen is missing";
  if (geteuid() != 0) return "sshd needs root";
  return {};
}

// A key pair made by ssh-keygen at path (and path + ".pub").
inline bool MakeKey(const std::string& path, const std::string& type = "ed25519") {
  return Run({"/usr/bin/ssh-keygen", "-q", "-t", type, "-N", "", "-C", "ecoterm-test", "-f", path})
             .status == 0;
}

// A client's SSH folder under home: home/.ssh with a key of its own, and
// a known_hosts line for the server when given.
inline void MakeClientFolder(const std::string& home, const std::string& knownHostsLine = "") {
  mkdir((home + "/.ssh").c_str(), 0700);
  MakeKey(home + "/.ssh/id_ed25519");
  if (!knownHostsLine.empty()) WriteFile(home + "/.ssh/known_hosts", knownHostsLine + "\n");
}

struct SshdOptions {
  std::string authorizedKeys;  // the lines of authorized_keys
  std::string command;         // ForceCommand: what every session runs, when given
  bool passwords = true;       // PasswordAuthentication
  int maxAuthTries = 6;
  std::string hostKeyType = "ed25519";
};

// The host program every session runs, written into folder; the folder is
// opened to every user, so that a test user's session runs it too.
inline std::string WriteHostProgram(const std::string& folder, const std::string& body) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) chmod(folder.c_str(), (st.st_mode & 07777) | 0755);
  const std::string path = folder + "/host.sh";
  WriteFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

// A server that lets in the key of the client whose HOME is home (made
// now) and runs body, a host program written into folder, for every session.
inline SshdOptions KeyServerFor(const std::string& home, const std::string& folder,
                                const std::string& body) {
  MakeClientFolder(home);
  SshdOptions options;
  options.authorizedKeys = ReadFile(home + "/.ssh/id_ed25519.pub");
  options.command = WriteHostProgram(folder, body);
  return options;
}

// A server whose sessions say "<greeting> <user name>" and then stay 30 s;
// a PasswordUser gets in with its password.
inline SshdOptions PasswordServerFor(const std::string& folder, const std::string& greeting) {
  SshdOptions options;
  options.command = WriteHostProgram(folder, "echo \"" + greeting + " $(id -un)\"\nsleep 30\n");
  return options;
}

class SshdHost {
 public:
  explicit SshdHost(const SshdOptions& options) {
    if (!SshdMissing().empty()) return;
    // The privilege separation folder the package makes at boot.
    mkdir("/run/sshd", 0755);
    hostKey_ = dir_ / "host_key";
    if (!MakeKey(hostKey_, options.hostKeyType)) return;
    WriteFile(dir_ / "authorized_keys", options.authorizedKeys);
    chmod((dir_ / "authorized_keys").c_str(), 0600);
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) Start(options);
  }
  ~SshdHost() {
    if (pid_ > 0) {
      KillSessions();
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  SshdHost(const SshdHost&) = delete;
  SshdHost& operator=(const SshdHost&) = delete;

  bool Usable() const { return pid_ > 0; }
  int port() const { return port_; }
  std::string Log() const { return FileExists(dir_ / "log") ? ReadFile(dir_ / "log") : ""; }
  // The line a known_hosts file holds for this server.
  std::string KnownHostsLine() const {
    std::string key = ReadFile(hostKey_ + ".pub");
    // "type base64 comment": the comment is no part of it.
    std::istringstream in(key);
    std::string type, base64;
    in >> type >> base64;
    return "[127.0.0.1]:" + std::to_string(port_) + " " + type + " " + base64;
  }
  // The connections' own sshd processes and everything under them, killed
  // at once: to the client the connection just breaks.
  void KillSessions() {
    std::set<pid_t> doomed;
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [pid, parent] : Processes())
        if ((parent == pid_ || doomed.count(parent)) && !doomed.count(pid)) {
          doomed.insert(pid);
          grew = true;
        }
    }
    for (pid_t pid : doomed) kill(pid, SIGKILL);
  }

 private:
  static std::vector<std::pair<pid_t, pid_t>> Processes() {
    std::vector<std::pair<pid_t, pid_t>> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
      const pid_t pid = (pid_t)std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      char state;
      int parent = 0;
      if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2)
        found.emplace_back(pid, (pid_t)parent);
    }
    closedir(proc);
    return found;
  }

  void Start(const SshdOptions& options) {
    port_ = FreeLoopbackPort();
    std::string config = "Port " + std::to_string(port_) +
                         "\n"
                         "ListenAddress 127.0.0.1\n"
                         "HostKey " + hostKey_ +
                         "\n"
                         "PidFile none\n"
                         "AuthorizedKeysFile " + (dir_ / "authorized_keys") +
                         "\n"
                         "StrictModes no\n"
                         "UsePAM no\n"
                         "PermitRootLogin yes\n"
                         "PubkeyAuthentication yes\n"
                         "KbdInteractiveAuthentication no\n"
                         "PasswordAuthentication " + std::string(options.passwords ? "yes" : "no") +
                         "\n"
                         "MaxAuthTries " + std::to_string(options.maxAuthTries) +
                         "\n"
                         "PrintMotd no\n"
                         "PrintLastLog no\n"
                         "UseDNS no\n"
                         "AcceptEnv LANG LC_*\n"
                         "LogLevel VERBOSE\n";
    if (!options.command.empty()) config += "ForceCommand " + options.command + "\n";
    WriteFile(dir_ / "sshd_config", config);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string log = dir_ / "log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string configPath = dir_ / "sshd_config";
    std::vector<std::string> args{kSshd, "-D", "-e", "-f", configPath};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, kSshd, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;
    // Up when the port takes a connection; gone when the port was taken
    // meanwhile (then another try with another port).
    const bool up = WaitUntil(
        [&] {
          int status;
          if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return true;
          }
          return Answers();
        },
        5000);
    if (up && pid > 0) pid_ = pid;
    else if (pid > 0) {
      kill(pid, SIGKILL);
      int status;
      waitpid(pid, &status, 0);
    }
  }

  bool Answers() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port_));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
  }

  TempDir dir_;
  std::string hostKey_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A user with a known password for password logins, there for the life of
// the object. The user is one for the whole machine, and tests run side by
// side: each holds a lock on it for the object's life.
class PasswordUser {
 public:
  explicit PasswordUser(const std::string& password) {
    lock_ = open("/tmp/ecoterm-ssh-test-user.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_ >= 0) flock(lock_, LOCK_EX);
    Run({"/usr/sbin/userdel", "-f", "-r", kSshTestUser});
    made_ = Run({"/usr/sbin/useradd", "-m", "-s", "/bin/sh", kSshTestUser}).status == 0;
    if (!made_) return;
    WriteFile(input_ / "pw", std::string(kSshTestUser) + ":" + password + "\n");
    made_ = Run({"/bin/sh", "-c", "/usr/sbin/chpasswd < " + (input_ / "pw")}).status == 0;
  }
  ~PasswordUser() {
    Run({"/usr/sbin/userdel", "-f", "-r", kSshTestUser});
    if (lock_ >= 0) close(lock_);  // and the lock with it
  }
  PasswordUser(const PasswordUser&) = delete;
  PasswordUser& operator=(const PasswordUser&) = delete;
  bool Made() const { return made_; }

 private:
  TempDir input_;
  bool made_ = false;
  int lock_ = -1;
};

}  // namespace testsupport
