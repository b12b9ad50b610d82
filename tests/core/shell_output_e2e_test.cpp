// A shell's output heard through the "acompanhar" mode, in the whole
// program, headless, against Debian's telnetd running bash on 127.0.0.1:
// every line of a long output is said in order, a longer one is told as a
// count and its last screen, all of it stays in the review's history, a
// progress counter ends on its last state and a word cut by the right
// margin is said whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "support/ecoterm_run.h"
#include "support/telnet_host.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

std::string Numbered(const char* stem, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%03d", stem, n);
  return text;
}

std::string Lines(const char* stem, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += Numbered(stem, i) + "\n";
  return text;
}

class ShellOutputE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(testsupport::kTelnetd, X_OK) != 0)
      GTEST_SKIP() << testsupport::kTelnetd << " is missing: install inetutils-telnetd";
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "/bin/bash is missing";
  }

  std::string BashHost() {
    WriteFile(dir / "inputrc", "set enable-bracketed-paste off\n");
    return testsupport::WriteHostScript(dir / "host.sh", "cd '" + dir.path() + "' && exec env -i HOME='" +
                                                             dir.path() + "' TERM=vt100 PS1='$ ' INPUTRC='" +
                                                             (dir / "inputrc") +
                                                             "' HISTFILE=/dev/null /bin/bash --norc --noprofile -i");
  }

  void Settings(int port, const std::string& more = "") {
    testsupport::WriteFamilySettings(home / "QUIRVA.INI", "[ECOTERM]\nDIRECOTERM=\nNOMECOMPUT=127.0.0.1\nPORTA=" +
                                                              std::to_string(port) + "\nMODOFALA=A\n" + more);
  }

  // Every numbered line from 1 to count said in order from the utterance
  // at; at ends just after the last; the first line missing, or "".
  static std::string InOrder(const testsupport::EcotermRun& o, const char* stem, int count, int& at,
                             const std::string& prefix = "") {
    for (int i = 1; i <= count; ++i) {
      const std::string line = prefix + Numbered(stem, i);
      const int next = Find(o, line, at);
      if (next < 0) return line;
      at = next + 1;
    }
    return "";
  }

  // The last utterance said before the one at i (letters and recorded
  // numbers left aside); "" when none.
  static std::string SpokenBefore(const testsupport::EcotermRun& o, int i) {
    while (--i >= 0)
      if (o.speech[size_t(i)].rfind("speak\t", 0) == 0) return o.speech[size_t(i)];
    return "";
  }

  // Where the utterance holding text first stands at or after from; -1
  // when none does.
  static int Find(const testsupport::EcotermRun& o, const std::string& text, int from = 0) {
    for (int i = std::max(from, 0); i < int(o.speech.size()); ++i)
      if (o.speech[size_t(i)].find(text) != std::string::npos) return i;
    return -1;
  }

  TempDir dir;
  TempDir home;
};

