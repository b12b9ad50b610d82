// The whole program, headless, typing into real programs behind Debian's
// telnetd and a real sshd: what is typed reaches the file byte for byte
// (nano, cat), each typed letter is heard as the host echoes it, and the
// keys of the host's programs (Meta, Ctrl+arrows) reach them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/ecoterm_run.h"
#include "support/sshd_host.h"
#include "support/telnet_host.h"
#include "support/test_support.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using Outcome = testsupport::EcotermRun;

// Which way the program reaches the host.
enum class Way { Telnet, Ssh };

std::string WayName(Way way) { return way == Way::Telnet ? "telnet" : "ssh"; }

class TypedKeysE2E : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    if (GetParam() == Way::Telnet && access(testsupport::kTelnetd, X_OK) != 0)
      GTEST_SKIP() << "telnetd is missing";
    if (GetParam() == Way::Ssh)
      if (const std::string why = testsupport::SshdMissing(); !why.empty()) GTEST_SKIP() << why;
    chmod(scratch.path().c_str(), 0777);
  }

  // Runs body as the host's session (a shell script) and the program
  // against it with these [ECOTERM] settings and keys.
  Outcome Run(const std::string& body, const std::string& ecoterm, const std::string& keys) {
    const std::string program = "export LANG=C.UTF-8\n" + body;
    if (GetParam() == Way::Telnet) {
      testsupport::TelnetHost host(testsupport::WriteHostProgram(scratch.path(), program));
      testsupport::WriteFamilySettings(home / "QUIRVA.INI",
                                       "[ECOTERM]\nDIRECOTERM=\nNOMECOMPUT=127.0.0.1\nPORTA=" +
                                           std::to_string(host.port()) + "\n" + ecoterm);
      return testsupport::RunEcotermHeadless(dir, home.path(), {}, keys);
    }
    testsupport::SshdHost server(testsupport::KeyServerFor(home.path(), scratch.path(), program));
    if (!server.Usable()) ADD_FAILURE() << server.Log();
    WriteFile(home / ".ssh/known_hosts", server.KnownHostsLine() + "\n");
    testsupport::WriteFamilySettings(home / "QUIRVA.INI", "[ECOTERM]\nDIRECOTERM=\n" + ecoterm);
    // The host's own section too: an SSH host without one starts in the
    // acompanhar mode whatever [ECOTERM] says.
    WriteFile(home / "ECOTERM.INI", "[127.0.0.1:" + std::to_string(server.port()) + "]\n" + ecoterm);
    return testsupport::RunEcotermHeadless(
        dir, home.path(), {"ssh://root@127.0.0.1:" + std::to_string(server.port())}, keys, 60000,
        {{"HOME", home.path()}, {"SSH_AUTH_SOCK", ""}});
  }

  std::string File(const std::string& name) { return scratch / name; }

  TempDir dir;
  TempDir home;
  TempDir scratch;
};

