// The Telnet link against real sockets: a scripted host of our own for the
// protocol's corners, and Debian's telnetd for a whole session.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/host_profile.h"
#include "console/console.h"
#include "base/codepage.h"
#include "speech/messages.h"
#include "core/link_reports.h"
#include "link/host_link.h"
#include "link/telnet.h"
#include "support/telnet_bytes.h"
#include "link/link_state.h"
#include "support/test_support.h"

extern char** environ;

namespace {

using testsupport::Signal;

using namespace std::string_literals;
using testsupport::ScopedEnv;
using testsupport::TempDir;

using testsupport::B;
using testsupport::DO;
using testsupport::DONT;
using testsupport::IAC;
using testsupport::SB;
using testsupport::SE;
using testsupport::WILL;
using testsupport::WONT;
std::string TtypeIs(const std::string& name) { return SB + B(24) + B(0) + name + SE; }
// Our request for binary mode both ways, made once, after the answer to the
// host's first question about the terminal (its type or its size).
const std::string kAskBinary = WILL + B(0) + DO + B(0);

using Clock = std::chrono::steady_clock;

// A listening socket with a port chosen by the system.
class Listener {
 public:
  // receiveBuffer, when not 0, is the SO_RCVBUF the accepted connections
  // inherit.
  explicit Listener(int family = AF_INET, int receiveBuffer = 0) {
    fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_storage address{};
    socklen_t length;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&address);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&address);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      length = sizeof *a;
    }
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 4) != 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  }
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  uint16_t port() const { return port_; }
  // Waits up to ten seconds for the next connection.
  int Accept() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

void SendRaw(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += size_t(n);
  }
}

// Reads until n bytes have come, the peer closes, or ten seconds pass.
std::string ReadRaw(int fd, size_t n) {
  std::string got;
  auto end = Clock::now() + std::chrono::seconds(10);
  while (got.size() < n && Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[65536];
    ssize_t r = recv(fd, buf, std::min(sizeof buf, n - got.size()), 0);
    if (r <= 0) break;
    got.append(buf, size_t(r));
  }
  return got;
}

std::string ReadRawUntilClosed(int fd) {
  std::string got;
  auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[65536];
    ssize_t r = recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    got.append(buf, size_t(r));
  }
  return got;
}

// A host of our own: runs the script on its own thread with the accepted
// connection, then closes it.
class ScriptedHost {
 public:
  explicit ScriptedHost(std::function<void(int)> script, int receiveBuffer = 0)
      : listener_(AF_INET, receiveBuffer) {
    thread_ = std::thread([this, script] {
      int fd = listener_.Accept();
      if (fd < 0) return;
      script(fd);
      close(fd);
    });
  }
  ~ScriptedHost() { Finish(); }
  uint16_t port() const { return listener_.port(); }
  void Finish() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  Listener listener_;
  std::thread thread_;
};

// A host script that stays silent until drain is raised, then, after a
// moment, reads everything into heard until the link closes.
std::function<void(int)> ReadAllOnceRaised(Signal& drain, std::string& heard) {
  return [&drain, &heard](int fd) {
    if (!drain.Wait()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    heard = ReadRawUntilClosed(fd);
  };
}

// Takes n bytes from the link, or what comes within the time limit.
std::string ReadFromLink(size_t n, int seconds = 10) {
  std::string got;
  auto end = Clock::now() + std::chrono::seconds(seconds);
  while (got.size() < n && Clock::now() < end) {
    uint8_t b;
    if (hostlink::ByteAvailable()) {
      if (hostlink::ReadByte(b)) got += char(b);
      continue;
    }
    if (hostlink::LinkLost()) break;
    console::WaitForEvents(100, hostlink::LinkDescriptor());
  }
  return got;
}


// Takes bytes until text has come (true) or the time limit passes.
bool ReadFromLinkUntil(const std::string& text, std::string* got, int seconds = 15) {
  auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (got->find(text) != std::string::npos) return true;
    uint8_t b;
    if (hostlink::ByteAvailable()) {
      if (hostlink::ReadByte(b)) *got += char(b);
      continue;
    }
    if (hostlink::LinkLost()) break;
    console::WaitForEvents(100, hostlink::LinkDescriptor());
  }
  return got->find(text) != std::string::npos;
}

// Waits until the link notices the host has gone.
bool WaitForLoss(int seconds = 15) {
  auto end = Clock::now() + std::chrono::seconds(seconds);
  while (!hostlink::LinkLost() && Clock::now() < end) {
    uint8_t b;
    if (hostlink::ByteAvailable()) {
      hostlink::ReadByte(b);
      continue;
    }
    if (hostlink::LinkLost()) break;
    console::WaitForEvents(100, hostlink::LinkDescriptor());
  }
  return hostlink::LinkLost();
}

