// Full-screen programs in the "acompanhar" speech mode, in the whole program
// (headless) against Debian's telnetd running bash on 127.0.0.1 for an
// xterm: man/less, nano, whiptail and htop on the alternate screen, and
// bash's reverse search. What the user must hear is checked in the speech
// log, case by case, each case ending with a marker line the shell echoes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// The speak lines after the first line holding `after` up to the next one
// holding `until` (both left out; the whole rest when until is not there).
std::vector<std::string> SpokenBetween(const testsupport::EcotermRun& o, const std::string& after,
                                       const std::string& until) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < o.speech.size() && o.speech[i].find(after) == std::string::npos) ++i;
  for (++i; i < o.speech.size() && o.speech[i].find(until) == std::string::npos; ++i)
    if (o.speech[i].rfind("speak\t", 0) == 0) out.push_back(o.speech[i].substr(6));
  return out;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += "[" + t + "]";
  return out;
}

bool AnyHolds(const std::vector<std::string>& texts, const std::string& part) {
  for (const std::string& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

// One bash session, a case after another; each case ends with a marker the
// shell echoes, so its speech is what lies between two markers.
TEST_F(FullScreenE2E, ProgramsAndDialogsSayOnlyWhatIsNew) {
  const auto o = Run(
      // man/less: quitting goes back to the shell's screen.
      "man ls{Enter}{waitspeech quit}{waitquiet 300}q{waitspeech $}echo marca1{Enter}{waitspeech marca1}"
      // nano: a search and a write put up prompts and messages over the
      // shortcut bars; quitting.
      "nano -I texto.txt{Enter}{waitspeech terceira}{waitquiet 300}{Ctrl+W}segunda{waitquiet 300}{Enter}"
      "{waitquiet 300}{Ctrl+O}{waitquiet 300}{Enter}{waitspeech Wrote}{waitquiet 300}"
      "{Ctrl+X}{waitspeech $}echo marca2{Enter}{waitspeech marca2}"
      // A menu of 30 entries, 10 shown: the list scrolls at the 10th.
      "sh menu{Enter}{waitspeech <Cancel>}{waitspeech item1 texto1}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}"
      "{waitspeech texto10}{waitquiet 300}{Down}{waitspeech texto11}{waitquiet 300}{Down}{waitspeech texto12}"
      "{waitquiet 300}{Esc}{waitspeech $}echo marca3{Enter}{waitspeech marca3}"
      "whiptail --yesno pergunta 10 40{Enter}{waitspeech pergunta}{waitquiet 300}{Esc}{waitspeech $}"
      "echo marca4{Enter}{waitspeech marca4}"
      // bash's reverse search, a key at a time.
      "{Ctrl+R}{waitspeech reverse}e{waitspeech marca4}c{waitquiet 300}h{waitquiet 300}{Ctrl+G}"
      "{waitquiet 300}echo marca5{Enter}{waitspeech marca5}");
  ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();

  // Quitting man: the prompt, nothing of the shell's old lines.
  EXPECT_EQ(Joined(SpokenBetween(o, "speak\tquit", "marca1")), "[$]") << o.SpeechText();

  // nano: the shortcut bars once, at the start; the search and write
  // prompts' own bars once; quitting says the prompt alone.
  const std::vector<std::string> nano = SpokenBetween(o, "speak\tmarca1", "marca2");
  EXPECT_EQ(std::count(nano.begin(), nano.end(), "^X Exit"), 1) << Joined(nano);
  EXPECT_EQ(std::count(nano.begin(), nano.end(), "^U Paste"), 1) << Joined(nano);
  EXPECT_TRUE(AnyHolds(nano, "Wrote 3 lines")) << Joined(nano);
  ASSERT_GE(nano.size(), 2u);
  EXPECT_EQ(nano.back(), "$") << Joined(nano);
  EXPECT_EQ(nano[nano.size() - 2].find("nano"), std::string::npos) << Joined(nano);

  // The menu: no scrollbar glyph; its focus named last when it opens; a
  // Down that scrolls the list says the new entry alone.
  const std::vector<std::string> menu = SpokenBetween(o, "speak\tmarca2", "marca3");
  for (const std::string& t : menu) {
    EXPECT_EQ(t.find('#'), std::string::npos) << Joined(menu);
    EXPECT_EQ(t.find('?'), std::string::npos) << Joined(menu);
  }
  EXPECT_EQ(Joined(SpokenBetween(o, "speak\t<Cancel>", "texto10")), "[item1 texto1]") << Joined(menu);
  EXPECT_EQ(Joined(SpokenBetween(o, "speak\titem1 texto1", "marca3")),
            "[item10 texto10][item11 texto11][item12 texto12][$]")
      << Joined(menu);

  // The yes/no box: the text, then the focused button.
  EXPECT_EQ(Joined(SpokenBetween(o, "speak\tmarca3", "marca4")), "[pergunta][<No>][<Yes>][$]") << o.SpeechText();

  // The search prompt is said once, then only what each key changed.
  const std::vector<std::string> search = SpokenBetween(o, "speak\tmarca4", "marca5");
  int prompts = 0;
  for (const std::string& t : search) prompts += t.find("reverse-i-search") != std::string::npos;
  EXPECT_EQ(prompts, 1) << Joined(search);
}

// htop left alone: after its first screen, its meters and counters that
// change again and again say nothing (it refreshes every half second
// here, so a few seconds hold many refreshes).
TEST_F(FullScreenE2E, HtopLeftAloneIsQuiet) {
  const auto o = Run("htop -d 5{Enter}{waitspeech Quit}{waitquiet 10}{wait 8000}q{waitspeech $}echo marca1{Enter}{waitspeech marca1}");
  ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();
  const std::vector<std::string> idle = SpokenBetween(o, "Quit", "marca1");
  ASSERT_FALSE(idle.empty()) << o.SpeechText();
  EXPECT_LE(idle.size(), 2u) << Joined(idle);
  EXPECT_EQ(idle.back(), "$") << Joined(idle);
}

}  // namespace
