// The terminal front end used as a person would: the probe program runs in
// a tmux pane, its screen is read back with capture-pane and keys are typed
// with send-keys.
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "console/loopback_host.h"
#include "support/shell_host.h"
#include "support/test_support.h"
#include "support/tmux_session.h"

using testsupport::FileExists;
using testsupport::ReadFile;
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

// The tmux session with each window running the probe (or another
// program) on the terminal front end, its keys logged to KeysLog(name).
class Tmux : public testsupport::TmuxSession {
 public:
  explicit Tmux(const TempDir& dir) : TmuxSession(dir), dir_(dir), home_(dir.path() + "/home") {}

  // Starts the probe (or another program) in window `name` with extra
  // environment settings; see TmuxSession::Start for shellLikeALogin.
  void Start(const std::string& name, const std::string& env,
             const std::string& program = (testsupport::TestBinDir() + "/console_probe"), bool shellLikeALogin = false) {
    ASSERT_TRUE(TmuxSession::Start(name,
                                   "ECOTERM_CONSOLE=terminal QUIRVA_HOME='" + home_ + "' PROBE_KEYS_LOG='" +
                                       KeysLog(name) + "' " + env,
                                   "'" + program + "'", shellLikeALogin))
        << "tmux refused window " << name;
  }
  void SendKeys(const std::string& name, const std::string& key, bool literal = false) {
    ASSERT_TRUE(TmuxSession::SendKeys(name, key, literal)) << key;
  }

  std::string KeysLog(const std::string& name) const { return dir_ / (name + ".keys"); }
  bool WaitForPattern(const std::string& name) {
    return WaitUntil([&] { return Capture(name).find("Teclas:") != std::string::npos; },
                     kPatience);
  }

 private:
  const TempDir& dir_;
  std::string home_;
};

using After = Tmux::After;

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
  // Settings in dir_/home that connect the program to a host on
  // 127.0.0.1 in normal speech mode.
  void HomeForHost(int port) {
    std::filesystem::create_directories(dir_ / "home");
    testsupport::WriteFamilySettings(dir_ / "home/QUIRVA.INI",
                                     "[ECOTERM]\nDIRECOTERM=\nNOMECOMPUT=127.0.0.1\nPORTA=" +
                                         std::to_string(port) + "\nMODOFALA=N\n"
                                         // The host hanging up ends these runs.
                                         "FIMNAQUEDA=SIM\n");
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
      {"C-DC", false, {"0", "147"}},
      {"C-Home", false, {"0", "119"}},
      {"C-Right", false, {"0", "116"}},
      {"C-q", false, {"17"}},
  };
  Tmux tmux(dir_);
  tmux.Start("keys", "TERM=screen");
  ASSERT_TRUE(tmux.WaitForPattern("keys")) << tmux.Capture("keys");
  TypeAndCheck(tmux, "keys", keys);

  After after = tmux.ReadAfter("keys");
  EXPECT_EQ(after.status, 0);
  EXPECT_TRUE(after.cooked) << after.text;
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
    int pid = tmux.ProgramPid(name, "console_probe");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
  }
  for (int sig : signals) {
    std::string name = "sig" + std::to_string(sig);
    SCOPED_TRACE(strsignal(sig));
    ASSERT_TRUE(WaitUntil([&] { return FileExists(tmux.AfterFile(name)); }, kPatience));
    After after = tmux.ReadAfter(name);
    EXPECT_EQ(after.status, 128 + sig);
    EXPECT_TRUE(after.cooked) << after.text;
    EXPECT_EQ(tmux.Format(name, "#{alternate_on}"), "0");
  }
}