std::string Utf8(const std::string& cp1252) { return codepage::ToUtf8(cp1252); }

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class TcpLink : public testing::Test {
 protected:
  void SetUp() override {
    console::ResetForTests();
    hostlink::CloseLink();
    config::Profile().lines = 24;
    hostlink::SetConnectionLostHook([this] { ++lostCalls; });
    core::InstallLinkReports();
  }
  void TearDown() override {
    hostlink::CloseLink();
    hostlink::SetConnectionLostHook(nullptr);
    hostlink::SetSendSink(nullptr);
    console::ResetForTests();
  }

  void Configure(const std::string& quirvaIni) { testsupport::WriteFile(home / "QUIRVA.INI", quirvaIni); }

  // Connects to host, reads want from the link with the link still up, and
  // closes both ends.
  void ReadThenClose(ScriptedHost& host, const std::string& want) {
    ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
    EXPECT_EQ(ReadFromLink(want.size(), 20), want);
    EXPECT_FALSE(hostlink::LinkLost());
    hostlink::CloseLink();
    host.Finish();
  }
  std::string Screen() { return console::ScreenText(); }
  std::string Row(int row) {
    std::string text = console::ScreenText();
    size_t start = 0;
    for (int r = 1; r < row; ++r) {
      start = text.find('\n', start);
      if (start == std::string::npos) return "";
      ++start;
    }
    return text.substr(start, text.find('\n', start) - start);
  }
  std::string SpeechLog() { return testsupport::ReadFile(home / "speech.log"); }
  // The message shows on the console and is said (text or recorded sound).
  void ExpectSaid(const std::string& key) {
    std::string text = Utf8(messages::MessageText(key));
    EXPECT_NE(Screen().find(text), std::string::npos) << key << " not on the screen:\n" << Screen();
    std::string log = SpeechLog();
    EXPECT_TRUE(log.find(text) != std::string::npos || log.find(key) != std::string::npos)
        << key << " not said:\n" << log;
  }

  TempDir home;
  ScopedEnv headless{"ECOTERM_CONSOLE", "headless"};
  ScopedEnv quirvaHome{"QUIRVA_HOME", home.path().c_str()};
  ScopedEnv speechLog{"ECOTERM_SPEECH_LOG", (home / "speech.log").c_str()};
  ScopedEnv noKeys{"ECOTERM_KEYS", nullptr};
  ScopedEnv noScreen{"ECOTERM_SCREEN", nullptr};
  int lostCalls = 0;
};

TEST_F(TcpLink, ConnectingPrintsItsLinesInOrder) {
  ScriptedHost host([](int fd) {
    SendRaw(fd, "hi");
    ReadRawUntilClosed(fd);
  });
  ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
  EXPECT_EQ(ReadFromLink(2), "hi");
  std::string screen = Screen();
  size_t version = screen.find("Versão da biblioteca: ");
  size_t connecting = screen.find("Conectando com 127.0.0.1");
  size_t done = screen.find(Utf8(messages::MessageText("TNCONOK")));
  ASSERT_NE(version, std::string::npos) << screen;
  ASSERT_NE(connecting, std::string::npos) << screen;
  ASSERT_NE(done, std::string::npos) << screen;
  EXPECT_LT(version, connecting);
  EXPECT_LT(connecting, done);
  // An empty line opens the report and another comes before the success.
  EXPECT_EQ(Row(1), std::string(80, ' '));
  EXPECT_TRUE(Row(2).rfind("Versão da biblioteca: ", 0) == 0) << Row(2);
  ExpectSaid("TNCONOK");
  hostlink::CloseLink();
}

TEST_F(TcpLink, HostTextsByAddressAndByName) {
  Listener probe6(AF_INET6);
  struct {
    const char* host;
    int family;
  } cases[] = {
      {"127.0.0.1", AF_INET},
      {"127.1", AF_INET},  // the short dotted forms of inet_addr
      {"localhost", AF_INET},
      {"::1", AF_INET6},
  };
  for (const auto& c : cases) {
    if (c.family == AF_INET6 && !probe6.ok()) continue;  // no IPv6 loopback here
    SCOPED_TRACE(c.host);
    Listener listener(c.family);
    ASSERT_TRUE(listener.ok());
    ASSERT_TRUE(hostlink::OpenTcpLink(c.host, listener.port()));
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    SendRaw(peer, "ok");
    EXPECT_EQ(ReadFromLink(2), "ok");
    hostlink::SendString("up");
    EXPECT_EQ(ReadRaw(peer, 2), "up");
    close(peer);
    hostlink::CloseLink();
  }
}

// The host's option requests and the answers it gets, through a real
// socket, with data interleaved.
TEST_F(TcpLink, AnswersOptionRequests) {
  const std::string fromHost = DO + B(1) + DO + B(24) + DO + B(31) + DO + B(3) + "a" + IAC + IAC + "b" + IAC +
                               "\xF1" + "c" + IAC + "\xF9" + "d" + IAC + "\xF2" + "e\r\0f"s + WILL + B(1) +
                               WILL + B(3) + WILL + B(37) + WILL + B(38) + WILL + B(37) + WONT + B(31) + DONT +
                               B(1) + SB + B(24) + B(1) + SE + "g";
  const std::string answers = WILL + B(1) + WILL + B(24) + kAskBinary + WILL + B(31) + hostlink::WindowSizeReport(80, 24) +
                              WONT + B(3) + DO + B(1) + DO + B(3) +
                              DONT + B(37) + DONT + B(38) + WONT + B(1) + TtypeIs("vt100");
  std::string heard;
  ScriptedHost host([&](int fd) {
    SendRaw(fd, fromHost);
    heard = ReadRaw(fd, answers.size());
    // Nothing more comes: the close shows it.
    heard += ReadRawUntilClosed(fd);
  });
  ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
  EXPECT_EQ(ReadFromLink(9), "a\xFF" "bcde\rfg");
  hostlink::CloseLink();
  host.Finish();
  EXPECT_EQ(heard, answers);
}

