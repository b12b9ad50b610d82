// The whole program, headless, when the link ends: a host that logs out, a
// link killed under the session and a host key that changed each leave the
// program running with the last screen and the cause, and Enter connects
// again (real telnetd and sshd). Also which ECOTERM.INI section serves an
// address reached at two ports, and the speech mode a shell host starts in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "support/ecoterm_run.h"
#include "support/sshd_host.h"
#include "support/telnet_host.h"
#include "support/test_support.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::SshdHost;
using testsupport::SshdOptions;
using testsupport::TelnetHost;
using testsupport::TempDir;
using testsupport::WriteFile;
using Outcome = testsupport::EcotermRun;

constexpr const char* kClosed = "Conexão encerrada pelo computador remoto";
constexpr const char* kLost = "Conexão perdida";
constexpr const char* kHowOn = "Enter conecta de novo, ALT F4 sai";
constexpr const char* kExplained =
    "Modo de fala acompanhar: o que o computador remoto escreve é lido quando ele para. Para mudar "
    "o modo, Ctrl ALT F5.";

class LinkEndE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    chmod(scratch.path().c_str(), 0777);
    Family("FIMNAQUEDA=NAO\n");
    WriteFile(home / "ECOTERM.INI", "");
  }

  void Family(const std::string& more) {
    testsupport::WriteFamilySettings(home / "QUIRVA.INI", "[ECOTERM]\nDIRECOTERM=\nMODOFALA=N\n" + more);
  }

  // A host program that numbers its sessions: "sessao-N pronta", and a file
  // started-N once it is up.
  std::string Counted(const std::string& rest) const {
    const std::string count = scratch / "count";
    return "n=$(( $(cat " + count + " 2>/dev/null || echo 0) + 1 ))\necho $n > " + count +
           "\necho \"sessao-$n pronta\"\ntouch " + (scratch / "started-") + "$n\n" + rest;
  }
  std::string TelnetProgram(const std::string& body) {
    const std::string path = scratch / "telnet-host.sh";
    WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
  SshdOptions KeyServer(const std::string& body) {
    return testsupport::KeyServerFor(home.path(), scratch.path(), body);
  }
  Outcome Run(const std::vector<std::string>& args, const std::string& keys) {
    return testsupport::RunEcotermHeadless(dir, home.path(), args, keys, 60000,
                                           {{"HOME", home.path()}, {"SSH_AUTH_SOCK", ""}});
  }
  static std::string Address(const SshdHost& server) {
    return "ssh://root@127.0.0.1:" + std::to_string(server.port());
  }
  static bool Shown(const testsupport::Screen& screen, const std::string& text) {
    for (const auto& row : screen)
      if (row.find(text) != std::string::npos) return true;
    return false;
  }
  static std::string Dump(const Outcome& o) {
    std::string text = o.output + "\n";
    for (const auto& screen : o.screens) {
      for (const auto& row : screen) text += row + "\n";
      text += "----\n";
    }
    return text + o.SpeechText();
  }

  TempDir dir;
  TempDir home;
  TempDir scratch;
};

