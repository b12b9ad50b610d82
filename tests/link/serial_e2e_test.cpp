// The serial line through the whole program: ecoterm, headless, opens a
// COMn mapped to the slave of a pseudo-terminal pair, and a host played by
// the test on the master side asks for a login, echoes what is typed and
// draws a screen with escape sequences.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ecoterm_run.h"
#include "support/test_support.h"

namespace {

using testsupport::SpokenSince;
using testsupport::TempDir;
using testsupport::WriteFile;
using Clock = std::chrono::steady_clock;

// How long the host waits for the program at each step.
constexpr int kStepLimitMs = 60000;

class SerialE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::OpenRawPty(master, slave, slaveName));
    // COM3 is the slave; the messages have no recordings, so their texts
    // are logged.
    testsupport::WriteFamilySettings(home / "QUIRVA.INI",
                                     "[ECOTERM]\nDIRECOTERM=\nMODOFALA=A\nCOM3=" + slaveName + "\n");
  }
  void TearDown() override {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }

  // The host side. Each step gives up after kStepLimitMs, so that a
  // program that never answers fails the test instead of hanging it.
  void HostWrite(const std::string& bytes) {
    [[maybe_unused]] ssize_t n = write(master, bytes.data(), bytes.size());
  }
  // Reads up to CR or LF (left out), echoing each byte when echo is set.
  std::string HostReadLine(bool echo) {
    std::string line;
    const auto end = Clock::now() + std::chrono::milliseconds(kStepLimitMs);
    while (Clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(master, &c, 1) != 1) break;
      if (c == '\r' || c == '\n') return line;
      line += c;
      if (echo) HostWrite(std::string(1, c));
    }
    return line + "[no end of line]";
  }
  // The line settings the program gave the slave, once its speed is the
  // one wanted (a fresh pair runs at 38400).
  bool WaitForSpeed(speed_t speed, termios* settings) {
    return testsupport::WaitUntil(
        [&] { return tcgetattr(slave, settings) == 0 && cfgetospeed(settings) == speed; }, kStepLimitMs);
  }

  TempDir dir;
  TempDir home;
  int master = -1, slave = -1;
  std::string slaveName;
};

// The screen the host draws after the login: a title, a highlighted field
// and a line with accents in Windows-1252 (the serial default).
const std::string kStockScreen =
    "\x1b[H\x1b[2JSISTEMA DE ESTOQUE\x1b[3;5H\x1b[7mItem: parafuso\x1b[0m"
    "\x1b[5;1HQuantidade: 120\x1b[6;1HSitua\xe7\xe3o: dispon\xedvel";

