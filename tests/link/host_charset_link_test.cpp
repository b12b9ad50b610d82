// The host's character set on a real connection: what the link reads from
// and writes to a socket for UTF-8, CP850 and CP1252 hosts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "base/host_profile.h"
#include "console/console.h"
#include "core/link_reports.h"
#include "link/host_link.h"
#include "support/test_support.h"

namespace {

using testsupport::Signal;

using Clock = std::chrono::steady_clock;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using config::HostCharset;

// A host of our own on 127.0.0.1: runs the script with the accepted
// connection on its own thread, then closes it.
class RawHost {
 public:
  // Port 0 lets the kernel choose a free port, which getsockname reads back for port(). The socket
  // is already listening when the constructor returns, so a test may connect at once, before the
  // thread reaches accept4.
  explicit RawHost(std::function<void(int)> script) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // On failure port_ stays 0 and no thread starts, so Finish has nothing to join.
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), length) != 0 || listen(listen_, 1) != 0) return;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, script] {
      pollfd p{listen_, POLLIN, 0};
      // A link that never connects ends the thread after 10 seconds instead of blocking the join
      // for good.
      if (poll(&p, 1, 10000) <= 0) return;
      const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      script(fd);
      close(fd);
    });
  }
  // The thread polls and accepts on listen_, so it is joined before the descriptor is closed.
  ~RawHost() {
    Finish();
    close(listen_);
  }
  uint16_t port() const { return port_; }
  // Tests call this before they read what the script stored, since the join orders the thread's
  // writes before that read. The joinable check lets the destructor call it again.
  void Finish() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  int listen_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// MSG_NOSIGNAL turns a send to a closed link into an error; a SIGPIPE would end the whole test
// binary.
void SendRaw(int fd, const std::string& bytes) { send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

// Everything until the link closes, without the Telnet commands the link
// may send of its own (IAC and two bytes, or a subnegotiation).
std::string HostBytesUntilClosed(int fd) {
  std::string got;
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t r = recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    got.append(buf, size_t(r));
  }
  // Commands are removed only once the whole stream is in, so one that was split between two recv
  // calls is still recognised.
  std::string data;
  for (size_t i = 0; i < got.size(); ++i) {
    if (uint8_t(got[i]) != 0xFF) {
      data += got[i];
    } else if (i + 1 < got.size() && uint8_t(got[i + 1]) == 250) {
      const size_t se = got.find("\xFF\xF0", i);
      // se + 1 is the last byte of the closing pair, and the loop's ++i steps past it. A
      // subnegotiation with no end drops the rest.
      i = se == std::string::npos ? got.size() : se + 1;
    } else {
      // With the loop's ++i this skips three bytes: FF FB 01 leaves nothing in data.
      i += 2;
    }
  }
  return data;
}

struct Read {
  std::string cells;
  std::string hostBytes;  // LastReadBytes of each cell, one after another
};

// Cells until n have come or the link is lost.
Read ReadCells(size_t n, int seconds = 10) {
  Read read;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  // May return fewer than n cells; callers compare the contents, so a shortage shows as a
  // mismatch.
  while (read.cells.size() < n && Clock::now() < end) {
    uint8_t b;
    // Checked before LinkLost, so that cells which came ahead of the closing are still collected.
    if (hostlink::ByteAvailable()) {
      if (!hostlink::ReadByte(b)) break;
      read.cells += char(b);
      read.hostBytes += hostlink::LastReadBytes();
      continue;
    }
    if (hostlink::LinkLost()) break;
    console::WaitForEvents(100, hostlink::LinkDescriptor());
  }
  return read;
}

// The link, the profile and the console are state shared by the whole process, so they are reset
// both before and after each test.
class HostCharsetLink : public testing::Test {
 protected:
  void SetUp() override {
    console::ResetForTests();
    hostlink::CloseLink();
    config::Profile() = config::HostProfile();
    hostlink::SetConnectionLostHook(nullptr);
    core::InstallLinkReports();
  }
  void TearDown() override {
    hostlink::CloseLink();
    config::Profile() = config::HostProfile();
    hostlink::SetHostCharset(HostCharset::Cp1252, false);
    console::ResetForTests();
  }
  void Open(const RawHost& host, const char* charset) {
    // Set before opening, because OpenTcpLink is what applies the profile's charset to the link.
    config::Profile().charsetText = charset;
    ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", host.port()));
  }