// The shell logs out: said as an end, not a fall; the screen stays for the
// reading keys; Enter starts a second session; ALT F4 leaves.
TEST_F(LinkEndE2E, LogoutKeepsTheScreenAndEnterConnectsAgain) {
  if (const std::string why = testsupport::PythonTelnetHostMissing(); !why.empty()) GTEST_SKIP() << why;
  TelnetHost host(TelnetProgram(Counted("read cmd\necho \"tchau $cmd\"\n")));
  ASSERT_NE(host.port(), 0);
  Outcome o = Run({"127.0.0.1", std::to_string(host.port())},
                  "{waitfor sessao-1 pronta}sair{Enter}{waitspeech Enter conecta}{dump}"
                  "{Alt+Up}{waitspeech tchau sair}"
                  "{Enter}{waitfor sessao-2 pronta}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << Dump(o);
  ASSERT_GE(o.screens.size(), 2u) << Dump(o);
  const auto& kept = o.screens[0];
  EXPECT_TRUE(Shown(kept, "sessao-1 pronta")) << Dump(o);
  EXPECT_TRUE(Shown(kept, "tchau sair")) << Dump(o);
  EXPECT_TRUE(Shown(kept, std::string(kClosed) + " " + kHowOn)) << Dump(o);
  EXPECT_TRUE(o.Said(std::string("speak\t") + kClosed)) << Dump(o);
  EXPECT_FALSE(o.Said("speak\tConexão remota caiu !")) << Dump(o);
  EXPECT_FALSE(o.Said(std::string("speak\t") + kLost)) << Dump(o);
  EXPECT_TRUE(o.Shows("sessao-2 pronta")) << Dump(o);
  EXPECT_EQ(o.speech.back(), "speak\tPrograma terminado");
  EXPECT_EQ(ReadFile(scratch / "count"), "2\n");
}

// The SSH session is killed under the program: a lost connection, the
// screen kept, and Enter logs in again.
TEST_F(LinkEndE2E, KilledLinkKeepsTheScreenAndEnterConnectsAgain) {
  if (const std::string why = testsupport::SshdMissing(); !why.empty()) GTEST_SKIP() << why;
  SshdHost server(KeyServer(Counted("sleep 30\n")));
  ASSERT_TRUE(server.Usable()) << server.Log();
  WriteFile(home / ".ssh/known_hosts", server.KnownHostsLine() + "\n");
  auto run = std::async(std::launch::async, [&] {
    return Run({Address(server)},
               "{waitfor sessao-1 pronta}{waitspeech Enter conecta}{dump}"
               "{Enter}{waitfor sessao-2 pronta}{dump}{Alt+F4}s");
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return FileExists(scratch / "started-1"); }, 20000));
  server.KillSessions();
  Outcome o = run.get();
  ASSERT_EQ(o.status, 0) << Dump(o);
  ASSERT_GE(o.screens.size(), 2u) << Dump(o);
  EXPECT_TRUE(Shown(o.screens[0], "sessao-1 pronta")) << Dump(o);
  EXPECT_TRUE(Shown(o.screens[0], std::string(kLost) + " " + kHowOn)) << Dump(o);
  EXPECT_TRUE(o.Said(std::string("speak\t") + kLost)) << Dump(o);
  EXPECT_FALSE(o.Said(std::string("speak\t") + kClosed)) << Dump(o);
  ASSERT_GE(o.screens.size(), 3u) << Dump(o);
  EXPECT_TRUE(Shown(o.screens[1], "sessao-2 pronta")) << Dump(o);
}

