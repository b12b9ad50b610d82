// The serial line over real pseudo-terminal pairs: specifications, mode
// strings, the settings that reach the line, bytes both ways and the break.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "link/host_link.h"
#include "link/serial_posix.h"
#include "support/test_support.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(SerialSpec, WhatIsAPortSpecification) {
  struct {
    const char* text;
    bool serial;
  } cases[] = {
      {"COM1:9600,N,8,1", true},
      {"com1:9600,n,8,1", true},
      {"  COM2:19200,E,7,2  ", true},
      {"COM9:baud=9600 parity=N, data=8", true},
      {"COM12:9600,N,8,1", true},
      {"COM1:9600", false},  // no comma
      {"COM0:9600,N,8,1", false},
      {"COMA:9600,N,8,1", false},
      {"COM1,9600", false},  // no colon
      {"CO", false},
      {"", false},
      {"   ", false},
      {"host.example.com", false},
      {"10.0.0.1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hostlink::IsSerialSpec(c.text), c.serial) << c.text;
    EXPECT_EQ(hostlink::SerialFlag(), c.serial) << c.text;
  }
}

TEST(SerialSpec, ModeStrings) {
  struct {
    const char* text;
    bool ok;
    long baud;
    int data, parity, stop;  // as SerialMode counts them
  } cases[] = {
      {"COM1:9600,N,8,1", true, 9600, 8, 0, 0},
      {"COM2:19200,e,7,2", true, 19200, 7, 2, 2},
      {"COM3:1200,O,5,1.5", true, 1200, 5, 1, 1},
      {"COM4:2400,M,6,1", true, 2400, 6, 3, 0},
      {"COM4:2400,S,8,1,P", true, 2400, 8, 4, 0},
      {"com5:96,n,8,1", true, 9600, 8, 0, 0},  // the old abbreviations
      {"COM5:11,N,8,2", true, 110, 8, 0, 2},
      {"COM5:19,N,8,1", true, 19200, 8, 0, 0},
      {"COM6:115200,N,8,1", true, 115200, 8, 0, 0},
      {"9600,N,8,1", true, 9600, 8, 0, 0},
      {"COM1:4800", true, 4800, 8, 0, 0},  // the rest keeps what it was
      {"COM1:,E", true, 9600, 8, 2, 0},
      {"COM1: baud=1200 parity=E data=7 stop=2", true, 1200, 7, 2, 2},
      {"COM1:baud=57600 PARITY=o to=on xon=off odsr=off octs=on dtr=hs rts=tg idsr=off", true, 57600, 8, 1, 0},
      {"baud=300 stop=1.5", true, 300, 8, 0, 1},
      {"COM1:9600,X,8,1", false, 0, 0, 0, 0},
      {"COM1:9600,N,9,1", false, 0, 0, 0, 0},
      {"COM1:9600,N,4,1", false, 0, 0, 0, 0},
      {"COM1:9600,N,8,3", false, 0, 0, 0, 0},
      {"COM1:9600,N,8,1,Q", false, 0, 0, 0, 0},
      {"COM1:9600,N,8,1,P,7", false, 0, 0, 0, 0},
      {"COM1:96OO,N,8,1", false, 0, 0, 0, 0},
      {"COM1:99999999999999,N,8,1", false, 0, 0, 0, 0},
      {"COM1:0,N,8,1", false, 0, 0, 0, 0},
      {"COM1:-9600,N,8,1", false, 0, 0, 0, 0},
      {"COM1:", false, 0, 0, 0, 0},
      {"COM:9600,N,8,1", false, 0, 0, 0, 0},
      {"COM1 9600,N,8,1", false, 0, 0, 0, 0},
      {"COM1:baud=9600 parity=Z", false, 0, 0, 0, 0},
      {"COM1:baud=9600 speed=fast", false, 0, 0, 0, 0},
      {"COM1:baud=9600 dtr=maybe", false, 0, 0, 0, 0},
      {"COM1:baud=9600 data", false, 0, 0, 0, 0},
      {"COM1:baud=", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    hostlink::SerialMode mode;
    hostlink::SerialMode before = mode;
    ASSERT_EQ(hostlink::ParseModeString(c.text, mode), c.ok);
    if (!c.ok) {
      EXPECT_EQ(mode.baud, before.baud);
      EXPECT_EQ(mode.dataBits, before.dataBits);
      continue;
    }
    EXPECT_EQ(mode.baud, c.baud);
    EXPECT_EQ(mode.dataBits, c.data);
    EXPECT_EQ(mode.parity, c.parity);
    EXPECT_EQ(mode.stopBits, c.stop);
  }
}

// A pseudo-terminal pair: the link opens the slave by name as COMn, the
// test plays the device on the master.
class Serial : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::OpenRawPty(master, slave, slaveName));
    console::ResetForTests();
    hostlink::CloseLink();
  }
  void TearDown() override {
    hostlink::CloseLink();
    console::ResetForTests();
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  void MapPort(int port, const std::string& device) {
    ini += "COM" + std::to_string(port) + "=" + device + "\r\n";
    testsupport::WriteFile(home / "QUIRVA.INI", "[ECOTERM]\r\n" + ini);
  }
  std::string ReadMaster(size_t n) {
    std::string got;
    while (got.size() < n) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      char buf[256];
      ssize_t r = read(master, buf, std::min(sizeof buf, n - got.size()));
      if (r <= 0) break;
      got.append(buf, size_t(r));
    }
    return got;
  }

  TempDir home;
  ScopedEnv headless{"ECOTERM_CONSOLE", "headless"};
  ScopedEnv quirvaHome{"QUIRVA_HOME", home.path().c_str()};
  ScopedEnv speechLog{"ECOTERM_SPEECH_LOG", (home / "speech.log").c_str()};
  ScopedEnv noKeys{"ECOTERM_KEYS", nullptr};
  int master = -1, slave = -1;
  std::string slaveName;
  std::string ini;
};

