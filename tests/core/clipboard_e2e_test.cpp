// Ctrl+Insert and Shift+Insert in the whole program: the window on a private
// X server with the real X clipboard (set and read with xclip), real hosts
// that record what they receive, and the headless console that has no
// clipboard at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/clipboard_commands.h"
#include "support/console_fixture.h"
#include "support/echo_host.h"
#include "support/ecoterm_run.h"
#include "support/shell_host.h"
#include "support/telnet_host.h"
#include "support/xvfb.h"

namespace {

using testsupport::EcotermRun;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::ShellHost;
using testsupport::TempDir;
using testsupport::WaitUntil;
using testsupport::WriteFile;

const char kNoClipboard[] = "speak\tÁrea de transferência indisponível";

class ClipboardE2E : public ::testing::Test {
 protected:
  // The host program, run for each connection.
  std::string HostProgram(const std::string& body) {
    const std::string path = dir / "host.sh";
    WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }

  // Connects at once to the host's port; messages have no recordings, so
  // the speech log shows their texts.
  void Settings(uint16_t port, const std::string& more = "") {
    testsupport::WriteFamilySettings(home / "QUIRVA.INI",
                                     "[VIDEO]\nLARGURALETRA=8\nALTURALETRA=16\n" +
                                         testsupport::HostSection(port, "MODOFALA=N\n" + more));
  }

  EcotermRun RunHeadless(const std::string& keys) {
    return testsupport::RunEcotermHeadless(dir, home.path(), {}, keys);
  }

  TempDir dir;
  TempDir home;
};

// The headless console has no clipboard: both keys say so with the
// warning tone, and nothing reaches the host.
TEST_F(ClipboardE2E, HeadlessHasNoClipboardToCopyToOrPasteFrom) {
  const std::string got = dir / "got";
  ShellHost host(HostProgram("printf 'pronto\\r\\n'\nexec cat > '" + got + "'\n"), ShellHost::kBare);
  ASSERT_NE(host.port(), 0);
  Settings(host.port());
  EcotermRun o = RunHeadless("{waitfor pronto}{Ctrl+Ins}{wait 300}{Shift+Ins}{wait 300}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  // Ctrl+Insert: its two tones, then the message and one more.
  const int copy = o.Index(kNoClipboard);
  ASSERT_GE(copy, 2);
  EXPECT_EQ(o.speech[copy - 2], "tone\t");
  EXPECT_EQ(o.speech[copy - 1], "tone\t");
  EXPECT_EQ(o.speech[copy + 1], "tone\t");
  // Shift+Insert: two clicks, the message, the tone; the copy kept by the
  // program is not pasted as if it came from a clipboard.
  EXPECT_EQ(o.Count(kNoClipboard), 2);
  const int paste = (int)(std::find(o.speech.begin() + copy + 1, o.speech.end(), kNoClipboard) -
                          o.speech.begin());
  ASSERT_LT(paste, (int)o.speech.size());
  EXPECT_EQ(o.speech[paste - 1], "click\t");
  EXPECT_EQ(o.speech[paste + 1], "tone\t");
  EXPECT_EQ(ReadFile(got), "");
}

class ClipboardText : public testsupport::HeadlessConsoleTest {};

TEST_F(ClipboardText, ScreenRowsLoseTrailingBlanksAndEndInCrLf) {
  StartConsole(4, 1);
  console::WriteText("linha um   \r\n\r\n  a\xE7\xE3o  x \r\n");
  EXPECT_EQ(core::clipboard::ScreenRowsText(4), "linha um\r\n\r\n  a\xE7\xE3o  x\r\n\r\n");
  // Rows past the console's own are not there.
  EXPECT_EQ(core::clipboard::ScreenRowsText(40).size(),
            core::clipboard::ScreenRowsText(5).size());
}

TEST_F(ClipboardText, PastedBytesEndEveryLineWithCrAlone) {
  const struct {
    std::string clipboard, sent;
  } cases[] = {
      {"um\r\ndois\r\n", "um\rdois\r"},
      {"um\ndois\n\nfim", "um\rdois\r\rfim"},  // this platform's line ends
      {"a\r\rb", "a\r\rb"},
      {"a\r\n\nb", "a\r\rb"},
      {"\n\r\n", "\r\r"},
      {std::string("meio\0resto", 10), "meio"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(core::clipboard::PastedBytes(c.clipboard), c.sent) << c.clipboard;
  EXPECT_EQ(core::clipboard::PastedBytes(std::string(70000, 'x')).size(),
            core::clipboard::kClipboardLimit);
}

// ---------------------------------------------------------------------------
// The window on a private X server: its clipboard is the display's.

class WindowClipboard : public testsupport::SharedXvfb<ClipboardE2E> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server->problem().empty()) << server->problem();
    if (!testsupport::HaveProgram("xclip")) GTEST_SKIP() << "xclip is missing: install xclip";
  }

  static testsupport::RunResult Xclip(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xclip", "-selection", "clipboard"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv, {{"DISPLAY", server->display()}}, 5000);
  }
  // What another program on the display finds on the clipboard.
  static std::string XClipboard() {
    testsupport::RunResult r = Xclip({"-o"});
    return r.status == 0 ? r.out : "";
  }
  // Another program puts text on the clipboard; xclip stays behind to
  // serve it, holding none of the test's pipes.
  void SetXClipboard(const std::string& text) {
    ASSERT_EQ(testsupport::PutOnXClipboard(*server, dir / "clip", text), 0);
    ASSERT_TRUE(WaitUntil([&] { return XClipboard() == text; }, 5000));
  }

  EcotermRun RunWindow(const std::string& keys) {
    return testsupport::RunEcotermHeadless(dir, home.path(), {}, keys, 60000,
                                           {{"ECOTERM_CONSOLE", "window"},
                                            {"DISPLAY", server->display()},
                                            {"SDL_RENDER_DRIVER", "software"}});
  }
};

// Ctrl+Insert puts the host's 24 rows on the display's clipboard: trailing
// blanks gone, empty rows as empty lines, every line ended by CR LF, the
// accents in UTF-8 for the other programs there.
TEST_F(WindowClipboard, CtrlInsertCopiesTheHostsRows) {
  const std::string done = dir / "done";
  ShellHost host(HostProgram("printf '\\033[2J\\033[Hprimeira   \\r\\n\\r\\n  a\\347\\343o  x \\r\\n"
                             "\\033[24;1Hpronto'\n"
                             "while [ ! -e '" + done + "' ]; do sleep 0.05; done\n"
                             "printf ' fim'\nexec sleep 30\n"),
                 ShellHost::kBare);
  ASSERT_NE(host.port(), 0);
  Settings(host.port());
  std::string expected = "primeira\r\n\r\n  ação  x\r\n";
  for (int row = 4; row <= 23; ++row) expected += "\r\n";
  expected += "pronto\r\n";

  EcotermRun o;
  std::thread program([&] { o = RunWindow("{waitfor pronto}{Ctrl+Ins}{waitfor fim}{Alt+F4}s"); });
  const bool copied = WaitUntil([&] { return XClipboard() == expected; }, 20000);
  const std::string seen = XClipboard();
  WriteFile(done, "");
  program.join();
  EXPECT_TRUE(copied) << seen;
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.Count("tone\t"), 2);
  EXPECT_FALSE(o.Said(kNoClipboard));
}

