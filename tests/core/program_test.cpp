// The program as a person runs it: start-up, the replay of a recorded
// session ("-d"), the command line's other forms, and the way out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/ecoterm_run.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFamilySettings;
using testsupport::WriteFile;
using testsupport::kVoiceFolder;

using testsupport::Screen;
using Outcome = testsupport::EcotermRun;

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class ProgramTest : public ::testing::Test {
 protected:
  // Runs ecoterm with the arguments and the key script; familyDefaults is
  // put in the [ECOTERM] section of the QUIRVA.INI. Messages have no
  // recordings here, so the log shows their texts.
  Outcome RunEcoterm(const std::vector<std::string>& args, const std::string& keys,
                     const std::string& familyDefaults = "") {
    WriteFamilySettings(home / "QUIRVA.INI", "[ECOTERM]\nDIRECOTERM=\n" + familyDefaults);
    return testsupport::RunEcotermHeadless(dir, home.path(), args, keys);
  }

  std::string Fixture(const std::string& bytes) {
    WriteFile(dir / "sessao.bin", bytes);
    return dir / "sessao.bin";
  }

  TempDir dir;
  TempDir home;
};

TEST_F(ProgramTest, ReplayShowsTheFileUntilEnter) {
  const std::string file = Fixture("Ol\xe1 mundo\r\nsegunda linha\r\n\x1b[5;10Ha\xe7\xe3o");
  Outcome o = RunEcoterm({file, "-d"}, "{dump}{Enter}");
  ASSERT_EQ(o.status, 0) << o.output;
  ASSERT_EQ(o.screens.size(), 2u);

  // While it waits for Enter: the host's screen and the StatusLine hint.
  const Screen& waiting = o.screens[0];
  ASSERT_EQ(waiting.size(), 25u);
  EXPECT_EQ(Trimmed(waiting[0]), "Olá mundo");
  EXPECT_EQ(Trimmed(waiting[1]), "segunda linha");
  EXPECT_EQ(Trimmed(waiting[4]), "         ação");
  EXPECT_EQ(waiting[24], std::string(51, ' ') + "ALT F1 Ajuda ALT F4 desliga  ");

  // At the end the emulated screen is untouched and the StatusLine says goodbye.
  const Screen& end = o.last();
  ASSERT_EQ(end.size(), 25u);
  for (int row = 0; row < 24; ++row) EXPECT_EQ(end[row], waiting[row]) << "row " << row + 1;
  EXPECT_EQ(Trimmed(end[24]), "Programa terminado");

  ASSERT_GE(o.speech.size(), 5u);
  EXPECT_EQ(o.speech[0], "speak\tEcoterm - Quarel - v.");
  EXPECT_TRUE(o.Said("speak\t3.4b"));
  EXPECT_TRUE(o.Said("speak\tALT F1 Ajuda ALT F4 desliga"));
  EXPECT_EQ(o.speech.back(), "speak\tPrograma terminado");
}

TEST_F(ProgramTest, ReplayWaitsForEnterWithoutEcho) {
  const std::string file = Fixture("texto\r\n");
  // Other keys are not the end and show nothing; without Enter the headless
  // run ends when the key script is used up (status 3).
  Outcome waiting = RunEcoterm({file, "-d"}, "xy{Down}{Esc}");
  EXPECT_EQ(waiting.status, 3) << waiting.output;
  ASSERT_FALSE(waiting.screens.empty());
  EXPECT_EQ(Trimmed(waiting.last()[0]), "texto");
  EXPECT_EQ(Trimmed(waiting.last()[1]), "");
  EXPECT_FALSE(waiting.Said("speak\tPrograma terminado"));

  Outcome ended = RunEcoterm({file, "-d"}, "xy{Enter}");
  EXPECT_EQ(ended.status, 0) << ended.output;
  EXPECT_EQ(Trimmed(ended.last()[1]), "");
  EXPECT_EQ(ended.speech.back(), "speak\tPrograma terminado");
}

