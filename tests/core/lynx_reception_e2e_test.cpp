// ALT F3 in lynx mode against the real lynx browser under Debian's telnetd
// (the page printed by the browser lands in the file between the markers),
// and against a scripted browser of the older kind that asks "[y]".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/lynx_reception.h"
#include "support/ecoterm_run.h"
#include "support/telnet_host.h"

namespace {

using core::lynx::kEndMarker;
using core::lynx::kStartMarker;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TelnetHost;
using testsupport::TempDir;
using testsupport::WriteFamilySettings;
using testsupport::WriteFile;
using Outcome = testsupport::EcotermRun;

const char* const kLynx = "/usr/bin/lynx";

class LynxReceptionE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(testsupport::kTelnetd, X_OK) != 0)
      GTEST_SKIP() << testsupport::kTelnetd << " is missing: install inetutils-telnetd";
    if (access(kLynx, X_OK) != 0) GTEST_SKIP() << kLynx << " is missing: install lynx";
  }

  // telnetd runs lynx on the page for each connection, with a home of its
  // own, the system's configuration and English messages, so that no
  // user's settings count.
  std::string LynxHost(const std::string& html) {
    WriteFile(dir / "page.html", html);
    mkdir((dir / "lynxhome").c_str(), 0755);
    return HostScript("export HOME=" + dir / "lynxhome" +
                      " LYNX_CFG=/etc/lynx/lynx.cfg LC_ALL=C LANG=C\n"
                      "unset LYNX_LSS WWW_HOME\n"
                      "exec " + kLynx + " " + dir / "page.html");
  }

  std::string PythonHost(const std::string& program) {
    WriteFile(dir / "browser.py", program);
    return HostScript("exec /usr/bin/python3 " + dir / "browser.py");
  }

  std::string HostScript(const std::string& body) {
    const std::string path = dir / "host.sh";
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  Outcome Run(const TelnetHost& host, const std::string& ecoterm, const std::string& keys) {
    return testsupport::RunAgainstHost(dir, home, host.port(), ecoterm, keys);
  }

  // Speech log lines from the first one equal to `from` up to the first
  // one equal to `to` after it (that one left out).
  static std::vector<std::string> Between(const Outcome& o, const std::string& from,
                                          const std::string& to) {
    auto start = std::find(o.speech.begin(), o.speech.end(), from);
    if (start == o.speech.end()) return {};
    return {start, std::find(start, o.speech.end(), to)};
  }

  static bool Starting(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines)
      if (line.rfind(start, 0) == 0) return true;
    return false;
  }

  TempDir dir;
  TempDir home;
};

// Messages have no recordings here: the log shows their texts.
const std::string kArchiving = "speak\tArquivando pagina www";
const std::string kSaved = "speak\tArquivo gravado.";
const std::string kFileError = "speak\tErro ao criar arquivo. Recepcao cancelada";
const std::string kOnlyEnd = std::string("\r\n") + kEndMarker + "\r\n";

const std::string kShortPage =
    "<html><head><title>Pagina de teste</title></head><body>\n"
    "<h1>Receitas da vovo</h1>\n"
    "<p>Bolo de fuba com erva-doce.</p>\n"
    "<p>Pao de queijo mineiro.</p>\n"
    "</body></html>\n";

// More than four screens: lynx asks whether to print it all.
std::string LongPage(int lines) {
  std::string html = "<html><head><title>Longa</title></head><body><h1>Lista comprida</h1>\n";
  for (int n = 1; n <= lines; ++n) html += "Linha numero " + std::to_string(n) + " do texto.<br>\n";
  return html + "</body></html>\n";
}

// What the file holds from the start marker to the end marker; empty when
// they are missing or out of order.
std::string Page(const std::string& text) {
  const size_t start = text.find(kStartMarker);
  const size_t end = text.find(kEndMarker);
  if (start == std::string::npos || end == std::string::npos || end < start) return {};
  return text.substr(start, end - start);
}

bool AnyScreenShows(const Outcome& o, const std::string& text) {
  for (const auto& screen : o.screens)
    for (const auto& row : screen)
      if (row.find(text) != std::string::npos) return true;
  return false;
}

