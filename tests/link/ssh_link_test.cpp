// The SSH link against a real OpenSSH server of the test's own: logging in
// with a key and with passwords, the host key check, the shell on its
// pseudo-terminal, the data path both ways, and every way it can fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "base/codepage.h"
#include "base/host_profile.h"
#include "console/console.h"
#include "core/link_reports.h"
#include "link/host_link.h"
#include "link/ssh_link.h"
#include "link/tcp_posix.h"
#include "speech/messages.h"
#include "support/sshd_host.h"
#include "support/test_support.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::SshdHost;
using testsupport::SshdOptions;
using testsupport::TempDir;
using testsupport::WriteFile;
using Clock = std::chrono::steady_clock;

// Counts on the steady clock, so a change of the system's time cannot upset the time limits, and
// drops any part of a millisecond.
long MsSince(Clock::time_point start) {
  return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Holds one test's whole world: a home of its own, the environment that points the program at it,
// and the scripted user. SetUp installs callbacks that take their answers from the fields below
// and record what was asked, so a test sets answers and acceptKey before Open and checks asked,
// keyQuestions and lostCalls after it.
class SshLink : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves SetUp at once and the test body does not run, but TearDown still does,
    // so it must work with nothing installed.
    if (const std::string why = testsupport::SshdMissing(); !why.empty()) GTEST_SKIP() << why;
    console::ResetForTests();
    hostlink::CloseLink();
    config::Profile().lines = 24;
    hostlink::SetConnectionLostHook([this] { ++lostCalls; });
    core::InstallLinkReports();
    hostlink::ssh::LoginPrompts prompts;
    // Hands out the queued answers in order, one for each question. An empty queue gives nullopt,
    // which is how a test plays the user giving up at the prompt.
    prompts.askSecret = [this](const std::string& prompt, bool echo) -> std::optional<std::string> {
      asked.push_back(prompt);
      EXPECT_FALSE(echo);
      if (answers.empty()) return std::nullopt;
      std::string answer = answers.front();
      answers.pop_front();
      return answer;
    };
    // Joins the key's type and fingerprint with one space; the host key test splits them again at
    // the first space.
    prompts.acceptHostKey = [this](const std::string& type, const std::string& fingerprint) {
      keyQuestions.push_back(type + " " + fingerprint);
      return acceptKey;
    };
    hostlink::ssh::SetLoginPrompts(std::move(prompts));
  }
  void TearDown() override {
    // The callbacks hold a pointer to this fixture. The link closes while they still work, and
    // they are all taken out before the fixture is destroyed.
    hostlink::CloseLink();
    hostlink::SetConnectionLostHook(nullptr);
    hostlink::ssh::SetLoginPrompts({});
    console::ResetForTests();
  }

  std::string HostProgram(const std::string& body) {
    return testsupport::WriteHostProgram(scratch.path(), body);
  }
  // A server running body for every session and letting this client's key in.
  SshdOptions KeyServer(const std::string& body) {
    return testsupport::KeyServerFor(home.path(), scratch.path(), body);
  }
  bool Open(const SshdHost& server, const std::string& user = "root") {
    // The line count is read at the time of the call, so a test that wants another terminal size
    // must change the profile before it opens the link. The width is always 80.
    return hostlink::OpenSshLink(user, "127.0.0.1", uint16_t(server.port()), 80, config::Profile().lines);
  }
  // Reads from the link as the main loop does (ByteAvailable, then the
  // idle wait on the link's descriptor) until want shows, the link is lost
  // or timeoutMs passes.
  std::string ReadUntil(const std::string& want, int timeoutMs = 10000) {
    // Everything read since the last clear stays in received, and the search covers all of it: a
    // text that came during an earlier call returns at once. The result comes back whether or not
    // want was found, so callers search it again, and tests that open several links clear received
    // between them.
    const auto start = Clock::now();
    while (received.find(want) == std::string::npos && !hostlink::LinkLost() && MsSince(start) < timeoutMs) {
      uint8_t byte;
      while (hostlink::ByteAvailable() && hostlink::ReadByte(byte)) received += char(byte);
      // Looks again before sleeping. If want came in the bytes just taken and the host then fell
      // silent, the wait below would last its whole time.
      if (received.find(want) != std::string::npos || hostlink::LinkLost()) break;
      // Each wait gets the full timeoutMs, not what is left of it, so a call can last longer than
      // timeoutMs when the host goes quiet late.
      console::WaitForEvents(timeoutMs, hostlink::LinkDescriptor());
    }
    return received;
  }
  std::string SpeechLog() {
    // A log that does not exist counts as empty, which lets a test delete it to start a case
    // afresh.
    return testsupport::FileExists(home / "speech.log") ? ReadFile(home / "speech.log") : "";
  }
  bool Said(const std::string& key) {
    // Message texts are in the ANSI code page and the log is searched as UTF-8, hence the
    // conversion. The whole log is searched, so a message from an earlier case counts too unless
    // the log was deleted in between.
    return SpeechLog().find(codepage::ToUtf8(messages::AnsiMessageText(key))) != std::string::npos;
  }
  int CountSaid(const std::string& key) {
    const std::string log = SpeechLog(), text = codepage::ToUtf8(messages::AnsiMessageText(key));
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  // Members are built in this order and destroyed in reverse. The two folders come first because
  // the variables below take their paths from home, and must be gone before it is.
  TempDir home;
  TempDir scratch;
  ScopedEnv homeEnv{"HOME", home.path().c_str()};
  // SSH clients find a running key agent through this variable. Without it, the keys of whoever
  // runs the tests take no part in the login.
  ScopedEnv noAgent{"SSH_AUTH_SOCK", nullptr};
  ScopedEnv headless{"ECOTERM_CONSOLE", "headless"};
  ScopedEnv noSound{"ECOTERM_AUDIO", "null"};
  ScopedEnv quirvaHome{"QUIRVA_HOME", home.path().c_str()};
  ScopedEnv speechLog{"ECOTERM_SPEECH_LOG", (home / "speech.log").c_str()};
  ScopedEnv noKeys{"ECOTERM_KEYS", nullptr};
  ScopedEnv noScreen{"ECOTERM_SCREEN", nullptr};
  int lostCalls = 0;
  std::deque<std::string> answers;
  std::vector<std::string> asked;
  std::vector<std::string> keyQuestions;
  bool acceptKey = true;
  std::string received;
};