// The host speaks first and asks after: each prompt comes once what was
// written before it has been heard, since a key typed at the prompt would
// cut it short.
TEST_F(SerialE2E, LoginTypingAndAScreenOverTheLine) {
  struct Received {
    bool configured = false;
    termios settings{};
    std::string login, password, command;
  } got;
  const std::string speechLog = dir / "speech";
  std::vector<std::string> heard;  // what was awaited, in order, as it was heard
  auto hear = [&](const std::string& wanted) {
    const size_t from = testsupport::SpeechLogLines(speechLog).size();
    return [&, from, wanted] {
      std::string said;
      testsupport::WaitUntil(
          [&] {
            said = SpokenSince(testsupport::SpeechLogLines(speechLog), from);
            return said.find(wanted) != std::string::npos;
          },
          kStepLimitMs);
      heard.push_back(said);
    };
  };

  testsupport::EcotermRun o;
  std::thread program([&] {
    o = testsupport::RunEcotermHeadless(
        dir, home.path(), {"COM3:19200,E,7,2"},
        "{waitfor login:}maria{Enter}{waitfor Senha:}segredo{Enter}{waitfor comando>}"
        "{dump}sair{Enter}{waitfor [desligado]}{Alt+F4}s",
        180000);
  });

  got.configured = WaitForSpeed(B19200, &got.settings);
  if (got.configured) {
    auto banner = hear("Bem-vindo ao estoque");
    HostWrite("\r\nBem-vindo ao estoque\r\n");
    banner();
    HostWrite("login: ");
    got.login = HostReadLine(true);
    HostWrite("\r\nSenha: ");
    got.password = HostReadLine(false);
    auto screen = hear("disponível");
    HostWrite(kStockScreen);
    screen();
    HostWrite("\x1b[24;1Hcomando> ");
    got.command = HostReadLine(true);
    auto bye = hear("ATE LOGO");
    HostWrite("\r\nATE LOGO\r\n");
    bye();
    HostWrite("[desligado]");
  }
  program.join();
  ASSERT_EQ(o.status, 0) << o.output << "\nspeech:\n" << o.SpeechText();

  // The mode string reached the line: speed and two stop bits (a
  // pseudo-terminal keeps no data bits or parity: see the traced test),
  // raw bytes both ways.
  ASSERT_TRUE(got.configured);
  EXPECT_EQ(cfgetispeed(&got.settings), speed_t(B19200));
  EXPECT_TRUE(got.settings.c_cflag & CSTOPB);
  EXPECT_TRUE(got.settings.c_cflag & CLOCAL);
  EXPECT_EQ(got.settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(got.settings.c_oflag & OPOST, 0u);

  // The typed keys reached the host, the password too.
  EXPECT_EQ(got.login, "maria");
  EXPECT_EQ(got.password, "segredo");
  EXPECT_EQ(got.command, "sair");

  // The screen as drawn when the prompt came.
  ASSERT_GE(o.screens.size(), 2u);
  const testsupport::Screen& stock = o.screens[0];
  ASSERT_GE(stock.size(), 24u);
  EXPECT_EQ(stock[0].rfind("SISTEMA DE ESTOQUE", 0), 0u) << stock[0];
  EXPECT_EQ(stock[2].rfind("    Item: parafuso", 0), 0u) << stock[2];
  EXPECT_EQ(stock[4].rfind("Quantidade: 120", 0), 0u) << stock[4];
  EXPECT_EQ(stock[5].rfind("Situação: disponível", 0), 0u) << stock[5];
  EXPECT_EQ(stock[23].rfind("comando> ", 0), 0u) << stock[23];

  // Heard: the host's text once it was quiet (the whole screen, top to
  // bottom), and the typed letters as the host echoed them; not the
  // password, which it did not echo.
  EXPECT_EQ(heard, (std::vector<std::string>{
                       "Bem-vindo ao estoque",
                       "SISTEMA DE ESTOQUE Item parafuso Quantidade 120 Situação disponível",
                       "ATE LOGO",
                   }))
      << o.SpeechText();
  std::string letters;
  for (const std::string& line : o.speech)
    if (line.rfind("letter\t", 0) == 0) letters += line.substr(7);
  EXPECT_NE(letters.find("mariasair"), std::string::npos) << o.SpeechText();
  for (const char* secret : {"segredo", "egr"}) EXPECT_EQ(letters.find(secret), std::string::npos);
}

// What a pseudo-terminal cannot show its other end, the data bits, the
// parity and the break, is watched where it happens: the requests the
// program makes of the line, traced by strace.
TEST_F(SerialE2E, ModeStringAndCtrlBreakReachTheLine) {
  if (!testsupport::HaveProgram("strace")) GTEST_SKIP() << "strace is missing: install strace";
  if (testsupport::Run({"strace", "-o", "/dev/null", "true"}, {}, 10000).status != 0)
    GTEST_SKIP() << "strace cannot trace here (ptrace not permitted)";
  std::string afterBreak;
  std::thread host([&] {
    termios settings;
    if (!WaitForSpeed(B1200, &settings)) return;
    HostWrite("\r\nlogin: ");
    afterBreak = HostReadLine(true);
    HostWrite("\r\nATE LOGO\r\n");
  });
  WriteFile(dir / "keys", "{waitfor login:}{Ctrl+Break}b{Enter}{waitfor ATE LOGO}{Alt+F4}s");
  const std::string trace = dir / "trace";
  const auto run = testsupport::Run(
      {"strace", "-f", "-y", "-e", "trace=ioctl,write", "-o", trace, testsupport::EcotermBinary(), "COM3:1200,O,7,1"},
      {{"ECOTERM_CONSOLE", "headless"},
       {"ECOTERM_KEYS", dir / "keys"},
       {"ECOTERM_AUDIO", "null"},
       {"QUIRVA_HOME", home.path()}},
      120000);
  host.join();
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(afterBreak, "b");

  // On the slave: the first setting is the mode string's; then the break
  // is set and cleared before the key typed after it goes out.
  std::vector<std::string> events;
  std::istringstream lines(testsupport::ReadFile(trace));
  for (std::string line; std::getline(lines, line);) {
    if (line.find(slaveName) == std::string::npos) continue;
    const size_t flags = line.find("c_cflag=");
    if (line.find("TCSETS") != std::string::npos && flags != std::string::npos && events.empty())
      events.push_back(line.substr(flags + 8, line.find(',', flags) - flags - 8));
    else if (line.find("TIOCSBRK") != std::string::npos)
      events.push_back("break on");
    else if (line.find("TIOCCBRK") != std::string::npos)
      events.push_back("break off");
    else if (line.find("write(") != std::string::npos && line.find(", \"b\"") != std::string::npos)
      events.push_back("b");
  }
  ASSERT_EQ(events.size(), 4u) << testsupport::ReadFile(trace);
  for (const char* flag : {"B1200", "CS7", "PARENB", "PARODD", "CLOCAL", "CREAD"})
    EXPECT_NE(("|" + events[0] + "|").find(std::string("|") + flag + "|"), std::string::npos)
        << flag << " in " << events[0];
  EXPECT_EQ(("|" + events[0] + "|").find("|CSTOPB|"), std::string::npos) << events[0];
  EXPECT_EQ(std::vector<std::string>(events.begin() + 1, events.end()),
            (std::vector<std::string>{"break on", "break off", "b"}));
}

}  // namespace
