// Sending a text file (ALT F2), capturing the host's text (ALT F3) and the
// history dump (Ctrl+ALT+F3) of the whole program against real hosts: a
// Python program behind Debian's telnetd, or bare on the socket where the
// exact bytes matter (telnetd drops the LF after a CR).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "support/ecoterm_run.h"
#include "support/telnet_host.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::ShellHost;
using testsupport::TempDir;
using testsupport::WriteFamilySettings;
using testsupport::WriteFile;
using Outcome = testsupport::EcotermRun;

// The host side. Modes:
//   lines  - "pronto", then everything received until 1 s of quiet goes to OUT
//   hold   - "pronto", XOFF 1 s later; what arrives in the next 3 s goes to
//            OUT.antes, then XON and what follows to OUT.depois
//   capture- "pronto"; on the line "manda" the marked text; then a copy of
//            the capture file ARG3 to OUT; "copiado"; on "depois" a last line
//   history- 70000 bytes of numbered lines ending in FIM, also written to OUT
const char* kHost = R"(
import os, sys, time, select, shutil, tty
mode, out = sys.argv[1], sys.argv[2]
if os.isatty(0):
    tty.setraw(0)
def send(b):
    os.write(1, b)
def save(name, data):
    with open(name, "wb") as f:
        f.write(data)
def read_until_quiet(quiet, first=30):
    data = b""
    while True:
        r, _, _ = select.select([0], [], [], quiet if data else first)
        if not r:
            return data
        chunk = os.read(0, 65536)
        if not chunk:
            return data
        data += chunk
def read_for(seconds):
    data, end = b"", time.time() + seconds
    while time.time() < end:
        r, _, _ = select.select([0], [], [], max(0, end - time.time()))
        if r:
            chunk = os.read(0, 65536)
            if not chunk:
                break
            data += chunk
    return data
def read_line():
    data = b""
    while not data.endswith(b"\r"):
        chunk = os.read(0, 1)
        if not chunk:
            break
        data += chunk
    return data
def until_end():
    while os.read(0, 65536):
        pass
if mode == "lines":
    send(b"pronto\r\n")
    save(out, read_until_quiet(1.0))
    send(b"recebido\r\n")
elif mode == "hold":
    send(b"pronto\r\n")
    time.sleep(1.0)
    send(b"\x13")
    save(out + ".antes", read_for(3.0))
    send(b"\x11")
    save(out + ".depois", read_until_quiet(1.0, 3))
    send(b"recebido\r\n")
elif mode == "answer":
    send(b"pronto\r\n")
    line = read_line()
    send(b"\x1b[2J\x1b[5;10H\x1b[1mrecebi " + line.strip() + b"\x1b[0m\r\n")
    until_end()
elif mode == "capture":
    send(b"pronto\r\n")
    while read_line() != b"manda\r":
        pass
    send(b"\x1b[1mNegrito\x1b[0m texto capturado\r\n")
    time.sleep(0.5)
    shutil.copyfile(sys.argv[3], out)
    send(b"copiado\r\n")
    while read_line() != b"depois\r":
        pass
    send(b"fora da captura\r\n")
elif mode == "flood":
    send(b"pronto\r\n")
    while read_line() != b"manda\r":
        pass
    send(b"".join(b"%05d " % i + b"y" * 73 + b"\r\n" for i in range(125)))
    send(b"acabou\r\n")
elif mode == "history":
    data = b"".join(b"linha %05d " % i + b"abcdefghijklmnopqrstuvwxyz" * 2 + b"\r\n"
                    for i in range(1200))
    data = data[:69995] + b"\r\nFIM"
    save(out, data)
    send(data)
until_end()
)";