TEST_F(ProgramTest, ReplayKeepsTheScreenWhenTheHostLeftTheCursorOnTheLastRow) {
  std::string bytes;
  for (int row = 1; row <= 24; ++row)
    bytes += "\x1b[" + std::to_string(row) + ";1Hlinha " + std::to_string(row);
  Outcome o = RunEcoterm({Fixture(bytes), "-d"}, "{Enter}");
  ASSERT_EQ(o.status, 0) << o.output;
  for (int row = 1; row <= 24; ++row)
    EXPECT_EQ(Trimmed(o.last()[row - 1]), "linha " + std::to_string(row));
  EXPECT_EQ(Trimmed(o.last()[24]), "Programa terminado");
}

TEST_F(ProgramTest, ReplayFileThatCannotBeRead) {
  ASSERT_EQ(mkfifo((dir / "fila").c_str(), 0644), 0);
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {dir / "falta.bin", "Não consegui abrir o arquivo a reproduzir: "},
      {dir.path(), "O arquivo a reproduzir não é um arquivo comum: "},
      {"/dev/zero", "O arquivo a reproduzir não é um arquivo comum: "},
      {dir / "fila", "O arquivo a reproduzir não é um arquivo comum: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // No keys: the program must end without waiting for one, and say by
    // its status that there was nothing to replay.
    Outcome o = RunEcoterm({c.path, "-d"}, "");
    EXPECT_EQ(o.status, 66) << o.output;
    ASSERT_FALSE(o.screens.empty());
    const std::string expected = c.message + c.path;
    bool shown = false;
    for (const auto& row : o.last()) shown = shown || Trimmed(row) == expected;
    EXPECT_TRUE(shown) << expected;
    EXPECT_TRUE(o.Said("speak\t" + expected));
    EXPECT_EQ(Trimmed(o.last()[24]), "Programa terminado");
    EXPECT_EQ(o.speech.back(), "speak\tPrograma terminado");
  }
}

TEST_F(ProgramTest, ReplayMessageFollowsTheCharacterSet) {
  Outcome o = RunEcoterm({dir / "falta.bin", "-d"}, "", "USAACENTOS=NAO\n");
  EXPECT_EQ(o.status, 66) << o.output;
  ASSERT_FALSE(o.screens.empty());
  bool shown = false;
  for (const auto& row : o.last())
    shown = shown || row.find("Não consegui abrir") != std::string::npos;
  EXPECT_TRUE(shown);
}

TEST_F(ProgramTest, ReplayThroughTheProfilesTerminal) {
  // TI200: the address bytes after US come from the file as well.
  Outcome ti =
      RunEcoterm({Fixture("abc\x1f\x22\x23XY\x1f\x21"), "-d"}, "{Enter}", "TERMINAL=TI200\n");
  ASSERT_EQ(ti.status, 0) << ti.output;
  EXPECT_EQ(Trimmed(ti.last()[0]), "abc");
  EXPECT_EQ(Trimmed(ti.last()[2]), "   XY");

  // VT100 takes US as nothing at all.
  Outcome vt = RunEcoterm({Fixture("abc\x1f\x22\x23XY"), "-d"}, "{Enter}", "TERMINAL=vt100\n");
  ASSERT_EQ(vt.status, 0) << vt.output;
  EXPECT_EQ(Trimmed(vt.last()[0]), "abc\"#XY");

  // HP: the console has room for its message line and key labels.
  Outcome hp = RunEcoterm({Fixture("texto do HP"), "-d"}, "{Enter}", "TERMINAL=HP700\n");
  ASSERT_EQ(hp.status, 0) << hp.output;
  EXPECT_EQ(hp.last().size(), 29u);
  EXPECT_EQ(Trimmed(hp.last()[0]), "texto do HP");
  EXPECT_EQ(Trimmed(hp.last()[24]), "Programa terminado");
}

// ALT F4 while a replay runs stops it there and ends the program in order:
// the rest of the file is not shown and no Enter is waited for. With the HP
// terminal every escape sequence waits for a key, so ALT F4 is one of them.
TEST_F(ProgramTest, AltF4StopsARunningReplay) {
  std::string vt;
  for (int i = 0; i < 20000; ++i) vt += "linha " + std::to_string(i) + "\r\n";
  std::string hp;
  for (int i = 0; i < 200; ++i) hp += "passo\x1b&a0y0C";
  const struct {
    const char* terminal;
    std::string bytes;
    const char* keys;
  } cases[] = {{"vt100", vt + "\x1b[2J\x1b[HFIM DO ARQUIVO", "{waitfor linha 50}{Alt+F4}"},
               {"HP700", hp + "\x1bhFIM DO ARQUIVO", "xx{Alt+F4}"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terminal);
    // Pressed once the replay is under way, as a user would.
    Outcome o = RunEcoterm({Fixture(c.bytes), "-d"}, c.keys, std::string("TERMINAL=") + c.terminal + "\n");
    EXPECT_EQ(o.status, 0) << o.output;
    ASSERT_FALSE(o.screens.empty());
    for (const auto& row : o.last()) EXPECT_EQ(row.find("FIM DO ARQUIVO"), std::string::npos) << row;
    EXPECT_EQ(o.speech.back(), "speak\tPrograma terminado");
  }
}

