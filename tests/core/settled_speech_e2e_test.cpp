// The "acompanhar" speech mode in the whole program, headless, against
// Debian's telnetd running bash on 127.0.0.1: a command's output is said
// once, the typed command is only spelled, a recalled command is said, and
// ALT F6 silences what was still to be said.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/ecoterm_run.h"
#include "support/telnet_host.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

class SettledSpeechE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(testsupport::kTelnetd, X_OK) != 0)
      GTEST_SKIP() << testsupport::kTelnetd << " is missing: install inetutils-telnetd";
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "/bin/bash is missing";
  }

  // bash as telnetd runs it for a login: interactive, with a plain "$ "
  // prompt and nothing of the machine's own start-up files.
  std::string BashHost() {
    WriteFile(dir / "inputrc", "set enable-bracketed-paste off\n");
    return testsupport::WriteHostScript(dir / "host.sh", "exec env -i HOME='" + dir.path() +
                                                             "' TERM=vt100 PS1='$ ' INPUTRC='" + (dir / "inputrc") +
                                                             "' HISTFILE=/dev/null /bin/bash --norc --noprofile -i");
  }

  TempDir dir;
  TempDir home;
};

TEST_F(SettledSpeechE2E, OutputOnceRecalledCommandAndAltF6) {
  testsupport::TelnetHost host(BashHost());
  ASSERT_NE(host.port(), 0);
  // A long settling wait leaves time to press ALT F6 before the reading.
  testsupport::WriteFamilySettings(home / "QUIRVA.INI",
                                   "[ECOTERM]\nDIRECOTERM=\nNOMECOMPUT=127.0.0.1\nPORTA=" +
                                       std::to_string(host.port()) +
                                       "\nMODOFALA=A\nESPERAFALA=1000\nSOLETRA=SIM\n");
  const auto o = testsupport::RunEcotermHeadless(
      dir, home.path(), {},
      "{waitfor $ }{wait 2500}"
      "echo resultado{Enter}{waitspeech resultado}"
      "{Up}{waitspeech echo resultado}"
      "{Ctrl+U}{wait 500}echo silencio{Enter}{waitfor silencio}{wait 200}{Alt+F6}{wait 2500}"
      "{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;

  // The output, said once; the command line was spelled as it was typed
  // and is not read again.
  EXPECT_EQ(o.Count("speak\tresultado"), 1);
  EXPECT_TRUE(o.Said("letter\te"));
  const int output = o.Index("speak\tresultado");
  // Up: bash puts the last command back on the line, and it is said.
  const int recalled = o.Index("speak\techo resultado");
  EXPECT_EQ(o.Count("speak\techo resultado"), 1);
  EXPECT_GT(recalled, output);

  // ALT F6 before the host had been quiet long enough: never said.
  EXPECT_TRUE(o.Shows("silencio"));
  EXPECT_FALSE(o.Said("speak\tsilencio"));
  EXPECT_EQ(o.speech.back(), "speak\tPrograma terminado");
}

}  // namespace
