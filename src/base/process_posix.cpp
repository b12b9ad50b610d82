// Programs started with posix_spawn.
#include "base/process_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

// Starts programs from an argument list with posix_spawnp and collects their exit status with
// waitpid. A process id from a successful start goes to one of the two waiting functions, not
// both, since the first waitpid to succeed uses up the id. One blocks the caller until the end;
// the other hands the wait to a detached thread.
extern char** environ;

namespace base {

pid_t StartProgram(const std::vector<std::string>& argv, const std::string& folder) {
  if (argv.empty() || argv[0].empty()) {
    errno = ENOENT;
    return -1;
  }
  std::vector<char*> args;
  // These pointers refer to argv's own strings, which outlive the spawn call; the null added after
  // them ends the list.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Signals we handle or ignore go back to their defaults, and none is
  // blocked, whatever this process does with them.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  // The error comes back as the return value, so it is kept here and put in errno only after the
  // cleanup calls.
  const int error = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return pid;
}

int WaitForProgram(pid_t pid) {
  if (pid <= 0) return -1;
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Dispositions belong to the whole process, so the old ones are saved and restored after the
  // wait.
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  if (done != pid) return -1;
  // Exit status 3 gives 3; a program ended by a signal gives -1, like a failed wait.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void LetProgramRun(pid_t pid) {
  if (pid <= 0) return;
  // Without this wait the ended child would stay a zombie while this process lives.
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace base