// The setting is read when the connection opens: a change shows on the next
// connection only.
TEST_F(TcpLink, TerminalTypeIsReadWhenTheConnectionOpens) {
  const std::string send = SB + B(24) + B(1) + SE;
  std::string heard;
  Signal first, changed;
  ScriptedHost host([&](int fd) {
    SendRaw(fd, send + "1");
    heard = ReadRaw(fd, TtypeIs("Wyse-60").size());
    first.Raise();
    if (!changed.Wait()) return;
    SendRaw(fd, send + "2");
    heard += ReadRaw(fd, TtypeIs("Wyse-60").size());
  });
  Configure("[ECOTERM]\r\nTERMINAL=Wyse-60\r\n");
  ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
  EXPECT_EQ(ReadFromLink(1), "1");
  ASSERT_TRUE(first.Wait());
  Configure("[ECOTERM]\r\nTERMINAL=" + std::string(30, 'L') + "\r\n");
  changed.Raise();
  EXPECT_EQ(ReadFromLink(1), "2");
  host.Finish();
  EXPECT_EQ(heard, TtypeIs("Wyse-60") + TtypeIs("Wyse-60"));
  hostlink::CloseLink();

  ScriptedHost next([&](int fd) {
    SendRaw(fd, send + "3");
    heard = ReadRaw(fd, TtypeIs(std::string(25, 'L')).size());
  });
  ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", next.port()));
  EXPECT_EQ(ReadFromLink(1), "3");
  next.Finish();
  EXPECT_EQ(heard, TtypeIs(std::string(25, 'L')));
}

// Request and answer, one step at a time: each step's answer must come
// whole and alone.
TEST_F(TcpLink, OptionStatesOverTheSocket) {
  struct Step {
    std::string request, answer;
  };
  struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"DONT ECHO after WILL ECHO gets WONT",
       {{DO + B(1), WILL + B(1)}, {DONT + B(1), WONT + B(1)}, {DONT + B(1) + DO + B(24), WILL + B(24) + kAskBinary},
        {DO + B(1), WILL + B(1)}}},
      {"offers taken once and withdrawn once",
       {{WILL + B(3) + WILL + B(3), DO + B(3)}, {WONT + B(3) + WONT + B(3) + WILL + B(1), DONT + B(3) + DO + B(1)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> heard;
    std::string rest;
    ScriptedHost host([&](int fd) {
      for (const Step& step : c.steps) {
        SendRaw(fd, step.request);
        heard.push_back(ReadRaw(fd, step.answer.size()));
      }
      SendRaw(fd, "z");
      rest = ReadRawUntilClosed(fd);
    });
    ReadThenClose(host, "z");
    ASSERT_EQ(heard.size(), c.steps.size());
    for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(heard[i], c.steps[i].answer) << "step " << i;
    EXPECT_EQ(rest, "");
  }
}

// A host repeating one request 100,000 times hears one answer.
TEST_F(TcpLink, FloodOfOneRequestGetsOneAnswer) {
  struct {
    std::string request, answer;
  } cases[] = {
      {DO + B(1), WILL + B(1)},
      {WILL + B(3), DO + B(3)},
      {WILL + B(37), DONT + B(37)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.request));
    std::string heard;
    ScriptedHost host([&](int fd) {
      std::string flood;
      for (int i = 0; i < 100000; ++i) flood += c.request;
      SendRaw(fd, flood + "end");
      heard = ReadRawUntilClosed(fd);
    });
    ReadThenClose(host, "end");
    EXPECT_EQ(heard, c.answer);
  }
  EXPECT_EQ(lostCalls, 0);
}

// A host that answers every WILL with DO and every DO with WILL: the talk
// ends after one exchange.
TEST_F(TcpLink, HostAnsweringEveryAnswerSettles) {
  std::string heard;
  ScriptedHost host([&](int fd) {
    SendRaw(fd, DO + B(1) + DO + B(24) + WILL + B(1) + WILL + B(3));
    // Answers until the link has been quiet for a second.
    std::string pending;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) break;
      char buf[4096];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      heard.append(buf, size_t(n));
      pending.append(buf, size_t(n));
      std::string answers;
      while (pending.size() >= 3) {
        if (pending[1] == '\xFB') answers += DO + pending[2];
        if (pending[1] == '\xFD') answers += WILL + pending[2];
        pending.erase(0, 3);
      }
      SendRaw(fd, answers);
    }
    SendRaw(fd, "done");
    heard += ReadRawUntilClosed(fd);
  });
  ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
  hostlink::RequestRemoteEcho();
  EXPECT_EQ(ReadFromLink(4, 20), "done");
  EXPECT_FALSE(hostlink::LinkLost());
  hostlink::CloseLink();
  host.Finish();
  EXPECT_EQ(heard.size(), 18u) << testing::PrintToString(heard);
  for (const std::string& once : {DO + B(1), WILL + B(1), WILL + B(24), DO + B(3), WILL + B(0), DO + B(0)})
    EXPECT_EQ(Count(heard, once), 1) << testing::PrintToString(once);
}