class FileTransferE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(testsupport::kTelnetd, X_OK) != 0)
      GTEST_SKIP() << testsupport::kTelnetd << " is missing: install inetutils-telnetd";
    WriteFile(dir / "host.py", kHost);
    // File names are typed relative to the program's folder.
    char* cwd = getcwd(nullptr, 0);
    oldCwd = cwd ? cwd : "/";
    std::free(cwd);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override {
    if (!oldCwd.empty() && chdir(oldCwd.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << oldCwd;
    if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
  }

  std::string Host(const std::string& mode, const std::string& more = "") {
    return testsupport::WriteHostScript(dir / ("host-" + mode + ".sh"), "exec /usr/bin/python3 " + dir / "host.py" +
                                                                          " " + mode + " " + dir / "recebido" + " " + more);
  }

  Outcome Run(const ShellHost& host, const std::string& ecoterm, const std::string& keys) {
    return testsupport::RunAgainstHost(dir, home, host.port(), ecoterm, keys);
  }

  // A small tmpfs at dir/name; false (the test skips) when mounting is not
  // allowed here.
  bool MountSmall(const std::string& name, const char* options) {
    const std::string at = dir / name;
    mkdir(at.c_str(), 0755);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0) return false;
    mounted = at;
    return true;
  }
  // Fills a file there with bytes until the file system is full.
  void Fill(const std::string& path, size_t limit) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string page(4096, 'x');
    for (size_t done = 0; done < limit; done += page.size())
      if (std::fwrite(page.data(), 1, page.size(), f) != page.size() || std::fflush(f) != 0) break;
    std::fclose(f);
  }

  // Processor time of the children waited for so far (the program's runs).
  static double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }

  static bool SaidSomething(const Outcome& o, const std::string& part) {
    for (const auto& line : o.speech)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  TempDir dir;
  TempDir home;
  std::string oldCwd;
  std::string mounted;
};

const std::string kNotThere = "speak\tArquivo não existe.  Operação cancelada.";
const std::string kWriteError = "speak\tErro de gravacao";
const std::string kSent = "speak\tTerminei transmissao.";

struct LineEndCase {
  const char* setting;
  const char* expected;
};

// CR LF in the file loses its CR, a lone CR inside a line is kept, and the
// last line needs no LF.
TEST_F(FileTransferE2E, ThreeLinesGoOutWithCrOrCrLf) {
  const LineEndCase cases[] = {{"NAO", "um\rdo\rze\rtr\xeas\r"}, {"SIM", "um\r\ndo\rze\r\ntr\xeas\r\n"}};
  WriteFile(dir / "envio.txt", "um\r\ndo\rze\ntr\xeas");
  for (const LineEndCase& c : cases) {
    SCOPED_TRACE(std::string("ENTERGERACRLF=") + c.setting);
    ShellHost host(Host("lines"), ShellHost::kBare);
    Outcome o = Run(host, std::string("ENTERGERACRLF=") + c.setting + "\n",
                    "{waitfor pronto}{Alt+F2}{wait 300}envio.txt{Enter}{waitfor recebido}{wait 300}{Alt+F4}s");
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(ReadFile(dir / "recebido"), c.expected);
    EXPECT_TRUE(o.Said("speak\tTransmitindo...")) << o.SpeechText();
    EXPECT_TRUE(o.Said(kSent));
  }
}

// The host says XOFF while the name is typed: nothing leaves until its XON
// (without the hold the three lines would be out at once).
TEST_F(FileTransferE2E, XoffHoldsTheTransmissionUntilXon) {
  WriteFile(dir / "envio.txt", "linha um\nlinha dois\nlinha tres\n");
  testsupport::TelnetHost host(Host("hold"));
  const double cpuBefore = ChildrenCpuSeconds();
  Outcome o = Run(host, "",
                  "{waitfor pronto}{Alt+F2}{wait 1800}envio.txt{Enter}{waitfor recebido}{wait 300}{Alt+F4}s");
  const double cpu = ChildrenCpuSeconds() - cpuBefore;
  ASSERT_EQ(o.status, 0) << o.output;
  // About 2 s held: a wait that spun would spend them on the processor. The
  // whole run takes some 0.07 s of it (bench/idle_cpu.sh measures the
  // link's waits); the bound is fifteen times that.
  EXPECT_LT(cpu, 1.0) << "CPU seconds of the run";
  EXPECT_EQ(ReadFile(dir / "recebido.antes"), "");
  EXPECT_EQ(ReadFile(dir / "recebido.depois"), "linha um\rlinha dois\rlinha tres\r");
  EXPECT_TRUE(o.Said(kSent)) << o.SpeechText();
}