TEST_F(SshLink, KeyLoginGivesAShellOnATerminalOfTheProfilesSize) {
  // Differs from the 24 that SetUp gives, so a size that was fixed rather than taken from the
  // profile would show.
  config::Profile().lines = 30;
  SshdOptions options = KeyServer(
      "echo \"TERM=$TERM\"\n"
      "echo \"tamanho $(stty size)\"\n"
      "while read line; do echo \"recebi:$line\"; done\n");
  SshdHost server(options);
  ASSERT_TRUE(server.Usable()) << server.Log();
  // Written only now because the line depends on the running server. With the key already known,
  // the login must raise no question.
  testsupport::WriteFile(home / ".ssh/known_hosts", server.KnownHostsLine() + "\n");

  ASSERT_TRUE(Open(server)) << console::ScreenText() << server.Log();
  EXPECT_TRUE(hostlink::LinkOpen());
  EXPECT_TRUE(keyQuestions.empty());
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(Said("TNCONOK"));
  EXPECT_GE(hostlink::LinkDescriptor(), 0);

  // stty size prints rows before columns, so 30 lines by 80 columns reads "30 80".
  EXPECT_NE(ReadUntil("tamanho 30 80").find("tamanho 30 80"), std::string::npos) << received;
  // The script prints TERM before the size, so it is already in received here.
  EXPECT_NE(received.find("TERM=" + hostlink::tcp::TerminalName()), std::string::npos) << received;
  // Every sender reaches the host; a break request leaves the shell as it was.
  hostlink::SendString("um");
  hostlink::SendBreak();
  hostlink::SendByte('2');
  for (char c : std::string("tres\r")) hostlink::QueueByte(uint8_t(c));
  hostlink::FlushOutput();
  // The terminal also echoes what is typed, but only the script writes "recebi:" before it. The
  // match therefore proves that the pieces um, 2 and tres reached the shell in order as a single
  // line, ended by the carriage return.
  EXPECT_NE(ReadUntil("recebi:um2tres").find("recebi:um2tres"), std::string::npos) << received;
  EXPECT_FALSE(hostlink::LinkLost());
  EXPECT_EQ(lostCalls, 0);
}

