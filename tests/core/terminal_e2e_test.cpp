// The whole program, headless, against Debian's telnetd on 127.0.0.1: the
// host prompt and its pick list, the session, spelling only what the host
// echoes, the login texts, the idle reader, line mode, ALT F4 and a host
// that goes away.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/ecoterm_run.h"
#include "support/shell_host.h"
#include "support/telnet_host.h"

extern char** environ;

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFamilySettings;
using testsupport::WriteFile;
using testsupport::kVoiceFolder;

using testsupport::kTelnetd;

using testsupport::SplitLines;

using testsupport::TelnetHost;

using Outcome = testsupport::EcotermRun;

class TerminalE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kTelnetd, X_OK) != 0) GTEST_SKIP() << kTelnetd << " is missing: install inetutils-telnetd";
    FamilyDefaults("");
  }

  // The host program telnetd runs for each connection.
  std::string HostProgram(const std::string& body) {
    const std::string path = dir / "host.sh";
    WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }

  Outcome RunEcoterm(const std::vector<std::string>& args, const std::string& keys) {
    return testsupport::RunEcotermHeadless(dir, home.path(), args, keys);
  }

  // The [ECOTERM] section's keys. Messages have no recordings here, so the
  // log shows their texts.
  void FamilyDefaults(const std::string& ecoterm) {
    WriteFamilySettings(home / "QUIRVA.INI", "[ECOTERM]\nDIRECOTERM=\n" + ecoterm);
  }

  TempDir dir;
  TempDir home;
};

// As login programs do, echo is off before the password prompt shows:
// keys typed the moment it appears are never echoed.
const char* kLoginHost =
    "printf 'login: '\n"
    "read user\n"
    "stty -echo\n"
    "printf 'Senha: '\n"
    "read pw\n"
    "stty echo\n"
    "echo\n"
    "echo \"bem-vindo $user\"\n"
    "printf 'pronto> '\n"
    "read cmd\n"
    "echo \"fim $cmd\"\n"
    "sleep 30\n";

