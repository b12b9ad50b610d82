// The whole program against real hosts: what a paste carries reaches the
// host as text and never runs a local command (tmux pasting into the
// terminal front end, Shift+Insert with the X clipboard in the window),
// bracketed for a host that asked for it; and the signals that end a
// program (SIGTERM, SIGHUP, SIGINT) end it as ALT F4 does, in every front
// end and sound output, while SIGPIPE is ignored and the terminal is
// always given back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/host_profile.h"
#include "core/clipboard_commands.h"
#include "support/ecoterm_run.h"
#include "support/shell_host.h"
#include "support/test_support.h"
#include "support/tmux_session.h"
#include "support/xvfb.h"
#include "term/emulator.h"
#include "term/recording_host.h"
#include "term/vt100.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::ShellHost;
using testsupport::SpeechLogLines;
using testsupport::TempDir;
using testsupport::TmuxSession;
using testsupport::WaitUntil;
using testsupport::WriteFile;

constexpr int kPatience = 30000;  // ms: the program starts its voice first
const char kEnd[] = "speak\tPrograma terminado";

// A host on the bare socket that greets with `greeting`, then echoes what
// it gets (the answer a pasted line waits for) and keeps it in `got`.
std::string RecordingHost(const TempDir& dir, const std::string& name, const std::string& greeting) {
  const std::string path = dir / (name + ".host.sh");
  WriteFile(path, "#!/bin/sh\nprintf '" + greeting + "'\nexec tee '" + dir / (name + ".got") + "'\n");
  chmod(path.c_str(), 0755);
  return path;
}

// Settings of a run in folder home against 127.0.0.1:port.
void WriteHome(const std::string& home, int port, const std::string& mode = "N") {
  std::filesystem::create_directories(home);
  testsupport::WriteFamilySettings(home + "/QUIRVA.INI",
                                   "[VIDEO]\nLARGURALETRA=8\nALTURALETRA=16\n" +
                                       testsupport::HostSection(port, "MODOFALA=" + mode + "\n"));
}

// ---- what the host asked for, and the bracket ----

// The VT100 emulator notes whether the host asked for bracketed pastes,
// the TI200 one through the VT100 emulator it runs inside; a reset
// forgets it.
TEST(BracketedPasteMode, EmulatorNotesTheHostsAsking) {
  struct Case {
    config::TerminalType type;
    const char* bytes;
    bool asked;
  };
  const Case cases[] = {
      {config::TerminalType::Vt100, "", false},
      {config::TerminalType::Vt100, "\x1b[?2004h", true},
      {config::TerminalType::Vt100, "\x1b[?1;2004h", true},
      {config::TerminalType::Vt100, "\x1b[?2004h\x1b[?2004l", false},
      {config::TerminalType::Vt100, "\x1b[2004h", false},
      {config::TerminalType::Ti200, "\x1b[?2004h", true},
      {config::TerminalType::Hp, "\x1b[?2004h", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    testsupport::RecordingHost host;
    std::unique_ptr<term::Emulator> emulator = term::MakeEmulator(c.type, host);
    emulator->Reset();
    emulator->Feed(c.bytes);
    EXPECT_EQ(term::HostWantsBracketedPaste(*emulator), c.asked);
    emulator->Reset();
    EXPECT_FALSE(term::HostWantsBracketedPaste(*emulator));
  }
}

// The paste between the marks, with any mark of its own taken out, so that
// nothing of it gets out of the bracket.
TEST(BracketedPasteMode, MarksInsideThePasteAreTakenOut) {
  const std::pair<std::string, std::string> cases[] = {
      {"ls\r", "\x1b[200~ls\r\x1b[201~"},
      {"", "\x1b[200~\x1b[201~"},
      {"a\x1b[201~\rrm -rf ~\r", "\x1b[200~a\rrm -rf ~\r\x1b[201~"},
      {"\x1b[200~x", "\x1b[200~x\x1b[201~"},
      {"\x1b[20\x1b[201~1~y", "\x1b[200~y\x1b[201~"},
      {"\x1b[1;3Q\x1b", "\x1b[200~\x1b[1;3Q\x1b\x1b[201~"},
  };
  for (const auto& [bytes, sent] : cases)
    EXPECT_EQ(core::clipboard::BracketedBytes(bytes), sent) << testing::PrintToString(bytes);
}

// ---- pastes into the terminal front end ----

class TerminalPaste : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HaveProgram("tmux")) GTEST_FAIL() << "tmux is missing: install the Debian package tmux";
  }
  TempDir dir;
};