  // Declared before quirvaHome, whose initialiser needs its path. Members are built before SetUp
  // runs, so the environment is in place by then.
  TempDir home;
  ScopedEnv headless{"ECOTERM_CONSOLE", "headless"};
  ScopedEnv quirvaHome{"QUIRVA_HOME", home.path().c_str()};
  ScopedEnv noLog{"ECOTERM_SPEECH_LOG", nullptr};
  ScopedEnv noSound{"ECOTERM_AUDIO", "null"};
  ScopedEnv noKeys{"ECOTERM_KEYS", nullptr};
  ScopedEnv noScreen{"ECOTERM_SCREEN", nullptr};
};

TEST_F(HostCharsetLink, OpeningTheLinkAppliesTheProfilesCharset) {
  struct Case {
    const char* text;
    HostCharset charset;
  };
  const Case cases[] = {{"", HostCharset::Cp1252},
                        {"UTF-8", HostCharset::Utf8},
                        {"cp850", HostCharset::Cp850},
                        {"CP1252", HostCharset::Cp1252}};
  for (const Case& c : cases) {
    RawHost host([](int fd) { HostBytesUntilClosed(fd); });
    Open(host, c.text);
    EXPECT_EQ(hostlink::HostCharsetInUse(), c.charset) << c.text;
    // The host's script ends only when the link closes. Without this, the RawHost destructor at
    // the end of the pass would wait out the 20 second limit; TearDown would come too late.
    hostlink::CloseLink();
  }
}

TEST_F(HostCharsetLink, Utf8TextBecomesCellsAndTheCaptureBytesStayTheHosts) {
  // Accents, a box, an emoji, a combining mark, a C1 control and faults.
  const std::string sent =
      "a\xC3\xA7\xC3\xA3o caf\xC3\xA9\r\n\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 "
      "\xF0\x9F\x98\x80 c\xCC\xA7 x\xC2\x9By \xC3" "A \xED\xA0\x80!";
  RawHost host([&](int fd) {
    SendRaw(fd, sent);
    HostBytesUntilClosed(fd);
  });
  Open(host, "UTF-8");
  const std::string want = "a\xE7\xE3o caf\xE9\r\n+-+ ?" "? c xy ?A ??" "?!";
  const Read read = ReadCells(want.size());
  EXPECT_EQ(read.cells, want);
  // Even the bytes of characters that got no cell must be reported with some cell, or the capture
  // would lose them.
  EXPECT_EQ(read.hostBytes, sent);
  hostlink::CloseLink();
}

TEST_F(HostCharsetLink, AWholeCharacterOnlyAndTheNextByteAfterASplit) {
  Signal secondHalf;
  RawHost host([&](int fd) {
    SendRaw(fd, "x\xC3");
    if (!secondHalf.Wait()) return;
    SendRaw(fd, "\xA7y");
    HostBytesUntilClosed(fd);
  });
  Open(host, "UTF-8");
  const Read first = ReadCells(1);
  EXPECT_EQ(first.cells, "x");
  // The lead byte is there, the character is not: nothing to read yet.
  const auto end = Clock::now() + std::chrono::milliseconds(500);
  // Watched for half a second, since a single check could pass merely because the lead byte had
  // not arrived.
  while (Clock::now() < end) {
    EXPECT_FALSE(hostlink::ByteAvailable());
    console::WaitForEvents(50, hostlink::LinkDescriptor());
  }
  secondHalf.Raise();
  const Read rest = ReadCells(2);
  EXPECT_EQ(rest.cells, "\xE7y");
  // C3 came before the wait but is reported here, with the cell it helped to form.
  EXPECT_EQ(rest.hostBytes, "\xC3\xA7y");
  hostlink::CloseLink();
}

TEST_F(HostCharsetLink, ACharacterCutByTheConnectionClosingIsOneReplacement) {
  RawHost host([](int fd) { SendRaw(fd, "fim\xE2\x94"); });
  Open(host, "UTF-8");
  // Ten is more than can come, so reading goes on until the loss. E2 94 begins a three-byte
  // character, and only the closing settles that it is incomplete.
  const Read read = ReadCells(10);
  EXPECT_EQ(read.cells, "fim?");
  EXPECT_EQ(read.hostBytes, "fim\xE2\x94");
  EXPECT_TRUE(hostlink::LinkLost());
  uint8_t b;
  EXPECT_FALSE(hostlink::ByteAvailable());
  EXPECT_FALSE(hostlink::ReadByte(b));
  hostlink::CloseLink();
}