TEST_F(TerminalE2E, AsksForTheHostConnectsAndLeavesWithAltF4) {
  TelnetHost host(HostProgram(kLoginHost));
  ASSERT_NE(host.port(), 0);
  FamilyDefaults("PORTA=" + std::to_string(host.port()) + "\nMODOFALA=N\nSOLETRA=SIM\n");
  WriteFile(home / "ECOTERM.INI", "");
  Outcome o = RunEcoterm({},
                         "{waitfor Nome do computador}127.0.0.1{Enter}"
                         "{waitfor login:}bia{Enter}{waitfor Senha:}xyz{Enter}"
                         "{waitfor pronto>}{Alt+F4}n{wait 300}ok{Enter}{waitfor fim ok}"
                         "{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(o.Said("speak\tNome do computador: "));
  const int trying = o.Index("speak\tTentando conexão...");
  const int connected = o.Index("speak\tConexão realizada");
  EXPECT_GE(trying, 0);
  EXPECT_GT(connected, trying);

  // The login name comes back from the host and is spelled; the password,
  // not echoed, is not.
  EXPECT_TRUE(o.Said("letter\tb"));
  EXPECT_TRUE(o.Said("letter\ti"));
  EXPECT_TRUE(o.Shows("bem-vindo bia"));
  for (const char* secret : {"letter\tx", "letter\ty", "letter\tz"}) EXPECT_FALSE(o.Said(secret));

  // ALT F4 asked twice: "n" went on (the host got "ok"), "s" ended.
  EXPECT_EQ(o.Count("speak\tConfirma fim (s/n)"), 2);
  EXPECT_EQ(o.speech.back(), "speak\tPrograma terminado");
  EXPECT_TRUE(o.Shows("fim ok"));
  EXPECT_TRUE(o.Shows("Programa terminado"));
}

TEST_F(TerminalE2E, HostGoingAwayEndsTheProgram) {
  TelnetHost host(HostProgram("echo 'ate logo'\nsleep 1\n"));
  Outcome o = RunEcoterm({"127.0.0.1", std::to_string(host.port())}, "");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(o.Said("speak\tConexão realizada"));
  const int lost = o.Index("speak\tConexão remota caiu !");
  EXPECT_GE(lost, 0);
  EXPECT_EQ(o.speech.back(), "speak\tPrograma terminado");
  EXPECT_TRUE(o.Shows("Conexão remota caiu !"));
  EXPECT_TRUE(o.Shows("Programa terminado"));
}

// A TI200 host that sends US (cursor addressing) and then nothing: the
// address bytes are simply not there yet, and the keys keep working.
TEST_F(TerminalE2E, Ti200LoneCursorAddressLeavesTheKeysWorking) {
  TelnetHost host(HostProgram("printf 'pronto\\037'\nsleep 30\n"));
  FamilyDefaults("TERMINAL=TI200\n");
  Outcome o = RunEcoterm({"127.0.0.1", std::to_string(host.port())},
                         "{waitfor pronto}{wait 500}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(o.Said("speak\tConfirma fim (s/n)"));
  EXPECT_FALSE(o.Said("speak\tConexão remota caiu !"));
  EXPECT_EQ(o.speech.back(), "speak\tPrograma terminado");
}

TEST_F(TerminalE2E, PortOnTheCommandLineSendsWholeLines) {
  // A host that echoes nothing: no Telnet and no terminal behind the socket.
  // One that echoes gets each key at once instead (shell_echo_e2e_test.cpp).
  testsupport::ShellHost host(
      HostProgram("printf 'pronto\\r\\n'\nread line\n"
                  "printf 'recebi [%s]\\r\\n' \"$(printf %s \"$line\" | tr -d '\\r')\"\nsleep 30\n"),
      testsupport::ShellHost::kBare);
  Outcome o = RunEcoterm({"127.0.0.1", std::to_string(host.port())},
                         "{waitfor pronto}abc{Backspace}{Enter}{waitfor recebi}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(o.Shows("recebi [ab]"));
  // Spelled as typed, locally.
  EXPECT_TRUE(o.Said("spell\tc") || o.Said("letter\tc"));
}

TEST_F(TerminalE2E, LoginTextsFollowTheHostsFirstByte) {
  TelnetHost host(HostProgram(
      "printf 'login: '\nread u\nprintf 'Senha: '\nread p\necho \"entrou $u/$p\"\nsleep 30\n"));
  // The host comes from the family defaults: no prompt.
  FamilyDefaults("NOMECOMPUT=127.0.0.1\nPORTA=" + std::to_string(host.port()) +
                 "\nTXT1=ana\nTXT3=segredo\n");
  Outcome o = RunEcoterm({}, "{waitfor entrou ana/segredo}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_FALSE(o.Said("speak\tNome do computador: "));
  EXPECT_TRUE(o.Shows("entrou ana/segredo"));
}

TEST_F(TerminalE2E, IdleReaderSaysThePromptOnceAndAColouredField) {
  TelnetHost host(HostProgram(
      "printf 'Usuario: '\nread u\n"
      "printf '\\033[5;1HCidade: \\033[44mCuritiba  \\033[0m\\033[5;9H'\nread c\nsleep 30\n"));
  FamilyDefaults("NOMECOMPUT=127.0.0.1\nPORTA=" + std::to_string(host.port()) +
                 "\nMODOFALA=N\nCOLUNABIP=10\n");
  Outcome o = RunEcoterm({}, "{waitfor Usuario:}{waitspeech Usuario}x{Enter}{waitfor Curitiba}"
                             "{waitspeech Curitiba}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.Count("speak\tUsuario"), 1);
  const int prompt = o.Index("speak\tUsuario");
  ASSERT_GT(prompt, 0);
  EXPECT_EQ(o.speech[prompt - 1], "tone\t");  // the cursor rests in COLUNABIP
  EXPECT_EQ(o.Count("speak\tCuritiba"), 1);
}

TEST_F(TerminalE2E, PickListOfConfiguredHosts) {
  TelnetHost host(HostProgram("echo 'pronto'\nsleep 30\n"));
  // Only Beta reaches the host: a wrong choice cannot connect.
  WriteFile(home / "ECOTERM.INI",
            "[zeta]\nNOMECOMPUT=127.0.0.1\nPORTA=1\n"
            "[Beta]\nNOMECOMPUT=127.0.0.1\nPORTA=" + std::to_string(host.port()) + "\n"
            "[alfa]\nNOMECOMPUT=127.0.0.1\nPORTA=1\n");
  FamilyDefaults("MODOFALA=N\n");
  Outcome o = RunEcoterm({}, "{waitfor Nome do computador}{Down}b{Enter}{waitfor pronto}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(o.Said("speak\tConexão realizada"));
  EXPECT_EQ(host.connections(), 1);
  EXPECT_EQ(o.speech.back(), "speak\tPrograma terminado");
}

TEST_F(TerminalE2E, PickListWithoutHostsOffersNotConfigured) {
  WriteFile(home / "ECOTERM.INI", "");
  FamilyDefaults("MODOFALA=N\n");
  Outcome o = RunEcoterm({}, "{waitfor Nome do computador}{Down}{Enter}");
  ASSERT_EQ(o.status, 69) << o.output;  // no host to connect to
  EXPECT_TRUE(o.Said("speak\tNão consegui achar um servidor com este nome"));
  EXPECT_EQ(o.speech.back(), "speak\tPrograma terminado");
}

TEST_F(TerminalE2E, EscapeAtTheHostPromptCancels) {
  FamilyDefaults("MODOFALA=N\n");
  Outcome o = RunEcoterm({}, "{waitfor Nome do computador}{Esc}");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.speech.back(), "speak\tPrograma cancelado");
  EXPECT_FALSE(o.Said("speak\tTentando conexão..."));
}

// scripts/demo: the demo host behind telnetd and the program connected to
// it through the demo section, headless here.
TEST_F(TerminalE2E, DemoScriptRunsTheShop) {
  const int port = testsupport::FreeLoopbackPort();
  const std::string binary = testsupport::EcotermBinary();
  WriteFile(dir / "keys",
            "{waitfor Menu principal}1{Enter}{waitfor Nome:}{wait 300}Ana{Enter}{wait 300}"
            "Recife{Enter}{wait 300}{Enter}{wait 300}{Enter}{waitfor gravado}{Enter}"
            "{waitfor Menu principal}{waitfor Opção:}{dump}0{Enter}{waitfor logo}{Alt+F4}s");
  // What the script makes goes to a private folder of its own in TMPDIR,
  // removed at the end.
  const std::string tmp = dir / "tmp";
  std::filesystem::create_directories(tmp);
  auto result = testsupport::Run({testsupport::SourceDir() + "/scripts/demo"},
                                 {{"ECOTERM_BUILD", binary.substr(0, binary.rfind('/'))},
                                  {"TMPDIR", tmp},
                                  {"DEMO_HOME", home.path()},
                                  {"DEMO_PORT", std::to_string(port)},
                                  {"ECOTERM_CONSOLE", "headless"},
                                  {"ECOTERM_KEYS", dir / "keys"},
                                  {"ECOTERM_SCREEN", dir / "screen"},
                                  {"ECOTERM_SPEECH_LOG", dir / "speech"},
                                  {"ECOTERM_AUDIO", "null"}},
                                 60000);
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  const std::string screen = ReadFile(dir / "screen");
  EXPECT_NE(screen.find("Loja Exemplo - Menu principal"), std::string::npos);
  EXPECT_NE(screen.find("Escolha uma opção e tecle Enter"), std::string::npos);
  const std::string ini = ReadFile(home / "ECOTERM.INI");
  EXPECT_NE(ini.find("[demo]"), std::string::npos);
  EXPECT_NE(ini.find("ENVIASONOENTER=NAO"), std::string::npos);
  EXPECT_NE(ini.find("MODOFALA=A"), std::string::npos);  // the shop is read by its changes
  const std::string speech = ReadFile(dir / "speech");
  EXPECT_NE(speech.find("speak\tConexão realizada"), std::string::npos);
  EXPECT_NE(speech.find("speak\tPrograma terminado"), std::string::npos);
}

// The same start in the real window under Xvfb: a screenshot of the
// connected host's screen with the StatusLine hint on blue, kept in the
// build folder as terminal_window.png.
TEST_F(TerminalE2E, WindowShowsTheHostScreenUnderXvfb) {
  for (const char* program : {"Xvfb", "xdotool", "import", "convert"})
    if (!testsupport::HaveProgram(program)) GTEST_SKIP() << program << " is missing";
  TelnetHost host(HostProgram("printf 'Bem-vindo ao servidor de teste\\npronto> '\nread x\nsleep 30\n"));
  FamilyDefaults("NOMECOMPUT=127.0.0.1\nPORTA=" + std::to_string(host.port()) + "\n");
  WriteFile(dir / "keys", "{waitfor pronto>}{dump}{wait 4000}{Alt+F4}s");
  const std::string shot = dir / "shot.png";
  WriteFile(dir / "run.sh",
            "Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>\"$T/display\" 2>/dev/null &\n"
            "xvfb=$!\n"
            "for i in $(seq 100); do [ -s \"$T/display\" ] && break; sleep 0.1; done\n"
            "export DISPLAY=:$(cat \"$T/display\")\n"
            "ECOTERM_CONSOLE=window \"$BIN\" &\n"
            "eco=$!\n"
            "for i in $(seq 100); do grep -q pronto \"$T/screen\" 2>/dev/null && break; sleep 0.1; done\n"
            "sleep 1\n"
            "w=$(xdotool search --name Ecoterm | head -n 1)\n"
            "import -window \"$w\" \"$T/shot.png\"\n"
            "wait $eco; status=$?\n"
            "kill $xvfb; wait $xvfb 2>/dev/null\n"
            "exit $status\n");
  auto result = testsupport::Run({"bash", dir / "run.sh"},
                                 {{"T", dir.path()},
                                  {"BIN", testsupport::EcotermBinary()},
                                  {"ECOTERM_KEYS", dir / "keys"},
                                  {"ECOTERM_SCREEN", dir / "screen"},
                                  {"ECOTERM_SPEECH_LOG", dir / "speech"},
                                  {"ECOTERM_AUDIO", "null"},
                                  {"QUIRVA_HOME", home.path()}},
                                 60000);
  ASSERT_EQ(result.status, 0) << result.out;
  const std::string screen = ReadFile(dir / "screen");
  EXPECT_NE(screen.find("Bem-vindo ao servidor de teste"), std::string::npos);
  EXPECT_NE(screen.find("ALT F1 Ajuda ALT F4 desliga"), std::string::npos);
  ASSERT_TRUE(testsupport::FileExists(shot)) << result.out;
  testsupport::Run({"cp", shot, testsupport::TestBinDir() + "/terminal_window.png"});

  // The hint stands on blue; the host's text is light on black.
  auto colours = testsupport::Run({"convert", shot, "-format", "%c", "histogram:info:-"});
  ASSERT_EQ(colours.status, 0) << colours.out;
  bool blue = false, light = false;
  for (const auto& line : SplitLines(colours.out)) {
    int r, g, b;
    size_t open = line.find('(');
    if (open == std::string::npos || sscanf(line.c_str() + open, "(%d,%d,%d", &r, &g, &b) != 3)
      continue;
    blue = blue || (b > 100 && r < 60 && g < 60);
    light = light || (r > 150 && g > 150 && b > 150);
  }
  EXPECT_TRUE(blue);
  EXPECT_TRUE(light);
}

}  // namespace
