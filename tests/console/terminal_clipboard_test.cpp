// The clipboard of the terminal front end, with the whole program running
// in a tmux pane: a copy reaches the user's terminal as OSC 52 (tmux keeps
// it as a paste buffer) and, when an X display is at hand, the display's
// clipboard through xclip; a paste takes the display's clipboard, or
// without one the program's last copy.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <string>
#include <vector>

#include "support/echo_host.h"
#include "support/shell_host.h"
#include "support/test_support.h"
#include "support/xvfb.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WaitUntil;
using testsupport::WriteFile;

class TerminalClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"tmux", "perl"})
      if (!testsupport::HaveProgram(program)) GTEST_SKIP() << program << " is missing";
    WriteFile(dir / "tmux.conf",
              "set-option -g remain-on-exit on\n"
              "set-option -g default-shell /bin/sh\n"
              "set-option -g status off\n"
              // Applications may set the clipboard: tmux keeps it as a buffer.
              "set-option -s set-clipboard on\n");
  }
  ~TerminalClipboard() override {
    if (started) Tmux({"kill-server"});
  }

  RunResult Tmux(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"env", "-u", "TMUX", "tmux", "-S", dir / "tmux.socket",
                                  "-f", dir / "tmux.conf"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv, {}, 10000);
  }

  // Runs the program in the terminal front end on a host on 127.0.0.1,
  // with the key script given and the display given (none when empty),
  // until it ends.
  void RunProgram(uint16_t port, const std::string& keys, const std::string& display) {
    std::filesystem::create_directories(dir / "home");
    testsupport::WriteFamilySettings(dir / "home/QUIRVA.INI",
                                     testsupport::HostSection(port, "MODOFALA=N\n"));
    WriteFile(dir / "keys", keys);
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u ECOTERM_SCREEN -u LC_ALL -u LC_CTYPE "
        "TERM=screen LANG=C.UTF-8 ECOTERM_CONSOLE=terminal ECOTERM_AUDIO=null "
        "QUIRVA_HOME='" + dir / "home" + "' ECOTERM_KEYS='" + dir / "keys" + "' "
        "ECOTERM_SPEECH_LOG='" + dir / "speech" + "' " +
        (display.empty() ? "" : "DISPLAY=" + display + " ") + "'" + testsupport::EcotermBinary() + "'; " +
        "echo $? > '" + dir / "status.tmp" + "'; mv '" + dir / "status.tmp" + "' '" +
        dir / "status" + "'";
    RunResult r = Tmux({"new-session", "-d", "-s", "clip", "-x", "100", "-y", "30", command});
    ASSERT_EQ(r.status, 0) << r.out;
    started = true;
    ASSERT_TRUE(WaitUntil([&] { return FileExists(dir / "status"); }, 60000))
        << Tmux({"capture-pane", "-p", "-t", "clip"}).out;
    EXPECT_EQ(ReadFile(dir / "status"), "0\n") << ReadFile(dir / "speech");
  }

  TempDir dir;
  bool started = false;
};

// The host's screen as the copy gives it: 24 rows, trailing blanks gone.
std::string ScreenCopy(const std::vector<std::string>& rows) {
  std::string text;
  for (size_t i = 0; i < 24; ++i) text += (i < rows.size() ? rows[i] : "") + "\r\n";
  return text;
}

// Without a display the copy goes to the user's terminal, and a paste
// types the program's own last copy.
TEST_F(TerminalClipboard, CopyReachesTheTerminalAndPasteTypesIt) {
  const std::string copied = ScreenCopy({"pronto"});
  const std::string typed = "pronto" + std::string(24, '\r');
  testsupport::ShellHost host(testsupport::WriteEchoHost(dir, typed.size(), false),
                              testsupport::ShellHost::kBare);
  ASSERT_NE(host.port(), 0);
  RunProgram(host.port(), "{waitfor pronto}{Ctrl+Ins}{wait 500}{Shift+Ins}{waitfor recebido}{Alt+F4}s",
             "");
  EXPECT_EQ(Tmux({"show-buffer"}).out, copied);
  EXPECT_EQ(ReadFile(dir / "got"), typed);
}

// With an X display, a paste takes its clipboard (what another program put
// there) and a copy lands there for the other programs.
TEST_F(TerminalClipboard, XDisplaysClipboardIsUsedBothWays) {
  if (!testsupport::HaveProgram("xclip")) GTEST_SKIP() << "xclip is missing";
  testsupport::Xvfb server;
  ASSERT_TRUE(server.problem().empty()) << server.problem();
  WriteFile(dir / "clip", "de fora\r\n");
  ASSERT_EQ(testsupport::Run({"sh", "-c",
                              "xclip -selection clipboard -i < '" + dir / "clip" +
                                  "' > /dev/null 2>&1"},
                             {{"DISPLAY", server.display()}}, 5000)
                .status,
            0);
  testsupport::ShellHost host(testsupport::WriteEchoHost(dir, 8, false),
                              testsupport::ShellHost::kBare);
  ASSERT_NE(host.port(), 0);
  RunProgram(host.port(),
             "{waitfor pronto}{Shift+Ins}{waitfor recebido}{Ctrl+Ins}{wait 500}{Alt+F4}s",
             server.display());
  EXPECT_EQ(ReadFile(dir / "got"), "de fora\r");
  // The program has ended; the xclip it started still serves the copy.
  RunResult clipboard =
      testsupport::Run({"xclip", "-selection", "clipboard", "-o"}, {{"DISPLAY", server.display()}}, 5000);
  EXPECT_EQ(clipboard.out, ScreenCopy({"pronto", "de fora", "recebido"}));
}

// A display that takes the connection and never answers (a server
// stopped, a tunnel gone dead) would hold xclip for ever: the program gives
// up on it after a second each way and goes on with its own copy.
TEST_F(TerminalClipboard, DisplayThatNeverAnswersDoesNotHoldTheProgram) {
  if (!testsupport::HaveProgram("xclip")) GTEST_SKIP() << "xclip is missing";
  int listener = -1;
  int display = 0;
  for (int n = 40; n < 100 && listener < 0; ++n) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)(6000 + n));
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener, 8) == 0) {
      display = n;
    } else {
      close(listener);
      listener = -1;
    }
  }
  ASSERT_GE(listener, 0) << "no X port free on 127.0.0.1";
  const std::string typed = "pronto" + std::string(24, '\r');
  testsupport::ShellHost host(testsupport::WriteEchoHost(dir, typed.size(), false),
                              testsupport::ShellHost::kBare);
  ASSERT_NE(host.port(), 0);
  const auto start = std::chrono::steady_clock::now();
  RunProgram(host.port(), "{waitfor pronto}{Ctrl+Ins}{wait 500}{Shift+Ins}{waitfor recebido}{Alt+F4}s",
             "127.0.0.1:" + std::to_string(display));
  close(listener);
  EXPECT_EQ(ReadFile(dir / "got"), typed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

}  // namespace
