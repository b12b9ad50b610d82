// The file commands in-process: how a file to transmit is cut into lines,
// where the history dump is written, and a capture that meets a full disk.
#include "core/file_transfer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/host_profile.h"
#include "base/session.h"
#include "console/console.h"
#include "core/program.h"
#include "speech/speech.h"
#include "support/ecoterm_run.h"
#include "support/test_support.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFamilySettings;
using testsupport::WriteFile;

// Drains the file at path through TransmitLines and returns every line. The descriptor is opened
// and closed here. The open is checked with EXPECT because gtest's ASSERT macros need a void
// function. error() is read only after Next has returned false, since that result alone doesn't
// tell the end of the file from a failed read.
std::vector<std::string> LinesOf(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  core::TransmitLines lines(fd);
  std::vector<std::string> out;
  for (std::string line; lines.Next(line);) out.push_back(line);
  EXPECT_EQ(lines.error(), 0);
  close(fd);
  return out;
}

struct LinesCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

// The NUL case gives its lengths explicitly: 7 bytes in, 6 out once the LF is gone. Built from the
// bare literal, the string would stop at the NUL after "n".
TEST(TransmitLines, CutsAtLfOnly) {
  const std::string longLine(20000, 'a');  // longer than the read buffer
  const LinesCase cases[] = {
      {"empty file", "", {}},
      {"one LF", "\n", {""}},
      {"LF ends", "um\ndois\n", {"um", "dois"}},
      {"CR LF ends", "um\r\ndois\r\n", {"um", "dois"}},
      {"last line without LF", "um\ndois", {"um", "dois"}},
      {"lone CR stays", "a\rb\n", {"a\rb"}},
      {"only the CR before LF goes", "a\r\r\n", {"a\r"}},
      {"blank lines", "\n\nx\n", {"", "", "x"}},
      {"NUL and high bytes", std::string("n\0o\xe7\xe3o\n", 7), {std::string("n\0o\xe7\xe3o", 6)}},
      {"long line across reads", longLine + "\r\nfim", {longLine, "fim"}},
  };
  TempDir dir;
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "f", c.bytes);
    EXPECT_EQ(LinesOf(dir / "f"), c.lines);
  }
}

TEST(TransmitLines, ReadErrorEndsTheLines) {
  TempDir dir;
  // A directory opens read-only without trouble, but read() on it fails, which gives a read error
  // without a faulty device.
  int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  core::TransmitLines lines(fd);
  std::string line;
  EXPECT_FALSE(lines.Next(line));
  EXPECT_NE(lines.error(), 0);
  close(fd);
}