// A cat of 60 lines, then 500 lines and the review walking all of them
// from the oldest row of the history.
TEST_F(ShellOutputE2E, NothingScrolledAwayIsLost) {
  WriteFile(dir / "sessenta", Lines("lin", 60));
  WriteFile(dir / "quinhentas", Lines("fim", 500));
  testsupport::TelnetHost host(BashHost());
  ASSERT_NE(host.port(), 0);
  // The review stops reading when the next key is already there, so its
  // keys are paced; the dump (Ctrl+ALT+F3) writes the history as text.
  Settings(host.port(), "DUMPTEXTO=SIM\nARQDUMP=historico.txt\n");
  const auto o = testsupport::RunEcotermHeadless(
      dir, home.path(), {},
      "{waitfor $ }{waitquiet 300}"
      "cat sessenta{Enter}{waitspeech lin060}{waitquiet 300}"
      "cat quinhentas{Enter}{waitspeech fim500}{waitquiet 300}"
      "{Alt+F9}{wait 300}{Ctrl+Home}{wait 300}{Ctrl+K}{waitspeech -}{wait 300}"
      "{F5}{wait 300}fim001{Enter}{wait 300}{Space}{waitspeech fim001}{wait 300}{Down}{waitspeech fim002}"
      "{wait 300}{PgDn}{waitspeech fim0}{wait 300}{Esc}{wait 300}{Ctrl+Alt+F3}{wait 300}{Alt+F4}s",
      60000, {{"VISUAL", "/bin/true"}, {"EDITOR", "/bin/true"}});
  ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();

  // All 60 lines, in order.
  int at = 0;
  EXPECT_EQ(InOrder(o, "lin", 60, at), "") << o.SpeechText();
  const int sixty = Find(o, "lin060");

  // 500 lines: the count of lines passed over, then the last screen.
  const int cat = Find(o, "fim", sixty);
  ASSERT_GT(cat, 0) << o.SpeechText();
  std::smatch count;
  const std::string before = SpokenBefore(o, cat);
  EXPECT_TRUE(std::regex_match(before, count, std::regex("speak\\t([0-9]+) linhas")))
      << o.SpeechText();
  if (count.size() > 1) {
    EXPECT_GE(std::stoi(count[1]), 400);
  }
  EXPECT_GE(Find(o, "fim480", cat), cat);
  const int last = Find(o, "fim500", cat);
  EXPECT_GE(last, cat);
  EXPECT_EQ(Find(o, "fim100", cat), -1) << "read before the review";

  // Ctrl+Home: the oldest row, far above the screen; the search finds the
  // first line there and Down and PgDn go on from it.
  const int oldest = Find(o, "speak\t-", last);
  ASSERT_GT(oldest, last) << o.SpeechText();
  EXPECT_LE(std::stoi(o.speech[size_t(oldest)].substr(6)), -476);
  const int first = Find(o, "speak\tfim001", oldest);
  EXPECT_GT(first, oldest) << o.SpeechText();
  EXPECT_GT(Find(o, "speak\tfim002", first), first) << o.SpeechText();
  EXPECT_GT(Find(o, "speak\tfim026", first), first) << "a screen down" << o.SpeechText();

  // The history as text: every line in order, no escape sequences.
  ASSERT_TRUE(testsupport::FileExists(home / "historico.txt"));
  const std::string dump = testsupport::ReadFile(home / "historico.txt");
  EXPECT_EQ(dump.find('\x1b'), std::string::npos);
  size_t from = 0;
  for (const char* stem : {"lin", "fim"})
    for (int i = 1; i <= (stem[0] == 'l' ? 60 : 500); ++i) {
      const size_t next = dump.find(Numbered(stem, i) + "\n", from);
      ASSERT_NE(next, std::string::npos) << Numbered(stem, i) << "\n" << dump;
      from = next;
    }
}

// A progress counter, fast and slow, and a word the margin cut.
TEST_F(ShellOutputE2E, RewrittenAndCutLines) {
  testsupport::TelnetHost host(BashHost());
  ASSERT_NE(host.port(), 0);
  Settings(host.port());
  const auto o = testsupport::RunEcotermHeadless(
      dir, home.path(), {},
      "{waitfor $ }{waitquiet 300}"
      "for i in $(seq 1 100); do printf '\\r%d%%' $i; sleep 0.02; done; echo; echo feito{Enter}"
      "{waitspeech feito}{waitquiet 300}"
      "for i in $(seq 1 20); do printf '\\r%d%%' $((i*5)); sleep 0.2; done; echo; echo lento{Enter}"
      "{waitspeech lento}{waitquiet 300}"
      "printf '%-73s%s\\n' 'um dois tres' paralelepipedo; echo pronto{Enter}{waitspeech pronto}{waitquiet 300}"
      "{Alt+F4}s",
      60000);
  ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();

  // Each counter ends on its last state, said before what followed it.
  const int fast = Find(o, "speak\tfeito");
  ASSERT_GT(fast, 0);
  EXPECT_EQ(SpokenBefore(o, fast), "speak\t100%") << o.SpeechText();
  // The command line itself holds "lento" too: the output is the last.
  const int slow = int(std::find(o.speech.rbegin(), o.speech.rend(), "speak\tlento").base() - o.speech.begin()) - 1;
  ASSERT_GT(slow, fast);
  EXPECT_EQ(SpokenBefore(o, slow), "speak\t100%") << o.SpeechText();
  EXPECT_EQ(o.Count("speak\t100%"), 2) << "each last state said once" << o.SpeechText();
  // The slow one is heard while it runs, not only at its start.
  bool midway = false;
  for (int i = fast + 1; i < slow; ++i) {
    std::smatch m;
    if (std::regex_match(o.speech[size_t(i)], m, std::regex("speak\\t([0-9]+)%")) && std::stoi(m[1]) >= 30 &&
        std::stoi(m[1]) <= 95)
      midway = true;
  }
  EXPECT_TRUE(midway) << o.SpeechText();

  // The word the margin cut, said whole and never in halves.
  EXPECT_GE(Find(o, "paralelepipedo", slow), slow) << o.SpeechText();
  EXPECT_EQ(Find(o, "speak\tlepipedo", slow), -1) << o.SpeechText();
  EXPECT_EQ(Find(o, "speak\tepipedo", slow), -1) << o.SpeechText();
}

}  // namespace
