// The whole program, headless, against shells on 127.0.0.1: what the host
// echoes is what is spelled, so a password is never spoken, whether the
// host echoes nothing or a star for each letter; with a port on the command
// line, a host that echoes gets every key at once and the typed line is
// shown and spoken once, and line mode comes back when it stops echoing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/ecoterm_run.h"
#include "support/shell_host.h"

namespace {

using testsupport::ShellHost;
using testsupport::TempDir;
using testsupport::WriteFile;
using Outcome = testsupport::EcotermRun;

// Never typed anywhere but where it is asked for, and none of its letters is
// in the commands typed around it.
const std::string kPassword = "zumbi";

class ShellEchoE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(testsupport::kShellTelnetd, X_OK) != 0)
      GTEST_SKIP() << testsupport::kShellTelnetd << " is missing: install inetutils-telnetd";
    FamilyDefaults("");
  }

  // The program the host runs for each connection, a bash script.
  std::string HostProgram(const std::string& body) {
    const std::string path = dir / "host.sh";
    WriteFile(path, "#!/bin/bash\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }

  // The [ECOTERM] section's keys. Messages have no recordings here, so the
  // log shows their texts.
  void FamilyDefaults(const std::string& ecoterm) {
    testsupport::WriteFamilySettings(home / "QUIRVA.INI", "[ECOTERM]\nDIRECOTERM=\n" + ecoterm);
  }
  // The host from the family settings, so no port on the command line
  // changes the way of sending or the speech mode.
  void ConfiguredHost(const ShellHost& host, const std::string& more) {
    FamilyDefaults("NOMECOMPUT=127.0.0.1\nPORTA=" + std::to_string(host.port()) + "\n" + more);
  }

  Outcome RunEcoterm(const std::vector<std::string>& args, const std::string& keys) {
    return testsupport::RunEcotermHeadless(dir, home.path(), args, keys);
  }

  TempDir dir;
  TempDir home;
};

// Rows of the last screen that hold exactly text (trailing blanks aside).
int RowsEqualTo(const Outcome& o, const std::string& text) {
  if (o.screens.empty()) return 0;
  int n = 0;
  for (std::string row : o.last()) {
    row.erase(row.find_last_not_of(' ') + 1);
    if (row == text) ++n;
  }
  return n;
}

// Typed on the keyboard, spelled, but never in the speech log.
void ExpectPasswordUnspoken(const Outcome& o) {
  for (char c : kPassword) {
    EXPECT_FALSE(o.Said(std::string("letter\t") + c)) << c << "\n" << o.SpeechText();
    EXPECT_FALSE(o.Said(std::string("spell\t") + c)) << c << "\n" << o.SpeechText();
  }
  for (const auto& line : o.speech) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
  EXPECT_FALSE(o.Shows(kPassword));
}

TEST_F(ShellEchoE2E, SilentReadInAShellIsNeverSpelled) {
  ShellHost host(HostProgram("PS1='$ ' exec bash --norc --noprofile -i\n"), ShellHost::kTelnetd);
  ConfiguredHost(host, "MODOFALA=N\nSOLETRA=SIM\n");
  Outcome o = RunEcoterm({}, "{waitfor $ }read -s pw; echo ${{#pw} letras{Enter}{wait 1500}" +
                                 kPassword + "{Enter}{waitfor 5 letras}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();
  // The command was echoed and spelled; the password only reached the host.
  for (const char* letter : {"letter\tr", "letter\te", "letter\tw"})
    EXPECT_TRUE(o.Said(letter)) << letter << "\n" << o.SpeechText();
  EXPECT_TRUE(o.Shows("5 letras"));
  ExpectPasswordUnspoken(o);
}

TEST_F(ShellEchoE2E, PasswordBoxEchoingStarsIsNeverSpelled) {
  ShellHost host(HostProgram("printf 'Senha: '\n"
                                "pw=\n"
                                "while IFS= read -rsn1 c && [ -n \"$c\" ]; do pw+=$c; printf '*'; done\n"
                                "echo\n"
                                "echo \"${#pw} letras\"\n"
                                "sleep 30\n"),
                    ShellHost::kTelnetd);
  ConfiguredHost(host, "MODOFALA=N\nSOLETRA=SIM\n");
  Outcome o = RunEcoterm({}, "{waitfor Senha:}{wait 500}" + kPassword +
                                 "{Enter}{waitfor 5 letras}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();
  EXPECT_TRUE(o.Shows("Senha: *****"));
  ExpectPasswordUnspoken(o);
}

// A real password box: whiptail draws a dialog and shows "*" for each
// letter; neither the letters nor the password are ever said.
TEST_F(ShellEchoE2E, WhiptailPasswordBoxIsNeverSpelled) {
  if (!testsupport::HaveProgram("whiptail")) GTEST_SKIP() << "whiptail is missing: install whiptail";
  ShellHost host(HostProgram("pw=$(whiptail --passwordbox 'Senha do banco' 8 40 3>&1 1>&2 2>&3)\n"
                             "clear\n"
                             "echo \"${#pw} letras\"\n"
                             "sleep 30\n"),
                 ShellHost::kTelnetd);
  for (const char* mode : {"N", "A"}) {
    SCOPED_TRACE(mode);
    ConfiguredHost(host, std::string("MODOFALA=") + mode + "\nSOLETRA=SIM\n");
    Outcome o = RunEcoterm({}, "{waitfor Senha do banco}{wait 800}" + kPassword +
                                   "{wait 800}{Enter}{waitfor 5 letras}{wait 500}{Alt+F4}s");
    ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();
    ExpectPasswordUnspoken(o);
  }
}

// A key typed in lynx mode, whose echo that mode does not spell, is not
// spelled for the echo of the next key once the normal mode is back.
TEST_F(ShellEchoE2E, TypingLeftFromAnotherSpeechModeIsForgotten) {
  ShellHost host(HostProgram("printf 'pronto> '\nread -r line\necho \"recebi [$line]\"\nsleep 30\n"),
                    ShellHost::kTelnetd);
  ConfiguredHost(host, "MODOFALA=N\nSOLETRA=SIM\n");
  Outcome o = RunEcoterm({}, "{waitfor pronto>}{Alt+F5}{wait 1500}3{wait 700}{Alt+F5}{wait 1500}"
                             "1{wait 700}{Enter}{waitfor recebi}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();
  EXPECT_TRUE(o.Shows("recebi [31]"));
  EXPECT_TRUE(o.Said("letter\t1")) << o.SpeechText();
  EXPECT_FALSE(o.Said("letter\t3")) << o.SpeechText();
}

// A port on the command line asks for line mode, but telnetd echoes: every
// key goes to it at once, so the terminal's kill and interrupt characters
// work and the line is shown and said once, as the host echoes it.
TEST_F(ShellEchoE2E, PortOnTheCommandLineWithAnEchoingHostSendsEachKey) {
  ShellHost host(HostProgram("trap 'echo interrompido' INT\n"
                                "echo pronto\n"
                                "read -r line\n"
                                "echo \"recebi [$line]\"\n"
                                "sleep 30\n"
                                "printf 'Senha: '\n"
                                "read -rs pw\n"
                                "echo\n"
                                "echo \"${#pw} letras\"\n"
                                "sleep 30\n"),
                    ShellHost::kTelnetd);
  Outcome o = RunEcoterm({"127.0.0.1", std::to_string(host.port())},
                         "{waitfor pronto}lixo{Ctrl+U}palavra{Enter}{waitfor recebi}{wait 500}"
                         "{Ctrl+C}{waitfor interrompido}{waitfor Senha:}{wait 500}" +
                             kPassword + "{Enter}{waitfor 5 letras}{Alt+F4}s");
  // A waitfor that times out ends the program with status 4: Ctrl+C got
  // through, or "interrompido" would have come only after 30 s.
  ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();
  EXPECT_TRUE(o.Shows("recebi [palavra]")) << "Ctrl+U reached the host's terminal";
  EXPECT_TRUE(o.Shows("interrompido"));
  // Shown once, by the host's echo, and said once, as a word.
  EXPECT_EQ(RowsEqualTo(o, "palavra"), 1);
  EXPECT_EQ(o.Count("speak\tpalavra"), 1) << o.SpeechText();
  for (const char* local : {"spell\tp", "letter\tp", "spell\tv", "letter\tv"})
    EXPECT_FALSE(o.Said(local)) << local << "\n" << o.SpeechText();
  ExpectPasswordUnspoken(o);
  EXPECT_TRUE(o.Shows("5 letras"));
}

// The Telnet port: the program asks the host to echo, and a profile that
// sends whole lines gets character mode while the host does.
TEST_F(ShellEchoE2E, TelnetPortAsksForTheEchoAndSendsEachKey) {
  // Port 23 needs the right to bind it; an address of the loopback network
  // of this process's own keeps parallel runs apart.
  const uint32_t address = (127u << 24) | (uint32_t(getpid()) & 0xFFFF) << 8 | 23u;
  ShellHost host(HostProgram("trap 'echo interrompido' INT\n"
                                "printf 'pronto> '\n"
                                "read -r line\n"
                                "echo \"recebi [$line]\"\n"
                                "sleep 30\n"),
                    ShellHost::kTelnetd, 23, address);
  if (host.port() == 0) GTEST_SKIP() << "port 23 cannot be bound here";
  const std::string name = "127." + std::to_string((address >> 16) & 255) + "." +
                           std::to_string((address >> 8) & 255) + ".23";
  FamilyDefaults("NOMECOMPUT=" + name + "\nPORTA=23\nMODOFALA=N\nSOLETRA=SIM\nENVIASONOENTER=SIM\n");
  Outcome o = RunEcoterm({}, "{waitfor pronto>}palavra{wait 700}{Enter}{waitfor recebi}{wait 500}"
                             "{Ctrl+C}{waitfor interrompido}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();
  EXPECT_TRUE(o.Shows("pronto> palavra"));
  EXPECT_EQ(RowsEqualTo(o, "palavra"), 0) << "the line is not shown a second time";
  EXPECT_TRUE(o.Shows("recebi [palavra]"));
  // Spelled once each, as the host echoed them.
  EXPECT_EQ(o.Count("letter\tp"), 1) << o.SpeechText();
  EXPECT_EQ(o.Count("letter\tv"), 1) << o.SpeechText();
  EXPECT_FALSE(o.Said("spell\tp")) << o.SpeechText();
}

// A host with no terminal behind it, which offers to echo and later
// withdraws: keys go out one by one while the offer stands (nothing shown
// or spelled here), and the line is edited, shown and spelled here again
// once it is withdrawn.
TEST_F(ShellEchoE2E, LineModeComesBackWhenTheHostStopsEchoing) {
  ShellHost host(HostProgram("export LC_ALL=C\n"
                                // IAC WILL ECHO, and our IAC DO ECHO taken
                                "printf '\\377\\373\\001'\n"
                                "IFS= read -r -N 3 answer\n"
                                "printf 'pronto\\r\\n'\n"
                                "IFS= read -r line\n"
                                "printf 'recebi [%s]\\r\\n' \"${line%$'\\r'}\"\n"
                                // IAC WONT ECHO, and our IAC DONT ECHO taken
                                "printf '\\377\\374\\001'\n"
                                "IFS= read -r -N 3 answer\n"
                                "printf 'linha\\r\\n'\n"
                                "IFS= read -r line\n"
                                "printf 'outra [%s]\\r\\n' \"${line%$'\\r'}\"\n"
                                "sleep 30\n"),
                    ShellHost::kBare);
  Outcome o = RunEcoterm({"127.0.0.1", std::to_string(host.port())},
                         "{waitfor pronto}um{Enter}{waitfor recebi}{waitfor linha}"
                         "dois{Backspace}s{Enter}{waitfor outra}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();
  EXPECT_TRUE(o.Shows("recebi [um]"));
  EXPECT_EQ(RowsEqualTo(o, "um"), 0) << "nothing echoed here while the host echoes";
  EXPECT_FALSE(o.Said("spell\tu") || o.Said("letter\tu")) << o.SpeechText();
  // Line mode again: edited here (Backspace takes back the "s" and says
  // it), shown, sent on Enter.
  EXPECT_TRUE(o.Shows("outra [dois]"));
  EXPECT_EQ(RowsEqualTo(o, "dois"), 1);
  const int erased = o.Index("sound\t_DEL");
  ASSERT_GE(erased, 0) << o.SpeechText();
  EXPECT_EQ(o.speech[erased + 1], "letter\ts");
}

}  // namespace