// A terminal smaller than the screen shows the part round the cursor;
// grown again, it shows everything, and keys keep coming.
TEST_F(TerminalFrontend, RedrawsWhenTheTerminalIsResized) {
  Tmux tmux(dir_);
  tmux.Start("resize", "TERM=screen");
  ASSERT_TRUE(tmux.WaitForPattern("resize"));

  ASSERT_EQ(tmux.Cmd({"resize-window", "-t", tmux.Target("resize"), "-x", "8", "-y", "4"}).status, 0);
  ASSERT_TRUE(WaitUntil([&] { return tmux.Format("resize", "#{window_width}") == "8"; },
                        kPatience));
  // The caret's cell (column 10, row 6) stays in view: the view starts at
  // column 6, row 4, so the caret stands at the fifth column of the third
  // row; the notice that the terminal is too small covers the two rows
  // above it until a key comes.
  EXPECT_TRUE(WaitUntil(
      [&] { return tmux.Format("resize", "#{cursor_x},#{cursor_y} #{cursor_flag}") == "4,2 1"; },
      kPatience))
      << tmux.Format("resize", "#{cursor_x},#{cursor_y} #{cursor_flag}") << "\n"
      << tmux.Capture("resize");
  EXPECT_TRUE(WaitUntil([&] { return Lines(tmux.Capture("resize"))[0] == "Terminal"; }, kPatience))
      << tmux.Capture("resize");
  tmux.SendKeys("resize", "x");
  // The probe shows the key on row 4 ("Teclas: 120"), from column 6 on.
  EXPECT_TRUE(WaitUntil(
      [&] {
        std::vector<std::string> lines = Lines(tmux.Capture("resize"));
        return lines.size() == 4 && TrimRight(lines[0]) == "s: 120";
      },
      kPatience))
      << tmux.Capture("resize");
  EXPECT_TRUE(WaitUntil(
      [&] { return tmux.Format("resize", "#{cursor_x},#{cursor_y} #{cursor_flag}") == "4,2 1"; },
      kPatience));

  ASSERT_EQ(tmux.Cmd({"resize-window", "-t", tmux.Target("resize"), "-x", "100", "-y", "30"}).status, 0);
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

  tmux.SendKeys("resize", "C-q");
  ASSERT_TRUE(WaitUntil([&] { return FileExists(tmux.AfterFile("resize")); }, kPatience));
  EXPECT_EQ(Lines(ReadFile(tmux.KeysLog("resize"))), (std::vector<std::string>{"120", "17"}));
}

namespace {

// The rows of a capture joined by blanks, runs of blanks made one: text a
// narrow terminal wrapped reads as one line again.
std::string Flowed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  return out;
}

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

// Too small a terminal is said once, on the screen and in the log that
// takes standard error, with the size the screen needs; a key takes the
// notice away and the cells under it come back.
TEST_F(TerminalFrontend, TooSmallTerminalIsSaidOnceWithTheSizeNeeded) {
  Tmux tmux(dir_);
  tmux.Start("small", "TERM=screen");
  ASSERT_TRUE(tmux.WaitForPattern("small"));
  ASSERT_EQ(tmux.Cmd({"resize-window", "-t", tmux.Target("small"), "-x", "40", "-y", "10"}).status, 0);
  const std::string said =
      "Terminal pequeno demais: tem 40 colunas e 10 linhas, e o Ecoterm precisa de 80 colunas e "
      "25 linhas.";
  ASSERT_TRUE(WaitUntil([&] { return Flowed(tmux.Capture("small")).find(said) != std::string::npos; },
                        kPatience))
      << tmux.Capture("small");
  // Still too small at another size: nothing more is said.
  ASSERT_EQ(tmux.Cmd({"resize-window", "-t", tmux.Target("small"), "-x", "50", "-y", "12"}).status, 0);
  ASSERT_TRUE(WaitUntil([&] { return tmux.Format("small", "#{window_width}") == "50"; }, kPatience));
  const std::string log = dir_ / "home/ecoterm-erros.log";
  tmux.SendKeys("small", "x");
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::vector<std::string> lines = Lines(tmux.Capture("small"));
        return lines.size() >= 4 && TrimRight(lines[3]) == "Teclas: 120";
      },
      kPatience))
      << tmux.Capture("small");
  EXPECT_EQ(tmux.Capture("small").find("pequeno"), std::string::npos) << "the key took the notice away";
  EXPECT_EQ(TrimRight(Lines(tmux.Capture("small"))[1]), kAccents);
  EXPECT_EQ(Occurrences(ReadFile(log), "Terminal pequeno demais"), 1) << ReadFile(log);
  EXPECT_NE(ReadFile(log).find("ecoterm: " + said), std::string::npos) << ReadFile(log);
  tmux.SendKeys("small", "C-q");
  ASSERT_TRUE(WaitUntil([&] { return FileExists(tmux.AfterFile("small")); }, kPatience));
  EXPECT_EQ(tmux.ReadAfter("small").status, 0);
}

namespace {

// 500 characters in a pattern that shows where any went missing.
std::string Burst() {
  const std::string kinds = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string text;
  for (int i = 0; i < 500; ++i) text += kinds[(i * 7 + i / 62) % kinds.size()];
  return text;
}

}  // namespace

