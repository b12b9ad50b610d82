// Standard error holds only the program's own lines: without a sound card
// the sound library's lines stay away, and our notice names the fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ecoterm_run.h"

namespace {

TEST(QuietStderr, NoSoundCardGivesOnlyOurNotice) {
  testsupport::TempDir dir, home;
  testsupport::WriteFamilySettings(home / "QUIRVA.INI", "[ECOTERM]\nDIRECOTERM=\n");
  testsupport::WriteFile(dir / "sessao.bin", "linha gravada\r\n");
  // The greeting is spoken through the real sound path before the replay
  // shows its file; the key script ends the replay once it has.
  testsupport::WriteFile(dir / "keys", "{waitfor linha gravada}{Enter}");
  const testsupport::RunResult r = testsupport::Run(
      {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$ERRFILE\"", testsupport::EcotermBinary(),
       dir / "sessao.bin", "-d"},
      {{"ERRFILE", dir / "err"},
       {"ECOTERM_CONSOLE", "headless"},
       {"ECOTERM_KEYS", dir / "keys"},
       {"ECOTERM_AUDIO", "sdl"},
       {"SDL_AUDIODRIVER", "alsa"},
       {"QUIRVA_HOME", home.path()}});
  ASSERT_EQ(r.status, 0) << r.out << testsupport::ReadFile(dir / "err");
  const std::string err = testsupport::ReadFile(dir / "err");
  if (err.find("Não há dispositivo de som") == std::string::npos)
    GTEST_SKIP() << "this machine has a sound card ALSA can open";
  for (const std::string& line : testsupport::SplitLines(err))
    EXPECT_EQ(line.rfind("ecoterm: ", 0), 0u) << "a line not of ours on stderr: " << line;
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
}

}  // namespace
