// The "acompanhar" speech mode heard through the whole program: a host
// behind Debian's telnetd writes one kind of output at a time (the test
// hands it over through a FIFO once the previous one has been heard), and
// the speech log tells what was said for each.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/ecoterm_run.h"
#include "support/telnet_host.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// The host: a raw terminal, so that its bytes reach the program as written.
// It waits for one typed key (the program's loop is running then), writes
// "pronto", then writes each line of the FIFO, given in hex.
constexpr const char* kReplayHost = R"(import os, sys, termios, tty
tty.setraw(0, termios.TCSANOW)
os.read(0, 1)
os.write(1, b"\r\npronto\r\n")
with open(sys.argv[1], "rb") as fifo:
    for line in fifo:
        os.write(1, bytes.fromhex(line.decode().strip()))
os.read(0, 1)
)";

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

struct HeardCase {
  const char* name;
  std::string host;   // what the host writes (UTF-8)
  std::string heard;  // the speak lines that follow, joined by blanks
};

// In order: each case starts on the screen the one before left.
const HeardCase kCases[] = {
    {"a one-line answer", "arquivo copiado\r\n", "arquivo copiado"},
    {"several lines", "linha um\r\nlinha dois\r\nlinha tres\r\n", "linha um linha dois linha tres"},
    {"a prompt after the output", "total 3\r\nservidor$ ", "total 3 servidor$"},
    {"a line begun", "\r\ncopiando 1 de 3", "copiando 1 de 3"},
    {"the line rewritten in place: only the changed word", "\rcopiando 2 de 3", "2"},
    {"output with accents", "\r\nação concluída com êxito\r\n", "ação concluída com êxito"},
    {"the screen cleared and redrawn",
     "\x1b[H\x1b[2JMENU PRINCIPAL\r\n\r\n\x1b[7m 1 Clientes \x1b[0m\r\n 2 Produtos \r\n 3 Sair \r\n"
     "\x1b[24;1Hsetas escolhem",
     "MENU PRINCIPAL 1 Clientes 2 Produtos 3 Sair setas escolhem"},
    {"the highlight bar moves down",
     "\x1b[3;1H 1 Clientes \x1b[4;1H\x1b[7m 2 Produtos \x1b[0m\x1b[24;15H", "2 Produtos"},
    {"the highlight bar moves down again",
     "\x1b[4;1H 2 Produtos \x1b[5;1H\x1b[7m 3 Sair \x1b[0m\x1b[24;15H", "3 Sair"},
    {"the same screen drawn again but for its last line",
     "\x1b[H\x1b[2JMENU PRINCIPAL\r\n\r\n 1 Clientes \r\n 2 Produtos \r\n\x1b[7m 3 Sair \x1b[0m\r\n"
     "\x1b[24;1Henter confirma",
     "enter confirma"},
};

class SettledModeE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = testsupport::PythonTelnetHostMissing(); !why.empty()) GTEST_SKIP() << why;
  }

  std::string Host() {
    WriteFile(dir / "replay.py", kReplayHost);
    return testsupport::WriteHostScript(dir / "host.sh",
                                        "exec /usr/bin/python3 " + (dir / "replay.py") + " " + (dir / "casos"));
  }

  // The FIFO's writing end, once the host has opened it for reading.
  int OpenCases() { return testsupport::OpenFifoForWriting(dir / "casos", 60000); }

  std::vector<std::string> Speech() { return testsupport::SpeechLogLines(dir / "speech"); }

  // The speak lines from line `from` of the log on, joined by blanks.
  std::string SpokenSince(size_t from) { return testsupport::SpokenSince(Speech(), from); }

  // Waits until what was said since `from` is `wanted`, or plainly is not
  // on its way to it; returns what was said.
  std::string WaitToHear(size_t from, const std::string& wanted) {
    std::string heard;
    testsupport::WaitUntil(
        [&] {
          heard = SpokenSince(from);
          return heard == wanted || wanted.rfind(heard, 0) != 0;
        },
        30000);
    return heard;
  }

  TempDir dir;
  TempDir home;
};

TEST_F(SettledModeE2E, WhatIsHeardOfEachKindOfHostOutput) {
  ASSERT_EQ(mkfifo((dir / "casos").c_str(), 0600), 0);
  testsupport::TelnetHost host(Host());
  ASSERT_NE(host.port(), 0);
  testsupport::WriteFamilySettings(
      home / "QUIRVA.INI",
      testsupport::HostSection(host.port(), "MODOFALA=A\nCODIFICACAO=UTF-8\n"));

  // The typed key tells the host that the loop runs; then each case's last
  // text keeps the script waiting (a colour change shows no text, so the
  // next wait covers it).
  std::string keys = "{waitfor ALT F1 Ajuda}x{waitfor pronto}";
  for (const char* mark : {"arquivo copiado", "linha tres", "servidor$", "copiando 1 de 3",
                           "copiando 2 de 3", "êxito", "setas escolhem", "enter confirma"})
    keys += std::string("{waitfor ") + mark + "}";
  keys += "{waitfor ENCERRADO}{Alt+F4}s";

  testsupport::EcotermRun o;
  std::thread run([&] { o = testsupport::RunEcotermHeadless(dir, home.path(), {}, keys, 300000); });
  const int cases = OpenCases();
  EXPECT_GE(cases, 0) << "the host never opened its FIFO";
  auto send = [&](const std::string& bytes) {
    const std::string line = Hex(bytes) + "\n";
    return cases >= 0 && write(cases, line.data(), line.size()) == ssize_t(line.size());
  };

  if (cases >= 0) {
    const bool ready = testsupport::WaitUntil(
        [&] {
          for (const std::string& line : Speech())
            if (line == "speak\tpronto") return true;
          return false;
        },
        60000);
    EXPECT_TRUE(ready) << "speech log:\n" << SpokenSince(0);
    for (const HeardCase& c : kCases) {
      SCOPED_TRACE(c.name);
      const size_t from = Speech().size();
      EXPECT_TRUE(send(c.host));
      const std::string heard = WaitToHear(from, c.heard);
      EXPECT_EQ(heard, c.heard);
      if (heard != c.heard) break;
    }
    send("\x1b[24;1H\x1b[KENCERRADO");
    close(cases);
  }
  run.join();
  ASSERT_EQ(o.status, 0) << o.output;
}

}  // namespace
