// The terminal front end used as a person would: the probe program runs in
// a tmux pane, its screen is read back with capture-pane and keys are typed
// with send-keys.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WaitUntil;
using testsupport::WriteFile;

namespace {

constexpr int kPatience = 10000;  // ms before a wait gives up
const char kAccents[] = "ÁÉÍÓÚÇ ãõâêô àü";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A tmux server of our own with one session "probe"; each window runs the
// probe program, then records its exit status and the terminal's modes.
class Tmux {
 public:
  explicit Tmux(const TempDir& dir) : dir_(dir) {
    socket_ = dir / "tmux.socket";  // goes away with the folder
    conf_ = dir / "tmux.conf";
    WriteFile(conf_,
              "set-option -g remain-on-exit on\n"
              "set-option -g default-shell /bin/sh\n"
              "set-option -g status off\n");
  }
  ~Tmux() { Cmd({"kill-server"}); }

  RunResult Cmd(std::vector<std::string> args) {
    std::vector<std::string> argv{"env", "-u", "TMUX", "tmux", "-S", socket_, "-f", conf_};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv, {}, kPatience);
  }

  // Starts the probe in window `name` with extra environment settings.
  void Start(const std::string& name, const std::string& env) {
    std::string after = dir_ / (name + ".after");
    std::string command =
        "ulimit -c 0; env -u ECOTERM_KEYS -u ECOTERM_SCREEN -u LC_ALL -u LC_CTYPE "
        "ECOTERM_CONSOLE=terminal LANG=C.UTF-8 QUIRVA_HOME='" + dir_.path() + "/home' "
        "PROBE_KEYS_LOG='" + KeysLog(name) + "' " + env + " '" TEST_BIN_DIR "/console_probe'; "
        "echo status=$? > '" + after + ".tmp'; stty -a >> '" + after + ".tmp'; "
        "mv '" + after + ".tmp' '" + after + "'";
    RunResult r = started_ ? Cmd({"new-window", "-d", "-t", "probe:", "-n", name, command})
                           : Cmd({"new-session", "-d", "-s", "probe", "-n", name, "-x", "100",
                                  "-y", "30", command});
    ASSERT_EQ(r.status, 0) << r.out;
    started_ = true;
  }

  std::string Target(const std::string& name) const { return "probe:" + name; }
  std::string KeysLog(const std::string& name) const { return dir_ / (name + ".keys"); }
  std::string AfterFile(const std::string& name) const { return dir_ / (name + ".after"); }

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
  void SendKeys(const std::string& name, const std::string& key, bool literal = false) {
    std::vector<std::string> args{"send-keys", "-t", Target(name)};
    if (literal) args.push_back("-l");
    args.push_back(key);
    RunResult r = Cmd(args);
    ASSERT_EQ(r.status, 0) << r.out;
  }
  bool WaitForPattern(const std::string& name) {
    return WaitUntil([&] { return Capture(name).find("Teclas:") != std::string::npos; },
                     kPatience);
  }

 private:
  const TempDir& dir_;
  std::string socket_, conf_;
  bool started_ = false;
};

// The pid of the child of `parent` running console_probe, or -1.
int ProbePid(int parent) {
  int found = -1;
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  while (dirent* e = readdir(proc)) {
    int pid = atoi(e->d_name);
    if (pid <= 0) continue;
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string comm = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && comm == "console_probe") found = pid;
  }
  closedir(proc);
  return found;
}

// What the window records after the probe: its exit status and whether the
// terminal is back in its ordinary (cooked, echoing) modes.
struct After {
  int status = -1;
  bool cooked = false;
  std::string modes;
};

