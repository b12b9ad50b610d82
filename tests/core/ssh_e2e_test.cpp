// The whole program, headless, reaching a real OpenSSH server of the
// test's own: ssh:// on the command line and PROTOCOLO=SSH in a profile, a
// full-screen program drawn through the session, the password typed blind,
// the host key question, and the ways a session fails or ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/ecoterm_run.h"
#include "support/sshd_host.h"
#include "support/test_support.h"

namespace {

using testsupport::ReadFile;
using testsupport::SshdHost;
using testsupport::SshdOptions;
using testsupport::TempDir;
using testsupport::WriteFile;
using Outcome = testsupport::EcotermRun;

constexpr int kExitNoConnection = 69;

class SshE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = testsupport::SshdMissing(); !why.empty()) GTEST_SKIP() << why;
    testsupport::WriteFamilySettings(home / "QUIRVA.INI", "[ECOTERM]\nDIRECOTERM=\nMODOFALA=N\n");
    WriteFile(home / "ECOTERM.INI", "");
    chmod(scratch.path().c_str(), 0777);
  }

  std::string HostProgram(const std::string& body) {
    return testsupport::WriteHostProgram(scratch.path(), body);
  }
  // A server running body for every session and letting this client's key in.
  SshdOptions KeyServer(const std::string& body) {
    return testsupport::KeyServerFor(home.path(), scratch.path(), body);
  }
  void KnowServer(const SshdHost& server) {
    WriteFile(home / ".ssh/known_hosts", server.KnownHostsLine() + "\n");
  }
  static std::string Address(const SshdHost& server, const std::string& user = "root") {
    return "ssh://" + user + "@127.0.0.1:" + std::to_string(server.port());
  }

  Outcome RunEcoterm(const std::vector<std::string>& args, const std::string& keys) {
    return testsupport::RunEcotermHeadless(dir, home.path(), args, keys, 60000,
                                           {{"HOME", home.path()}, {"SSH_AUTH_SOCK", ""}});
  }

  TempDir dir;
  TempDir home;
  TempDir scratch;
};

// Every screen and the speech log, for a failure's message.
std::string Dump(const Outcome& o) {
  std::string text;
  for (const auto& screen : o.screens) {
    for (const auto& row : screen) text += row + "\n";
    text += "----\n";
  }
  for (const auto& line : o.speech) text += line + "\n";
  return text;
}

// Whether any dump showed the text.
bool Shown(const Outcome& o, const std::string& text) {
  for (const auto& screen : o.screens)
    for (const auto& row : screen)
      if (row.find(text) != std::string::npos) return true;
  return false;
}

// The row and column (0-based) where text first shows on a screen.
std::pair<int, int> Find(const testsupport::Screen& screen, const std::string& text) {
  for (size_t row = 0; row < screen.size(); ++row)
    if (size_t at = screen[row].find(text); at != std::string::npos) return {int(row), int(at)};
  return {-1, -1};
}