// A drive prefix and the backslash after it are dropped and the other backslashes become slashes,
// so "C:\dump\hist.txt" gives "dump/hist.txt" under /cfg. When nothing is left, as with "c:", the
// name is ecoterm.$$$. Only a path starting with "/" stays outside the folder.
TEST(DumpFilePath, RelativeNamesLieInTheSettingsFolder) {
  const struct {
    const char* setting;
    const char* path;
  } cases[] = {
      {"", "/cfg/ecoterm.$$$"},
      {"ecoterm.$$$", "/cfg/ecoterm.$$$"},
      {"c:\\ecoterm.$$$", "/cfg/ecoterm.$$$"},
      {"C:\\dump\\hist.txt", "/cfg/dump/hist.txt"},
      {"c:", "/cfg/ecoterm.$$$"},
      {"sub\\d.txt", "/cfg/sub/d.txt"},
      {"/var/tmp/d.txt", "/var/tmp/d.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::DumpFilePath(c.setting, "/cfg"), c.path) << c.setting;
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFamilySettings(dir / "QUIRVA.INI", "[ECOTERM]\nDIRECOTERM=\n");
    speech::StartSpeech(3, dir.path());
    config::Profile() = config::HostProfile{};
    base::CurrentSession() = base::Session{};
    // The answers StartCapture reads: the file name, Enter, then c.
    WriteFile(dir / "keys", "cap.txt{Enter}c");
    console::ResetForTests();
    console::SetInstantPauses(true);
    core::ResetTerminal();
    // The name typed is relative, so the capture lands in dir only because the process has moved
    // there.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override {
    // This comes before the session is replaced below, which would otherwise drop a still open
    // captureFile. It also runs after tests whose capture has already ended.
    core::EndCapture();
    console::SetInstantPauses(false);
    console::ResetForTests();
    config::Profile() = config::HostProfile{};
    base::CurrentSession() = base::Session{};
    if (chdir(oldCwd.c_str()) != 0) ADD_FAILURE() << oldCwd;
  }
  // Counts log lines equal to the whole of line, tab included. A log that doesn't exist counts as
  // nothing said.
  int Said(const std::string& line) const {
    if (!testsupport::FileExists(log)) return 0;
    int n = 0;
    for (const auto& l : testsupport::SplitLines(ReadFile(log))) n += l == line;
    return n;
  }

  // Declared first because log and the environment values below are built from its path. Members
  // are destroyed in reverse, so the environment is restored while dir still exists.
  TempDir dir;
  std::string log = dir / "fala.log";
  // Taken while the fixture is constructed, before SetUp changes directory. getcwd allocates the
  // buffer when given null, hence the free.
  std::string oldCwd = [] {
    char* cwd = getcwd(nullptr, 0);
    std::string s = cwd ? cwd : "/";
    std::free(cwd);
    return s;
  }();
  ScopedEnv home{"QUIRVA_HOME", dir.path().c_str()};
  ScopedEnv headless{"ECOTERM_CONSOLE", "headless"};
  ScopedEnv speechLog{"ECOTERM_SPEECH_LOG", log.c_str()};
  ScopedEnv audio{"ECOTERM_AUDIO", "null"};
  ScopedEnv keys{"ECOTERM_KEYS", (dir / "keys").c_str()};
};

// The disk fills under a running capture (/dev/full refuses every write):
// the capture ends at the first failed byte with one "Erro de gravacao",
// the file is closed and the speech mode of before is back.
TEST_F(CaptureTest, AFailedWriteEndsTheCaptureOnce) {
  // Differs from the mode of a fresh HostProfile, so the last check shows the earlier mode came
  // back and not merely the default.
  config::Profile().speechMode = config::SpeechMode::Verborragico;
  core::StartCapture();
  base::Session& s = base::CurrentSession();
  ASSERT_TRUE(s.captureActive);
  EXPECT_EQ(config::Profile().speechMode, config::SpeechMode::Calado);
  for (char c : std::string("\x1b[7mok")) core::CaptureByte((uint8_t)c);
  // Read while the capture still has the file open, so the bytes must already have left the stdio
  // buffer.
  EXPECT_EQ(ReadFile(dir / "cap.txt"), "\x1b[7mok");

  // The real file is closed before its pointer is overwritten. From here the capture owns the
  // /dev/full stream and has to close it itself.
  std::fclose(s.captureFile);
  s.captureFile = std::fopen("/dev/full", "wb");
  ASSERT_NE(s.captureFile, nullptr);
  // The first call ends the capture and the other 99 must do nothing, or the message would be
  // counted more than once.
  for (int n = 0; n < 100; ++n) core::CaptureByte('x');
  EXPECT_FALSE(s.captureActive);
  EXPECT_EQ(s.captureFile, nullptr);
  EXPECT_EQ(Said("speak\tErro de gravacao"), 1);
  EXPECT_EQ(config::Profile().speechMode, config::SpeechMode::Verborragico);
}

// An existing file is appended to. The silent end (a reset, the end of the
// loop) closes the file and gives the mode back too.
TEST_F(CaptureTest, EndCaptureClosesWithoutAWord) {
  WriteFile(dir / "cap.txt", "antes|");
  core::StartCapture();
  ASSERT_TRUE(base::CurrentSession().captureActive);
  core::CaptureByte('a');
  core::EndCapture();
  EXPECT_FALSE(base::CurrentSession().captureActive);
  EXPECT_EQ(base::CurrentSession().captureFile, nullptr);
  EXPECT_EQ(config::Profile().speechMode, config::SpeechMode::Normal);
  // Sent after the end, so it must be ignored: the file holds "antes|a", without the b.
  core::CaptureByte('b');
  EXPECT_EQ(ReadFile(dir / "cap.txt"), "antes|a");
  EXPECT_EQ(Said("speak\tArquivo gravado."), 0);
}

}  // namespace