TEST_F(ProgramTest, RecordedMessagesComeFromTheSoundsFolder) {
  testsupport::Run({"mkdir", "-p", dir / "sons"});
  WriteFile(dir / "sons/TNFIMPRG.wav", "RIFF");
  WriteFile(dir / "sons/TNINIC.wav", "RIFF");
  Outcome o = RunEcoterm({Fixture("x"), "-d"}, "{Enter}", "DIRECOTERM=" + dir / "sons" + "\n");
  ASSERT_EQ(o.status, 0) << o.output;
  ASSERT_FALSE(o.speech.empty());
  EXPECT_EQ(o.speech.front(), "sound\tTNINIC\tEcoterm - Quarel - v.");
  EXPECT_EQ(o.speech.back(), "sound\tTNFIMPRG\tPrograma terminado");
  EXPECT_TRUE(o.Said("speak\tALT F1 Ajuda ALT F4 desliga"));  // no recording of that one
  EXPECT_EQ(Trimmed(o.last()[24]), "Programa terminado");
}

TEST_F(ProgramTest, DefaultProfileSizesTheConsole) {
  Outcome o = RunEcoterm({Fixture("topo"), "-d"}, "{dump}{Enter}", "NUMLINHAS=30\n");
  ASSERT_EQ(o.status, 0) << o.output;
  ASSERT_EQ(o.screens.size(), 2u);
  ASSERT_EQ(o.screens[0].size(), 31u);
  EXPECT_EQ(Trimmed(o.screens[0][30]), std::string(51, ' ') + "ALT F1 Ajuda ALT F4 desliga");
  EXPECT_EQ(Trimmed(o.last()[30]), "Programa terminado");
}

TEST_F(ProgramTest, FamilySettingsInTheCurrentFolderAreNotRead) {
  // The settings folder cannot be made (a file stands where its parent
  // should be), so the installed family file is the one read; a QUIRVA.INI
  // planted where the program is started must not be.
  WriteFile(dir / "QUIRVA.INI", "[ECOTERM]\nNUMLINHAS=30\nDIRECOTERM=\n");
  WriteFile(home / "arquivo", "");
  const std::string fixture = Fixture("topo");
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Outcome o = testsupport::RunEcotermHeadless(dir, home / "arquivo/cfg", {fixture, "-d"},
                                              "{dump}{Enter}");
  EXPECT_EQ(chdir(old), 0);
  free(old);
  ASSERT_EQ(o.status, 0) << o.output;
  ASSERT_FALSE(o.screens.empty());
  EXPECT_EQ(o.screens[0].size(), 25u);
  EXPECT_EQ(Trimmed(o.last()[24]), "Programa terminado");
}

// A port on 127.0.0.1 where nothing listens.
std::string RefusedPort() { return std::to_string(testsupport::FreeLoopbackPort()); }

