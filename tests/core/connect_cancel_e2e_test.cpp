// The whole program against hosts that never answer: a loopback port whose
// listen queue is full (the connection is never made) and an SSH stand-in
// that sends its version and then nothing. Esc, ALT F4 or TEMPOCONEXAO end
// the attempt with its message and the program ends as after a failed
// connection, in the headless, window and terminal front ends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ecoterm_run.h"
#include "support/test_support.h"
#include "support/xvfb.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFamilySettings;
using Outcome = testsupport::EcotermRun;

constexpr int kExitNoConnection = 69;

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int ListenOnLoopback(int backlog, int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  socklen_t length = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    return -1;
  *port = ntohs(a.sin_port);
  return fd;
}

// A port that takes no connection: its listen queue is filled by connections
// nobody accepts, so a new one's SYN goes unanswered, as a host that is
// down or filtered behaves.
class DeafPort {
 public:
  DeafPort() {
    listener_ = ListenOnLoopback(0, &port_);
    for (int i = 0; listener_ >= 0 && i < 8; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      const sockaddr_in a = Loopback(port_);
      connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
      fillers_.push_back(fd);
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 300) == 0) {
        deaf_ = true;  // this one hangs: so will the program's
        break;
      }
    }
  }
  ~DeafPort() {
    for (int fd : fillers_) close(fd);
    if (listener_ >= 0) close(listener_);
  }
  bool Deaf() const { return deaf_; }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  bool deaf_ = false;
  std::vector<int> fillers_;
};

// An SSH server that accepts, says its version and then reads and throws
// away whatever comes, never answering the key exchange.
class StallingSshServer {
 public:
  StallingSshServer() {
    listener_ = ListenOnLoopback(4, &port_);
    stop_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Serve(); });
  }
  ~StallingSshServer() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(stop_, &one, sizeof one);
    thread_.join();
    close(stop_);
    if (listener_ >= 0) close(listener_);
  }
  bool Usable() const { return listener_ >= 0 && stop_ >= 0; }
  int port() const { return port_; }

 private:
  void Serve() {
    std::vector<int> clients;
    for (;;) {
      std::vector<pollfd> fds{{stop_, POLLIN, 0}, {listener_, POLLIN, 0}};
      for (int c : clients) fds.push_back({c, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) <= 0) continue;
      if (fds[0].revents) break;
      if (fds[1].revents) {
        const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          const char banner[] = "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n";
          [[maybe_unused]] ssize_t n = write(c, banner, sizeof banner - 1);
          clients.push_back(c);
        }
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        char block[4096];
        if (fds[i].revents) {
          [[maybe_unused]] ssize_t n = read(fds[i].fd, block, sizeof block);
        }
      }
    }
    for (int c : clients) close(c);
  }

  int listener_ = -1;
  int port_ = 0;
  int stop_ = -1;
  std::thread thread_;
};

enum class Host { TelnetDeaf, SshDeaf, SshStalls };
enum class Way { Esc, AltF4, TimeLimit };

const char* Name(Host host) {
  switch (host) {
    case Host::TelnetDeaf: return "Telnet to a port that never accepts";
    case Host::SshDeaf: return "SSH to a port that never accepts";
    case Host::SshStalls: return "SSH to a server that stalls after its version";
  }
  return "";
}

const char* Name(Way way) {
  switch (way) {
    case Way::Esc: return "Esc";
    case Way::AltF4: return "ALT F4";
    case Way::TimeLimit: return "TEMPOCONEXAO";
  }
  return "";
}

class ConnectCancelE2E : public ::testing::Test {
 protected:
  // The program on host (the port given), cancelled or timed out by way, in
  // the front end named; extra environment for it in env.
  Outcome RunAgainst(Host host, int port, Way way, const std::string& frontend,
                     std::map<std::string, std::string> env = {}) {
    // The limit is short only where it is what ends the attempt; elsewhere
    // the default stands, so a key that did nothing shows as a time-out.
    WriteFamilySettings(home / "QUIRVA.INI",
                        std::string("[ECOTERM]\nDIRECOTERM=\nMODOFALA=N\n") +
                            (way == Way::TimeLimit ? "TEMPOCONEXAO=2\n" : ""));
    testsupport::WriteFile(home / "ECOTERM.INI", "");
    std::vector<std::string> args;
    if (host == Host::TelnetDeaf)
      args = {"127.0.0.1", std::to_string(port)};
    else
      args = {"ssh://root@127.0.0.1:" + std::to_string(port)};
    std::string keys;
    // Typed once the attempt is under way: the address it tries is shown.
    if (way == Way::Esc) keys = "{waitfor Conectando com}{wait 500}{Esc}";
    if (way == Way::AltF4) keys = "{waitfor Conectando com}{wait 500}{Alt+F4}";
    env["ECOTERM_CONSOLE"] = frontend;
    env["HOME"] = home.path();
    env["SSH_AUTH_SOCK"] = "";
    std::vector<std::string> argv = args;
    if (frontend == "terminal") {
      // A pseudo-terminal of its own, of a size the program can use.
      std::string command = "stty rows 30 cols 100; exec '" + testsupport::EcotermBinary() + "'";
      for (const std::string& a : args) command += " '" + a + "'";
      return RunInTerminal(command, keys, env);
    }
    return testsupport::RunEcotermHeadless(dir, home.path(), argv, keys, 60000, env);
  }