// Escape typed while the host holds the transmission ends it: the line
// already queued still goes out, none of the 100000 after it.
TEST_F(FileTransferE2E, EscapeStopsBeforeTheNextLine) {
  std::string big;
  for (int n = 1; n <= 100000; ++n) {
    char line[16];
    std::snprintf(line, sizeof line, "linha %05d\n", n);
    big += line;
  }
  WriteFile(dir / "grande.txt", big);
  testsupport::TelnetHost host(Host("hold"));
  Outcome o = Run(host, "",
                  "{waitfor pronto}{Alt+F2}{wait 1800}grande.txt{Enter}{wait 700}{Esc}"
                  "{waitfor recebido}{wait 300}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(ReadFile(dir / "recebido.antes") + ReadFile(dir / "recebido.depois"), "linha 00001\r");
  EXPECT_TRUE(o.Said(kSent)) << o.SpeechText();
}

// What a full-screen host answers meanwhile is drawn as the host means it,
// not left on the screen as escape sequences.
TEST_F(FileTransferE2E, TheHostsAnswerIsDrawnByTheEmulator) {
  WriteFile(dir / "uma.txt", "ola\n");
  testsupport::TelnetHost host(Host("answer"));
  Outcome o = Run(host, "", "{waitfor pronto}{Alt+F2}{wait 300}uma.txt{Enter}{waitfor Terminei}{dump}"
                            "{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  ASSERT_FALSE(o.screens.empty());
  const auto& screen = o.screens.front();
  ASSERT_GT(screen.size(), 4u);
  EXPECT_EQ(screen[4].find("recebi ola"), 9u) << screen[4];
  for (const auto& row : screen) EXPECT_EQ(row.find("[2J"), std::string::npos) << row;
}

// Nothing that is not a plain file is read: a missing name, a folder, a
// FIFO nobody writes to and an endless device are refused at once.
TEST_F(FileTransferE2E, OnlyARegularFileIsSent) {
  mkdir((dir / "pasta").c_str(), 0755);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  testsupport::TelnetHost host(Host("lines"));
  std::string keys = "{waitfor pronto}";
  // A read that waited on the FIFO or went on through /dev/zero would hold
  // the run past its time limit, and the last wait would fail.
  for (const char* name : {"nada.txt", "pasta", "fifo", "/dev/zero"})
    keys += std::string("{Alt+F2}{waitspeech arquivo de texto a enviar}") + name +
            "{Enter}{waitspeech não existe}";
  keys += "{Alt+F2}{waitspeech arquivo de texto a enviar}{Enter}{waitspeech Envio cancelado}";
  Outcome o = Run(host, "", keys + "{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.Count(kNotThere), 4) << o.SpeechText();
  EXPECT_EQ(o.Count("speak\tEnvio cancelado."), 1);
  EXPECT_FALSE(o.Said(kSent));
}

// Answer c: the host's text goes to the file byte for byte, escape
// sequences included, already while the capture runs, and is not spoken;
// ALT F3 again ends it and the talkative mode is back.
TEST_F(FileTransferE2E, CaptureKeepsTheHostsBytesQuietly) {
  ShellHost host(Host("capture", dir / "cap.txt"), ShellHost::kBare);
  Outcome o = Run(host, "MODOFALA=V\n",
                  "{waitfor pronto}{Alt+F3}{wait 300}c{wait 300}cap.txt{Enter}{wait 300}c"
                  "{waitspeech Autogravacao ativada}manda{Enter}{waitfor copiado}{wait 300}{Alt+F3}"
                  "{waitspeech Arquivo gravado.}depois{Enter}{waitfor fora da captura}{waitspeech captura}"
                  "{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  const std::string marked = "\x1b[1mNegrito\x1b[0m texto capturado\r\n";
  EXPECT_EQ(ReadFile(dir / "recebido"), marked) << "the file was not complete during the capture";
  EXPECT_EQ(ReadFile(dir / "cap.txt"), marked + "copiado\r\n");
  EXPECT_TRUE(o.Said("speak\tAutogravacao ativada")) << o.SpeechText();
  EXPECT_TRUE(o.Said("speak\tArquivo gravado."));
  EXPECT_FALSE(SaidSomething(o, "capturado")) << o.SpeechText();
  EXPECT_FALSE(SaidSomething(o, "copiado"));
  EXPECT_TRUE(SaidSomething(o, "captura")) << "the mode did not come back\n" << o.SpeechText();
}

// A capture file on a full file system: "Erro de gravacao", no capture and
// no empty file left; the terminal goes on.
TEST_F(FileTransferE2E, CaptureOnAFullDiskIsRefused) {
  if (!MountSmall("cheio", "size=16k")) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  Fill(dir / "cheio/enche", 1 << 20);
  ShellHost host(Host("lines"), ShellHost::kBare);
  Outcome o = Run(host, "",
                  "{waitfor pronto}{Alt+F3}{wait 300}c{wait 300}cheio/cap.txt{Enter}{waitspeech Erro de gravacao}"
                  "{Alt+F2}{waitspeech arquivo de texto a enviar}{Enter}{waitspeech Envio cancelado}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(o.Said(kWriteError)) << o.SpeechText();
  EXPECT_FALSE(o.Said("speak\tAutogravacao ativada"));
  EXPECT_FALSE(FileExists(dir / "cheio/cap.txt"));
  // ALT F2 still answers: the program did not stop at the error.
  EXPECT_TRUE(o.Said("speak\tEnvio cancelado."));
}

// The disk fills while the capture runs: the capture ends with "Erro de
// gravacao" once, the file keeps what fitted, and the terminal goes on.
TEST_F(FileTransferE2E, CaptureEndsWhenTheDiskFills) {
  if (!MountSmall("cheio", "size=16k")) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  Fill(dir / "cheio/enche", 3 * 4096);
  ShellHost host(Host("flood"), ShellHost::kBare);
  Outcome o = Run(host, "",
                  "{waitfor pronto}{Alt+F3}{wait 300}c{wait 300}cheio/cap.txt{Enter}{wait 300}n{wait 1500}"
                  "manda{Enter}{waitfor acabou}{waitspeech Erro de gravacao}{Alt+F2}"
                  "{waitspeech arquivo de texto a enviar}{Enter}{waitspeech Envio cancelado}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.Count(kWriteError), 1) << o.SpeechText();
  const std::string kept = ReadFile(dir / "cheio/cap.txt");
  EXPECT_EQ(kept.size(), 4096u);
  EXPECT_EQ(kept.substr(0, 6), "00000 ");
  EXPECT_TRUE(o.Said("speak\tEnvio cancelado."));
}

// 70000 bytes received: the dump holds the last 65000 in order, and the
// editor is started on it.
TEST_F(FileTransferE2E, HistoryDumpHoldsTheLastBytesAndOpensTheEditor) {
  WriteFile(dir / "editor.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + dir / "args.txt" + "\n");
  chmod((dir / "editor.sh").c_str(), 0755);
  ShellHost host(Host("history"), ShellHost::kBare);
  Outcome o = Run(host, "ARQDUMP=" + dir / "dump.txt" + "\nEDITOR=" + dir / "editor.sh" + "\n",
                  "{waitfor FIM}{wait 500}{Ctrl+Alt+F3}{wait 1500}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  const std::string sent = ReadFile(dir / "recebido");
  ASSERT_EQ(sent.size(), 70000u);
  const std::string dump = FileExists(dir / "dump.txt") ? ReadFile(dir / "dump.txt") : "";
  EXPECT_TRUE(dump == sent.substr(5000)) << "dump of " << dump.size() << " bytes";
  ASSERT_TRUE(testsupport::WaitUntil([&] { return FileExists(dir / "args.txt"); }, 5000));
  EXPECT_EQ(ReadFile(dir / "args.txt"), dir / "dump.txt" + "\n");
  EXPECT_FALSE(o.Said(kWriteError));
}

TEST_F(FileTransferE2E, HistoryDumpThatCannotBeWrittenSaysSo) {
  WriteFile(dir / "editor.sh", "#!/bin/sh\ntouch " + dir / "args.txt" + "\n");
  chmod((dir / "editor.sh").c_str(), 0755);
  ShellHost host(Host("lines"), ShellHost::kBare);
  Outcome o = Run(host, "ARQDUMP=" + dir / "falta/dump.txt" + "\nEDITOR=" + dir / "editor.sh" + "\n",
                  "{waitfor pronto}{Ctrl+Alt+F3}{waitspeech Erro de gravacao}{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(o.Said(kWriteError)) << o.SpeechText();
  usleep(300 * 1000);
  EXPECT_FALSE(FileExists(dir / "args.txt"));
}

}  // namespace