// The whole way a user goes: lynx mode with ALT F5, ALT F3, the file's
// name; the page comes in a few seconds and the reception ends 8 s after
// the browser's last byte. The CR at the end brings the browser's page back.
TEST_F(LynxReceptionE2E, ShortPageLandsBetweenTheMarkers) {
  TelnetHost host(LynxHost(kShortPage));
  const std::string file = dir / "p.txt";
  Outcome o = Run(host, "MODOFALA=N\n",
                  "{waitfor Receitas da vovo}{Alt+F5}{Alt+F3}" + file +
                      "{Enter}{wait 5000}{waitfor Arquivo gravado.}{waitfor Pagina de teste}{dump}"
                      "{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  ASSERT_TRUE(FileExists(file));
  const std::string text = ReadFile(file);
  const std::string page = Page(text);
  for (const char* line : {"Receitas da vovo", "Bolo de fuba com erva-doce.", "Pao de queijo mineiro."})
    EXPECT_NE(page.find(line), std::string::npos) << line << " in " << text;
  EXPECT_EQ(text.find(kStartMarker), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - kOnlyEnd.size()), kOnlyEnd) << text;
  // The print menu is not part of the page.
  EXPECT_EQ(text.find("Printing Options"), std::string::npos) << text;
  EXPECT_TRUE(o.Said("speak\tModo lynx ligado"));
  const std::vector<std::string> during = Between(o, kArchiving, kSaved);
  ASSERT_FALSE(during.empty());
  EXPECT_TRUE(o.Said(kSaved));
  // Only the browser's own redraw puts its title bar back.
  ASSERT_GE(o.screens.size(), 2u);
  bool titleBack = false;
  for (const auto& row : o.screens[0]) titleBack |= row.find("Pagina de teste") != std::string::npos;
  EXPECT_TRUE(titleBack);
}