  // ecoterm under script(1), whose pseudo-terminal is the program's terminal.
  Outcome RunInTerminal(const std::string& command, const std::string& keys,
                        std::map<std::string, std::string> env) {
    testsupport::WriteFile(dir / "keys", keys);
    env["ECOTERM_KEYS"] = dir / "keys";
    env["ECOTERM_SCREEN"] = dir / "screen";
    env["ECOTERM_SPEECH_LOG"] = dir / "speech";
    env["ECOTERM_AUDIO"] = "null";
    env["QUIRVA_HOME"] = home.path();
    env["TERM"] = "xterm";
    // script's input is a FIFO it holds open itself: nothing is typed, and no
    // end of input reaches the terminal as a key (from /dev/null it did).
    const std::string input = dir / "input";
    testsupport::Run({"rm", "-f", input});
    testsupport::Run({"mkfifo", input});
    const testsupport::RunResult r = testsupport::Run(
        {"sh", "-c", "exec script -qec \"$1\" /dev/null 0<>\"$2\"", "sh", command, input}, env,
        60000);
    Outcome o;
    o.status = r.status;
    o.output = r.out;
    if (testsupport::FileExists(dir / "speech"))
      o.speech = testsupport::SplitLines(testsupport::ReadFile(dir / "speech"));
    testsupport::Run({"rm", "-f", dir / "screen", dir / "speech"});
    return o;
  }

  // What the program says once the attempt is over.
  static std::vector<std::string> Expected(Host host, Way way) {
    if (way != Way::TimeLimit) return {"speak\tConexão cancelada"};
    if (host == Host::SshStalls) return {"speak\tO computador remoto não respondeu"};
    return {"speak\tNão consegui realizar a conexao", "speak\to computador remoto não respondeu"};
  }

  void Check(const Outcome& o, Host host, Way way) {
    EXPECT_EQ(o.status, kExitNoConnection) << o.output << o.SpeechText();
    for (const std::string& line : Expected(host, way)) {
      EXPECT_TRUE(o.Said(line)) << line << "\n" << o.SpeechText() << o.output;
    }
    if (way != Way::TimeLimit) {
      EXPECT_FALSE(o.Said("speak\tO computador remoto não respondeu")) << o.SpeechText();
    }
    // Then the end, as after any failed connection.
    EXPECT_TRUE(o.Said("speak\tPrograma terminado")) << o.SpeechText();
  }

  TempDir dir;
  TempDir home;
};

// One test a host, so that the suite runs them side by side.
class ConnectCancelEachHost : public ConnectCancelE2E, public ::testing::WithParamInterface<Host> {};

TEST_P(ConnectCancelEachHost, EscAltF4AndTheTimeLimitEndAnUnansweredAttempt) {
  const Host host = GetParam();
  DeafPort deaf;
  ASSERT_TRUE(deaf.Deaf()) << "the loopback listen queue never filled";
  StallingSshServer stalling;
  ASSERT_TRUE(stalling.Usable());
  for (Way way : {Way::Esc, Way::AltF4, Way::TimeLimit}) {
    SCOPED_TRACE(std::string(Name(host)) + ", " + Name(way));
    const int port = host == Host::SshStalls ? stalling.port() : deaf.port();
    Check(RunAgainst(host, port, way, "headless"), host, way);
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, ConnectCancelEachHost,
                         ::testing::Values(Host::TelnetDeaf, Host::SshDeaf, Host::SshStalls),
                         [](const ::testing::TestParamInfo<Host>& info) {
                           switch (info.param) {
                             case Host::TelnetDeaf: return "TelnetDeaf";
                             case Host::SshDeaf: return "SshDeaf";
                             case Host::SshStalls: return "SshStalls";
                           }
                           return "";
                         });

// One test a front end, so that the suite runs them side by side.
class ConnectCancelEachFrontEnd : public ConnectCancelE2E,
                                  public ::testing::WithParamInterface<std::string> {};

TEST_P(ConnectCancelEachFrontEnd, EscAndAltF4Cancel) {
  const std::string frontend = GetParam();
  DeafPort deaf;
  ASSERT_TRUE(deaf.Deaf()) << "the loopback listen queue never filled";
  StallingSshServer stalling;
  ASSERT_TRUE(stalling.Usable());
  std::unique_ptr<testsupport::Xvfb> server;
  std::map<std::string, std::string> env;
  if (frontend == "window") {
    server = std::make_unique<testsupport::Xvfb>();
    ASSERT_TRUE(server->problem().empty()) << server->problem();
    env["DISPLAY"] = server->display();
    env["SDL_RENDER_DRIVER"] = "software";
  }
  for (Host host : {Host::TelnetDeaf, Host::SshStalls}) {
    for (Way way : {Way::Esc, Way::AltF4}) {
      SCOPED_TRACE(frontend + ", " + Name(host) + ", " + Name(way));
      const int port = host == Host::SshStalls ? stalling.port() : deaf.port();
      Check(RunAgainst(host, port, way, frontend, env), host, way);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FrontEnds, ConnectCancelEachFrontEnd, ::testing::Values("window", "terminal"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