// A burst typed into the terminal (a paste) is more than the 64-byte key
// queue holds; the program, connected to a host in character mode, still
// sends every character, in order.
TEST_F(TerminalFrontend, PastedBurstReachesTheHostWhole) {
  const std::string burst = Burst();
  testsupport::LoopbackHost host("pronto> ", burst.size());
  ASSERT_NE(host.port(), 0);
  HomeForHost(host.port());
  Tmux tmux(dir_);
  tmux.Start("burst", "TERM=screen ECOTERM_AUDIO=null", testsupport::EcotermBinary());
  ASSERT_TRUE(WaitUntil([&] { return tmux.Capture("burst").find("pronto>") != std::string::npos; },
                        20000))
      << tmux.Capture("burst");
  tmux.SendKeys("burst", burst, true);
  WaitUntil([&] { return host.received().size() >= burst.size(); }, 30000);
  EXPECT_EQ(host.received(), burst);
  // The host hangs up once it has everything, which ends the program.
  ASSERT_TRUE(WaitUntil([&] { return FileExists(tmux.AfterFile("burst")); }, 30000))
      << tmux.Capture("burst");
  EXPECT_EQ(tmux.ReadAfter("burst").status, 0);
}

namespace {

// The probe's row 4 after the keys: "Teclas: " and their codes, the last 70
// characters of them.
std::string KeysRow(const std::string& keys) {
  std::string shown;
  for (unsigned char c : keys) {
    shown += (shown.empty() ? "" : ",") + std::to_string(c);
    if (shown.size() > 70) shown = shown.substr(shown.size() - 70);
  }
  return "Teclas: " + shown;
}

// Line i of the host's burst, as the host sends it (CP1252) or as it is
// shown (UTF-8): its number, i % 60 times one letter, an accented word.
std::string BurstLine(int i, const char* accented) {
  char head[16];
  std::snprintf(head, sizeof head, "linha %04d ", i);
  return head + std::string((size_t)(i % 60), (char)('a' + i % 26)) + " " + accented;
}

// text written over row at column (0-based), as the terminal shows it: one
// string a cell, so that accented letters count once.
void Overwrite(std::string& row, size_t column, const std::string& text) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < row.size();) {
    size_t n = 1;
    while (i + n < row.size() && ((unsigned char)row[i + n] & 0xC0) == 0x80) ++n;
    cells.push_back(row.substr(i, n));
    i += n;
  }
  if (cells.size() < column + text.size()) cells.resize(column + text.size(), " ");
  for (size_t i = 0; i < text.size(); ++i) cells[column + i] = text.substr(i, 1);
  row.clear();
  for (const std::string& cell : cells) row += cell;
}

}  // namespace

// Output faster than the screen is drawn (a paste the probe answers key by
// key, a host pouring out lines) is drawn a frame at a time; once the
// program waits, the terminal shows exactly the last state and the caret
// where it stands, even when the program then waits for ever. A few cells
// changed after that show as they are, each of them whole.
TEST_F(TerminalFrontend, BurstThenIdleShowsTheLastScreenAndTheCaret) {
  const std::string keys = "The quick brown fox jumps over the lazy dog 0123456789 ";
  Tmux tmux(dir_);
  tmux.Start("keyburst", "TERM=screen");
  ASSERT_TRUE(tmux.WaitForPattern("keyburst")) << tmux.Capture("keyburst");
  tmux.SendKeys("keyburst", keys, true);
  ASSERT_TRUE(WaitUntil(
      [&] { return Lines(ReadFile(tmux.KeysLog("keyburst"))).size() == keys.size(); }, kPatience));
  // The probe waits for the next key without any time-out now: nothing but
  // the wait itself can still bring the terminal up to date.
  EXPECT_TRUE(WaitUntil(
      [&] {
        std::vector<std::string> lines = Lines(tmux.Capture("keyburst"));
        return lines.size() >= 4 && TrimRight(lines[3]) == KeysRow(keys);
      },
      kPatience))
      << tmux.Capture("keyburst");
  EXPECT_EQ(tmux.Format("keyburst", "#{cursor_x},#{cursor_y} #{cursor_flag}"), "9,5 1");
  EXPECT_EQ(TrimRight(Lines(tmux.Capture("keyburst"))[1]), kAccents);

  // The host: thousands of lines and a prompt at once; when told, a few
  // cells here and there.
  const int kLines = 3000;
  std::string burst;
  for (int i = 1; i <= kLines; ++i) burst += BurstLine(i, "a\xE7\xE3o") + "\r\n";
  WriteFile(dir_ / "burst", burst + "fim> ");
  const std::string more = dir_ / "more";
  WriteFile(dir_ / "host.sh", "#!/bin/sh\ncat '" + dir_ / "burst" + "'\nwhile [ ! -e '" + more +
                                  "' ]; do sleep 0.05; done\n"
                                  "printf '\\033[12;30HMEIO\\033[3;1HX\\033[24;6Hfim'\n"
                                  "exec sleep 3600\n");
  chmod((dir_ / "host.sh").c_str(), 0755);
  testsupport::ShellHost host(dir_ / "host.sh", testsupport::ShellHost::kBare);
  ASSERT_NE(host.port(), 0);
  HomeForHost(host.port());
  tmux.Start("flood", "TERM=screen ECOTERM_AUDIO=null", testsupport::EcotermBinary());
  // The host's 24 rows end with the prompt; the 23 above hold the last
  // lines, every one whole and in order.
  std::vector<std::string> expected;
  for (int i = kLines - 22; i <= kLines; ++i) expected.push_back(BurstLine(i, "ação"));
  expected.push_back("fim>");
  auto hostRows = [&] {
    std::vector<std::string> lines = Lines(tmux.Capture("flood"));
    if (lines.size() > expected.size()) lines.resize(expected.size());
    for (std::string& line : lines) line = TrimRight(line);
    return lines;
  };
  auto cursor = [&] { return tmux.Format("flood", "#{cursor_x},#{cursor_y} #{cursor_flag}"); };
  ASSERT_TRUE(WaitUntil([&] { return hostRows() == expected; }, 30000)) << tmux.Capture("flood");
  EXPECT_TRUE(WaitUntil([&] { return cursor() == "5,23 1"; }, kPatience)) << cursor();

  WriteFile(more, "");
  Overwrite(expected[11], 29, "MEIO");
  Overwrite(expected[2], 0, "X");
  expected[23] = "fim> fim";
  EXPECT_TRUE(WaitUntil([&] { return hostRows() == expected; }, kPatience)) << tmux.Capture("flood");
  EXPECT_TRUE(WaitUntil([&] { return cursor() == "8,23 1"; }, kPatience)) << cursor();
}

