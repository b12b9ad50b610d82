// The whole program, headless, against Debian's telnetd: the window size the
// host's programs see, 8-bit text both ways, and what the function and
// editing keys send with each key set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/ecoterm_run.h"
#include "support/telnet_host.h"

namespace {

using testsupport::ReadFile;
using testsupport::TelnetHost;
using testsupport::TempDir;
using testsupport::WriteFamilySettings;
using testsupport::WriteFile;
using Outcome = testsupport::EcotermRun;

class TelnetOptionsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(testsupport::kTelnetd, X_OK) != 0) GTEST_SKIP() << "telnetd is missing";
  }

  std::string HostProgram(const std::string& body) {
    const std::string path = dir / "host.sh";
    WriteFile(path, "#!/bin/bash\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }

  // Runs the program against host with these [ECOTERM] keys besides the
  // host's address; message texts go to the speech log as text.
  Outcome Run(const TelnetHost& host, const std::string& ecoterm, const std::string& keys) {
    WriteFamilySettings(home / "QUIRVA.INI", "[ECOTERM]\nDIRECOTERM=\nMODOFALA=M\nNOMECOMPUT=127.0.0.1\nPORTA=" +
                                                 std::to_string(host.port()) + "\n" + ecoterm);
    return testsupport::RunEcotermHeadless(dir, home.path(), {}, keys);
  }

  std::string Recorded() { return ReadFile(dir / "got"); }

  TempDir dir;
  TempDir home;
};

// The host's programs get the profile's rows (the prompt comes first, so
// telnetd has had the answer by then).
TEST_F(TelnetOptionsE2E, SttySizeShowsTheProfilesRows) {
  struct {
    const char* settings;
    const char* size;
  } cases[] = {
      {"NUMLINHAS=24\n", "tamanho [24 80]"},
      {"NUMLINHAS=30\n", "tamanho [30 80]"},
      {"NUMLINHAS=30\nENVIATAMANHO=NAO\n", "tamanho [0 0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    TelnetHost host(HostProgram("printf 'pronto> '\nread x\necho \"tamanho [$(stty size)]\"\nsleep 30\n"));
    Outcome o = Run(host, c.settings, "{waitfor pronto>}{Enter}{waitfor tamanho}{wait 200}{Alt+F4}s");
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(o.Shows(c.size)) << testing::PrintToString(o.last());
  }
}

