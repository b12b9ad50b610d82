// The whole program, headless, against programs in a UTF-8 locale behind
// Debian's telnetd on 127.0.0.1: accented text shown and spoken as written,
// whiptail's frame drawn as lines on either font, typed accents reaching
// the host as UTF-8, and the capture file holding the host's own bytes.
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
using testsupport::WriteFile;
using Outcome = testsupport::EcotermRun;

class Utf8HostE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(testsupport::kTelnetd, X_OK) != 0)
      GTEST_SKIP() << testsupport::kTelnetd << " is missing: install inetutils-telnetd";
  }

  // The program telnetd runs for each connection, in the C.UTF-8 locale.
  std::string HostProgram(const std::string& body) {
    const std::string path = dir / "host.sh";
    WriteFile(path, "#!/bin/sh\nexport LC_ALL=C.UTF-8 LANG=C.UTF-8\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }

  // The host in the family settings ([ECOTERM]), a UTF-8 one unless more
  // says otherwise; messages have no recordings, so the log shows texts.
  Outcome Run(const TelnetHost& host, const std::string& more, const std::string& keys) {
    testsupport::WriteFamilySettings(
        home / "QUIRVA.INI", "[ECOTERM]\nDIRECOTERM=\nNOMECOMPUT=127.0.0.1\nPORTA=" +
                                 std::to_string(host.port()) + "\nCODIFICACAO=UTF-8\n" + more);
    return testsupport::RunEcotermHeadless(dir, home.path(), {}, keys);
  }

  TempDir dir;
  TempDir home;
};

// Any screen dumped that shows the text.
const testsupport::Screen* ScreenShowing(const Outcome& o, const std::string& text) {
  for (const auto& screen : o.screens)
    for (const auto& row : screen)
      if (row.find(text) != std::string::npos) return &screen;
  return nullptr;
}

bool HasRow(const testsupport::Screen& screen, const std::string& text) {
  for (const auto& row : screen)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

std::string Text(const testsupport::Screen& screen) {
  std::string text;
  for (const auto& row : screen) text += row + "\n";
  return text;
}

TEST_F(Utf8HostE2E, AccentedTextIsShownAndSpokenAsWritten) {
  TelnetHost host(HostProgram(
      "printf 'pronto\\n'\nread x\nprintf 'a\\303\\247\\303\\243o caf\\303\\251\\n'\nsleep 30\n"));
  const Outcome o = Run(host, "MODOFALA=A\nESPERAFALA=300\n",
                        "{waitfor pronto}{wait 1000}{Enter}{waitfor café}{waitspeech ação café}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(o.Shows("ação café")) << Text(o.last());
  EXPECT_TRUE(o.Said("speak\tação café")) << o.SpeechText();
}

// whiptail in a UTF-8 locale draws its frame with the Unicode box pieces.
class Utf8HostWhiptail : public Utf8HostE2E, public ::testing::WithParamInterface<bool> {};

TEST_P(Utf8HostWhiptail, FrameIsDrawnWithLines) {
  const bool oem = GetParam();
  TelnetHost host(HostProgram(
      "whiptail --title Aviso --msgbox 'Olá, ação' 8 30\necho saiu\nsleep 30\n"));
  const Outcome o = Run(host, std::string("MODOFALA=C\nUSAACENTOS=") + (oem ? "NAO\n" : "SIM\n"),
                        "{waitfor <Ok>}{waitquiet 500}{dump}{Enter}{waitfor saiu}{wait 300}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  const testsupport::Screen* box = ScreenShowing(o, "<Ok>");
  ASSERT_NE(box, nullptr) << Text(o.last());
  EXPECT_TRUE(HasRow(*box, "Olá, ação")) << Text(*box);
  // The top edge with its title, the sides and the bottom edge.
  if (oem) {
    EXPECT_TRUE(HasRow(*box, "┌────")) << Text(*box);
    EXPECT_TRUE(HasRow(*box, "Aviso")) << Text(*box);
    EXPECT_TRUE(HasRow(*box, "│")) << Text(*box);
    EXPECT_TRUE(HasRow(*box, "└────")) << Text(*box);
  } else {
    EXPECT_TRUE(HasRow(*box, "+----")) << Text(*box);
    EXPECT_TRUE(HasRow(*box, "Aviso")) << Text(*box);
    EXPECT_TRUE(HasRow(*box, "|")) << Text(*box);
    EXPECT_FALSE(HasRow(*box, "?")) << Text(*box);
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, Utf8HostWhiptail, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Cp850Cells" : "Windows1252Cells");
                         });

// The host program records the bytes of the line it read.
TEST_F(Utf8HostE2E, TypedAccentsReachTheHostAsUtf8) {
  TelnetHost host(HostProgram("printf 'digite> '\nread line\nprintf '%s' \"$line\" | od -An -tx1 | "
                              "tr -d ' \\n' > " + std::string(dir / "typed") +
                              "\necho fim\nsleep 30\n"));
  const Outcome o = Run(host, "MODOFALA=N\n", "{waitfor digite>}ç{Enter}{waitfor fim}{wait 300}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(testsupport::ReadFile(dir / "typed"), "c3a7");
  // The host's echo of the letter is the letter again.
  EXPECT_TRUE(o.Shows("digite> ç")) << Text(o.last());
}

// The capture file gets the host's UTF-8 bytes as they came, faults too.
TEST_F(Utf8HostE2E, CaptureKeepsTheHostsBytes) {
  TelnetHost host(HostProgram(
      "printf 'pronto\\n'\nread x\n"
      "printf 'a\\303\\247\\303\\243o \\342\\224\\200 \\303!\\n'\necho copiado\nsleep 30\n"));
  const Outcome o = Run(host, "MODOFALA=N\n",
                        "{waitfor pronto}{Alt+F3}{wait 300}c{wait 300}" + std::string(dir / "cap.txt") +
                            "{Enter}{wait 300}c"
                        "{wait 1500}manda{Enter}{waitfor copiado}{wait 500}{Alt+F3}{wait 1500}"
                        "{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  const std::string captured = testsupport::ReadFile(dir / "cap.txt");
  EXPECT_NE(captured.find("a\xC3\xA7\xC3\xA3o \xE2\x94\x80 \xC3!\r\ncopiado\r\n"), std::string::npos)
      << captured;
  // On the screen: the letters, the line piece, and one "?" for the cut one.
  EXPECT_TRUE(o.Shows("ação - ?!")) << Text(o.last());
}

}  // namespace