// Each part is sent only after the link has taken the one before, so the
// command really arrives in two receive blocks.
TEST_F(TcpLink, CommandsCutBetweenTwoBlocks) {
  const std::vector<std::vector<std::string>> parts = {
      {"a" + IAC, B(0xFD) + B(24) + "b"},
      {"a" + DO, B(1) + "b"},
      {"a" + SB + B(24), B(1) + IAC, B(0xF0) + "b"},
      {"a" + IAC, IAC + "b"},
      {"a\r", "\0b"s},
  };
  const std::vector<std::string> answers = {WILL + B(24) + kAskBinary, WILL + B(1), TtypeIs("vt100"), "", ""};
  const std::vector<std::string> data = {"ab", "ab", "ab", "a\xFF" "b", "a\rb"};
  for (size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    std::string heard;
    std::vector<std::unique_ptr<Signal>> taken;
    for (size_t k = 0; k < parts[i].size(); ++k) taken.push_back(std::make_unique<Signal>());
    ScriptedHost host([&](int fd) {
      for (size_t k = 0; k < parts[i].size(); ++k) {
        SendRaw(fd, parts[i][k]);
        if (!taken[k]->Wait()) return;
      }
      heard = ReadRawUntilClosed(fd);
    });
    ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
    std::string got;
    for (size_t k = 0; k < parts[i].size(); ++k) {
      // The part is in the socket; one receive takes all of it, and the
      // next part is sent only after that.
      pollfd p{hostlink::LinkDescriptor(), POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 10000), 1);
      uint8_t b;
      while (hostlink::ByteAvailable() && hostlink::ReadByte(b)) got += char(b);
      taken[k]->Raise();
    }
    got += ReadFromLink(data[i].size() - got.size(), 2);
    EXPECT_EQ(got, data[i]);
    hostlink::CloseLink();
    host.Finish();
    EXPECT_EQ(heard, answers[i]);
  }
}

TEST_F(TcpLink, SubnegotiationOfAnyLengthIsSkipped) {
  std::string heard;
  ScriptedHost host([&](int fd) {
    SendRaw(fd, "<" + SB + B(24) + B(1) + std::string(100000, 'x') + SE + ">" + SB + B(31) +
                    std::string(3000, '\xFF') + SE + "!");
    heard = ReadRawUntilClosed(fd);
  });
  ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
  EXPECT_EQ(ReadFromLink(3), "<>!");
  hostlink::CloseLink();
  host.Finish();
  EXPECT_EQ(heard, TtypeIs("vt100"));
}

TEST_F(TcpLink, RemoteEchoRequestMakesWillEchoAnAgreement) {
  std::string first, rest;
  ScriptedHost host([&](int fd) {
    first = ReadRaw(fd, 3);
    SendRaw(fd, WILL + B(1) + WILL + B(3) + "x");
    rest = ReadRawUntilClosed(fd);
  });
  ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
  hostlink::RequestRemoteEcho();
  EXPECT_EQ(ReadFromLink(1), "x");
  hostlink::CloseLink();
  host.Finish();
  EXPECT_EQ(first, DO + B(1));
  EXPECT_EQ(rest, DO + B(3));
}