struct LineCase {
  const char* spec;
  speed_t speed;
  const char* speedName;
  tcflag_t size;
  const char* sizeName;
  bool parity, odd, twoStops;
};
const LineCase kLineCases[] = {
    {"COM3:9600,N,8,1", B9600, "B9600", CS8, "CS8", false, false, false},
    {"COM3:19200,E,7,2", B19200, "B19200", CS7, "CS7", true, false, true},
    {"COM3:1200,O,7,1", B1200, "B1200", CS7, "CS7", true, true, false},
    {"COM3:2400,M,8,1", B2400, "B2400", CS8, "CS8", false, false, false},  // mark: none
    {"COM3:4800,S,6,1", B4800, "B4800", CS6, "CS6", false, false, false},  // space: none
    {"COM3:300,N,5,1.5", B300, "B300", CS5, "CS5", false, false, true},    // 1.5 gives 2
    {"COM3:115200,N,8,1", B115200, "B115200", CS8, "CS8", false, false, false},
    {"COM3:96,N,8,1", B9600, "B9600", CS8, "CS8", false, false, false},
    {"COM3: baud=38400 parity=O data=8 stop=2", B38400, "B38400", CS8, "CS8", true, true, true},
};

// What the line keeps of the settings. A pseudo-terminal always reports 8
// data bits and no parity; those are checked on the requests instead
// (Serial.LineRequestsCarryEverySetting).
TEST_F(Serial, ModeStringSettingsReachTheLine) {
  MapPort(3, slaveName);
  for (const auto& c : kLineCases) {
    SCOPED_TRACE(c.spec);
    ASSERT_TRUE(hostlink::OpenSerialLink(c.spec));
    termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.twoStops);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    // Raw bytes: no echo, no line editing, no translation, no flow control.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    hostlink::CloseLink();
  }
}

TEST_F(Serial, OnlyTheFirstDigitNamesThePort) {
  MapPort(1, slaveName);
  ASSERT_TRUE(hostlink::OpenSerialLink("COM12:9600,N,8,1"));
  hostlink::SendByte('1');
  EXPECT_EQ(ReadMaster(1), "1");
}