After ReadAfter(const std::string& path) {
  After a;
  std::string text = ReadFile(path);
  if (text.rfind("status=", 0) == 0) a.status = atoi(text.c_str() + 7);
  a.modes = text;
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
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

// The colours of each cell of a `capture-pane -e` text, row by row: ANSI
// colour numbers 0-15 (-1 = the terminal's default) and bold.
struct Look {
  int fg = -1, bg = -1;
  bool bold = false;
};

std::vector<std::vector<Look>> Looks(const std::string& captured) {
  std::vector<std::vector<Look>> rows(1);
  Look now;
  for (size_t i = 0; i < captured.size();) {
    unsigned char c = (unsigned char)captured[i];
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1B && i + 1 < captured.size() && captured[i + 1] == '[') {
      size_t end = captured.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
                                          i + 2);
      if (end == std::string::npos) break;
      if (captured[end] == 'm') {
        std::vector<int> codes;
        std::istringstream in(captured.substr(i + 2, end - i - 2));
        for (std::string part; std::getline(in, part, ';');) codes.push_back(atoi(part.c_str()));
        if (codes.empty()) codes.push_back(0);
        for (size_t k = 0; k < codes.size(); ++k) {
          int n = codes[k];
          if (n == 0) now = Look{};
          else if (n == 1) now.bold = true;
          else if (n == 22) now.bold = false;
          else if (n >= 30 && n <= 37) now.fg = n - 30;
          else if (n >= 90 && n <= 97) now.fg = n - 90 + 8;
          else if (n == 39) now.fg = -1;
          else if (n >= 40 && n <= 47) now.bg = n - 40;
          else if (n >= 100 && n <= 107) now.bg = n - 100 + 8;
          else if (n == 49) now.bg = -1;
          else if ((n == 38 || n == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
            (n == 38 ? now.fg : now.bg) = codes[k + 2];
            k += 2;
          }
        }
      }
      i = end + 1;
    } else {
      rows.back().push_back(now);
      ++i;
      while (i < captured.size() && ((unsigned char)captured[i] & 0xC0) == 0x80) ++i;
    }
  }
  return rows;
}

// The console's colour i (black, blue, green, cyan, red, magenta, brown,
// light grey, then the bright ones) as the ANSI colour number.
constexpr int kAnsiOf[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

class TerminalFrontend : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HaveProgram("tmux"))
      GTEST_FAIL() << "tmux is missing: install the Debian package tmux";
  }
  TempDir dir_;
};

}  // namespace

// Accents, box lines and the 16 colours as the terminal can show them: all
// 16 where it has them, the bright letters in bold where it has 8.
TEST_F(TerminalFrontend, DrawsThePatternInTheTerminal) {
  struct Case {
    const char* name;
    const char* env;
    const char* row3;
    int colours;
  } cases[] = {
      {"ansi", "TERM=tmux-256color", "ÚÄÄ¿", 16},
      {"oem", "TERM=screen PROBE_OEM=1", "┌──┐", 8},
  };
  Tmux tmux(dir_);
  for (const Case& c : cases) tmux.Start(c.name, c.env);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tmux.WaitForPattern(c.name)) << tmux.Capture(c.name);
    std::vector<std::string> lines = Lines(tmux.Capture(c.name));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(TrimRight(lines[1]), kAccents);
    EXPECT_EQ(TrimRight(lines[2]), c.row3);
    EXPECT_EQ(TrimRight(lines[3]), "Teclas:");
    // The caret stands at column 10, row 6 once the probe waits for keys.
    EXPECT_TRUE(WaitUntil(
        [&] { return tmux.Format(c.name, "#{cursor_x},#{cursor_y} #{cursor_flag}") == "9,5 1"; },
        kPatience))
        << tmux.Format(c.name, "#{cursor_x},#{cursor_y} #{cursor_flag}");

    auto looks = Looks(tmux.Capture(c.name, true));
    ASSERT_GE(looks.size(), 2u);
    ASSERT_GE(looks[0].size(), 80u);
    for (int i = 0; i < 16; ++i) {
      int expected = c.colours == 16 ? kAnsiOf[i] : kAnsiOf[i] & 7;
      for (int col = 5 * i; col < 5 * i + 4; ++col)
        EXPECT_EQ(looks[0][col].bg, expected) << "colour " << i << ", column " << col;
      EXPECT_EQ(looks[0][5 * i + 4].bg, 0) << "gap after colour " << i;
    }
    ASSERT_GE(looks[1].size(), 15u);
    for (int col = 0; col < 15; ++col) {
      Look l = looks[1][col];
      if (c.colours == 16)
        EXPECT_EQ(l.fg, 15) << col;
      else
        EXPECT_TRUE(l.fg == 7 && l.bold) << col;
      EXPECT_EQ(l.bg, 0) << col;
    }
  }
}