// A page of more than four screens, asked for with ALT F3 and "L" outside
// lynx mode: lynx's "(y)" question is answered, the whole page comes, a
// click is heard every 20 lines, and the file from ARQLYNX is appended to.
TEST_F(LynxReceptionE2E, LongPageIsConfirmedAndAppendedToArqlynx) {
  TelnetHost host(LynxHost(LongPage(100)));
  const std::string file = dir / "paginas.txt";
  WriteFile(file, "pagina anterior\r\n");
  Outcome o = Run(host, "MODOFALA=M\nARQLYNX=" + file + "\n",
                  "{waitfor Lista comprida}{Alt+F3}l{Enter}{wait 5000}{waitfor Arquivo gravado.}"
                  "{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  const std::string text = ReadFile(file);
  EXPECT_EQ(text.find("pagina anterior\r\n" + std::string(kStartMarker)), 0u) << text;
  const std::string page = Page(text);
  size_t at = 0;
  for (int n = 1; n <= 100; ++n) {
    at = page.find("Linha numero " + std::to_string(n) + " do texto.", at);
    ASSERT_NE(at, std::string::npos) << "line " << n << " in " << text;
  }
  EXPECT_EQ(text.find("Are you sure"), std::string::npos) << text;
  // The mudo mode says nothing of the printed lines: every click is the
  // reception's own.
  const int crs = (int)std::count(page.begin(), page.end(), '\r');
  const std::vector<std::string> during = Between(o, kArchiving, kSaved);
  ASSERT_FALSE(during.empty());
  EXPECT_EQ((int)std::count(during.begin(), during.end(), "click\t"), crs / 20) << crs << " lines";
}

// An unwritable name leaves the browser alone; Esc while the browser has
// not prompted yet stores only the end marker and cancels its printing,
// after which lynx shows its page again. (Names typed must fit the
// prompt's field: 35 characters.)
TEST_F(LynxReceptionE2E, UnwritableNameAndEscBeforeThePrompt) {
  TelnetHost host(LynxHost(kShortPage));
  const std::string file = dir / "p.txt";
  Outcome o = Run(host, "MODOFALA=L\n",
                  "{waitfor Receitas da vovo}{Alt+F3}/nao-existe/p.txt"
                      "{Enter}{waitfor Recepcao cancelada}{wait 1000}{dump}"
                      "{Alt+F3}" + file + "{Enter}{Esc}{waitfor Arquivo gravado.}"
                      "{waitfor request cancelled}{waitfor Receitas da vovo}{dump}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(o.Said(kFileError));
  EXPECT_LT(o.Index(kFileError), o.Index(kArchiving));
  ASSERT_GE(o.screens.size(), 2u);
  for (const auto& row : o.screens[0]) EXPECT_EQ(row.find("Printing Options"), std::string::npos);
  EXPECT_EQ(ReadFile(file), kOnlyEnd);
  EXPECT_FALSE(AnyScreenShows(o, "Press <return> to finish"));
  bool pageBack = false;
  for (const auto& row : o.screens[1]) pageBack |= row.find("Receitas da vovo") != std::string::npos;
  EXPECT_TRUE(pageBack);
}

// A browser of the older kind: it asks "[y]" before its prompt, prints a
// page of 30 lines and then goes on sending a dot every half second, so
// only Esc can end the reception. Keys typed meanwhile: "#" goes to the
// host and is spelled, Home and End read rows 1 and 22.
const char* kOldBrowser = R"(
import os, select, sys, tty
tty.setraw(0)
def say(text):
    os.write(1, text.encode("cp1252"))
def until(want):
    got = b""
    while want not in got:
        data = os.read(0, 64)
        if not data:
            sys.exit(0)
        got += data
    return got
say("\x1b[H\x1b[2JNavegador antigo\r\n")
until(b"P")
say("\x1b[H\x1b[2JOpcoes de impressao\r\n  Arquivo\r\n  Correio\r\n  Tela\r\n")
moves = until(b"\r")
if moves != b"\x1b[B\x1b[B\r":
    say("\x1b[H\x1b[2Jsetas erradas\r\n")
    until(b"q")
say("\x1b[22;1HImprimir tudo? [y] ")
until(b"y")
say("\x1b[22;1H\x1b[KTecle <return> para comecar: ")
until(b"\r")
say("\x1b[24;1H\r\n")
for n in range(1, 31):
    say("linha %d da pagina\r\n" % n)
say("\x1b[1;1HTOPO DA TELA\x1b[22;1HSTATUS DO NAVEGADOR")
got = b""
while b"\r" not in got:
    if select.select([0], [], [], 0.5)[0]:
        data = os.read(0, 64)
        if not data:
            sys.exit(0)
        got += data
    else:
        say(".")
say("\x1b[H\x1b[2Jrecebido: [%s]\r\n" % got.rstrip(b"\r").decode("cp1252"))
until(b"never")
)";

TEST_F(LynxReceptionE2E, OlderBrowserAndKeysDuringTheReception) {
  TelnetHost host(PythonHost(kOldBrowser));
  const std::string file = dir / "a.txt";
  Outcome o = Run(host, "MODOFALA=L\nSOLETRA=SIM\n",
                  "{waitfor Navegador antigo}{Alt+F3}" + file +
                      "{Enter}{waitfor STATUS DO NAVEGADOR}#{wait 300}{Home}{wait 300}{End}{wait 300}"
                      "{Esc}{waitfor recebido:}{dump}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(AnyScreenShows(o, "recebido: [#]"));
  const std::string text = ReadFile(file);
  const std::string page = Page(text);
  for (int n = 1; n <= 30; ++n)
    EXPECT_NE(page.find("linha " + std::to_string(n) + " da pagina\r\n"), std::string::npos) << text;
  EXPECT_NE(page.find("TOPO DA TELA"), std::string::npos) << text;
  EXPECT_EQ(text.find("Imprimir tudo"), std::string::npos) << text;
  EXPECT_EQ(text.find('#'), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - kOnlyEnd.size()), kOnlyEnd) << text;
  const std::vector<std::string> during = Between(o, kArchiving, kSaved);
  EXPECT_NE(std::find(during.begin(), during.end(), "letter\t#"), during.end());
  EXPECT_TRUE(Starting(during, "speak\tTOPO DA TELA"));
  EXPECT_TRUE(Starting(during, "speak\tSTATUS DO NAVEGADOR"));
}

}  // namespace
