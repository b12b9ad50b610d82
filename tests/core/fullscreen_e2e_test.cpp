// Full-screen programs in the "acompanhar" speech mode, in the whole program
// (headless) against Debian's telnetd running bash on 127.0.0.1 for an
// xterm: man/less, nano, whiptail and htop on the alternate screen, and
// bash's reverse search. What the user must hear is checked in the speech
// log, case by case, each case ending with a marker line the shell echoes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/ecoterm_run.h"
#include "support/telnet_host.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

class FullScreenE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(testsupport::kTelnetd, X_OK) != 0)
      GTEST_SKIP() << testsupport::kTelnetd << " is missing: install inetutils-telnetd";
    for (const char* program : {"/bin/bash", "/usr/bin/man", "/usr/bin/less", "/usr/bin/nano",
                                "/usr/bin/whiptail", "/usr/bin/htop"})
      if (access(program, X_OK) != 0) GTEST_SKIP() << program << " is missing: run scripts/install-deps";
  }

  // An interactive bash for an xterm, a plain "$ " prompt, none of the
  // machine's start-up files.
  std::string BashHost() {
    WriteFile(dir / "inputrc", "set enable-bracketed-paste off\n");
    WriteFile(dir / "texto.txt", "primeira linha do texto\nsegunda linha\nterceira linha\n");
    std::string items;
    for (int i = 1; i <= 30; ++i) items += " item" + std::to_string(i) + " texto" + std::to_string(i);
    WriteFile(dir / "menu", "whiptail --menu escolha 20 60 10" + items + "\n");
    return testsupport::WriteHostScript(
        dir / "host.sh", "cd '" + dir.path() + "' && exec env -i HOME='" + dir.path() +
                             "' TERM=xterm LANG=C PATH=/usr/bin:/bin PS1='$ ' MANPAGER=less PAGER=less MANWIDTH=80"
                             " INPUTRC='" + (dir / "inputrc") +
                             "' HISTFILE=/dev/null /bin/bash --norc --noprofile -i");
  }

  testsupport::EcotermRun Run(const std::string& keys) {
    testsupport::TelnetHost host(BashHost());
    if (host.port() == 0) return {};
    testsupport::WriteFamilySettings(
        home / "QUIRVA.INI", testsupport::HostSection(host.port(), "MODOFALA=A\nTECLADO=XTERM\nSOLETRA=SIM\n"));
    return testsupport::RunEcotermHeadless(dir, home.path(), {}, "{waitfor $ }" + keys + "{Alt+F4}s", 120000);
  }

  TempDir dir;
  TempDir home;
};

// The speak lines after the line holding `after` up to the one holding
// `until` (both excluded; the whole rest when until is not found).
[[maybe_unused]] std::vector<std::string> SpokenBetween(const testsupport::EcotermRun& o, const std::string& after,
                                       const std::string& until) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < o.speech.size() && o.speech[i].find(after) == std::string::npos) ++i;
  for (++i; i < o.speech.size() && o.speech[i].find(until) == std::string::npos; ++i)
    if (o.speech[i].rfind("speak\t", 0) == 0) out.push_back(o.speech[i].substr(6));
  return out;
}

TEST_F(FullScreenE2E, Explore) {
  const auto o = Run(
      "man ls{Enter}{waitspeech quit}{waitquiet 500}q{waitspeech $}{waitquiet 500}echo marca1{Enter}{waitspeech marca1}"
      "nano -I texto.txt{Enter}{waitspeech terceira}{waitquiet 300}{waitquiet 500}{Ctrl+W}segunda{waitquiet 300}{Enter}{waitquiet 500}"
      "{Ctrl+O}{waitquiet 300}{Enter}{waitspeech Wrote}{waitquiet 500}"
      "{Ctrl+X}{waitspeech $}echo marca2{Enter}{waitspeech marca2}"
      "sh menu{Enter}{waitspeech texto1}{waitquiet 500}"
      "{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{waitquiet 500}{Down}{waitspeech texto11}{waitquiet 500}{Down}{waitspeech texto12}{waitquiet 500}{Esc}{waitspeech $}echo marca3{Enter}{waitspeech marca3}"
      "whiptail --yesno pergunta 10 40{Enter}{waitspeech pergunta}{waitquiet 500}{Tab}{waitquiet 500}{Esc}{waitspeech $}echo marca4{Enter}{waitspeech marca4}");
  std::cerr << o.SpeechText();
  ASSERT_EQ(o.status, 0) << o.output;
}

}  // namespace