// Shift+Insert types the display's clipboard to a host behind telnetd:
// each line ends in CR, never LF, and goes when the host has answered the
// one before (it echoes every byte it receives at once).
TEST_F(WindowClipboard, ShiftInsertSendsEachLineWithCrNeverLf) {
  if (access(testsupport::kTelnetd, X_OK) != 0) GTEST_SKIP() << "install inetutils-telnetd";
  const std::string sent = "ls -l\rcd /tmp\r\recho fim\r";
  testsupport::TelnetHost host(testsupport::WriteEchoHost(dir, sent.size(), true));
  ASSERT_NE(host.port(), 0);
  Settings(host.port());
  SetXClipboard("ls -l\r\ncd /tmp\r\n\r\necho fim\r\n");
  EcotermRun o = RunWindow("{waitfor pronto}{Shift+Ins}{waitfor recebido}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output << "\nthe host got: " << ReadFile(dir / "got");
  EXPECT_EQ(ReadFile(dir / "got"), sent);
  const int clicks = o.Index("click\t");
  ASSERT_GE(clicks, 0);
  EXPECT_EQ(o.speech[clicks + 1], "click\t");
  // Answered lines are not held back as a silent host's are (2 s each, 6 s
  // from the first line to the last).
  EXPECT_LE(std::stoi(ReadFile(dir / "took")), 2);
}

// A host that never answers holds each line back for a while only: with
// no key pressed, every line still goes. In line-at-a-time mode with a
// host that does not echo, the pasted lines are shown as typed.
TEST_F(WindowClipboard, SilentHostDoesNotHangThePaste) {
  const std::string got = dir / "got";
  ShellHost host(HostProgram("printf 'pronto\\r\\n'\nexec cat > '" + got + "'\n"), ShellHost::kBare);
  ASSERT_NE(host.port(), 0);
  Settings(host.port(), "ENVIASONOENTER=SIM\n");
  SetXClipboard("um\ndois\n");
  EcotermRun o = RunWindow("{waitfor pronto}{Shift+Ins}{waitfor dois}{wait 4000}{dump}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(ReadFile(got), "um\rdois\r");
  ASSERT_GE(o.screens.size(), 2u);
  ASSERT_GE(o.screens[0].size(), 3u);
  EXPECT_EQ(o.screens[0][0].substr(0, 7), "pronto ");
  EXPECT_EQ(o.screens[0][1].substr(0, 3), "um ");
  EXPECT_EQ(o.screens[0][2].substr(0, 5), "dois ");
}

// A key while a line waits for its answer ends the paste: the lines after
// it are not sent, and the key itself is not sent either.
TEST_F(WindowClipboard, KeyStopsThePaste) {
  const std::string got = dir / "got";
  ShellHost host(HostProgram("printf 'pronto\\r\\n'\nexec cat > '" + got + "'\n"), ShellHost::kBare);
  ASSERT_NE(host.port(), 0);
  Settings(host.port());
  SetXClipboard("um\r\ndois\r\ntres\r\n");
  EcotermRun o = RunWindow("{waitfor pronto}{Shift+Ins}{wait 500}x{wait 3000}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(ReadFile(got), "um\r");
}

// An empty clipboard is a clipboard all the same: nothing is sent, and
// nothing is said about a missing one.
TEST_F(WindowClipboard, EmptyClipboardSendsNothing) {
  const std::string got = dir / "got";
  ShellHost host(HostProgram("printf 'pronto\\r\\n'\nexec cat > '" + got + "'\n"), ShellHost::kBare);
  ASSERT_NE(host.port(), 0);
  Settings(host.port());
  SetXClipboard("");
  EcotermRun o = RunWindow("{waitfor pronto}{Shift+Ins}{wait 500}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(ReadFile(got), "");
  EXPECT_GE(o.Count("click\t"), 2);
  EXPECT_FALSE(o.Said(kNoClipboard));
}

}  // namespace
