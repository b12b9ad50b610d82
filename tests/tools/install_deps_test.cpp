// scripts/install-deps takes the mirror for contrib and non-free only from
// the machine's own package sources, in both formats, and stops with a clear
// message when there is none. The addresses here are made-up fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// Runs scripts/install-deps with --print-mirror on a scratch apt folder, handed over in
// ECOTERM_APT_ROOT, and compares its output with the entry expected from one sources file. Where
// an entry exists the script must succeed and print address, suites and key path separated by
// tabs; otherwise it must fail with a message. A separate test searches the script's own text for
// web addresses.
TEST(InstallDeps, MirrorComesOnlyFromTheMachinesSources) {
  const struct {
    const char* name;
    const char* file;     // below the apt folder
    const char* content;
    // Suites of one address are joined by a blank, as in "bookworm bookworm-updates", and security
    // entries are left out. The tab before the key path stays even when there is no path, so such
    // a line ends in a tab and a newline.
    const char* printed;  // empty: no entry, the script stops
  } cases[] = {
      {"deb822 main and security", "sources.list.d/debian.sources",
       "Types: deb\nURIs: http://mirror.example/debian\nSuites: bookworm bookworm-updates\n"
       "Components: main\nSigned-By: /usr/share/keyrings/k.gpg\n\n"
       "Types: deb\nURIs: http://mirror.example/debian-security\nSuites: bookworm-security\n"
       "Components: main\n",
       "http://mirror.example/debian\tbookworm bookworm-updates\t/usr/share/keyrings/k.gpg\n"},
      {"deb822 security first", "sources.list.d/a.sources",
       "Types: deb\nURIs: http://s.example/debian-security\nSuites: bookworm-security\n"
       "Components: main\n\nTypes: deb deb-src\nURIs: http://m.example/debian\n"
       "Suites: bookworm\nComponents: main contrib\n",
       "http://m.example/debian\tbookworm\t\n"},
      {"deb822 disabled entry", "sources.list.d/a.sources",
       "Types: deb\nURIs: http://m.example/debian\nSuites: bookworm\nComponents: main\n"
       "Enabled: no\n",
       ""},
      {"one-line with options", "sources.list",
       "# comment\ndeb [arch=amd64 signed-by=/k.gpg] http://m.example/debian bookworm main\n"
       "deb http://m.example/debian bookworm-updates main\n"
       "deb http://security.example/debian-security bookworm-security main\n",
       "http://m.example/debian\tbookworm bookworm-updates\t\n"},
      {"only a source entry", "sources.list", "deb-src http://m.example/debian bookworm main\n", ""},
      {"only security", "sources.list",
       "deb http://security.example/debian-security bookworm-security main\n", ""},
      {"nothing at all", "sources.list", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir apt;
    // Made before the file is written, since some rows put their file inside it; the others leave
    // it empty.
    std::filesystem::create_directories(apt / "sources.list.d");
    WriteFile(apt / c.file, c.content);
    testsupport::RunResult r =
        testsupport::Run({(testsupport::SourceDir() + "/scripts/install-deps"), "--print-mirror"},
                         {{"ECOTERM_APT_ROOT", apt.path()}});
    if (*c.printed) {
      EXPECT_EQ(r.status, 0) << r.out;
      // The whole output is compared, so an extra line fails as well.
      EXPECT_EQ(r.out, c.printed);
    } else {
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.out.find("no Debian archive entry found"), std::string::npos) << r.out;
      // The message must also name the folder that was searched.
      EXPECT_NE(r.out.find(apt.path()), std::string::npos) << r.out;
    }
  }
}

TEST(InstallDeps, NamesNoPackageServer) {
  // The search covers the whole text, so an address in one of the script's comments would fail
  // too.
  const std::string script = testsupport::ReadFile((testsupport::SourceDir() + "/scripts/install-deps"));
  EXPECT_EQ(script.find("http://"), std::string::npos);
  EXPECT_EQ(script.find("https://"), std::string::npos);
}

}  // namespace
