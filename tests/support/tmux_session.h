// A tmux server of a test's own, for running a program in a real terminal
// as a person would: each window runs one program, then records its exit
// status and the terminal's modes (stty -a); the screen is read back with
// capture-pane, keys are typed with send-keys and pastes made with
// paste-buffer.
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace testsupport {

class TmuxSession {
 public:
  explicit TmuxSession(const TempDir& dir) : dir_(dir) {
    socket_ = dir / "tmux.socket";  // goes away with the folder
    conf_ = dir / "tmux.conf";
    WriteFile(conf_,
              "set-option -g remain-on-exit on\n"
              "set-option -g default-shell /bin/sh\n"
              "set-option -g status off\n");
  }
  ~TmuxSession() { Cmd({"kill-server"}); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  RunResult Cmd(std::vector<std::string> args) {
    std::vector<std::string> argv{"env", "-u", "TMUX", "tmux", "-S", socket_, "-f", conf_};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, {}, 10000);
  }

  // Runs `command` (a shell command line) in window `name`, with the
  // environment settings `env` ("NAME=value ..."), in a terminal of 100 x
  // 30. False when tmux refused.
  // shellLikeALogin: the window's shell outlives a Ctrl+C typed to what
  // it runs, as the user's interactive shell does.
  bool Start(const std::string& name, const std::string& env, const std::string& command,
             bool shellLikeALogin = false) {
    const std::string after = AfterFile(name);
    const std::string line = std::string(shellLikeALogin ? "trap : INT; " : "") +
                             "ulimit -c 0; env -u ECOTERM_KEYS -u ECOTERM_SCREEN -u LC_ALL -u LC_CTYPE "
                             "LANG=C.UTF-8 " + env + " " + command + "; "
                             "echo status=$? > '" + after + ".tmp'; stty -a >> '" + after + ".tmp'; "
                             "mv '" + after + ".tmp' '" + after + "'";
    RunResult r = started_ ? Cmd({"new-window", "-d", "-t", "s:", "-n", name, line})
                           : Cmd({"new-session", "-d", "-s", "s", "-n", name, "-x", "100", "-y", "30",
                                  line});
    started_ = started_ || r.status == 0;
    return r.status == 0;
  }

  std::string Target(const std::string& name) const { return "s:" + name; }
  std::string AfterFile(const std::string& name) const { return dir_ / (name + ".after"); }
  bool Ended(const std::string& name) const { return FileExists(AfterFile(name)); }

  // escapes: with the colours and attributes as escape sequences.
  std::string Capture(const std::string& name, bool escapes = false) {
    std::vector<std::string> args{"capture-pane", "-p", "-t", Target(name)};
    if (escapes) args.push_back("-e");
    return Cmd(args).out;
  }
  std::string Format(const std::string& name, const std::string& format) {
    std::string out = Cmd({"display-message", "-p", "-t", Target(name), format}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  bool SendKeys(const std::string& name, const std::string& keys, bool literal = false) {
    std::vector<std::string> args{"send-keys", "-t", Target(name)};
    if (literal) args.push_back("-l");
    args.push_back(keys);
    return Cmd(args).status == 0;
  }
  // Pastes text into the window as the terminal does it (bracketed when
  // the program there asked for it); line feeds are sent as typed (CR).
  bool Paste(const std::string& name, const std::string& text) {
    const std::string file = dir_ / (name + ".paste");
    WriteFile(file, text);
    return Cmd({"load-buffer", "-b", name, file}).status == 0 &&
           Cmd({"paste-buffer", "-p", "-d", "-b", name, "-t", Target(name)}).status == 0;
  }

  // The pid of the process called `comm` that the window's shell started;
  // -1 when there is none.
  int ProgramPid(const std::string& name, const std::string& comm) {
    const int parent = std::atoi(Format(name, "#{pane_pid}").c_str());
    int found = -1;
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    while (dirent* e = readdir(proc)) {
      const int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
      const size_t open = stat.find('('), close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      std::string state;
      int ppid = 0;
      rest >> state >> ppid;
      if (ppid == parent && stat.substr(open + 1, close - open - 1) == comm) found = pid;
    }
    closedir(proc);
    return found;
  }

  // What the window recorded after its program: the exit status, and
  // whether the terminal was back in its ordinary modes (canonical input,
  // echo, signals, CR to NL).
  struct After {
    int status = -1;
    bool cooked = false;
    std::string text;
  };
  After ReadAfter(const std::string& name) const {
    After a;
    a.text = ReadFile(AfterFile(name));
    if (a.text.rfind("status=", 0) == 0) a.status = std::atoi(a.text.c_str() + 7);
    std::vector<std::string> words;
    std::string word;
    for (char c : a.text + " ") {
      if (c == ' ' || c == '\n' || c == ';') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    auto has = [&](const std::string& w) {
      for (const auto& x : words)
        if (x == w) return true;
      return false;
    };
    a.cooked = has("icanon") && has("echo") && has("isig") && has("icrnl");
    return a;
  }

 private:
  const TempDir& dir_;
  std::string socket_, conf_;
  bool started_ = false;
};

}  // namespace testsupport