TEST_F(HostCharsetLink, TheProgramsTextGoesOutInTheHostsCharset) {
  struct Case {
    const char* charset;
    const char* heard;
  };
  // Sent below: SendByte ç, SendString "a€\x1b[A", QueueByte ã + CR, a
  // UTF-8 file line "pé", a Windows-1252 file line "pé", Flush.
  const Case cases[] = {
      {"UTF-8", "\xC3\xA7" "a\xE2\x82\xAC\x1b[A\xC3\xA3\r" "p\xC3\xA9" "p\xC3\xA9"},
      {"CP850", "\x87" "a?\x1b[A\xC6\r" "p\x82" "p\x82"},
      {"CP1252", "\xE7" "a\x80\x1b[A\xE3\r" "p\xC3\xA9" "p\xE9"},
  };
  for (const Case& c : cases) {
    std::string heard;
    RawHost host([&](int fd) { heard = HostBytesUntilClosed(fd); });
    Open(host, c.charset);
    // The program's side is Windows-1252: 0x80 is the euro sign, which CP850 lacks, hence its "?".
    hostlink::SendByte(0xE7);
    hostlink::SendString("a\x80\x1b[A");
    hostlink::QueueByte(0xE3);
    hostlink::QueueByte('\r');
    hostlink::QueueFileLine("p\xC3\xA9");
    // A lone E9 is not valid UTF-8, so it is taken as Windows-1252 é: C3 A9 for the UTF-8 host, 82
    // for CP850.
    hostlink::QueueFileLine("p\xE9");
    hostlink::FlushOutput();
    hostlink::CloseLink();
    host.Finish();
    EXPECT_EQ(heard, c.heard) << c.charset;
  }
}

TEST_F(HostCharsetLink, AFullOutputBufferNeverSplitsACharacter) {
  std::string heard;
  RawHost host([&](int fd) { heard = HostBytesUntilClosed(fd); });
  Open(host, "UTF-8");
  // 1023 ASCII bytes, then ç: its two bytes go out together, after them.
  for (int i = 0; i < 1023; ++i) hostlink::QueueByte('.');
  // The two bytes would be numbers 1024 and 1025 of the output, on either side of a 1024-byte
  // boundary.
  hostlink::QueueByte(0xE7);
  hostlink::FlushOutput();
  hostlink::CloseLink();
  host.Finish();
  EXPECT_EQ(heard, std::string(1023, '.') + "\xC3\xA7");
}

TEST_F(HostCharsetLink, Cp850HostBytesOnEitherFont) {
  const std::string sent = "\x87\xC6o \xDA\xC4\xBF";
  for (bool oem : {false, true}) {
    RawHost host([&](int fd) {
      SendRaw(fd, sent);
      HostBytesUntilClosed(fd);
    });
    Open(host, "CP850");
    // Comes after Open, which applies the profile's charset, so that the font chosen here holds.
    // With oem the bytes are the cells; without it 87 becomes E7 and the box pieces become "+-+".
    hostlink::SetHostCharset(HostCharset::Cp850, oem);
    const Read read = ReadCells(sent.size());
    EXPECT_EQ(read.cells, oem ? sent : std::string("\xE7\xE3o +-+")) << oem;
    EXPECT_EQ(read.hostBytes, sent);
    hostlink::CloseLink();
  }
}

TEST_F(HostCharsetLink, Cp1252HostBytesAreTheCells) {
  const std::string sent = "a\xC3\xA7\xE7\x80\xFF\xFF!";  // IAC IAC is one 0xFF
  RawHost host([&](int fd) {
    SendRaw(fd, sent);
    HostBytesUntilClosed(fd);
  });
  Open(host, "");
  // Eight bytes make seven cells: the doubled FF counts once, while C3 A7 stays two cells and is
  // not joined into ç.
  const Read read = ReadCells(7);
  EXPECT_EQ(read.cells, "a\xC3\xA7\xE7\x80\xFF!");
  hostlink::CloseLink();
}

}  // namespace
