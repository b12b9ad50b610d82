// The ALT-key file of the whole program against a real host: the keys a
// host's profile points at are the ones loaded, and ALT F10 adds to that
// same file, wherever the settings name it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/ecoterm_run.h"
#include "support/shell_host.h"

namespace {

using testsupport::AltKeyRecord;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::ShellHost;
using testsupport::TempDir;
using testsupport::WriteFamilySettings;
using testsupport::WriteFile;
using Outcome = testsupport::EcotermRun;

const std::string kHeld = AltKeyRecord('B', "S1,1,1,6") + AltKeyRecord('C', "L1,1,1,6") + AltKeyRecord('D', "G1,1,1,6");

// ALT F10: A, no key text, the area's start and end where the cursor
// starts (row 1, column 1), read. Then ALT+B spells what B names.
const std::string kProgramA =
    "{waitfor pronto}{Alt+F10}{waitfor Pressione a letra}a{waitfor Usa algum campo}n"
    "{waitfor no in}{Enter}{waitfor no fim da area}{Enter}{waitfor Ler, soletrar}l{wait 1500}"
    "{Alt+B}{wait 1000}{Alt+F4}s";

class AltKeysE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // Relative names must not be found in the folder the program starts in.
    char* cwd = getcwd(nullptr, 0);
    oldCwd = cwd ? cwd : "/";
    std::free(cwd);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override {
    if (chdir(oldCwd.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << oldCwd;
  }

  std::string HostProgram() {
    const std::string path = dir / "host.sh";
    WriteFile(path, "#!/bin/sh\nprintf 'pronto\\r\\n'\nexec cat >/dev/null\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  TempDir dir;
  TempDir home;
  std::string oldCwd;
};

struct FileCase {
  const char* name;
  std::string family;  // [ECOTERM] ARQALTS of QUIRVA.INI
  std::string host;    // ARQALTS of the host's section; empty: none
  std::string file;    // the file both name, relative to the settings folder
};

TEST_F(AltKeysE2E, ProgrammingAKeyAddsItToTheFileTheKeysCameFrom) {
  const FileCase cases[] = {
      {"FamilyFileForAHostWithoutItsOwn", "/teclas.amb", "", "teclas.amb"},
      {"RelativeFamilyFileInTheSettingsFolder", "teclas.amb", "", "teclas.amb"},
      {"AbsoluteHostFile", "/outra.amb", "/casa.amb", "casa.amb"},
      {"RelativeHostFileInTheSettingsFolder", "/outra.amb", "casa.amb", "casa.amb"},
      {"NoFileNamedAnywhere", "", "", "ecoterm.amb"},
  };
  ShellHost host(HostProgram(), ShellHost::kBare);
  ASSERT_NE(host.port(), 0);
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto named = [&](const std::string& name) {
      return !name.empty() && name[0] == '/' ? home.path() + name : name;
    };
    WriteFamilySettings(home / "QUIRVA.INI",
                        "[ECOTERM]\nDIRECOTERM=\nARQALTS=" + named(c.family) + "\n");
    WriteFile(home / "ECOTERM.INI", "[casa]\nNOMECOMPUT=127.0.0.1\nPORTA=" +
                                        std::to_string(host.port()) + "\n" +
                                        (c.host.empty() ? "" : "ARQALTS=" + named(c.host) + "\n"));
    WriteFile(home / c.file, kHeld);
    const Outcome o = testsupport::RunEcotermHeadless(dir, home.path(), {"casa"}, kProgramA);
    ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();
    EXPECT_EQ(ReadFile(home / c.file), AltKeyRecord('A', "L1,1,1,1") + kHeld);
    // B came from the same file: ALT+B spelled row 1 ("pronto").
    EXPECT_TRUE(o.Said("spell\tpronto")) << o.SpeechText();
    EXPECT_FALSE(FileExists(dir / c.file)) << "written in the current folder";
    for (const char* other : {"teclas.amb", "casa.amb", "outra.amb", "ecoterm.amb"}) {
      if (c.file == other) continue;
      EXPECT_FALSE(FileExists(home / other)) << other;
    }
    for (const char* other : {"teclas.amb", "casa.amb", "outra.amb", "ecoterm.amb"})
      std::remove((home / other).c_str());
  }
}

// A file that holds records this program cannot read is never written over:
// the new key stays for this run, and the user hears why it was not saved.
TEST_F(AltKeysE2E, AFileThatCannotBeReadIsKeptAsItIs) {
  ShellHost host(HostProgram(), ShellHost::kBare);
  ASSERT_NE(host.port(), 0);
  const std::string damaged = kHeld + "*\r\nE\r\numa linha sem numeros\r\n\r\nL1,1,1,6\r\n";
  WriteFamilySettings(home / "QUIRVA.INI", "[ECOTERM]\nDIRECOTERM=\nARQALTS=teclas.amb\n");
  WriteFile(home / "ECOTERM.INI",
            "[casa]\nNOMECOMPUT=127.0.0.1\nPORTA=" + std::to_string(host.port()) + "\n");
  WriteFile(home / "teclas.amb", damaged);
  const Outcome o = testsupport::RunEcotermHeadless(
      dir, home.path(), {"casa"}, kProgramA);
  ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();
  EXPECT_EQ(ReadFile(home / "teclas.amb"), damaged);
  EXPECT_TRUE(o.Said("speak\tO arquivo das teclas ALT tem erros e não foi alterado"))
      << o.SpeechText();
}

}  // namespace