// Accented letters keep their eighth bit on the way to the host's program,
// a 255 arrives as itself, and the host's 8-bit text comes back whole.
TEST_F(TelnetOptionsE2E, EightBitTextPassesBothWays) {
  TelnetHost host(HostProgram("printf 'pronto> '\nIFS= read -r line\nprintf '%s' \"$line\" > " + (dir / "got") +
                              "\nprintf 'gravado \\343\\347\\351\\n'\nsleep 30\n"));
  Outcome o = Run(host, "", "{waitfor pronto>}São Paulo ÿ ação{Enter}{waitfor gravado}{wait 200}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(Recorded(), "S\xE3o Paulo \xFF a\xE7\xE3o");
  EXPECT_TRUE(o.Shows("gravado ãçé"));
}

// Each key set, in both cursor-key modes: the bytes the host's program
// reads in raw mode, and the terminal name it was given.
TEST_F(TelnetOptionsE2E, KeysSendWhatTheHostsTerminalExpects) {
  const std::string esc = "\x1b";
  struct {
    const char* name;
    const char* settings;
    bool application;  // the host switches the cursor keys to ESC O first
    const char* term;
    std::string bytes;
  } cases[] = {
      {"xterm keys", "TECLADO=XTERM\n", false, "xterm",
       esc + "OP" + esc + "OS" + esc + "[15~" + esc + "[21~" + esc + "[24~" + esc + "[1;5P" + esc + "[21;5~" +
           esc + "[3~" + "\x7f" + esc + "[H" + esc + "[F" + esc + "[2~" + esc + "[5~" + esc + "[6~" + esc +
           "[A"},
      {"xterm keys, application cursor mode", "TECLADO=XTERM\n", true, "xterm",
       esc + "OP" + esc + "OS" + esc + "[15~" + esc + "[21~" + esc + "[24~" + esc + "[1;5P" + esc + "[21;5~" +
           esc + "[3~" + "\x7f" + esc + "OH" + esc + "OF" + esc + "[2~" + esc + "[5~" + esc + "[6~" + esc +
           "OA"},
      {"an explicit terminal name wins", "TECLADO=XTERM\nTERMINAL=vt220\n", false, "vt220",
       esc + "OP" + esc + "OS" + esc + "[15~" + esc + "[21~" + esc + "[24~" + esc + "[1;5P" + esc + "[21;5~" +
           esc + "[3~" + "\x7f" + esc + "[H" + esc + "[F" + esc + "[2~" + esc + "[5~" + esc + "[6~" + esc +
           "[A"},
      {"VT100 keys by default", "", false, "vt100",
       esc + "[M" + esc + "[P" + esc + "[Q" + esc + "[V" + esc + "[X" + esc + "[k" + esc + "[t" + "\x7f" +
           "\x08" + esc + "[H" + esc + "[K" + esc + "[L" + esc + "[I" + esc + "[G" + esc + "[A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetHost host(HostProgram(std::string("echo \"TERM=$TERM\" > ") + (dir / "term") + "\n" +
                                (c.application ? "printf '\\033[?1h'\n" : "") +
                                "stty raw -echo\nprintf 'pronto> '\nIFS= read -r -d . keys\nprintf '%s' \"$keys\" > " +
                                (dir / "got") + "\nstty sane\necho gravado\nsleep 30\n"));
    Outcome o = Run(host, c.settings,
                    "{waitfor pronto>}{F1}{F4}{F5}{F10}{F12}{Ctrl+F1}{Ctrl+F10}{Del}{Backspace}{Home}{End}{Ins}"
                    "{PgUp}{PgDn}{Up}.{waitfor gravado}{wait 200}{Alt+F4}s");
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(testing::PrintToString(Recorded()), testing::PrintToString(c.bytes));
    EXPECT_EQ(ReadFile(dir / "term"), std::string("TERM=") + c.term + "\n");
  }
}

// The host's erase character is DEL: with the xterm keys Backspace erases
// at a cooked-mode prompt; the VT100 keys send BS, which it keeps.
TEST_F(TelnetOptionsE2E, BackspaceErasesAtALinuxPrompt) {
  struct {
    const char* settings;
    const char* line;
  } cases[] = {
      {"TECLADO=XTERM\n", "abc"},
      {"TECLADO=VT100\n", "abx\bc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    TelnetHost host(HostProgram("printf 'pronto> '\nIFS= read -r line\nprintf '%s' \"$line\" > " + (dir / "got") +
                                "\necho gravado\nsleep 30\n"));
    Outcome o = Run(host, c.settings, "{waitfor pronto>}abx{Backspace}c{Enter}{waitfor gravado}{wait 200}{Alt+F4}s");
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(Recorded(), c.line);
  }
}

// Real full-screen programs take the xterm keys: htop leaves with F10, and
// less goes to the last line with End; both leave the shell's screen as it
// was.
TEST_F(TelnetOptionsE2E, FullScreenProgramsTakeTheXtermKeys) {
  if (access("/usr/bin/htop", X_OK) != 0 || access("/usr/bin/less", X_OK) != 0) GTEST_SKIP() << "htop or less missing";
  TelnetHost host(HostProgram("printf 'pronto> '\nread x\nhtop\necho saiu do htop\n"
                              "seq 1 500 > " + (dir / "lines") + "\nless " + (dir / "lines") +
                              "\necho saiu do less\nsleep 30\n"));
  Outcome o = Run(host, "TECLADO=XTERM\n",
                  "{waitfor pronto>}{Enter}{wait 1500}{F10}{waitfor saiu do htop}{wait 500}{End}{waitfor (END)}"
                  "{wait 300}q{waitfor saiu do less}{wait 200}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(o.Shows("saiu do less"));
  // Each drew on the alternate screen: the shell's lines are back.
  EXPECT_TRUE(o.Shows("pronto>"));
  EXPECT_TRUE(o.Shows("saiu do htop"));
  EXPECT_FALSE(o.Shows("(END)"));
}

}  // namespace
