// The auto-search of the whole program against real hosts under Debian's
// telnetd: the demo shop's catalogue of 200 items with its highlight bar,
// and a slow list host that counts the cursor-down sequences it got.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/ecoterm_run.h"
#include "support/telnet_host.h"

namespace {

using testsupport::TelnetHost;
using testsupport::TempDir;
using testsupport::WriteFamilySettings;
using testsupport::WriteFile;
using Outcome = testsupport::EcotermRun;

class AutoSearchE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(testsupport::kTelnetd, X_OK) != 0)
      GTEST_SKIP() << testsupport::kTelnetd << " is missing: install inetutils-telnetd";
  }

  // telnetd runs the Python program for each connection.
  std::string PythonHost(const std::string& script) {
    const std::string path = dir / "host.sh";
    WriteFile(path, "#!/bin/sh\nexec /usr/bin/python3 " + script + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  Outcome Run(const TelnetHost& host, const std::string& ecoterm, const std::string& keys) {
    return testsupport::RunAgainstHost(dir, home, host.port(), ecoterm, keys);
  }

  // Speech log lines from the first one equal to `from` on.
  static std::vector<std::string> From(const Outcome& o, const std::string& from) {
    const int start = o.Index(from);
    if (start < 0) return {};
    return {o.speech.begin() + start, o.speech.end()};
  }

  static int Tones(const std::vector<std::string>& lines) {
    int n = 0;
    for (const std::string& line : lines) n += line == "tone\t";
    return n;
  }

  TempDir dir;
  TempDir home;
};

// Messages have no recordings here: the log shows their texts.
const std::string kAsked = "speak\tInforme texto a auto-buscar";

// The demo shop: menu option 4 is a catalogue walked with the arrows under
// a highlight bar, 20 items a page; Enter names the highlighted item. The
// row found is read before anything else is said: by the idle reader in
// the normal mode, at once in the acompanhar mode (where the search is one
// key and only changes after a key are read).
TEST_F(AutoSearchE2E, StopsOnTheItemOfTheDemoCatalogueAndTheRowIsRead) {
  for (const char* mode : {"N", "A"}) {
    SCOPED_TRACE(std::string("MODOFALA=") + mode);
    TelnetHost host(PythonHost(testsupport::SourceDir() + "/tools/demo-host/loja.py"));
    Outcome o = Run(host, std::string("MODOFALA=") + mode + "\nDELAYBUSCA=20\n",
                    "{waitfor Opção:}4{Enter}{waitfor Fita adesiva}{wait 300}"
                    "{Alt+F11}{waitspeech auto-buscar}item 150{Enter}"
                    // Item 150 shows once the page of 141 to 160 is drawn; the
                    // search stops at most ten steps later, and the row is
                    // read: the first thing said after the search holds it.
                    "{waitfor Item 150}{waitspeech Item 150}{Enter}{waitfor escolheu}{dump}{wait 300}{Esc}"
                    "{waitfor Opção:}0{Enter}{waitfor logo}{Alt+F4}s");
    ASSERT_EQ(o.status, 0) << o.output;
    ASSERT_FALSE(o.screens.empty());
    bool chosen = false;
    for (const auto& screen : o.screens)
      for (const auto& row : screen) chosen |= row.find("Você escolheu o item 150:") != std::string::npos;
    EXPECT_TRUE(chosen) << "the highlight did not stop on item 150";
    // The letters were said as typed; then the row the cursor rests on.
    const std::vector<std::string> after = From(o, kAsked);
    ASSERT_GT(after.size(), 1u);
    EXPECT_EQ(after[1], "letter\ti");
    std::string heard;
    for (size_t i = 1; i < after.size(); ++i)
      if (after[i].rfind("speak\t", 0) == 0) heard += after[i].substr(6) + "|";
    EXPECT_EQ(heard.find("Item 150"), heard.find_first_not_of(' ')) << heard;
    EXPECT_EQ(Tones(after), 0);
  }
}

TEST_F(AutoSearchE2E, AKeyStopsASearchForMissingTextWithTwoTones) {
  TelnetHost host(PythonHost(testsupport::SourceDir() + "/tools/demo-host/loja.py"));
  Outcome o = Run(host, "MODOFALA=N\nDELAYBUSCA=20\n",
                  "{waitfor Opção:}4{Enter}{waitfor Fita adesiva}{wait 300}"
                  "{Alt+F11}{waitspeech auto-buscar}nada{Enter}{wait 1500}x{waitquiet 300}{Enter}{waitfor escolheu}{dump}"
                  "{wait 300}{Esc}{waitfor Opção:}0{Enter}{waitfor logo}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(Tones(From(o, kAsked)), 2);
  // The search went down the list and stopped where it was.
  for (const auto& screen : o.screens)
    for (const auto& row : screen) EXPECT_EQ(row.find("Você escolheu o item 1:"), std::string::npos);
  bool chosen = false;
  for (const auto& screen : o.screens)
    for (const auto& row : screen) chosen |= row.find("Você escolheu o item") != std::string::npos;
  EXPECT_TRUE(chosen);
}

// A list host that takes its time: each cursor-down is answered 150 ms
// later with the next line; "q" makes it say how many it got.
const char* kSlowList = R"(
import os, sys, termios, time, tty
lines = ["Conta corrente", "SALDO em conta", "Extrato", "É isso", "é aquilo", "Saldo final",
         "Sair"]
tty.setraw(0)
def say(text):
    os.write(1, text.encode("cp1252"))
say(lines[0])
downs = 0
while True:
    data = os.read(0, 64)
    if not data:
        break
    for n in range(data.count(b"\x1b[B")):
        time.sleep(0.15)
        downs += 1
        say("\r\n" + lines[downs] if downs < len(lines) else "\a")
    if b"q" in data:
        say("\r\nsetas: %d\r\n" % downs)
)";

struct SlowCase {
  const char* name;
  const char* settings;
  const char* keys;  // after the first line shows; ends with q
  int downs;         // cursor-downs the host got
  int tones;         // warning tones after the first ALT F11 or repeat
};

// DELAYBUSCA 0: no wait beyond the host's answer, and each step waits for
// it (a search that did not would send several steps and overshoot).
const SlowCase kSlowCases[] = {
    {"either case matches, and the repeat goes on to the next", "",
     "{Alt+F11}{waitspeech auto-buscar}saldo{Enter}{waitfor SALDO em conta}{waitquiet 600}"
     "{Alt+Shift+F11}{waitfor Saldo final}{waitquiet 600}q",
     5, 0},
    {"accented capitals are not folded", "", "{Alt+F11}{waitspeech auto-buscar}é{Enter}{waitfor é aquilo}{waitquiet 600}q", 4, 0},
    {"with an HP host Ctrl+F11 repeats, in VT100 terms", "TERMINAL=HP700\n",
     "{Alt+F11}{waitspeech auto-buscar}saldo{Enter}{waitfor SALDO em conta}{waitquiet 600}"
     "{Ctrl+F11}{waitfor Saldo final}{waitquiet 600}q",
     5, 0},
    {"Esc while typing starts no search", "", "{Alt+F11}{waitspeech auto-buscar}sal{Esc}{waitquiet 600}q", 0, 2},
    {"a repeat before any search", "", "{Alt+Shift+F11}{waitquiet 600}q", 0, 2},
    {"backspace takes back the last letter", "",
     "{Alt+F11}{waitspeech auto-buscar}extratoo{Backspace}{Enter}{waitfor Extrato}{waitquiet 600}q", 2, 0},
};

TEST_F(AutoSearchE2E, SlowListHost) {
  WriteFile(dir / "list.py", kSlowList);
  for (const SlowCase& c : kSlowCases) {
    SCOPED_TRACE(c.name);
    TelnetHost host(PythonHost(dir / "list.py"));
    Outcome o = Run(host, std::string("MODOFALA=N\nDELAYBUSCA=0\n") + c.settings,
                    std::string("{waitfor Conta corrente}{wait 300}") + c.keys +
                        "{waitfor setas:}{Alt+F4}s");
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(o.Shows("setas: " + std::to_string(c.downs)));
    const int start = std::max(o.Index(kAsked), o.Index("speak\tConexão realizada"));
    ASSERT_GE(start, 0);
    EXPECT_EQ(Tones({o.speech.begin() + start, o.speech.end()}), c.tones);
  }
}

}  // namespace