TEST_F(SshE2E, FullScreenProgramIsDrawnThroughTheSession) {
  SshdHost server(KeyServer(
      "whiptail --title Cardapio --menu 'Escolha um prato' 14 44 3 "
      "arroz 'Arroz doce' feijao 'Feijoada' sopa 'Sopa de legumes' 2>" + (scratch / "choice") + "\n"
      "echo \"escolhido:$(cat " + (scratch / "choice") + ")\"\n"
      "sleep 30\n"));
  ASSERT_TRUE(server.Usable()) << server.Log();
  KnowServer(server);

  Outcome o = RunEcoterm({Address(server)},
                         "{waitfor Sopa de legumes}{wait 700}{dump}{Down}{wait 300}{Enter}"
                         "{waitfor escolhido:}{wait 300}{dump}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output << server.Log();
  EXPECT_TRUE(o.Said("speak\tConexão realizada"));
  ASSERT_GE(o.screens.size(), 2u);
  const testsupport::Screen& menu = o.screens[0];
  // The items stand one under another in one column, inside the box with
  // its title above them.
  const auto first = Find(menu, "Arroz doce"), second = Find(menu, "Feijoada"),
             third = Find(menu, "Sopa de legumes"), title = Find(menu, "Cardapio");
  ASSERT_GE(first.first, 0);
  EXPECT_EQ(second.first, first.first + 1);
  EXPECT_EQ(third.first, first.first + 2);
  EXPECT_EQ(second.second, first.second);
  EXPECT_EQ(third.second, first.second);
  ASSERT_GE(title.first, 0);
  EXPECT_LT(title.first, first.first);
  EXPECT_NE(Find(menu, "Escolha um prato").first, -1);
  // The box's left side: its top corner on the title row, the same line
  // character beside every item.
  const std::string& top = menu[title.first];
  const size_t left = top.find_first_not_of(' ');
  ASSERT_LT(left, size_t(first.second));
  for (int row = first.first; row <= third.first; ++row) {
    ASSERT_GT(menu[row].size(), left);
    EXPECT_NE(menu[row][left], ' ') << menu[row];
    EXPECT_EQ(menu[row][left], menu[first.first][left]);
    EXPECT_EQ(menu[row].substr(left + 1, 9), std::string(9, ' ')) << menu[row];
  }
  // The Down key reached whiptail: the second item was chosen.
  EXPECT_NE(Find(o.screens[1], "escolhido:feijao").first, -1);
}

TEST_F(SshE2E, UnknownHostIsTrustedAndThePasswordTypedBlind) {
  testsupport::PasswordUser user("qwzx7");
  ASSERT_TRUE(user.Made());
  SshdHost server(testsupport::PasswordServerFor(scratch.path(), "bem-vindo"));
  ASSERT_TRUE(server.Usable()) << server.Log();
  mkdir((home / ".ssh").c_str(), 0700);

  Outcome o = RunEcoterm({Address(server, testsupport::kSshTestUser)},
                         "{waitfor (s/n)}{wait 200}s{waitfor Senha:}{wait 200}qwzx7{Enter}"
                         "{waitfor bem-vindo}{wait 300}{dump}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output << server.Log();
  EXPECT_TRUE(Shown(o, "bem-vindo ecotermssh")) << Dump(o);
  EXPECT_TRUE(o.Said("speak\tComputador remoto desconhecido. Impressão digital da chave:"));
  EXPECT_TRUE(o.Said("speak\tChave guardada em known_hosts"));
  EXPECT_NE(ReadFile(home / ".ssh/known_hosts").find("[127.0.0.1]:" + std::to_string(server.port())),
            std::string::npos);

  // After the prompt: a click for each key, none of its letters said (the
  // prompt's own colon is), nothing shown.
  const int prompt = o.Index("speak\tSenha: ");
  const int connected = o.Index("speak\tConexão realizada");
  ASSERT_GE(prompt, 0);
  ASSERT_GT(connected, prompt);
  int clicks = 0;
  for (int i = prompt + 1; i < connected; ++i) {
    for (const char* letter : {"letter\tq", "letter\tw", "letter\tz", "letter\tx", "letter\t7"})
      EXPECT_NE(o.speech[i], letter);
    if (o.speech[i] == "click\t") ++clicks;
  }
  EXPECT_EQ(clicks, 5);
  for (const auto& screen : o.screens)
    for (const auto& row : screen) EXPECT_EQ(row.find("qwzx7"), std::string::npos) << row;
}

// Keys typed before the host key question was asked ("segredo", a password
// typed ahead) neither answer it nor reach the password prompt; the key
// pressed once it is on the screen does.
TEST_F(SshE2E, KeysTypedBeforeTheHostKeyQuestionDoNotAnswerIt) {
  testsupport::PasswordUser user("qwzx7");
  ASSERT_TRUE(user.Made());
  SshdHost server(testsupport::PasswordServerFor(scratch.path(), "bem-vindo"));
  ASSERT_TRUE(server.Usable()) << server.Log();
  struct Case {
    std::string answer;  // typed after the question, with what follows
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"n", false},
      {"s{waitfor Senha:}{wait 200}qwzx7{Enter}{waitfor bem-vindo}{wait 300}{dump}{Alt+F4}s", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    testsupport::Run({"rm", "-rf", home / ".ssh"});
    mkdir((home / ".ssh").c_str(), 0700);
    Outcome o = RunEcoterm({Address(server, testsupport::kSshTestUser)},
                           "segredo{waitfor (s/n)}{wait 200}" + c.answer);
    EXPECT_TRUE(o.Said("speak\tComputador remoto desconhecido. Impressão digital da chave:"))
        << Dump(o);
    const bool saved = ReadFile(home / ".ssh/known_hosts").find("[127.0.0.1]:" + std::to_string(server.port())) !=
                       std::string::npos;
    EXPECT_EQ(saved, c.trusted) << Dump(o);
    EXPECT_EQ(o.Said("speak\tChave guardada em known_hosts"), c.trusted) << Dump(o);
    if (c.trusted) {
      // Only the password typed at the prompt went: the first try logged in.
      ASSERT_EQ(o.status, 0) << o.output << Dump(o);
      EXPECT_TRUE(Shown(o, "bem-vindo ecotermssh")) << Dump(o);
      EXPECT_FALSE(o.Said("speak\tSenha incorreta")) << Dump(o);
      EXPECT_EQ(o.Count("speak\tSenha: "), 1) << Dump(o);
    } else {
      EXPECT_EQ(o.status, kExitNoConnection) << o.output << Dump(o);
      EXPECT_TRUE(o.Said("speak\tChave não aceita, conexão cancelada")) << Dump(o);
      EXPECT_FALSE(o.Said("speak\tSenha: ")) << Dump(o);
    }
  }
}

TEST_F(SshE2E, ProfileWithProtocolSshLogsInAsItsUser) {
  SshdHost server(KeyServer("echo \"usuario $(id -un) tela $(stty size)\"\nsleep 30\n"));
  ASSERT_TRUE(server.Usable()) << server.Log();
  KnowServer(server);
  WriteFile(home / "ECOTERM.INI", "[servidor]\nNOMECOMPUT=127.0.0.1\nPORTA=" + std::to_string(server.port()) +
                                      "\nPROTOCOLO=SSH\nUSUARIO=root\nNUMLINHAS=30\n");
  Outcome o = RunEcoterm({"servidor"}, "{waitfor usuario}{wait 300}{dump}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output << server.Log();
  EXPECT_TRUE(Shown(o, "usuario root tela 30 80")) << Dump(o);
}

TEST_F(SshE2E, AddressTypedAtTheHostPrompt) {
  SshdHost server(KeyServer("echo \"usuario $(id -un) tela $(stty size)\"\nsleep 30\n"));
  ASSERT_TRUE(server.Usable()) << server.Log();
  KnowServer(server);
  Outcome o = RunEcoterm({}, "{waitfor Nome do computador}" + Address(server) +
                                 "{Enter}{waitfor usuario}{wait 300}{dump}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output << server.Log();
  EXPECT_TRUE(Shown(o, "usuario root tela 24 80")) << Dump(o);
}

// Each ends the program as a failed Telnet connection does: its message,
// then the end, with no key needed.
TEST_F(SshE2E, HostsThatRefuseEndTheProgramWithTheirMessage) {
  SshdHost server(KeyServer("echo nunca\nsleep 30\n"));
  ASSERT_TRUE(server.Usable()) << server.Log();
  TempDir other;
  ASSERT_TRUE(testsupport::MakeKey(other / "key"));
  std::string stranger = ReadFile(other / "key.pub");
  stranger = stranger.substr(0, stranger.rfind(' '));
  struct Case {
    std::string address;
    std::string knownHosts;
    std::string said;
  };
  const std::vector<Case> cases = {
      {Address(server), "[127.0.0.1]:" + std::to_string(server.port()) + " " + stranger + "\n",
       "speak\tAtenção: a chave do computador remoto mudou! Pode ser um ataque. Conexão recusada; "
       "confira a chave com o administrador e corrija o known_hosts"},
      {"ssh://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()), "",
       "speak\tNão consegui realizar a conexao"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    WriteFile(home / ".ssh/known_hosts", c.knownHosts);
    const auto start = std::chrono::steady_clock::now();
    Outcome o = RunEcoterm({c.address}, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(o.status, kExitNoConnection) << o.output;
    EXPECT_TRUE(o.Said(c.said)) << o.output;
    EXPECT_FALSE(o.Said("speak\tConexão realizada"));
    ASSERT_FALSE(o.speech.empty());
    EXPECT_EQ(o.speech.back(), "speak\tPrograma terminado");
  }
}

TEST_F(SshE2E, ConnectionBrokenMidSessionIsShownAndEndsTheProgram) {
  const std::string started = scratch / "started";
  SshdHost server(KeyServer("echo sessao-pronta\ntouch " + started + "\nsleep 30\n"));
  ASSERT_TRUE(server.Usable()) << server.Log();
  KnowServer(server);
  auto run = std::async(std::launch::async, [&] {
    return RunEcoterm({Address(server)}, "{waitfor sessao-pronta}{wait 20000}");
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::FileExists(started); }, 20000));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto broken = std::chrono::steady_clock::now();
  server.KillSessions();
  Outcome o = run.get();
  EXPECT_LT(std::chrono::steady_clock::now() - broken, std::chrono::seconds(10));
  EXPECT_TRUE(o.Said("speak\tConexão remota caiu !")) << o.output;
  ASSERT_FALSE(o.speech.empty());
  EXPECT_EQ(o.speech.back(), "speak\tPrograma terminado");
}

}  // namespace