TEST_F(Serial, BytesBothWays) {
  MapPort(4, slaveName);
  ASSERT_TRUE(hostlink::OpenSerialLink("COM4:9600,N,8,1"));
  EXPECT_TRUE(hostlink::LinkOpen());
  EXPECT_FALSE(hostlink::ByteAvailable());

  // Every byte value, Telnet's 255 included, travels untouched.
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  ASSERT_EQ(write(master, all.data(), all.size()), 256);
  std::string got;
  uint8_t b;
  while (got.size() < all.size() && hostlink::ReadByte(b)) got += char(b);
  EXPECT_EQ(got, all);
  EXPECT_FALSE(hostlink::ByteAvailable());

  hostlink::SendByte(0xFF);
  hostlink::SendString("AT\r");
  hostlink::QueueByte('q');
  hostlink::QueueByte('\0');
  hostlink::FlushOutput();
  EXPECT_EQ(ReadMaster(6), "\xFF" "AT\rq" + std::string(1, '\0'));
  // The line settings were taken back on close.
  hostlink::CloseLink();
  EXPECT_FALSE(hostlink::LinkOpen());
  EXPECT_EQ(hostlink::LinkDescriptor(), -1);
}

TEST_F(Serial, ReadByteWaitsForTheDevice) {
  MapPort(2, slaveName);
  ASSERT_TRUE(hostlink::OpenSerialLink("COM2:9600,N,8,1"));
  // The device answers only once the wait has begun: posted from the
  // console's own pump, which ReadByte keeps running.
  int fd = master;
  console::SetMessageHook([fd](const console::Message& m) -> intptr_t {
    if (m.id != 0x7A11) return 0;
    [[maybe_unused]] ssize_t n = write(fd, "z", 1);
    return 1;
  });
  console::PostMessage({0x7A11, 0, 0});
  uint8_t b = 0;
  ASSERT_TRUE(hostlink::ReadByte(b));
  EXPECT_EQ(b, 'z');
  console::ClearMessageHook();
  // A line whose other end has gone gives up instead of waiting forever.
  close(master);
  master = -1;
  EXPECT_FALSE(hostlink::ReadByte(b));
  EXPECT_EQ(hostlink::LinkDescriptor(), -1);
}