struct PasteCase {
  const char* name;
  std::string greeting;  // what the host sends first (printf format)
  std::string paste;     // as the terminal gets it from the clipboard
  std::string received;  // what the host must get for it
  std::string notThere;  // a file the paste must not make, if any
};

// Each paste is typed to the host as it stands, whatever escape sequences
// it holds: ALT F2 does not send a file, ALT F3 does not start a capture,
// ALT F4 + "s" does not end the program, an ESC is a byte like any other.
// A host that asked for bracketed pastes gets the paste between ESC [200~
// and ESC [201~. After the paste the program still takes keys, and ALT F4
// typed ends it.
TEST_F(TerminalPaste, PasteReachesTheHostAsTextNeverAsLocalCommands) {
  const std::string secret = dir / "segredo.txt";
  WriteFile(secret, "senha-do-banco\nconta 1234\n");
  const std::string capture = dir / "captura.txt";
  const std::vector<PasteCase> cases = {
      {"altf2", "pronto> ", "ls -la\x1b[1;3Q" + secret + "\r", "ls -la\x1b[1;3Q" + secret + "\r", ""},
      {"altf3", "pronto> ", "\x1b[1;3R" + capture + "\rc", "\x1b[1;3R" + capture + "\rc", capture},
      {"altf4", "pronto> ", "\x1b[1;3Ss", "\x1b[1;3Ss", ""},
      {"altletter", "pronto> ", "a\x1bsb\x1b", "a\x1bsb\x1b", ""},
      {"bracketed", "\\033[?2004hpronto> ", "echo oi\r", "\x1b[200~echo oi\r\x1b[201~", ""},
      {"unbracketed", "\\033[?2004h\\033[?2004lpronto> ", "echo oi\r", "echo oi\r", ""},
  };
  std::vector<std::unique_ptr<ShellHost>> hosts;
  TmuxSession tmux(dir);
  for (const PasteCase& c : cases) {
    hosts.push_back(std::make_unique<ShellHost>(RecordingHost(dir, c.name, c.greeting), ShellHost::kBare));
    ASSERT_NE(hosts.back()->port(), 0);
    const std::string home = dir / (std::string(c.name) + ".home");
    WriteHome(home, hosts.back()->port());
    ASSERT_TRUE(tmux.Start(c.name,
                           "TERM=screen ECOTERM_CONSOLE=terminal ECOTERM_AUDIO=null QUIRVA_HOME='" + home +
                               "' ECOTERM_SPEECH_LOG='" + dir / (std::string(c.name) + ".speech") + "'",
                           testsupport::EcotermBinary()));
  }
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WaitUntil([&] { return tmux.Capture(c.name).find("pronto>") != std::string::npos; },
                          kPatience))
        << tmux.Capture(c.name);
    ASSERT_TRUE(tmux.Paste(c.name, c.paste));
  }
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = dir / (std::string(c.name) + ".got");
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(got).size() >= c.received.size(); }, kPatience));
    // A key typed afterwards still reaches the host: the program runs on.
    ASSERT_TRUE(tmux.SendKeys(c.name, "z", true));
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(got) == c.received + "z"; }, kPatience))
        << "the host got: " << ReadFile(got) << "\n" << tmux.Capture(c.name);
    if (!c.notThere.empty()) {
      EXPECT_FALSE(FileExists(c.notThere));
    }
    ASSERT_TRUE(tmux.SendKeys(c.name, "M-F4"));
    ASSERT_TRUE(WaitUntil([&] { return tmux.Capture(c.name).find("Confirma fim") != std::string::npos; },
                          kPatience))
        << tmux.Capture(c.name);
    ASSERT_TRUE(tmux.SendKeys(c.name, "s", true));
  }
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WaitUntil([&] { return tmux.Ended(c.name); }, kPatience)) << tmux.Capture(c.name);
    EXPECT_EQ(tmux.ReadAfter(c.name).status, 0);
    const std::vector<std::string> speech = SpeechLogLines(dir / (std::string(c.name) + ".speech"));
    // ALT F4 was asked once, by the key typed, never by the paste.
    EXPECT_EQ(std::count(speech.begin(), speech.end(), "speak\tConfirma fim (s/n)"), 1);
    EXPECT_EQ(std::count(speech.begin(), speech.end(), "speak\tTransmitindo..."), 0);
  }
  EXPECT_EQ(ReadFile(dir / "altf2.got").find("senha-do-banco"), std::string::npos);
}