// The locale goes with the shell, as OpenSSH's client sends it; a UTF-8
// host gets a UTF-8 character type even when the user here has none, or
// its shell would take the bytes of "ã" for Meta keys.
TEST_F(SshLink, TheShellGetsTheUsersLocaleOrAUtf8CharacterType) {
  struct Case {
    const char* lang;
    const char* expected;
  };
  // A UTF-8 LANG is enough alone, so LC_CTYPE stays empty. With no LANG, or with C, which is not
  // UTF-8, LANG goes as it is and LC_CTYPE is added as C.UTF-8.
  const Case cases[] = {
      {"pt_BR.UTF-8", "LANG=pt_BR.UTF-8 LC_CTYPE="},
      {nullptr, "LANG= LC_CTYPE=C.UTF-8"},
      {"C", "LANG=C LC_CTYPE=C.UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang ? c.lang : "(none)");
    ScopedEnv lang{"LANG", c.lang};
    // LC_ALL and LC_CTYPE outrank LANG for the character type, so values from the tester's own
    // environment would decide the result in place of the case.
    ScopedEnv all{"LC_ALL", nullptr};
    ScopedEnv ctype{"LC_CTYPE", nullptr};
    SshdOptions options = KeyServer("echo \"LANG=$LANG LC_CTYPE=$LC_CTYPE.\"\n");
    SshdHost server(options);
    ASSERT_TRUE(server.Usable()) << server.Log();
    testsupport::WriteFile(home / ".ssh/known_hosts", server.KnownHostsLine() + "\n");
    received.clear();
    ASSERT_TRUE(Open(server)) << console::ScreenText() << server.Log();
    // The closing dot marks the end of the value. Without it the first case's "LC_CTYPE=" would
    // also match "LC_CTYPE=C.UTF-8".
    const std::string line = std::string(c.expected) + ".";
    EXPECT_NE(ReadUntil(line).find(line), std::string::npos) << received;
    hostlink::CloseLink();
  }
}

// Nothing waits in the session unread while the program sleeps on the
// socket: a long burst arrives without a stall, and a long send waits for
// the host's window instead of failing.
TEST_F(SshLink, LongBurstsBothWaysNeitherStallNorLoseBytes) {
  // The terminal goes raw before the script says it is ready: in line mode it would hold back
  // input that has no line end, and with echo on it would send every byte back. head stops at
  // exactly 300000 bytes, and the sleep keeps the session open while the count is read.
  SshdOptions options = KeyServer(
      "seq 1 40000\n"
      "echo FIM-DA-LISTA\n"
      "stty raw -echo\n"
      "echo PRONTO-PARA-LER\n"
      "echo \"contei $(head -c 300000 | wc -c)\"\n"
      "sleep 30\n");
  SshdHost server(options);
  ASSERT_TRUE(server.Usable()) << server.Log();
  testsupport::WriteFile(home / ".ssh/known_hosts", server.KnownHostsLine() + "\n");
  ASSERT_TRUE(Open(server)) << console::ScreenText();

  const auto start = Clock::now();
  ReadUntil("PRONTO-PARA-LER", 20000);
  // A stall would show as a wait of the whole time-out given to it.
  EXPECT_LT(MsSince(start), 8000);
  ASSERT_NE(received.find("FIM-DA-LISTA"), std::string::npos);
  // The list was printed before the terminal went raw, so each line feed arrives as CR LF. That
  // makes 188894 digits and 80000 line end bytes, 268894 in all.
  EXPECT_NE(received.find("\r\n39999\r\n40000\r\n"), std::string::npos);

  std::string bulk(300000, 'x');
  hostlink::SendString(bulk.substr(0, 50));  // the 100-byte limit is the sender's, not the link's
  // The first 50 bytes went through SendString and these are the other 299950. One byte lost would
  // leave head waiting and the count unprinted.
  ASSERT_TRUE(hostlink::ssh::Send(std::string_view(bulk).substr(50)));
  EXPECT_NE(ReadUntil("contei 300000", 20000).find("contei 300000"), std::string::npos)
      << received.substr(received.size() > 200 ? received.size() - 200 : 0);
}

TEST_F(SshLink, UnknownHostKeyIsAskedAboutAndSavedOnlyWhenTrusted) {
  struct Case {
    bool accept;
    bool opens;
    const char* said;
  };
  for (const Case& c : {Case{false, false, "TNSSHREC"}, Case{true, true, "TNSSHGRD"}}) {
    SCOPED_TRACE(c.accept);
    SshdOptions options = KeyServer("echo ola\nsleep 30\n");
    SshdHost server(options);
    ASSERT_TRUE(server.Usable()) << server.Log();
    // With no saved keys, this server's key is unknown in both rounds.
    unlink((home / ".ssh/known_hosts").c_str());
    keyQuestions.clear();
    acceptKey = c.accept;

    EXPECT_EQ(Open(server), c.opens);
    ASSERT_EQ(keyQuestions.size(), 1u);
    // The fingerprint is the one ssh-keygen gives for the server's key.
    std::string listing = testsupport::Run({"/bin/sh", "-c", "ssh-keygen -lf /dev/stdin <<EOF\n" +
                                                                server.KnownHostsLine() + "\nEOF"})
                              .out;
    std::string fingerprint = keyQuestions[0].substr(keyQuestions[0].find(' ') + 1);
    EXPECT_EQ(keyQuestions[0].rfind("ssh-ed25519 SHA256:", 0), 0u) << keyQuestions[0];
    EXPECT_NE(listing.find(fingerprint), std::string::npos) << listing << " / " << fingerprint;
    EXPECT_TRUE(Said(c.said));
    // A host on a port other than 22 is saved as its address in brackets followed by the port.
    const bool saved = testsupport::FileExists(home / ".ssh/known_hosts") &&
                       ReadFile(home / ".ssh/known_hosts").find("[127.0.0.1]:" + std::to_string(server.port())) !=
                           std::string::npos;
    EXPECT_EQ(saved, c.accept);
    hostlink::CloseLink();

    // Once saved, the host is known: no question the next time.
    if (c.accept) {
      keyQuestions.clear();
      EXPECT_TRUE(Open(server));
      EXPECT_TRUE(keyQuestions.empty());
      hostlink::CloseLink();
    }
  }
}

TEST_F(SshLink, HostKeyNotTheSavedOneRefusesTheConnection) {
  struct Case {
    const char* savedType;  // the type of the key known_hosts holds
    const char* said;
  };
  // The server's own key is ed25519. A different saved key of that type means the key has changed;
  // a saved ecdsa key means only another type is known for this host. Each has its own message.
  for (const Case& c : {Case{"ed25519", "TNSSHMUD"}, Case{"ecdsa", "TNSSHOUT"}}) {
    SCOPED_TRACE(c.savedType);
    SshdOptions options = KeyServer("echo ola\nsleep 30\n");
    SshdHost server(options);
    ASSERT_TRUE(server.Usable()) << server.Log();
    TempDir other;
    ASSERT_TRUE(testsupport::MakeKey(other / "key", c.savedType));
    std::string key = ReadFile(other / "key.pub");
    // A public key file holds the type, the key and a comment. Cutting at the last space drops the
    // comment with its line end and leaves what known_hosts wants after the host.
    key = key.substr(0, key.rfind(' '));
    WriteFile(home / ".ssh/known_hosts", "[127.0.0.1]:" + std::to_string(server.port()) + " " + key + "\n");
    const std::string before = ReadFile(home / ".ssh/known_hosts");

    const auto start = Clock::now();
    EXPECT_FALSE(Open(server));
    EXPECT_LT(MsSince(start), 10000);
    EXPECT_TRUE(Said(c.said)) << SpeechLog();
    // acceptKey is true here, so a question would have let the connection through. A mismatch must
    // be refused without asking.
    EXPECT_TRUE(keyQuestions.empty());
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(hostlink::LinkOpen());
    EXPECT_EQ(ReadFile(home / ".ssh/known_hosts"), before);
  }
}

TEST_F(SshLink, PasswordsAreAskedWithoutEchoAndAFewWrongOnesAreForgiven) {
  testsupport::PasswordUser user("certa-123");
  ASSERT_TRUE(user.Made());
  SshdHost server(testsupport::PasswordServerFor(scratch.path(), "sou"));
  ASSERT_TRUE(server.Usable()) << server.Log();
  testsupport::MakeClientFolder(home.path(), server.KnownHostsLine());
  answers = {"errada", "certa-123"};

  ASSERT_TRUE(Open(server, testsupport::kSshTestUser)) << console::ScreenText() << server.Log();
  EXPECT_EQ(asked.size(), 2u);
  for (const std::string& prompt : asked) EXPECT_EQ(prompt, messages::AnsiMessageText("TNSSHSEN"));
  // Two questions but one error message: only the answer "errada" was refused.
  EXPECT_EQ(CountSaid("TNSSHERR"), 1);
  EXPECT_NE(ReadUntil("sou ecotermssh").find("sou ecotermssh"), std::string::npos) << received;
}

// Each failure ends the attempt at once with its own message and leaves no
// link behind.
TEST_F(SshLink, FailedLoginsSayWhyAndLeaveNoLink) {
  testsupport::PasswordUser user("certa-123");
  ASSERT_TRUE(user.Made());
  struct Case {
    const char* name;
    std::deque<std::string> answers;
    int maxAuthTries;
    size_t questions;
    const char* said;
  };
  // In the first case the fourth answer is right but must never be used: the link stops after
  // three questions, while the server would still allow more. The last case has no answers, so its
  // first question is met with nullopt.
  const std::vector<Case> cases = {
      {"three wrong passwords", {"a1", "b2", "c3", "certa-123"}, 6, 3, "TNSSHNAC"},
      // The server gives up after one failure: it closes mid-login.
      {"server closes", {"a1", "certa-123"}, 1, 1, "TNSSHCAI"},
      {"escape at the prompt", {}, 6, 1, "TNSSHCAN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SshdOptions options;
    options.command = HostProgram("echo dentro\nsleep 30\n");
    options.maxAuthTries = c.maxAuthTries;
    SshdHost server(options);
    ASSERT_TRUE(server.Usable()) << server.Log();
    // Fails harmlessly from the second case on, when the folder already exists.
    mkdir((home / ".ssh").c_str(), 0700);
    WriteFile(home / ".ssh/known_hosts", server.KnownHostsLine() + "\n");
    answers = c.answers;
    asked.clear();
    // Each case needs an empty log, or a message from the case before could satisfy Said.
    unlink((home / "speech.log").c_str());

    const auto start = Clock::now();
    EXPECT_FALSE(Open(server, testsupport::kSshTestUser));
    EXPECT_LT(MsSince(start), 15000);
    EXPECT_EQ(asked.size(), c.questions);
    EXPECT_TRUE(Said(c.said)) << SpeechLog();
    EXPECT_FALSE(Said("TNCONOK"));
    EXPECT_FALSE(hostlink::LinkOpen());
  }
}

TEST_F(SshLink, HostsThatCannotBeReachedSayWhy) {
  // A port where nothing listens, and one where something that is not an
  // SSH server answers and hangs up.
  uint16_t port = 0;
  const int listener = testsupport::ListenOnLoopback(&port);
  ASSERT_GE(listener, 0);
  std::thread notSsh([listener] {
    for (int i = 0; i < 2; ++i) {
      const int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      const char text[] = "220 nao sou ssh\r\n";
      [[maybe_unused]] ssize_t n = write(fd, text, sizeof text - 1);
      close(fd);
    }
  });
  mkdir((home / ".ssh").c_str(), 0700);
  struct Case {
    std::string host;
    int port;
    const char* said;
  };
  // Names under .invalid are reserved and never resolve, so the last case fails at the lookup,
  // before any connection.
  const std::vector<Case> cases = {{"127.0.0.1", testsupport::FreeLoopbackPort(), "TNNAOCON"},
                                   {"127.0.0.1", port, "TNSSHNEG"},
                                   {"nome-que-nao-existe.invalid", 22, "TNSEMSRV"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    unlink((home / "speech.log").c_str());
    const auto start = Clock::now();
    EXPECT_FALSE(hostlink::OpenSshLink("root", c.host, uint16_t(c.port), 80, 24));
    EXPECT_LT(MsSince(start), 10000);
    EXPECT_TRUE(Said(c.said)) << SpeechLog();
    EXPECT_FALSE(hostlink::LinkOpen());
    EXPECT_TRUE(keyQuestions.empty());
  }
  // The thread may still be blocked in its second accept. Shutting the listener down makes that
  // accept fail, which closing alone would not do, and the join below can then finish.
  shutdown(listener, SHUT_RDWR);
  close(listener);
  notSsh.join();
}

TEST_F(SshLink, TheEndOfTheSessionIsAConnectionLostOnceWithEveryByteRead) {
  struct Case {
    const char* name;
    bool killed;  // the connection breaks, rather than the shell ending
  };
  for (const Case& c : {Case{"shell ends", false}, Case{"connection breaks", true}}) {
    SCOPED_TRACE(c.name);
    lostCalls = 0;
    received.clear();
    // The sleep keeps the shell alive until the test breaks the connection; without it the shell
    // ends by itself right after its line.
    SshdOptions options = KeyServer(c.killed ? "echo ultima-linha\nsleep 30\n" : "echo ultima-linha\n");
    SshdHost server(options);
    ASSERT_TRUE(server.Usable()) << server.Log();
    WriteFile(home / ".ssh/known_hosts", server.KnownHostsLine() + "\n");
    ASSERT_TRUE(Open(server));
    if (c.killed) {
      // The line is read before the break, since bytes still on their way could be lost with the
      // connection.
      ReadUntil("ultima-linha");
      server.KillSessions();
    }
    const auto start = Clock::now();
    // This text is never sent, so only the loss of the link can end the call early. Finishing
    // under 8 seconds, against a limit of 10, shows that the loss woke the wait.
    ReadUntil("nunca vem", 10000);
    EXPECT_LT(MsSince(start), 8000);
    EXPECT_NE(received.find("ultima-linha"), std::string::npos);
    EXPECT_TRUE(hostlink::LinkLost());
    EXPECT_EQ(lostCalls, 1);
    EXPECT_EQ(hostlink::LinkDescriptor(), -1);
    uint8_t byte;
    EXPECT_FALSE(hostlink::ReadByte(byte));
    // Sending on a lost link must not report the loss a second time.
    hostlink::SendString("depois\r");
    EXPECT_EQ(lostCalls, 1);
    EXPECT_NE(console::ScreenText().find(codepage::ToUtf8(messages::MessageText("TNCONCAI"))), std::string::npos);
    hostlink::CloseLink();
  }
}

}  // namespace