TEST_F(ProgramTest, CommandLinesThatDoNotReplay) {
  const std::string file = Fixture("conteudo do arquivo");
  const std::string noServer = "Não consegui achar um servidor com este nome";
  const std::string refused = "Não consegui realizar a conexao";
  struct Case {
    std::vector<std::string> args;
    std::string said;  // the last thing said before the end
  } cases[] = {
      {{file, "-d", "extra"}, noServer},  // three arguments: no replay, the file is a host
      {{"servidor.invalid"}, noServer},
      {{"servidor.invalid", "2323"}, noServer},
      {{"127.0.0.1", RefusedPort()}, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    Outcome o = RunEcoterm(c.args, "");
    EXPECT_EQ(o.status, 69) << o.output;  // no connection
    ASSERT_FALSE(o.screens.empty());
    for (const auto& row : o.last()) EXPECT_EQ(row.find("conteudo"), std::string::npos);
    EXPECT_TRUE(o.Said("speak\tTentando conexão..."));
    EXPECT_TRUE(o.Said("speak\t" + c.said));
    EXPECT_EQ(o.speech.back(), "speak\tPrograma terminado");
  }
}

TEST_F(ProgramTest, ConfiguredHostNamedOnTheCommandLine) {
  // "casa" is a section of ECOTERM.INI: its address and port are used, and a
  // port given on the command line still wins.
  // The file's lines may end as on any system.
  const std::string port = RefusedPort();
  for (const std::string eol : {"\n", "\r\n", "\r"})
  for (const auto& args : {std::vector<std::string>{"casa"},
                           std::vector<std::string>{"casa", port}}) {
    SCOPED_TRACE(std::to_string(args.size()) + (eol == "\r" ? " CR" : eol == "\n" ? " LF" : " CR LF"));
    WriteFile(home / "ECOTERM.INI", "[casa]" + eol + "NOMECOMPUT=127.0.0.1" + eol + "PORTA=" + port + eol);
    Outcome o = RunEcoterm(args, "");
    EXPECT_EQ(o.status, 69) << o.output;  // nothing listens there
    EXPECT_TRUE(o.Said("speak\tNão consegui realizar a conexao"));
    // The reason is said right after, not only left on the screen.
    EXPECT_EQ(o.Index("speak\tconexão recusada pelo computador remoto"),
              o.Index("speak\tNão consegui realizar a conexao") + 1);
    EXPECT_FALSE(o.Said("speak\tNão consegui achar um servidor com este nome"));
  }
}

TEST_F(ProgramTest, DefaultConfigurationQuestion) {
  const std::string port = RefusedPort();
  const std::string section = "[casa]\nNOMECOMPUT=127.0.0.1\nPORTA=" + port + "\nARQALTS=meu.amb\n";
  struct {
    const char* padrao;
    const char* keys;
    bool asked;
    bool saved;  // the form ran and the section was written
  } cases[] = {
      {"", "", false, false},
      {"Sim", "", false, false},
      {"nao", "{waitfor (s/n)}s", true, false},
      {"nao", "{waitfor (s/n)}n{wait 300}{Esc}", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.padrao) + " " + c.keys);
    WriteFile(home / "ECOTERM.INI", section);
    Outcome o = RunEcoterm({}, c.keys,
                           "NOMECOMPUT=casa\n" + (*c.padrao ? "PADRAO=" + std::string(c.padrao) + "\n"
                                                             : std::string()));
    EXPECT_EQ(o.status, 69) << o.output;  // "casa" has no server
    EXPECT_FALSE(o.Said("speak\tNome do computador: "));
    EXPECT_EQ(o.Said("speak\tConfiguração padrão (s/n) ? "), c.asked);
    // A nickname's section is saved under the nickname, not under its address.
    const std::string ini = ReadFile(home / "ECOTERM.INI");
    EXPECT_EQ(ini.find("[127.0.0.1]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("NOMECOMPUT=127.0.0.1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("ARQALTS=meu.amb"), std::string::npos) << ini;
    EXPECT_EQ(ini != section, c.saved) << ini;
    EXPECT_TRUE(o.Said("speak\tNão consegui realizar a conexao"));
  }
}

TEST_F(ProgramTest, ConfigurationThatCannotBeSavedSaysSo) {
  const std::string port = RefusedPort();
  const std::string section = "[casa]\nNOMECOMPUT=127.0.0.1\nPORTA=" + port + "\n";
  WriteFile(home / "ECOTERM.INI", section);
  WriteFamilySettings(home / "QUIRVA.INI",
                      "[ECOTERM]\nDIRECOTERM=\nNOMECOMPUT=casa\nPADRAO=nao\n");
  // The settings folder seen read-only through a bind mount.
  testsupport::Run({"mkdir", "-p", dir / "ro"});
  if (mount(home.path().c_str(), (dir / "ro").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "mount not permitted here: " << std::strerror(errno);
  const bool readOnly =
      mount(nullptr, (dir / "ro").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  Outcome o;
  if (readOnly)
    o = testsupport::RunEcotermHeadless(dir, dir / "ro", {}, "{waitfor (s/n)}n{wait 300}{Esc}");
  umount2((dir / "ro").c_str(), MNT_DETACH);
  if (!readOnly) GTEST_SKIP() << "read-only remount not permitted here";
  EXPECT_EQ(o.status, 69) << o.output;  // nothing listens at the host
  EXPECT_TRUE(o.Said("speak\tErro de gravacao"));
  EXPECT_EQ(ReadFile(home / "ECOTERM.INI"), section);
  EXPECT_TRUE(o.Said("speak\tNão consegui realizar a conexao"));
}

TEST_F(ProgramTest, PortThatIsNoNumberGivesTheUsage) {
  const std::vector<std::vector<std::string>> commandLines = {
      // "-D" (not the replay's "-d") is an unknown option: command_line_test.
      {"servidor", "abc"}, {"servidor", "23x"}, {"servidor", "0"},
      {"servidor", "70000"},
      // The port inside an SSH address, and after one.
      {"ssh://servidor:0"}, {"ssh://servidor:65536"}, {"ssh://servidor:22a"},
      {"ssh://ana@[::1]:0"}, {"SSH://servidor:"}, {"ssh://servidor", "0"},
  };
  for (const auto& args : commandLines) {
    SCOPED_TRACE(args.front() + " " + args.back());
    Outcome o = RunEcoterm(args, "");
    EXPECT_EQ(o.status, 64) << o.output;
    ASSERT_FALSE(o.speech.empty());
    // The last thing said is the usage line (its ":" and "_" said by name).
    const auto usage = std::find(o.speech.begin(), o.speech.end(), "speak\tUse: ecoterm computador porta_opcional");
    ASSERT_NE(usage, o.speech.end());
    EXPECT_EQ(std::vector<std::string>(usage + 1, o.speech.end()), (std::vector<std::string>{"letter\t:", "letter\t_"}));
    EXPECT_FALSE(o.Said("speak\tTentando conexão..."));
    bool shown = false;
    for (const auto& row : o.last())
      shown = shown || Trimmed(row) == "Use: ecoterm computador porta_opcional";
    EXPECT_TRUE(shown);
  }
}

}  // namespace

namespace {

// A host that notes what the program had said when it was reached, greets,
// and hangs up a moment later.
class NotingHost {
 public:
  explicit NotingHost(std::string speechLog) : log_(std::move(speechLog)) {
    fd_ = testsupport::ListenOnLoopback(&port_);
    if (fd_ < 0) return;
    thread_ = std::thread([this] {
      const int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;
      saidWhenReached_ = testsupport::FileExists(log_) ? ReadFile(log_) : "";
      const std::string banner = "bem-vindo ao servidor\r\n";
      [[maybe_unused]] ssize_t n = write(peer, banner.data(), banner.size());
      usleep(500 * 1000);
      close(peer);
    });
  }
  ~NotingHost() {
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  uint16_t port() const { return port_; }
  std::string saidWhenReached() const { return saidWhenReached_; }

 private:
  std::string log_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::string saidWhenReached_;
};

}  // namespace

TEST_F(ProgramTest, ConnectingBeginsWhileTheGreetingIsSpoken) {
  // Speech in real time (SDL's dummy driver): the host is reached while the
  // greeting is still being said, and everything is still said and shown
  // in the usual order.
  NotingHost host(dir / "speech");
  WriteFamilySettings(home / "QUIRVA.INI", "[ECOTERM]\nDIRECOTERM=\n");
  Outcome o = testsupport::RunEcotermHeadless(dir, home.path(), {"127.0.0.1", std::to_string(host.port())},
                                              "", 60000, {{"ECOTERM_AUDIO", "sdl"}, {"SDL_AUDIODRIVER", "dummy"}});
  EXPECT_EQ(host.saidWhenReached().find("Tentando conex"), std::string::npos)
      << "the host was reached only after the greeting:\n" << host.saidWhenReached();
  const int greeting = o.Index("speak\tEcoterm - Quarel - v."), trying = o.Index("speak\tTentando conexão...");
  const int done = o.Index("speak\tConexão realizada");
  ASSERT_GE(greeting, 0);
  EXPECT_LT(greeting, trying);
  EXPECT_LT(trying, done);
  // The host's text is read after that.
  EXPECT_GT(o.Index("speak\tservidor"), done);
}