// A host whose key is not the one known_hosts holds is refused, the
// program staying; Enter asks, naming both fingerprints, and the key is
// still refused until the user says yes; then it replaces the old one.
TEST_F(LinkEndE2E, ChangedHostKeyIsRefusedUntilTheUserAcceptsIt) {
  if (const std::string why = testsupport::SshdMissing(); !why.empty()) GTEST_SKIP() << why;
  SshdHost server(KeyServer(Counted("sleep 30\n")));
  ASSERT_TRUE(server.Usable()) << server.Log();
  ASSERT_TRUE(testsupport::MakeKey(scratch / "old_key"));
  std::string oldKey = ReadFile(scratch / "old_key.pub");
  oldKey = oldKey.substr(0, oldKey.rfind(' '));  // type and key, no comment
  const std::string oldLine = "[127.0.0.1]:" + std::to_string(server.port()) + " " + oldKey;
  WriteFile(home / ".ssh/known_hosts", oldLine + "\n");
  WriteFile(scratch / "new.pub", server.KnownHostsLine() + "\n");
  // "256 SHA256:... comment (ED25519)": the fingerprint is the second word.
  auto fingerprint = [](const std::string& file) {
    const std::string line = testsupport::Run({"/usr/bin/ssh-keygen", "-l", "-f", file}).out;
    const size_t start = line.find(' ') + 1;
    return line.substr(start, line.find(' ', start) - start);
  };
  const std::string oldPrint = fingerprint(scratch / "old_key.pub");
  const std::string newPrint = fingerprint(scratch / "new.pub");
  ASSERT_EQ(oldPrint.rfind("SHA256:", 0), 0u) << oldPrint;
  ASSERT_NE(oldPrint, newPrint);

  Outcome o = Run({Address(server)},
                  "{waitspeech Enter conecta}{dump}"
                  "{Enter}{waitspeech Aceita a nova chave}{dump}n{waitspeech Chave não aceita}"
                  "{waitspeech Enter conecta}{Enter}{waitspeech Aceita a nova chave}s"
                  "{waitfor sessao-1 pronta}{dump}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << Dump(o);
  ASSERT_GE(o.screens.size(), 4u) << Dump(o);
  EXPECT_TRUE(Shown(o.screens[0], "a chave do computador remoto mudou")) << Dump(o);
  EXPECT_TRUE(Shown(o.screens[0], kHowOn)) << Dump(o);
  EXPECT_FALSE(Shown(o.screens[0], "sessao-")) << Dump(o);
  // The question names the key known and the key shown now.
  EXPECT_TRUE(Shown(o.screens[1], oldPrint)) << Dump(o);
  EXPECT_TRUE(Shown(o.screens[1], newPrint)) << Dump(o);
  EXPECT_EQ(o.Count("speak\tAceita a nova chave no lugar da guardada (s/n)? "), 2) << Dump(o);
  EXPECT_TRUE(Shown(o.screens[2], "sessao-1 pronta")) << Dump(o);
  EXPECT_EQ(ReadFile(scratch / "count"), "1\n");
  // The new key took the old one's place.
  const std::string known = ReadFile(home / ".ssh/known_hosts");
  EXPECT_EQ(known.find(oldKey), std::string::npos) << known;
  const std::string serverKey = server.KnownHostsLine().substr(server.KnownHostsLine().find(' ') + 1);
  EXPECT_NE(known.find(serverKey), std::string::npos) << known;
}

// One address, a Telnet port and an SSH port: each connection takes the
// most specific section (address:port, then the address's own), and an SSH
// section written before never takes over the Telnet port. A shell host
// without a speech mode of its own starts in the acompanhar mode, said how
// to change once.
TEST_F(LinkEndE2E, EachPortOfAnAddressTakesItsOwnSection) {
  if (const std::string why = testsupport::SshdMissing(); !why.empty()) GTEST_SKIP() << why;
  if (const std::string why = testsupport::PythonTelnetHostMissing(); !why.empty()) GTEST_SKIP() << why;
  SshdHost server(KeyServer("echo viassh\nsleep 30\n"));
  ASSERT_TRUE(server.Usable()) << server.Log();
  WriteFile(home / ".ssh/known_hosts", server.KnownHostsLine() + "\n");
  TelnetHost telnet(TelnetProgram("echo viatelnet\nsleep 30\n"));
  ASSERT_NE(telnet.port(), 0);
  const std::string ssh = std::to_string(server.port()), tel = std::to_string(telnet.port());
  const std::string oldSsh = "[127.0.0.1]\nNOMECOMPUT=127.0.0.1\nPROTOCOLO=SSH\nPORTA=" + ssh +
                             "\nUSUARIO=root\nTEMPOCONEXAO=5\n";
  // Calado: nothing of the host's text is said.
  const std::string byPort = "[127.0.0.1:" + tel + "]\nMODOFALA=C\n\n[127.0.0.1:" + ssh +
                             "]\nNOMECOMPUT=127.0.0.1\nPROTOCOLO=SSH\nUSUARIO=root\nMODOFALA=C\n";
  struct Case {
    const char* name;
    std::string ini;
    std::string port;
    const char* greeting;
    int greetingSaid;   // 1 said (verborragico), 0 not (calado), -1 either (acompanhar)
    bool explained;     // the acompanhar mode given and explained
  } cases[] = {
      {"an SSH section leaves the Telnet port alone", oldSsh, tel, "viatelnet", 1, false},
      {"an SSH section serves its own port", oldSsh, ssh, "viassh", -1, true},
      {"address and Telnet port", oldSsh + "\n" + byPort, tel, "viatelnet", 0, false},
      {"address and SSH port", oldSsh + "\n" + byPort, ssh, "viassh", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(home / "ECOTERM.INI", c.ini);
    const std::string said = std::string("speak\t") + c.greeting;
    Outcome o = Run({"127.0.0.1", c.port},
                    std::string("{waitfor ") + c.greeting + "}" +
                        (c.greetingSaid == 1 ? "{waitspeech " + std::string(c.greeting) + "}" : "") +
                        "{dump}{Alt+F4}s");
    EXPECT_EQ(o.status, 0) << Dump(o);
    ASSERT_FALSE(o.screens.empty()) << Dump(o);
    EXPECT_TRUE(Shown(o.screens[0], c.greeting)) << Dump(o);
    if (c.greetingSaid >= 0) {
      EXPECT_EQ(o.Said(said), c.greetingSaid == 1) << Dump(o);
    }
    EXPECT_EQ(o.Said(std::string("speak\t") + kExplained), c.explained) << Dump(o);
  }
  EXPECT_NE(ReadFile(home / "QUIRVA.INI").find("EXPLICAMODO=NAO"), std::string::npos);
}

}  // namespace