namespace {

struct Key {
  const char* key;
  bool literal;
  std::vector<std::string> bytes;
};

// Types the keys one by one into the probe's window and checks the key log
// holds exactly their bytes; the last key must be Ctrl+Q, which ends it.
void TypeAndCheck(Tmux& tmux, const std::string& name, const std::vector<Key>& keys) {
  std::string log = tmux.KeysLog(name);
  std::vector<std::string> expected;
  for (const Key& k : keys) {
    tmux.SendKeys(name, k.key, k.literal);
    expected.insert(expected.end(), k.bytes.begin(), k.bytes.end());
    // Waiting for each key keeps an Escape from joining the next key as ALT.
    if (!k.bytes.empty()) {
      ASSERT_TRUE(WaitUntil([&] { return Lines(ReadFile(log)).size() >= expected.size(); },
                            kPatience))
          << "after " << k.key << ", log:\n" << ReadFile(log);
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return FileExists(tmux.AfterFile(name)); }, kPatience));
  EXPECT_EQ(Lines(ReadFile(log)), expected);
}

}  // namespace

// Each key typed becomes exactly the bytes of the console's key table; Ctrl+Q
// ends the probe, which leaves the terminal as it found it.
TEST_F(TerminalFrontend, KeysArriveAsTheKeyTableBytes) {
  std::vector<Key> keys = {
      {"a", false, {"97"}},
      {"A", false, {"65"}},
      {"é", true, {"233"}},
      {"F1", false, {"0", "59"}},
      {"F5", false, {"0", "63"}},
      {"F12", false, {"0", "70"}},
      {"C-F1", false, {"0", "94"}},
      {"C-F10", false, {"0", "103"}},
      {"Up", false, {"0", "72"}},
      {"C-Up", false, {"0", "113"}},
      {"C-Left", false, {"0", "115"}},
      // ALT+letter and F10 belong to the system while Ctrl+Break ends the
      // program, which the probe never changes; the next key must still come
      // through
      {"M-a", false, {}},
      {"b", false, {"98"}},
      {"F10", false, {}},
      {"c", false, {"99"}},
      {"M-Left", false, {"0 alt", "75 alt"}},
      {"Enter", false, {"13"}},
      {"BSpace", false, {"8"}},
      {"Tab", false, {"9"}},
      {"C-a", false, {"1"}},
      {"C-s", false, {"19"}},
      {"Escape", false, {"27"}},
      {"Home", false, {"0", "71"}},
      {"End", false, {"0", "79"}},
      {"PPage", false, {"0", "73"}},
      {"C-PPage", false, {"0", "132"}},
      {"NPage", false, {"0", "81"}},
      {"IC", false, {"0", "82"}},
      {"S-IC", false, {"0", "254"}},
      {"C-IC", false, {"0", "255"}},
      {"DC", false, {"0", "83"}},
      {"C-q", false, {"17"}},
  };
  Tmux tmux(dir_);
  tmux.Start("keys", "TERM=screen");
  ASSERT_TRUE(tmux.WaitForPattern("keys")) << tmux.Capture("keys");
  TypeAndCheck(tmux, "keys", keys);

  After after = ReadAfter(tmux.AfterFile("keys"));
  EXPECT_EQ(after.status, 0);
  EXPECT_TRUE(after.cooked) << after.modes;
  EXPECT_EQ(tmux.Format("keys", "#{alternate_on}"), "0");
  EXPECT_EQ(tmux.Capture("keys").find("Teclas:"), std::string::npos);
}