// In the "acompanhar" mode the host's answer to a pasted command is read
// as the answer to a typed one is: the paste does not count it as heard.
TEST_F(TerminalPaste, TheAnswerToAPastedCommandIsHeard) {
  const std::string script = dir / "answer.host.sh";
  WriteFile(script, "#!/bin/sh\nprintf 'pronto> '\nhead -c 8 >/dev/null\necho 'resposta do comando'\nexec cat\n");
  chmod(script.c_str(), 0755);
  ShellHost host(script, ShellHost::kBare);
  ASSERT_NE(host.port(), 0);
  const std::string home = dir / "answer.home";
  WriteHome(home, host.port(), "A");
  const std::string log = dir / "answer.speech";
  TmuxSession tmux(dir);
  ASSERT_TRUE(tmux.Start("answer",
                         "TERM=screen ECOTERM_CONSOLE=terminal ECOTERM_AUDIO=null QUIRVA_HOME='" + home +
                             "' ECOTERM_SPEECH_LOG='" + log + "'",
                         testsupport::EcotermBinary()));
  ASSERT_TRUE(WaitUntil([&] { return tmux.Capture("answer").find("pronto>") != std::string::npos; },
                        kPatience))
      << tmux.Capture("answer");
  ASSERT_TRUE(tmux.Paste("answer", "comando\r"));
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(log).find("speak\tresposta do") != std::string::npos; },
                        kPatience))
      << ReadFile(log) << tmux.Capture("answer");
  ASSERT_TRUE(tmux.SendKeys("answer", "M-F4"));
  ASSERT_TRUE(WaitUntil([&] { return tmux.Capture("answer").find("Confirma fim") != std::string::npos; },
                        kPatience));
  ASSERT_TRUE(tmux.SendKeys("answer", "s", true));
  EXPECT_TRUE(WaitUntil([&] { return tmux.Ended("answer"); }, kPatience));
}

// Ctrl+ALT+B is the terminal's Break key: connected, it sends the host a
// break (Telnet IAC BRK here) as the window's Ctrl+Break does, and the
// program goes on.
TEST_F(TerminalPaste, CtrlAltBSendsABreak) {
  ShellHost host(RecordingHost(dir, "break", "pronto> "), ShellHost::kBare);
  ASSERT_NE(host.port(), 0);
  WriteHome(dir / "home", host.port());
  TmuxSession tmux(dir);
  ASSERT_TRUE(tmux.Start("break",
                         "TERM=screen ECOTERM_CONSOLE=terminal ECOTERM_AUDIO=null QUIRVA_HOME='" +
                             dir / "home" + "'",
                         testsupport::EcotermBinary()));
  ASSERT_TRUE(WaitUntil([&] { return tmux.Capture("break").find("pronto>") != std::string::npos; },
                        kPatience))
      << tmux.Capture("break");
  ASSERT_TRUE(tmux.SendKeys("break", "C-M-b"));
  ASSERT_TRUE(tmux.SendKeys("break", "z", true));
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(dir / "break.got") == "\xff\xf3z"; }, kPatience))
      << testing::PrintToString(ReadFile(dir / "break.got"));
  ASSERT_TRUE(tmux.SendKeys("break", "M-F4"));
  ASSERT_TRUE(WaitUntil([&] { return tmux.Capture("break").find("Confirma fim") != std::string::npos; },
                        kPatience));
  ASSERT_TRUE(tmux.SendKeys("break", "s", true));
  ASSERT_TRUE(WaitUntil([&] { return tmux.Ended("break"); }, kPatience)) << tmux.Capture("break");
  EXPECT_EQ(tmux.ReadAfter("break").status, 0);
}

// ---- Shift+Insert in the window ----

