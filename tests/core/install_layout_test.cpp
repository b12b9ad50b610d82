// An installed program finds its data in share/ecoterm beside its bin/
// folder, whatever the prefix, and ECOTERM_DATA still wins.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/ini.h"
#include "support/ecoterm_run.h"

namespace {

namespace fs = std::filesystem;

TEST(InstallLayout, ProgramFindsTheDataBesideItsOwnFolder) {
  testsupport::TempDir prefix;
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share");
  fs::copy_file(testsupport::EcotermBinary(), prefix / "bin/ecoterm");
  fs::create_directory_symlink(testsupport::BuiltDataDir(), prefix / "share/ecoterm");

  struct Case {
    std::string dataVariable;  // empty: unset
    std::string expected;
  };
  const Case cases[] = {
      {"", prefix / "share/ecoterm"},
      {testsupport::BuiltDataDir(), testsupport::BuiltDataDir()},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir, home;
    testsupport::WriteFile(dir / "sessao.bin", "linha gravada\r\n");
    testsupport::WriteFile(dir / "keys", "{waitfor linha gravada}{Enter}");
    // A first start: the settings folder is empty and gets the installed
    // defaults, which name the data folder the program found.
    const testsupport::RunResult r = testsupport::Run(
        {prefix / "bin/ecoterm", "--replay", dir / "sessao.bin"},
        {{"ECOTERM_CONSOLE", "headless"},
         {"ECOTERM_KEYS", dir / "keys"},
         {"ECOTERM_AUDIO", "null"},
         {"ECOTERM_DATA", c.dataVariable},
         {"QUIRVA_HOME", home.path()}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ini::ReadKey(home / "QUIRVA.INI", "QUIRVA", "PGMQUIRVA", "?"), c.expected)
        << "ECOTERM_DATA=" << c.dataVariable;
  }
}

}  // namespace