// Whether the host echoes, as the main loop asks it: the ECHO option on the
// host's side, whichever side proposed it, until it is withdrawn.
TEST_F(TcpLink, HostEchoesFollowsTheEchoOption) {
  struct Step {
    std::string received;
    bool echoes;
  };
  struct {
    const char* name;
    bool asked;  // RequestRemoteEcho right after connecting
    std::vector<Step> steps;
  } cases[] = {
      {"offered by the host, withdrawn, offered again", false,
       {{"", false}, {WILL + B(1), true}, {WONT + B(1), false}, {WILL + B(1), true}}},
      {"asked for by us: nothing until the host agrees", true,
       {{"", false}, {WILL + B(1), true}, {WONT + B(1), false}}},
      {"asked for and refused", true, {{WONT + B(1), false}}},
      {"our own echo and other options are not the host's echo", false,
       {{DO + B(1) + WILL + B(3) + WILL + B(24), false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each step's bytes end with a dot; the host sends the next step when
    // the test says "n".
    ScriptedHost host([&](int fd) {
      for (const Step& step : c.steps) {
        SendRaw(fd, step.received + ".");
        std::string heard;
        while (heard.find('n') == std::string::npos) {
          std::string more = ReadRaw(fd, 1);
          if (more.empty()) return;
          heard += more;
        }
      }
      ReadRawUntilClosed(fd);
    });
    ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
    if (c.asked) hostlink::RequestRemoteEcho();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(ReadFromLink(1), ".") << "step " << i;
      EXPECT_EQ(hostlink::HostEchoes(), c.steps[i].echoes) << "step " << i;
      hostlink::SendByte('n');
    }
    hostlink::CloseLink();
    EXPECT_FALSE(hostlink::HostEchoes()) << "no link, no echo";
    host.Finish();
  }
}

TEST_F(TcpLink, SendersPutTheirBytesOnTheWire) {
  std::string heard;
  ScriptedHost host([&](int fd) { heard = ReadRawUntilClosed(fd); });
  ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
  hostlink::SendByte('k');
  hostlink::SendString(std::string(150, 's'));  // at most 100 go
  for (int i = 0; i < 1500; ++i) hostlink::QueueByte(uint8_t('0' + i % 10));  // 1024 go at once
  hostlink::FlushOutput();
  hostlink::FlushOutput();  // nothing left
  hostlink::CloseLink();
  host.Finish();
  std::string queued;
  for (int i = 0; i < 1500; ++i) queued += char('0' + i % 10);
  EXPECT_EQ(heard, "k" + std::string(100, 's') + queued);
  EXPECT_EQ(lostCalls, 0);
}

// Data on the wire: a 255 doubled always; a CR without LF as CR NUL to a
// Telnet host outside binary mode, bare in binary mode and to a plain TCP
// service.
TEST_F(TcpLink, SentDataAsTelnetCarriesIt) {
  struct {
    const char* name;
    std::string opening, answers, agreement;
    std::string heard;
  } cases[] = {
      {"a plain service", "", "", "", "a\rb\xFF\xFF\xFF\xFF\r\nc\r"},
      {"a Telnet host outside binary mode", WILL + B(1), DO + B(1), "", "a\r\0b\xFF\xFF\xFF\xFF\r\nc\r\0"s},
      {"binary refused", DO + B(24), WILL + B(24) + kAskBinary, DONT + B(0) + WONT + B(0),
       "a\r\0b\xFF\xFF\xFF\xFF\r\nc\r\0"s},
      {"binary agreed", DO + B(24), WILL + B(24) + kAskBinary, DO + B(0) + WILL + B(0),
       "a\rb\xFF\xFF\xFF\xFF\r\nc\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answers, rest;
    ScriptedHost host([&](int fd) {
      SendRaw(fd, c.opening + ".");
      answers = ReadRaw(fd, c.answers.size());
      SendRaw(fd, c.agreement + "!");
      rest = ReadRawUntilClosed(fd);
    });
    ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
    EXPECT_EQ(ReadFromLink(2), ".!");
    hostlink::SendString("a\rb\xFF");
    hostlink::SendByte(255);
    hostlink::SendString("\r\nc");
    hostlink::SendByte('\r');
    hostlink::CloseLink();
    host.Finish();
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(testing::PrintToString(rest), testing::PrintToString(c.heard));
  }
}

TEST_F(TcpLink, BreakIsIacBrkAndDiscardsQueuedBytes) {
  std::string heard;
  ScriptedHost host([&](int fd) { heard = ReadRawUntilClosed(fd); });
  ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
  hostlink::QueueByte('x');
  hostlink::QueueByte('y');
  hostlink::SendBreak();
  hostlink::FlushOutput();
  hostlink::SendByte('z');
  hostlink::CloseLink();
  host.Finish();
  EXPECT_EQ(heard, "\xFF\xF3z");
}

// Fills the link's socket until it takes not one byte more; the host reads
// nothing until told.
size_t FillSocket(int fd) {
  std::string junk(65536, 'j');
  size_t total = 0;
  for (;;) {
    for (size_t size : {65536, 4096, 256, 1}) {
      ssize_t n;
      while ((n = send(fd, junk.data(), size, MSG_DONTWAIT | MSG_NOSIGNAL)) > 0) total += size_t(n);
    }
    // Room may still come back while the data moves to the host's side.
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 300) > 0) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (send(fd, junk.data(), 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1) {
      ++total;
      continue;
    }
    return total;
  }
}

TEST_F(TcpLink, SendersWaitForRoomInAFullSocket) {
  struct {
    const char* name;
    std::function<void()> send;
    std::string sent;
  } cases[] = {
      {"SendString", [] { hostlink::SendString("abc"); }, "abc"},
      {"SendByte", [] { hostlink::SendByte('k'); }, "k"},
      {"SendBreak", [] { hostlink::SendBreak(); }, IAC + "\xF3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Signal drain;
    std::string heard;
    ScriptedHost host(ReadAllOnceRaised(drain, heard));
    ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
    size_t filled = FillSocket(hostlink::LinkDescriptor());
    drain.Raise();
    c.send();
    EXPECT_FALSE(hostlink::LinkLost());
    hostlink::CloseLink();
    host.Finish();
    ASSERT_EQ(heard.size(), filled + c.sent.size());
    EXPECT_EQ(heard.substr(filled), c.sent);
  }
  EXPECT_EQ(lostCalls, 0);
}

// Answers made while the socket is full wait in the output, and typed bytes
// go after them.
TEST_F(TcpLink, AnswersToAFullSocketWaitAndKeepTheirPlace) {
  Signal filledSignal;
  std::string heard;
  ScriptedHost host([&](int fd) {
    SendRaw(fd, DO + B(1) + SB + B(24) + B(1) + SE + "x");
    if (!filledSignal.Wait()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    heard = ReadRawUntilClosed(fd);
  });
  Configure("[ECOTERM]\r\nTERMINAL=ansi\r\n");
  ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
  size_t filled = FillSocket(hostlink::LinkDescriptor());
  // Receiving makes the answers; the socket takes none of them now.
  EXPECT_EQ(ReadFromLink(1), "x");
  EXPECT_FALSE(hostlink::LinkLost());
  filledSignal.Raise();
  std::string typed;
  hostlink::SendByte('1');
  typed += '1';
  for (int i = 0; i < 3000; ++i) {
    hostlink::QueueByte(uint8_t('a' + i % 26));
    typed += char('a' + i % 26);
  }
  hostlink::FlushOutput();
  hostlink::SendString("end");
  typed += "end";
  EXPECT_FALSE(hostlink::LinkLost());
  hostlink::CloseLink();
  host.Finish();
  const std::string answers = WILL + B(1) + TtypeIs("ansi");
  ASSERT_EQ(heard.size(), filled + answers.size() + typed.size());
  EXPECT_EQ(heard.substr(0, filled), std::string(filled, 'j'));
  EXPECT_EQ(heard.substr(filled), answers + typed);
  EXPECT_EQ(lostCalls, 0);
}

// A host with a small receive buffer that reads nothing for a second while
// a long burst goes out: the link waits, and every byte arrives in order.
TEST_F(TcpLink, BurstToAHostThatIsNotReading) {
  std::string heard;
  Clock::time_point readingFrom;
  ScriptedHost host(
      [&](int fd) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        readingFrom = Clock::now();
        heard = ReadRawUntilClosed(fd);
      },
      4096);
  ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
  int small = 4096;
  setsockopt(hostlink::LinkDescriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string burst;
  for (int i = 0; i < 100000; ++i) {
    std::string line = std::to_string(i) + "\r";
    for (char ch : line) hostlink::QueueByte(uint8_t(ch));
    burst += line;
    if (i % 1000 == 999) {
      // SendString goes at once, ahead of what is still queued.
      hostlink::FlushOutput();
      hostlink::SendString("|");
      burst += "|";
    }
  }
  hostlink::FlushOutput();
  Clock::time_point sentAt = Clock::now();
  EXPECT_FALSE(hostlink::LinkLost());
  hostlink::CloseLink();
  host.Finish();
  // The burst could not have fitted: the last of it went after reading began.
  EXPECT_GT(sentAt, readingFrom);
  ASSERT_EQ(heard.size(), burst.size());
  EXPECT_TRUE(heard == burst);
  EXPECT_EQ(lostCalls, 0);
}

// A host that floods requests whose answers it does not read for a while:
// receiving pauses until it takes them, and none is lost.
TEST_F(TcpLink, UnreadAnswersHoldBackReceiving) {
  const int kRequests = 100000;
  std::string heard;
  ScriptedHost host([&](int fd) {
    std::thread reader([&] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      heard = ReadRawUntilClosed(fd);
    });
    std::string flood;
    for (int i = 0; i < kRequests; ++i) flood += DO + B(39);
    SendRaw(fd, flood + "end");
    reader.join();
  });
  ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
  EXPECT_EQ(ReadFromLink(3, 30), "end");
  EXPECT_FALSE(hostlink::LinkLost());
  // The last answers go out while waiting for more.
  std::string more = ReadFromLink(1, 2);
  EXPECT_EQ(more, "");
  hostlink::CloseLink();
  host.Finish();
  std::string expected;
  for (int i = 0; i < kRequests; ++i) expected += WONT + B(39);
  EXPECT_EQ(heard.size(), expected.size());
  EXPECT_TRUE(heard == expected);
  EXPECT_EQ(lostCalls, 0);
}

TEST_F(TcpLink, FlushOutputSendsTheRestWhenTheHostReadsAgain) {
  Signal drain;
  size_t filled = 0;
  std::string heard;
  // Reading starts once the link is inside FlushOutput with a full socket.
  ScriptedHost host(ReadAllOnceRaised(drain, heard));
  ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
  filled = FillSocket(hostlink::LinkDescriptor());
  std::string line;
  for (int i = 0; i < 1000; ++i) {
    line += char('a' + i % 26);
    hostlink::QueueByte(uint8_t(line.back()));
  }
  drain.Raise();
  hostlink::FlushOutput();
  EXPECT_FALSE(hostlink::LinkLost());
  hostlink::CloseLink();
  host.Finish();
  ASSERT_EQ(heard.size(), filled + line.size());
  EXPECT_EQ(heard.substr(filled), line);
  EXPECT_EQ(lostCalls, 0);
}

TEST_F(TcpLink, HostClosingShowsTheLossOnTheStatusLineOnce) {
  ScriptedHost host([](int fd) { SendRaw(fd, "bye"); });
  ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
  host.Finish();
  uint8_t b;
  std::string got;
  while (hostlink::ReadByte(b)) got += char(b);
  EXPECT_EQ(got, "bye");
  EXPECT_TRUE(hostlink::LinkLost());
  EXPECT_EQ(lostCalls, 1);
  EXPECT_EQ(hostlink::LinkDescriptor(), -1);
  // Written on the StatusLine in white on red; the closing line break then
  // moves everything up one row and leaves the cursor on a fresh last row.
  const std::string text = Utf8(messages::MessageText("TNCONCAI"));
  EXPECT_EQ(Row(24).rfind(text, 0), 0u) << Row(24);
  EXPECT_EQ(console::AttrAt(1, 24), 0x4F);
  EXPECT_EQ(console::AttrAt(int(messages::MessageText("TNCONCAI").size()) + 1, 24) >> 4, 0);
  EXPECT_EQ(Row(25), std::string(80, ' '));
  EXPECT_EQ(console::CursorRow(), 25);
  EXPECT_EQ(console::CursorColumn(), 1);
  // Nothing more happens after the loss.
  EXPECT_FALSE(hostlink::ByteAvailable());
  EXPECT_FALSE(hostlink::ReadByte(b));
  hostlink::SendByte('x');
  hostlink::SendString("xyz");
  EXPECT_EQ(lostCalls, 1);
  std::string log = SpeechLog();
  EXPECT_EQ(Count(log, text) + Count(log, "TNCONCAI"), 1) << log;
}

// A host that hangs up in order (a logout) is told from a connection that
// breaks (here reset): the program says one as an end, the other as a loss.
TEST_F(TcpLink, HangingUpAndBreakingAreToldApart) {
  struct Case {
    const char* name;
    bool reset;
    hostlink::LostCause cause;
  } cases[] = {{"hung up", false, hostlink::LostCause::Closed},
               {"reset", true, hostlink::LostCause::Dropped}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lostCalls = 0;
    testsupport::Signal opened;
    ScriptedHost host([&c, &opened](int fd) {
      // Once the program has the connection, a line and the end.
      if (!opened.Wait()) return;
      SendRaw(fd, "bye");
      if (c.reset) {
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      }
    });
    const bool open = hostlink::OpenTcpLink("127.0.0.1", host.port());
    opened.Raise();
    ASSERT_TRUE(open);
    host.Finish();
    uint8_t b;
    while (hostlink::ReadByte(b)) {
    }
    EXPECT_TRUE(hostlink::LinkLost());
    EXPECT_EQ(lostCalls, 1);
    EXPECT_EQ(hostlink::LastLostCause(), c.cause);
    hostlink::CloseLink();
  }
}

TEST_F(TcpLink, HostClosingInsideACommand) {
  const std::string tails[] = {IAC, DO, SB + B(24), SB + B(24) + B(1) + IAC, WILL};
  for (const std::string& tail : tails) {
    SCOPED_TRACE(testing::PrintToString(tail));
    lostCalls = 0;
    ScriptedHost host([&](int fd) { SendRaw(fd, "ab" + tail); });
    ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
    host.Finish();
    EXPECT_EQ(ReadFromLink(3), "ab");
    EXPECT_TRUE(WaitForLoss());
    EXPECT_EQ(lostCalls, 1);
    hostlink::CloseLink();
  }
}

// 100 MB in one burst, with commands cut at every kind of boundary: every
// data byte arrives, nothing is answered, and the close still ends it.
TEST_F(TcpLink, HundredMegabyteBurst) {
  // Whole units, so that every repeat starts in the same state; the length
  // is no multiple of the receive block.
  std::string pattern;
  for (int i = 0; pattern.size() < 997; ++i) {
    pattern += "text " + std::to_string(i) + "\r\0"s;
    pattern += IAC + IAC + IAC + "\xF1" + SB + B(24) + B(0) + "xterm" + SE + "\r\n";
  }
  std::string expected;
  {
    hostlink::TelnetFilter filter;
    std::string replies;
    filter.Receive(pattern, expected, replies);
    ASSERT_EQ(replies, "");
  }
  const size_t repeats = 100 * 1000 * 1000 / pattern.size();
  std::string heard;
  ScriptedHost host([&](int fd) {
    std::string chunk;
    for (int i = 0; i < 64; ++i) chunk += pattern;
    for (size_t sent = 0; sent < repeats; sent += 64) SendRaw(fd, chunk);
    shutdown(fd, SHUT_WR);
    heard = ReadRawUntilClosed(fd);
  });
  ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
  size_t count = 0, mismatches = 0;
  uint8_t b;
  while (hostlink::ReadByte(b)) {
    if (char(b) != expected[count % expected.size()]) ++mismatches;
    ++count;
  }
  hostlink::CloseLink();
  host.Finish();
  size_t chunks = (repeats + 63) / 64;
  EXPECT_EQ(count, chunks * 64 * expected.size());
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(heard, "");
  EXPECT_EQ(lostCalls, 1);
}

TEST_F(TcpLink, FailuresSayTheirMessages) {
  // A port that was just listened on and is closed again refuses.
  const uint16_t refusedPort = [] { return Listener().port(); }();
  struct {
    const char* host;
    uint16_t port;
    const char* key;
  } cases[] = {
      {"no-such-host.invalid", 23, "TNSEMSRV"},
      {"", 23, "TNSEMSRV"},
      {"127.0.0.1", refusedPort, "TNNAOCON"},
      {"1.2.3.4.5", refusedPort, "TNSEMSRV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    TempDir keys;
    testsupport::WriteFile(keys / "keys", "abc{Enter}");
    ScopedEnv script("ECOTERM_KEYS", (keys / "keys").c_str());
    console::ResetForTests();
    testsupport::WriteFile(home / "speech.log", "");
    ASSERT_TRUE(console::KeyWaiting());
    EXPECT_FALSE(hostlink::OpenTcpLink(c.host, c.port));
    ExpectSaid(c.key);
    EXPECT_FALSE(hostlink::LinkOpen());
    EXPECT_EQ(hostlink::LinkDescriptor(), -1);
    // The keys typed while it tried are thrown away.
    EXPECT_FALSE(console::KeyWaiting());
    console::ResetForTests();
  }
}

TEST_F(TcpLink, WithoutALinkBytesGoToTheSink) {
  std::string sunk;
  hostlink::SetSendSink([&](std::string_view bytes) { sunk += bytes; });
  hostlink::SendByte('a');
  hostlink::SendString(std::string(120, 'b'));
  hostlink::QueueByte('c');
  hostlink::QueueByte('d');
  hostlink::FlushOutput();
  hostlink::QueueByte('e');
  hostlink::SendBreak();
  EXPECT_EQ(sunk, "a" + std::string(100, 'b') + "cd\xFF\xF3");
  uint8_t b;
  EXPECT_FALSE(hostlink::ByteAvailable());
  EXPECT_FALSE(hostlink::ReadByte(b));
  EXPECT_EQ(hostlink::LinkDescriptor(), -1);
}

// Debian's telnetd, started the inetd way on a connection we accept, runs a
// small script in a real pseudo-terminal. No relay sits in between.
class TcpLinkTelnetd : public TcpLink {
 protected:
  void SetUp() override {
    TcpLink::SetUp();
    if (access(kTelnetd, X_OK) != 0) FAIL() << kTelnetd << " is missing: install inetutils-telnetd";
    script = home / "host-program";
    testsupport::WriteFile(script,
                           "#!/bin/sh\n"
                           "echo \"TERM=$TERM.\"\n"
                           "read line\n"
                           "echo \"got: $line.\"\n"
                           // telnetd drops what a program that ends at once wrote
                           "sleep 1\n");
    chmod(script.c_str(), 0755);
  }
  void TearDown() override {
    ReapServer();
    TcpLink::TearDown();
  }
  // telnetd ends with the connection; make sure of it.
  void ReapServer() {
    if (server <= 0) return;
    auto end = Clock::now() + std::chrono::seconds(10);
    int status;
    while (waitpid(server, &status, WNOHANG) == 0) {
      if (Clock::now() > end) {
        kill(server, SIGKILL);
        waitpid(server, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server = -1;
  }
  // Connects the link, then hands the accepted connection to telnetd.
  bool ConnectToTelnetd() {
    Listener listener;
    if (!listener.ok() || !hostlink::OpenTcpLink("127.0.0.1", listener.port())) return false;
    int peer = listener.Accept();
    if (peer < 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, peer, 0);
    posix_spawn_file_actions_adddup2(&actions, peer, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = script;
    char* argv[] = {const_cast<char*>(kTelnetd), const_cast<char*>("-E"), program.data(), nullptr};
    int rc = posix_spawn(&server, kTelnetd, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(peer);
    return rc == 0;
  }

  static constexpr const char* kTelnetd = "/usr/sbin/telnetd";
  std::string script;
  pid_t server = -1;
};

TEST_F(TcpLinkTelnetd, WholeSession) {
  struct {
    const char* configured;  // QUIRVA.INI [ECOTERM] TERMINAL, or none
    const char* seen;
  } cases[] = {{nullptr, "vt100"}, {"ansi", "ansi"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seen);
    lostCalls = 0;
    console::ResetForTests();
    if (c.configured)
      Configure("[ECOTERM]\r\nTERMINAL=" + std::string(c.configured) + "\r\n");
    else
      unlink((home / "QUIRVA.INI").c_str());
    ASSERT_TRUE(ConnectToTelnetd());
    hostlink::RequestRemoteEcho();

    // The program only starts once negotiation is over.
    std::string got;
    ASSERT_TRUE(ReadFromLinkUntil("TERM=" + std::string(c.seen) + ".", &got))
        << testing::PrintToString(got);
    EXPECT_EQ(got.find('\xFF'), std::string::npos) << "a Telnet command leaked into the data";
    EXPECT_TRUE(hostlink::HostEchoes()) << "telnetd echoes through its terminal";

    for (char ch : std::string("echo me")) hostlink::SendByte(uint8_t(ch));
    hostlink::SendByte('\r');
    got.clear();
    EXPECT_TRUE(ReadFromLinkUntil("got: echo me.", &got)) << testing::PrintToString(got);

    // The program ends, telnetd closes, and the loop is told.
    EXPECT_TRUE(WaitForLoss());
    EXPECT_EQ(lostCalls, 1);
    EXPECT_EQ(Row(24).rfind(Utf8(messages::MessageText("TNCONCAI")), 0), 0u) << Row(24);
    hostlink::CloseLink();
    ReapServer();
  }
}

}  // namespace