class WindowPaste : public testsupport::SharedXvfb<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server->problem().empty()) << server->problem();
    if (!testsupport::HaveProgram("xclip")) GTEST_FAIL() << "xclip is missing: install xclip";
  }
  // Another program puts text on the display's clipboard.
  void SetXClipboard(const std::string& text) {
    ASSERT_EQ(testsupport::PutOnXClipboard(*server, dir / "clip", text), 0);
  }
  TempDir dir;
};

// The window's paste is the X clipboard typed by Shift+Insert: text for the
// host whatever it holds, bracketed when the host asked for it.
TEST_F(WindowPaste, ClipboardReachesTheHostAsTextBracketedWhenAsked) {
  const std::string secret = dir / "segredo.txt";
  WriteFile(secret, "senha-do-banco\n");
  const std::vector<PasteCase> cases = {
      {"escapes", "pronto> ", "ls -la\x1b[1;3Q" + secret + "\r\x1b[1;3Ss",
       "ls -la\x1b[1;3Q" + secret + "\r\x1b[1;3Ss", ""},
      {"bracketed", "\\033[?2004hpronto> ", "echo oi\n", "\x1b[200~echo oi\r\x1b[201~", ""},
      // Its own end mark would let the rest out of the bracket.
      {"markinside", "\\033[?2004hpronto> ", "a\x1b[201~b\x1b[200~c", "\x1b[200~abc\x1b[201~", ""},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHost host(RecordingHost(dir, c.name, c.greeting), ShellHost::kBare);
    ASSERT_NE(host.port(), 0);
    const std::string home = dir / (std::string(c.name) + ".home");
    WriteHome(home, host.port());
    SetXClipboard(c.paste);
    testsupport::EcotermRun o = testsupport::RunEcotermHeadless(
        dir, home, {}, "{waitfor pronto}{Shift+Ins}{wait 500}z{wait 500}{Alt+F4}s", 60000,
        {{"ECOTERM_CONSOLE", "window"}, {"DISPLAY", server->display()}, {"SDL_RENDER_DRIVER", "software"}});
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(ReadFile(dir / (std::string(c.name) + ".got")), c.received + "z");
    EXPECT_EQ(o.Count("speak\tConfirma fim (s/n)"), 1);
  }
}

// ---- signals ----

struct Output {
  const char* name;
  const char* env;
};

// The sound outputs that can run here: SDL (its dummy driver) and none;
// files of sound, too.
std::vector<Output> Outputs(const TempDir& dir) {
  static std::string wav;
  wav = "ECOTERM_AUDIO=wav:" + dir / "wav";
  std::filesystem::create_directories(dir / "wav");
  return {{"sdl", "ECOTERM_AUDIO=sdl SDL_AUDIODRIVER=dummy"}, {"null", "ECOTERM_AUDIO=null"},
          {"wav", wav.c_str()}};
}

class EndSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HaveProgram("tmux")) GTEST_FAIL() << "tmux is missing: install the Debian package tmux";
    host = std::make_unique<ShellHost>(RecordingHost(dir, "host", "pronto\\r\\n"), ShellHost::kBare);
    ASSERT_NE(host->port(), 0);
    WriteHome(dir / "home", host->port());
    // Keys that never come: the program waits in its main loop.
    WriteFile(dir / "keys", "{wait 600000}");
  }

  struct Run {
    std::string name;
    std::vector<int> signals;  // sent in this order, the last one ends it
  };

  // Starts every run in a window of its own (front end chosen by env),
  // sends its signals once it has said it is connected, and checks each one ended as
  // ALT F4 ends, with 128 + the ending signal, the terminal given back.
  void RunAll(const std::string& frontendEnv, const std::vector<Run>& runs, const TempDir& tmuxDir) {
    TmuxSession tmux(tmuxDir);
    for (const Run& r : runs) {
      ASSERT_TRUE(tmux.Start(r.name,
                             "TERM=screen " + frontendEnv + " QUIRVA_HOME='" + dir / "home" +
                                 "' ECOTERM_KEYS='" + dir / "keys" + "' ECOTERM_SCREEN='" +
                                 dir / (r.name + ".screen") + "' ECOTERM_SPEECH_LOG='" +
                                 dir / (r.name + ".speech") + "'",
                             testsupport::EcotermBinary()));
    }
    for (const Run& r : runs) {
      SCOPED_TRACE(r.name);
      const std::string log = dir / (r.name + ".speech");
      ASSERT_TRUE(WaitUntil(
          [&] {
            const std::vector<std::string> said = SpeechLogLines(log);
            return std::find(said.begin(), said.end(), "speak\tConexão realizada") != said.end();
          },
          60000))
          << ReadFile(log);
      const int pid = tmux.ProgramPid(r.name, "ecoterm");
      ASSERT_GT(pid, 0) << "it ended first: " << ReadFile(tmux.AfterFile(r.name)) << "\n"
                        << ReadFile(dir / (r.name + ".speech"));
      // A SIGPIPE that ended it would come first: signals waiting
      // together are taken lowest first.
      for (int sig : r.signals) ASSERT_EQ(kill(pid, sig), 0);
    }
    for (const Run& r : runs) {
      SCOPED_TRACE(r.name);
      ASSERT_TRUE(WaitUntil([&] { return tmux.Ended(r.name); }, 60000)) << tmux.Capture(r.name);
      const TmuxSession::After after = tmux.ReadAfter(r.name);
      EXPECT_EQ(after.status, 128 + r.signals.back());
      EXPECT_TRUE(after.cooked) << after.text;
      EXPECT_EQ(tmux.Format(r.name, "#{alternate_on}"), "0");
      const std::vector<std::string> speech = SpeechLogLines(dir / (r.name + ".speech"));
      ASSERT_FALSE(speech.empty());
      EXPECT_EQ(speech.back(), kEnd);
      // The screen at the end: the farewell on the StatusLine.
      EXPECT_NE(ReadFile(dir / (r.name + ".screen")).find("Programa terminado"), std::string::npos);
    }
  }

  TempDir dir;
  std::unique_ptr<ShellHost> host;
};

TEST_F(EndSignals, TerminalFrontEndEndsInOrderAndGivesTheTerminalBack) {
  for (const Output& out : Outputs(dir)) {
    SCOPED_TRACE(out.name);
    TempDir tmuxDir;
    const std::string env = std::string("ECOTERM_CONSOLE=terminal ") + out.env;
    RunAll(env, {{std::string("term-") + out.name, {SIGTERM}}, {std::string("hup-") + out.name, {SIGHUP}}},
           tmuxDir);
  }
  TempDir tmuxDir;
  RunAll("ECOTERM_CONSOLE=terminal ECOTERM_AUDIO=null",
         {{"int-null", {SIGINT}}, {"pipe-null", {SIGPIPE, SIGTERM}}}, tmuxDir);
}

TEST_F(EndSignals, HeadlessEndsInOrder) {
  for (const Output& out : Outputs(dir)) {
    SCOPED_TRACE(out.name);
    TempDir tmuxDir;
    const std::string env = std::string("ECOTERM_CONSOLE=headless ") + out.env;
    RunAll(env, {{std::string("term-") + out.name, {SIGTERM}}, {std::string("hup-") + out.name, {SIGHUP}}},
           tmuxDir);
  }
  TempDir tmuxDir;
  RunAll("ECOTERM_CONSOLE=headless ECOTERM_AUDIO=null",
         {{"int-null", {SIGINT}}, {"pipe-null", {SIGPIPE, SIGTERM}}}, tmuxDir);
}

TEST_F(EndSignals, WindowEndsInOrder) {
  testsupport::Xvfb server;
  ASSERT_TRUE(server.problem().empty()) << server.problem();
  for (const Output& out : Outputs(dir)) {
    SCOPED_TRACE(out.name);
    TempDir tmuxDir;
    const std::string env = std::string("ECOTERM_CONSOLE=window DISPLAY=") + server.display() +
                            " SDL_RENDER_DRIVER=software " + out.env;
    RunAll(env, {{std::string("term-") + out.name, {SIGTERM}}, {std::string("hup-") + out.name, {SIGHUP}}},
           tmuxDir);
  }
  TempDir tmuxDir;
  RunAll(std::string("ECOTERM_CONSOLE=window DISPLAY=") + server.display() +
             " SDL_RENDER_DRIVER=software ECOTERM_AUDIO=null",
         {{"int-null", {SIGINT}}, {"pipe-null", {SIGPIPE, SIGTERM}}}, tmuxDir);
}

}  // namespace