// Once Ctrl+Break no longer ends the program (the terminal's main loop clears
// it), ALT combinations and F10 reach the queue, marked as typed with ALT.
TEST_F(TerminalFrontend, AltKeysReachTheQueueOnceCtrlBreakIsFree) {
  std::vector<Key> keys = {
      {"M-a", false, {"0 alt", "30 alt"}},
      {"M-x", false, {"0 alt", "45 alt"}},
      {"M-1", false, {"0 alt", "120 alt"}},
      {"F10", false, {"0", "68"}},
      {"C-q", false, {"17"}},
  };
  Tmux tmux(dir_);
  tmux.Start("alt", "TERM=screen PROBE_CLEAR_BREAK=1");
  ASSERT_TRUE(tmux.WaitForPattern("alt")) << tmux.Capture("alt");
  TypeAndCheck(tmux, "alt", keys);
}

// Killed or crashed, the probe still gives the terminal back before dying.
TEST_F(TerminalFrontend, TerminalIsRestoredWhenTheProgramDiesOfASignal) {
  const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT};
  Tmux tmux(dir_);
  for (int sig : signals) tmux.Start("sig" + std::to_string(sig), "TERM=screen");
  for (int sig : signals) {
    std::string name = "sig" + std::to_string(sig);
    SCOPED_TRACE(strsignal(sig));
    ASSERT_TRUE(tmux.WaitForPattern(name)) << tmux.Capture(name);
    int pid = ProbePid(atoi(tmux.Format(name, "#{pane_pid}").c_str()));
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
  }
  for (int sig : signals) {
    std::string name = "sig" + std::to_string(sig);
    SCOPED_TRACE(strsignal(sig));
    ASSERT_TRUE(WaitUntil([&] { return FileExists(tmux.AfterFile(name)); }, kPatience));
    After after = ReadAfter(tmux.AfterFile(name));
    EXPECT_EQ(after.status, 128 + sig);
    EXPECT_TRUE(after.cooked) << after.modes;
    EXPECT_EQ(tmux.Format(name, "#{alternate_on}"), "0");
  }
}

// A terminal smaller than the screen shows what fits; grown again, it shows
// everything, and keys keep coming.
TEST_F(TerminalFrontend, RedrawsWhenTheTerminalIsResized) {
  Tmux tmux(dir_);
  tmux.Start("resize", "TERM=screen");
  ASSERT_TRUE(tmux.WaitForPattern("resize"));

  ASSERT_EQ(tmux.Cmd({"resize-window", "-t", "probe:resize", "-x", "8", "-y", "4"}).status, 0);
  ASSERT_TRUE(WaitUntil([&] { return tmux.Format("resize", "#{window_width}") == "8"; },
                        kPatience));
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::vector<std::string> lines = Lines(tmux.Capture("resize"));
        return lines.size() == 4 && TrimRight(lines[1]) == "ÁÉÍÓÚÇ ã" && TrimRight(lines[3]) == "Teclas:";
      },
      kPatience))
      << tmux.Capture("resize");
  // The caret's cell (column 10, row 6) is off the terminal.
  EXPECT_TRUE(WaitUntil([&] { return tmux.Format("resize", "#{cursor_flag}") == "0"; }, kPatience));

  ASSERT_EQ(tmux.Cmd({"resize-window", "-t", "probe:resize", "-x", "100", "-y", "30"}).status, 0);
  ASSERT_TRUE(WaitUntil(
      [&] {
        auto looks = Looks(tmux.Capture("resize", true));
        return looks[0].size() >= 80 && looks[0][75].bg == 7 &&
               TrimRight(Lines(tmux.Capture("resize"))[1]) == kAccents;
      },
      kPatience))
      << tmux.Capture("resize", true);
  EXPECT_TRUE(WaitUntil(
      [&] { return tmux.Format("resize", "#{cursor_x},#{cursor_y} #{cursor_flag}") == "9,5 1"; },
      kPatience));

  tmux.SendKeys("resize", "x");
  tmux.SendKeys("resize", "C-q");
  ASSERT_TRUE(WaitUntil([&] { return FileExists(tmux.AfterFile("resize")); }, kPatience));
  EXPECT_EQ(Lines(ReadFile(tmux.KeysLog("resize"))), (std::vector<std::string>{"120", "17"}));
}