TEST_F(Serial, PortsThatCannotBeUsed) {
  MapPort(5, home / "no-such-device");
  testsupport::WriteFile(home / "plain-file", "");
  MapPort(6, home / "plain-file");
  MapPort(7, slaveName);
  struct {
    int port;
    long baud;
    int result;
  } cases[] = {
      {0, 9600, 3},      // port 0
      {5, 9600, 2},      // no such device
      {6, 9600, 3},      // opens, but is no line
      {7, 12345, 3},     // a speed the driver does not know
      {7, 9600, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(hostlink::OpenSerialPort(c.port, c.baud, 8, 0, 1), c.result);
    EXPECT_EQ(hostlink::LinkOpen(), c.result == 0);
    hostlink::CloseLink();
  }
  EXPECT_FALSE(hostlink::OpenSerialLink("COM5:9600,N,8,1"));
  EXPECT_FALSE(hostlink::OpenSerialLink("COM7:9600,Q,8,1"));
  EXPECT_FALSE(hostlink::OpenSerialLink("COM7:12345,N,8,1"));

  // A line someone else holds is not shared.
  int other = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(hostlink::OpenSerialPort(7, 9600, 8, 0, 1), 2);
  close(other);
  EXPECT_EQ(hostlink::OpenSerialPort(7, 9600, 8, 0, 1), 0);
}

TEST_F(Serial, WithoutAMappingComNIsTtySNMinusOne) {
  EXPECT_EQ(hostlink::SerialDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(hostlink::SerialDevicePath(9), "/dev/ttyS8");
  MapPort(2, "\\dev\\ttyUSB0");
  EXPECT_EQ(hostlink::SerialDevicePath(2), "/dev/ttyUSB0");
}

// A pseudo-terminal has no break state and no parity that its other end
// could see, so those are watched where they happen: the requests the link
// makes of the line, traced by strace while a child run of this binary
// does the work.
const char* const kChildAction = "ECOTERM_TEST_SERIAL_CHILD";

TEST(SerialTracedChild, Run) {
  const char* action = std::getenv(kChildAction);
  if (!action) GTEST_SKIP() << "runs only inside the traced Serial tests";
  std::string text = action;
  if (text.rfind("break ", 0) == 0) {
    ASSERT_TRUE(hostlink::OpenSerialLink(text.substr(6)));
    hostlink::QueueByte('x');
    hostlink::SendBreak();
    hostlink::FlushOutput();  // the queued byte went with the break
    hostlink::SendByte('b');
    hostlink::CloseLink();
  } else {
    std::istringstream specs(text);
    std::string spec;
    while (std::getline(specs, spec, ';')) {
      ASSERT_TRUE(hostlink::OpenSerialLink(spec)) << spec;
      hostlink::CloseLink();
    }
  }
}

class SerialTraced : public Serial {
 protected:
  void SetUp() override {
    Serial::SetUp();
    // A machine that forbids ptrace (some containers) cannot show the line
    // requests at all; that is no fault of the link.
    if (testsupport::HaveProgram("strace") &&
        testsupport::Run({"strace", "-o", "/dev/null", "true"}, {}, 10000).status != 0)
      GTEST_SKIP() << "strace cannot trace here (ptrace not permitted)";
  }

  // The lines strace wrote for the child run, those on the line's device.
  std::vector<std::string> TraceChild(const std::string& action) {
    if (!testsupport::HaveProgram("strace")) {
      ADD_FAILURE() << "strace is missing: install strace";
      return {};
    }
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = 0;
    std::string trace = home / "trace";
    auto run = testsupport::Run({"strace", "-f", "-y", "-e", "trace=openat,ioctl,nanosleep,clock_nanosleep,write",
                                 "-o", trace, self, "--gtest_filter=SerialTracedChild.Run"},
                                {{kChildAction, action}}, 60000);
    EXPECT_EQ(run.status, 0) << run.out;
    std::istringstream lines(testsupport::ReadFile(trace));
    std::vector<std::string> onLine;
    std::string line;
    while (std::getline(lines, line))
      if (line.find(slaveName) != std::string::npos || line.find("nanosleep") != std::string::npos)
        onLine.push_back(line);
    return onLine;
  }
};

TEST_F(SerialTraced, LineRequestsCarryEverySetting) {
  MapPort(3, slaveName);
  std::string specs;
  for (const auto& c : kLineCases) specs += std::string(specs.empty() ? "" : ";") + c.spec;
  // The first TCSETS after each opening is the configuration.
  std::vector<std::string> requests;
  bool opened = false;
  for (const std::string& line : TraceChild(specs)) {
    if (line.find("openat(") != std::string::npos) opened = true;
    if (opened && line.find("TCSETS") != std::string::npos) {
      size_t at = line.find("c_cflag=");
      requests.push_back(at == std::string::npos ? "" : line.substr(at + 8, line.find(',', at) - at - 8));
      opened = false;
    }
  }
  ASSERT_EQ(requests.size(), std::size(kLineCases));
  for (size_t i = 0; i < requests.size(); ++i) {
    const LineCase& c = kLineCases[i];
    SCOPED_TRACE(c.spec);
    std::vector<std::string> flags;
    std::istringstream split(requests[i]);
    std::string flag;
    while (std::getline(split, flag, '|')) flags.push_back(flag);
    auto has = [&](const std::string& f) { return std::find(flags.begin(), flags.end(), f) != flags.end(); };
    EXPECT_TRUE(has(c.speedName)) << requests[i];
    EXPECT_TRUE(has(c.sizeName)) << requests[i];
    EXPECT_EQ(has("PARENB"), c.parity) << requests[i];
    EXPECT_EQ(has("PARODD"), c.odd) << requests[i];
    EXPECT_EQ(has("CSTOPB"), c.twoStops) << requests[i];
    EXPECT_TRUE(has("CLOCAL") && has("CREAD")) << requests[i];
  }
}

TEST_F(SerialTraced, BreakHoldsTheLineFor100Ms) {
  MapPort(8, slaveName);
  std::vector<std::string> events;
  for (const std::string& line : TraceChild("break COM8:9600,N,8,1")) {
    if (line.find("TIOCSBRK") != std::string::npos)
      events.push_back("on");
    else if (line.find("TIOCCBRK") != std::string::npos)
      events.push_back("off");
    else if (!events.empty() && line.find("nanosleep") != std::string::npos &&
             line.find("tv_sec=0, tv_nsec=100000000") != std::string::npos)
      events.push_back("100ms");
    else if (line.find("write(") != std::string::npos)
      events.push_back("write " + line.substr(line.find(", \"") + 2, 3));
  }
  EXPECT_EQ(events, (std::vector<std::string>{"on", "100ms", "off", "write \"b\""}));
  EXPECT_EQ(ReadMaster(1), "b");
}

}  // namespace