// Without a sound device the program says so once, on the screen, with the
// way out (ECOTERM_AUDIO); the sound library's own lines never reach the
// cells, its word on the fault goes with our notice to the log in the
// settings folder, and at the end the user is told where that log is.
TEST_F(TerminalFrontend, MissingSoundDeviceIsSaidOnceAndLibraryMessagesStayOffTheScreen) {
  testsupport::LoopbackHost host("pronto> ", 1);
  ASSERT_NE(host.port(), 0);
  HomeForHost(host.port());
  Tmux tmux(dir_);
  tmux.Start("sound", "TERM=screen ECOTERM_AUDIO=sdl SDL_AUDIODRIVER=alsa AUDIODEV=ecoterm-nenhum",
             testsupport::EcotermBinary());
  const std::string notice = "Não há dispositivo de som";
  ASSERT_TRUE(WaitUntil([&] { return Flowed(tmux.Capture("sound")).find(notice) != std::string::npos; },
                        20000))
      << tmux.Capture("sound");
  const std::string shown = Flowed(tmux.Capture("sound"));
  EXPECT_NE(shown.find("a fala não pode ser ouvida"), std::string::npos) << shown;
  EXPECT_NE(shown.find("ECOTERM_AUDIO=null"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("ALSA lib"), std::string::npos) << "a library message on the screen:\n"
                                                        << shown;

  // More speech (the key, the connection that falls) tries the device again.
  tmux.SendKeys("sound", "x");
  ASSERT_TRUE(WaitUntil([&] { return FileExists(tmux.AfterFile("sound")); }, 30000))
      << tmux.Capture("sound");
  EXPECT_EQ(tmux.ReadAfter("sound").status, 0);
  const std::string log = ReadFile(dir_ / "home/ecoterm-erros.log");
  EXPECT_EQ(Occurrences(log, notice), 1) << log;
  // The library's own lines are silenced; its word on the fault is kept
  // inside our notice.
  EXPECT_NE(log.find("(ALSA: "), std::string::npos) << "what the library said is kept:\n" << log;
  EXPECT_EQ(log.find("ALSA lib"), std::string::npos) << log;
  // The dead pane's notice pushes the last screen into the history.
  const std::string after =
      Flowed(tmux.Cmd({"capture-pane", "-p", "-S", "-", "-t", tmux.Target("sound")}).out);
  EXPECT_NE(after.find("ecoterm: mensagens de erro guardadas em " + dir_ / "home/ecoterm-erros.log"),
            std::string::npos)
      << after;
}

// "ecoterm | tee LOG" in a terminal without a display: the output is no
// terminal, so nothing can be drawn; instead of a silent blank run the
// program says which front end it took and why.
TEST_F(TerminalFrontend, OutputIntoAPipeSaysWhyNothingIsShown) {
  std::filesystem::create_directories(dir_ / "home");
  testsupport::WriteFamilySettings(dir_ / "home/QUIRVA.INI");
  const std::string script = dir_ / "tee.sh";
  WriteFile(script, "#!/bin/sh\nunset ECOTERM_CONSOLE DISPLAY WAYLAND_DISPLAY\n'" + testsupport::EcotermBinary() +
                    "' 2>&1 | tee '" + dir_ / "tee.log" + "'\n");
  chmod(script.c_str(), 0755);
  Tmux tmux(dir_);
  tmux.Start("tee", "TERM=screen ECOTERM_AUDIO=null", script);
  ASSERT_TRUE(WaitUntil([&] { return FileExists(tmux.AfterFile("tee")); }, 30000))
      << tmux.Capture("tee");
  const std::string said = ReadFile(dir_ / "tee.log");
  EXPECT_NE(said.find("ecoterm: usando o modo sem tela (headless): não há tela gráfica (DISPLAY), "
                      "então o esperado era este terminal, mas não dá para usar o terminal: a "
                      "saída padrão não é um terminal (vai para um arquivo ou um pipe, como em "
                      "\"ecoterm ... | tee\")."),
            std::string::npos)
      << said;
  // The user sees it too, on the terminal the pipe ends in.
  EXPECT_NE(Flowed(tmux.Cmd({"capture-pane", "-p", "-S", "-", "-t", tmux.Target("tee")}).out)
                .find("usando o modo sem tela (headless)"),
            std::string::npos);
}

// F12 in a line editor opens the word with the program the family settings
// give its extension. In the terminal that program runs in the same
// terminal, its errors included, and the program's screen comes back when it
// ends, however it ends: Ctrl+C is the other program's, not ours.
TEST_F(TerminalFrontend, ProgramOpenedFromAWordHasTheTerminalUntilItEnds) {
  const std::string editor = dir_ / "editor.sh";
  WriteFile(editor,
            "#!/bin/sh\n"
            "echo \"EDITOR RODANDO $*\"\n"
            "echo 'ERRO NA TELA' >&2\n"
            "read linha\n");
  chmod(editor.c_str(), 0755);
  std::filesystem::create_directories(dir_ / "home");
  testsupport::WriteFamilySettings(dir_ / "home/QUIRVA.INI",
                                   "[ECOTERM]\nDIRECOTERM=\nMODOFALA=N\n[QUIRVA]\nPROG.LEI=" + editor + "\n");
  Tmux tmux(dir_);
  tmux.Start("open", "TERM=screen ECOTERM_AUDIO=null", testsupport::EcotermBinary(), true);
  auto shows = [&](const std::string& text) {
    return WaitUntil([&] { return tmux.Capture("open").find(text) != std::string::npos; }, kPatience);
  };
  ASSERT_TRUE(shows("Nome do computador")) << tmux.Capture("open");
  // The word under the cursor: Left goes back onto its last letter.
  tmux.SendKeys("open", "leia", true);
  tmux.SendKeys("open", "Left");
  for (const char* ending : {"Enter", "C-c"}) {
    SCOPED_TRACE(ending);
    tmux.SendKeys("open", "F12");
    ASSERT_TRUE(shows("EDITOR RODANDO leia")) << tmux.Capture("open");
    EXPECT_TRUE(shows("ERRO NA TELA")) << tmux.Capture("open");
    tmux.SendKeys("open", ending);
    ASSERT_TRUE(WaitUntil(
        [&] {
          const std::string screen = tmux.Capture("open");
          return screen.find("EDITOR RODANDO") == std::string::npos &&
                 screen.find("Nome do computador") != std::string::npos;
        },
        kPatience))
        << tmux.Capture("open");
    EXPECT_FALSE(FileExists(tmux.AfterFile("open"))) << "the program ended";
  }
  tmux.SendKeys("open", "Escape");
  ASSERT_TRUE(WaitUntil([&] { return FileExists(tmux.AfterFile("open")); }, kPatience))
      << tmux.Capture("open");
  EXPECT_EQ(tmux.ReadAfter("open").status, 0);
  EXPECT_EQ(ReadFile(dir_ / "home/ecoterm-erros.log").find("ERRO NA TELA"), std::string::npos);
}