// Lines of text as a person types them: letters, digits, blanks and
// punctuation, about 500 keys in all.
std::vector<std::string> TypedLines() {
  const std::vector<std::string> words = {"Bola", "para", "casa", "de", "Maria,", "voltou", "3", "vezes;",
                                          "tudo", "(ok)", "certo!", "sim?", "x-y", "a/b", "50%", "e",
                                          "\"aspas\"", "fim.", "_sub", "n+1=2", "@user", "#7", "[lista]"};
  std::vector<std::string> lines;
  std::string line;
  size_t total = 0;
  for (size_t i = 0; total < 500; ++i) {
    const std::string& word = words[(i * 7) % words.size()];
    if (!line.empty() && line.size() + 1 + word.size() > 60) {
      total += line.size() + 1;
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The key script that types the lines, Enter between them; lastEnter: after
// the last one too (nano ends the file with a line end of its own).
std::string Typing(const std::vector<std::string>& lines, bool lastEnter) {
  std::string keys;
  for (const std::string& line : lines) keys += (keys.empty() ? "" : "{Enter}") + line;
  return lastEnter ? keys + "{Enter}" : keys;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The letters the speech log spelled once connected, in order.
std::string Spelled(const Outcome& o) {
  std::string letters;
  for (size_t i = std::max(o.Index("speak\tConexão realizada"), 0); i < o.speech.size(); ++i)
    if (o.speech[i].rfind("letter\t", 0) == 0 && o.speech[i].size() == 8) letters += o.speech[i][7];
  return letters;
}

// A new file in nano, then cat into another: what reaches each file is what
// was typed, byte for byte, and the first letter typed into nano is heard
// as nano draws it, though nano first writes "Modified" on its title bar.
TEST_P(TypedKeysE2E, WhatIsTypedReachesTheFile) {
  if (access("/usr/bin/nano", X_OK) != 0) GTEST_SKIP() << "nano is missing";
  const std::vector<std::string> lines = TypedLines();
  const std::string nanoFile = File("nano.txt"), catFile = File("cat.txt");
  Outcome o = Run("nano --ignorercfiles --restricted " + nanoFile + "\necho saiu do nano\n"
                  "cat > " + catFile + "\necho saiu do cat\nsleep 30\n",
                  "MODOFALA=N\nSOLETRA=SIM\n",
                  "{waitfor Exit}{waitquiet 300}B{waitspeech B}o{waitspeech o}l{waitspeech l}a{waitspeech a}" +
                      Typing(lines, false).substr(4) + "{Ctrl+O}{waitfor Write}{Enter}"
                  "{waitfor Wrote}{Ctrl+X}{waitfor saiu do nano}{waitquiet 200}" + Typing(lines, true) +
                  "{Ctrl+D}{waitfor saiu do cat}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();
  const std::string text = Joined(lines);
  ASSERT_GE(text.size(), 500u);
  EXPECT_EQ(testing::PrintToString(ReadFile(nanoFile)), testing::PrintToString(text));
  EXPECT_EQ(testing::PrintToString(ReadFile(catFile)), testing::PrintToString(text));
  // Typed at a person's pace, each letter is heard, "B" first.
  EXPECT_EQ(Spelled(o).substr(0, 4), "Bola") << o.SpeechText();
}

// The keys of the host's programs with the xterm keys: readline's Meta
// word keys and Ctrl+arrows (bash's read -e), nano's ALT+U undo, and mc's
// command line with Meta and Ctrl+A; each result is written to a file.
TEST_P(TypedKeysE2E, HostProgramsTakeMetaAndCtrlArrows) {
  if (access("/usr/bin/nano", X_OK) != 0 || access("/usr/bin/mc", X_OK) != 0)
    GTEST_SKIP() << "nano or mc is missing";
  struct Case {
    const char* keys;
    const char* line;
  };
  const Case readline[] = {
      {"um dois tres{Alt+B}X", "um dois Xtres"},
      {"um dois tres{Ctrl+Left}{Ctrl+Left}X", "um Xdois tres"},
      {"um dois tres{Ctrl+A}{Ctrl+Right}X", "umX dois tres"},
      {"um dois tres{Ctrl+A}{Alt+D}", " dois tres"},
      {"um dois{Alt+Shift+B}X", "um Xdois"},
      {"um dois tres{Alt+B}{Alt+B}{Alt+F}X", "um doisX tres"},
  };
  std::string script = "cd " + scratch.path() + "\nexport HOME=" + scratch.path() + "\n";
  script += "for i in $(seq " + std::to_string(std::size(readline)) +
            "); do IFS= read -r -e -p \"p$i> \" line; printf '%s\\n' \"$line\" >> lines; done\n"
            "nano --ignorercfiles --restricted nano.txt\nmc -u\necho saiu de tudo\nsleep 30\n";
  WriteFile(File("keys.sh"), script);
  std::string keys;
  std::string lines;
  int n = 0;
  for (const Case& c : readline) {
    keys += "{waitfor p" + std::to_string(++n) + ">}" + c.keys + "{Enter}";
    lines += std::string(c.line) + "\n";
  }
  keys += "{waitfor Exit}{waitquiet 300}abc de{Alt+U}x{Ctrl+O}{waitfor Write}{Enter}{waitfor Wrote}{Ctrl+X}"
          "{waitfor Quit}{waitquiet 300}echo dois >> mc.txt{Ctrl+A}{Alt+F} um{Enter}{waitquiet 300}{F10}"
          "{waitfor saiu de tudo}{Alt+F4}s";
  Outcome o = Run("exec bash " + File("keys.sh") + "\n",
                  GetParam() == Way::Telnet ? "MODOFALA=M\nTECLADO=XTERM\n" : "MODOFALA=M\n", keys);
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(testing::PrintToString(ReadFile(File("lines"))), testing::PrintToString(lines));
  EXPECT_EQ(ReadFile(File("nano.txt")), "x\n") << "ALT+U undid what was typed before it";
  EXPECT_EQ(ReadFile(File("mc.txt")), "um dois\n");
}

// A prompt for a password where the host echoes nothing (the Telnet login,
// su through SSH): each typed key gives a click, no letter of the password
// is said, and the password gets the user in. The "acompanhar" mode says
// the prompt, and clicks at no line end.
TEST_P(TypedKeysE2E, KeysAtAPasswordPromptClick) {
  if (geteuid() != 0) GTEST_SKIP() << "making a user needs root";
  const std::string password = "abk927";  // no letter of "echo entrou"
  testsupport::PasswordUser user(password);
  ASSERT_TRUE(user.Made());
  const std::string name = testsupport::kSshTestUser;
  Outcome o;
  if (GetParam() == Way::Telnet) {
    testsupport::TelnetHost host("/bin/login");
    testsupport::WriteFamilySettings(home / "QUIRVA.INI",
                                     "[ECOTERM]\nDIRECOTERM=\nMODOFALA=A\nSOLETRA=SIM\nNOMECOMPUT=127.0.0.1\nPORTA=" +
                                         std::to_string(host.port()) + "\n");
    o = testsupport::RunEcotermHeadless(dir, home.path(), {},
                                        "{waitfor login:}" + name + "{Enter}{waitfor Password:}{waitspeech Password}" +
                                            password + "{Enter}{waitfor $}echo entrou{Enter}{waitfor entrou}"
                                            "{waitquiet 200}{Alt+F4}s");
  } else {
    o = Run("exec runuser -u " + name + " -- su " + name + " -c 'echo entrou; sleep 30'\n",
            "MODOFALA=A\nSOLETRA=SIM\n",
            "{waitfor Password:}{waitspeech Password}" + password + "{Enter}{waitfor entrou}{Alt+F4}s");
  }
  ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();
  int prompt = -1;
  for (size_t i = 0; i < o.speech.size(); ++i)
    if (o.speech[i].find("Password") != std::string::npos) prompt = int(i);
  ASSERT_GE(prompt, 0) << o.SpeechText();
  // The keys are typed after the prompt is said and before anything else.
  int clicks = 0;
  for (size_t i = prompt + 1; i < o.speech.size() && o.speech[i].rfind("speak", 0) != 0; ++i)
    if (o.speech[i].rfind("click", 0) == 0) ++clicks;
  for (size_t i = prompt + 1; i < o.speech.size(); ++i)
    for (char c : password) EXPECT_NE(o.speech[i], std::string("letter\t") + c) << o.SpeechText();
  EXPECT_GE(clicks, int(password.size())) << o.SpeechText();
}

INSTANTIATE_TEST_SUITE_P(Ways, TypedKeysE2E, ::testing::Values(Way::Telnet, Way::Ssh),
                         [](const testing::TestParamInfo<Way>& info) { return WayName(info.param); });

}  // namespace
