// Settings folders, first-start defaults and the shipped default files.
#include "base/settings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/ini.h"
#include "support/test_support.h"

namespace {

using testsupport::FileExists;
using testsupport::FolderEntries;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// Checks where the settings and data folders are found, how the first start fills the settings
// folder, and what the shipped default files hold. The path tests set environment variables and
// compare the strings returned. The first-start tests share a fixture that points both folders
// into a temporary one and supplies small defaults of its own, so EnsureDefaultSettings works on
// known text. The last tests read the files of the built data folder key by key, so a changed
// default has to be changed in their tables too.
TEST(SettingsFolder, Precedence) {
  // The first usable variable from the left decides: QUIRVA_HOME as it stands, XDG_CONFIG_HOME
  // with /quirva added, or HOME with /.config/quirva added. An empty value counts as unset and a
  // relative XDG_CONFIG_HOME is passed over. A trailing slash is dropped, so /x/ gives /x/quirva,
  // but a lone / stays.
  struct Case {
    const char* quirvaHome;  // nullptr: unset
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/q", "/x", "/h", "/q"},
      {"/q/", nullptr, "/h", "/q"},
      {"", "/x", "/h", "/x/quirva"},
      {nullptr, "/x", "/h", "/x/quirva"},
      {nullptr, "/x/", "/h", "/x/quirva"},
      {nullptr, "", "/h", "/h/.config/quirva"},
      {nullptr, nullptr, "/h", "/h/.config/quirva"},
      {nullptr, "relative/cfg", "/h", "/h/.config/quirva"},
      {nullptr, "/", "/h", "/quirva"},
      {nullptr, nullptr, "/", "/.config/quirva"},
      {"/", nullptr, "/h", "/"},
  };
  for (const auto& c : cases) {
    // A std::string cannot be built from a null pointer, so an unset variable is shown by a word.
    SCOPED_TRACE(std::string(c.quirvaHome ? c.quirvaHome : "(unset)") + " " +
                 (c.xdg ? c.xdg : "(unset)"));
    // Each row sets or unsets all three, so the environment the tests were started in cannot
    // decide the result.
    ScopedEnv q("QUIRVA_HOME", c.quirvaHome);
    ScopedEnv x("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv h("HOME", c.home);
    EXPECT_EQ(settings::SettingsFolder(), c.expected);
    // With the root as folder the prefix has to be empty, or the expected path would be
    // //QUIRVA.INI with two slashes.
    std::string folder = c.expected == std::string("/") ? "" : c.expected;
    EXPECT_EQ(settings::QuirvaIniPath(), folder + "/QUIRVA.INI");
    EXPECT_EQ(settings::EcotermIniPath(), folder + "/ECOTERM.INI");
  }
}

TEST(SettingsFolder, DataFolder) {
  {
    ScopedEnv d("ECOTERM_DATA", "/opt/eco/data/");
    EXPECT_EQ(settings::DataFolder(), "/opt/eco/data");
  }
  // The cast gives both list elements the type const char*; a bare nullptr beside "" would leave
  // the list's type undeducible.
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv d("ECOTERM_DATA", unset);
    EXPECT_EQ(settings::DataFolder(), testsupport::BuiltDataDir());
  }
}

TEST(SettingsNativePath, BackslashesBecomeSlashes) {
  // Only the separator changes: the drive letter in c:\ecoterm.$$$ stays, and the byte 0xE7 passes
  // through untouched.
  const std::pair<std::string, std::string> cases[] = {
      {"\\som\\", "/som/"},
      {"/usr/share/ecoterm\\som\\letras\\", "/usr/share/ecoterm/som/letras/"},
      {"c:\\ecoterm.$$$", "c:/ecoterm.$$$"},
      {"telas.$$$", "telas.$$$"},
      {"", ""},
      {"a\xe7\\b", "a\xe7/b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(settings::NativePath(in), out) << in;
}

// Files named in the settings: a relative name lies in the settings folder,
// never in the folder the program was started in.
TEST(SettingsFile, RelativeNamesLieInTheSettingsFolder) {
  ScopedEnv home("QUIRVA_HOME", "/home/ana/cfg/");
  // A leading backslash makes a name absolute just as a slash does, so \tmp\telas.txt stays out of
  // the settings folder. An empty name stays empty and does not turn into the folder's own path.
  const std::pair<std::string, std::string> cases[] = {
      {"telas.$$$", "/home/ana/cfg/telas.$$$"},
      {"sub\\lynx.$$$", "/home/ana/cfg/sub/lynx.$$$"},
      {"/tmp/telas.txt", "/tmp/telas.txt"},
      {"\\tmp\\telas.txt", "/tmp/telas.txt"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(settings::SettingsFile(in), out) << in;
}

// Nothing creates cfg/a/b here, so the code under test has to make all three levels itself. Tests
// that put files there beforehand create the folder first.
class SettingsFirstStart : public ::testing::Test {
 protected:
  SettingsFirstStart()
      : home_("QUIRVA_HOME", (dir_ / "cfg/a/b").c_str()),
        data_("ECOTERM_DATA", (dir_ / "data").c_str()) {
    std::filesystem::create_directory(dir_ / "data");
    WriteFile(dir_ / "data/QUIRVA.INI", kQuirva);
    WriteFile(dir_ / "data/ECOTERM.INI", kEcoterm);
  }
  std::string Cfg(const std::string& name) { return dir_ / ("cfg/a/b/" + name); }

  // PGMQUIRVA is empty because the first start is expected to fill it in. The CRLF line ends let
  // the comparison show that they survive the rewrite.
  static constexpr const char* kQuirva =
      "; defaults\r\n[TRADUTOR]\r\nDIRLETRAS=@/som/letras/\r\n\r\n[QUIRVA]\r\nPGMQUIRVA=\r\n";
  static constexpr const char* kEcoterm = "; hosts\n";
  // Has to stay declared before home_ and data_: members are built in this order, and both take
  // their paths from it.
  TempDir dir_;
  ScopedEnv home_;
  ScopedEnv data_;
};

TEST_F(SettingsFirstStart, WritesBothDefaultsAndFillsTheProgramFolder) {
  // The old text shows that a successful call empties the message.
  std::string message = "stale";
  ASSERT_TRUE(settings::EnsureDefaultSettings(&message)) << message;
  EXPECT_EQ(message, "");
  EXPECT_EQ(ReadFile(Cfg("QUIRVA.INI")),
            "; defaults\r\n[TRADUTOR]\r\nDIRLETRAS=@/som/letras/\r\n\r\n[QUIRVA]\r\nPGMQUIRVA=" +
                (dir_ / "data") + "\r\n");
  EXPECT_EQ(ReadFile(Cfg("ECOTERM.INI")), kEcoterm);
  // Comparing the whole folder also shows that no temporary copy stays beside the two files.
  EXPECT_EQ(FolderEntries(dir_ / "cfg/a/b"),
            (std::vector<std::string>{"ECOTERM.INI", "QUIRVA.INI"}));
}

TEST_F(SettingsFirstStart, NeverTouchesExistingFiles) {
  // The first call creates the settings folder, which the files written below need.
  ASSERT_TRUE(settings::EnsureDefaultSettings(nullptr));
  WriteFile(Cfg("QUIRVA.INI"), "[QUIRVA]\nPGMQUIRVA=/mine\n");
  WriteFile(Cfg("ECOTERM.INI"), "[casa]\nPORTA=23\n");
  // The newer default has an extra key, NEW=1, which must not be merged into the user's file.
  WriteFile(dir_ / "data/QUIRVA.INI", "[QUIRVA]\nPGMQUIRVA=\nNEW=1\n");
  std::string message;
  ASSERT_TRUE(settings::EnsureDefaultSettings(&message)) << message;
  EXPECT_EQ(ReadFile(Cfg("QUIRVA.INI")), "[QUIRVA]\nPGMQUIRVA=/mine\n");
  EXPECT_EQ(ReadFile(Cfg("ECOTERM.INI")), "[casa]\nPORTA=23\n");
}

TEST_F(SettingsFirstStart, CreatesOnlyTheMissingFile) {
  std::filesystem::create_directories(dir_ / "cfg/a/b");
  WriteFile(Cfg("ECOTERM.INI"), "[casa]\n");
  ASSERT_TRUE(settings::EnsureDefaultSettings(nullptr));
  EXPECT_EQ(ReadFile(Cfg("ECOTERM.INI")), "[casa]\n");
  EXPECT_EQ(ini::ReadKey(Cfg("QUIRVA.INI"), "QUIRVA", "PGMQUIRVA", ""), dir_ / "data");

  // The same check the other way round: now ECOTERM.INI is missing and the user's QUIRVA.INI has
  // to survive.
  std::filesystem::remove(Cfg("ECOTERM.INI"));
  WriteFile(Cfg("QUIRVA.INI"), "[QUIRVA]\nPGMQUIRVA=/mine\n");
  ASSERT_TRUE(settings::EnsureDefaultSettings(nullptr));
  EXPECT_EQ(ReadFile(Cfg("ECOTERM.INI")), kEcoterm);
  EXPECT_EQ(ReadFile(Cfg("QUIRVA.INI")), "[QUIRVA]\nPGMQUIRVA=/mine\n");
}

TEST_F(SettingsFirstStart, RemovesCopiesAnInterruptedWriteLeftBehind) {
  // The copies of a process that no longer runs go; the settings stay.
  pid_t child = fork();
  // _exit leaves without running the exit handlers or flushing the stdio buffers that the child
  // copied from the test program.
  if (child == 0) _exit(0);
  int status = 0;
  // Until it is waited for, an ended child still holds its process number as a zombie and could
  // pass for a running process.
  waitpid(child, &status, 0);
  const std::string dead = std::to_string(child);
  std::filesystem::create_directories(Cfg(""));
  WriteFile(Cfg("ECOTERM.INI"), "[casa]\nPORTA=23\n");
  WriteFile(Cfg(".ECOTERM.INI." + dead + ".0.tmp"), "[casa]\nPO");
  WriteFile(Cfg(".QUIRVA.INI." + dead + ".4.tmp"), "; def");
  // Has the same ending as the two leftovers but not a settings file's name after a leading dot,
  // so it must stay.
  WriteFile(Cfg("notas." + dead + ".0.tmp"), "mine");
  ASSERT_TRUE(settings::EnsureDefaultSettings(nullptr));
  // QUIRVA.INI is in the list because it was missing and got installed from the defaults; its
  // broken copy is gone.
  EXPECT_EQ(FolderEntries(Cfg("")),
            (std::vector<std::string>{"ECOTERM.INI", "QUIRVA.INI", "notas." + dead + ".0.tmp"}));
  EXPECT_EQ(ReadFile(Cfg("ECOTERM.INI")), "[casa]\nPORTA=23\n");
}

TEST_F(SettingsFirstStart, AddsTheProgramFolderWhenTheDefaultLacksIt) {
  WriteFile(dir_ / "data/QUIRVA.INI", "[VIDEO]\nLENTO=N\n");
  ASSERT_TRUE(settings::EnsureDefaultSettings(nullptr));
  // With no [QUIRVA] section to fill in, one is added at the end after a blank line, using the
  // file's own \n line ends.
  EXPECT_EQ(ReadFile(Cfg("QUIRVA.INI")), "[VIDEO]\nLENTO=N\n\n[QUIRVA]\nPGMQUIRVA=" +
                                             (dir_ / "data") + "\n");
}

TEST_F(SettingsFirstStart, RelativeDataFolderIsStoredAbsolute) {
  // Given a null buffer, getcwd allocates one itself, which is why it is freed below.
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  // Kept in a variable and asserted only after the way back: a failing ASSERT_TRUE leaves the test
  // at once, and the tests after it would then run in the temporary folder.
  bool ok;
  {
    ScopedEnv relative("ECOTERM_DATA", "data");
    ok = settings::EnsureDefaultSettings(nullptr);
  }
  EXPECT_EQ(chdir(old), 0);
  free(old);
  ASSERT_TRUE(ok);
  std::string stored = ini::ReadKey(Cfg("QUIRVA.INI"), "QUIRVA", "PGMQUIRVA", "");
  // Compares the folders themselves and not their spelling, since the temporary folder may be
  // reached through a link and be stored under another path.
  EXPECT_TRUE(std::filesystem::equivalent(stored, dir_ / "data")) << stored;
  EXPECT_EQ(stored.front(), '/');
}

TEST_F(SettingsFirstStart, ReportsFailures) {
  {
    SCOPED_TRACE("default file missing");
    std::filesystem::remove(dir_ / "data/QUIRVA.INI");
    std::string message;
    EXPECT_FALSE(settings::EnsureDefaultSettings(&message));
    // The message has to name the file that could not be read, so that the user can find it.
    EXPECT_NE(message.find(dir_ / "data/QUIRVA.INI"), std::string::npos) << message;
    EXPECT_FALSE(FileExists(Cfg("QUIRVA.INI")));
    // The other file is still installed, and nothing half-made is left.
    EXPECT_EQ(FolderEntries(dir_ / "cfg/a/b"), std::vector<std::string>{"ECOTERM.INI"});
  }
  {
    SCOPED_TRACE("settings folder cannot be made");
    // A plain file stands where a parent folder is needed, so plain/cfg cannot be created.
    WriteFile(dir_ / "plain", "x");
    ScopedEnv home("QUIRVA_HOME", (dir_ / "plain/cfg").c_str());
    std::string message;
    EXPECT_FALSE(settings::EnsureDefaultSettings(&message));
    EXPECT_NE(message.find(dir_ / "plain/cfg"), std::string::npos) << message;
    EXPECT_EQ(ReadFile(dir_ / "plain"), "x");
  }
}

// The shipped defaults of each key, ASCII only
// (the file is read as Windows-1252).
TEST(SettingsDefaultData, QuirvaIniHoldsTheDocumentedDefaults) {
  const std::string file = testsupport::BuiltDataDir() + "/QUIRVA.INI";
  const std::string content = ReadFile(file);
  // all_of is true for empty content, so a missing or empty file has to stop the test here.
  ASSERT_FALSE(content.empty()) << file;
  // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
  // the cast.
  EXPECT_TRUE(std::all_of(content.begin(), content.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  struct Key {
    const char* section;
    const char* key;
    const char* value;
  } keys[] = {
      {"VIDEO", "TABCORES", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
      {"VIDEO", "CORESFIXAS", "N"},
      {"VIDEO", "LENTO", "N"},
      {"VIDEO", "CORFUNDO", "0"},
      {"VIDEO", "CORLETRA", "15"},
      {"VIDEO", "LARGURALETRA", ""},
      {"VIDEO", "ALTURALETRA", ""},
      {"VIDEO", "PESOLETRA", "700"},
      {"VIDEO", "CANTOTELA", "SIM"},
      {"VIDEO", "AMPLIF", "2"},
      {"BRAILLE", "MODO", "0"},
      {"TRADUTOR", "VELOCIDADE", "3"},
      {"TRADUTOR", "DIRLETRAS", "@/som/letras/"},
      {"TRADUTOR", "DIRDIFONES", "@/som/difones/"},
      {"TRADUTOR", "SAPI", "N"},
      {"SERVFALA", "VOZ", "0"},
      {"SERVFALA", "VELOCIDADE", "0"},
      {"SERVFALA", "TOM", "0"},
      {"SERVFALA", "TIPOSAPI", "3"},
      {"QUIRVA", "PGMQUIRVA", ""},
      {"ECOTERM", "DIRECOTERM", "@/som/ecoterm/"},
      {"ECOTERM", "PADRAO", "S"},
      {"ECOTERM", "NOMECOMPUT", ""},
      {"ECOTERM", "PORTA", "23"},
      {"ECOTERM", "VELOCIDADE", ""},
      {"ECOTERM", "SOLETRA", "SIM"},
      {"ECOTERM", "TERMINAL", "vt100"},
      {"ECOTERM", "NUMLINHAS", "24"},
      {"ECOTERM", "COLUNABIP", "0"},
      {"ECOTERM", "USAACENTOS", "SIM"},
      {"ECOTERM", "MODOFALA", "N"},
      {"ECOTERM", "ENVIASONOENTER", "NAO"},
      {"ECOTERM", "ENTERGERACRLF", "NAO"},
      {"ECOTERM", "PGUPCOMCTL", "NAO"},
      {"ECOTERM", "DELAYBUSCA", "200"},
      {"ECOTERM", "ARQLYNX", "lynx.$$$"},
      {"ECOTERM", "ARQTELAS", "telas.$$$"},
      {"ONDRATTS", "MBROLA_DB", "br4"},
      {"ONDRATTS", "DIR", ""},
      {"ONDRATTS", "BASE", "portug"},
  };
  // The fallback tells an absent key from an empty one: LARGURALETRA must be present with no
  // value, so getting <missing> fails.
  for (const auto& k : keys)
    EXPECT_EQ(ini::ReadKey(file, k.section, k.key, "<missing>"), k.value)
        << "[" << k.section << "] " << k.key;

  // Every speed level needs its own complete set, or the voice cannot start
  // at that level.
  // Faster levels cut more of each unstressed unit and leave shorter gaps
  // between words; the fastest also plays faster.
  struct Tuning {
    const char *cut, *keep, *gap, *fast;
  };
  // Row level - 1 belongs to each level. Level 5 cuts 400, less than the 450 of level 4, and is
  // the one row with RAPIDINHO set to S.
  const Tuning tuning[5] = {{"0", "0", "600", "N"},
                            {"150", "600", "450", "N"},
                            {"300", "600", "300", "N"},
                            {"450", "600", "200", "N"},
                            {"400", "600", "150", "S"}};
  for (int level = 1; level <= 5; ++level) {
    const std::string n = std::to_string(level);
    SCOPED_TRACE("level " + n);
    // The level is part of the key name: get("CORTEFON") at level 3 reads CORTEFON3 and expects
    // 300.
    auto get = [&](const std::string& key) {
      return ini::ReadKey(file, "SINTETIZADOR", key + n, "<missing>");
    };
    EXPECT_EQ(get("DIFONES"), "br4dif");
    const Tuning& t = tuning[level - 1];
    EXPECT_EQ(get("CORTEFON"), t.cut);
    EXPECT_EQ(get("SOBRAFON"), t.keep);
    EXPECT_EQ(get("INTERPAL"), t.gap);
    EXPECT_EQ(get("CORTAFALA"), "N");
    EXPECT_EQ(get("RAPIDINHO"), t.fast);
    EXPECT_EQ(get("PAUSAPONTO"), "250");
    EXPECT_EQ(get("PAUSAVIRG"), "150");
    EXPECT_EQ(get("PAUSADOISPONTOS"), "200");
  }
}

TEST(SettingsDefaultData, EcotermIniHoldsNoHost) {
  const std::string file = testsupport::BuiltDataDir() + "/ECOTERM.INI";
  const std::string content = ReadFile(file);
  // An absent file could also look like one without sections, so its existence is asserted before
  // the sections are counted.
  ASSERT_TRUE(FileExists(file));
  EXPECT_TRUE(std::all_of(content.begin(), content.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  EXPECT_TRUE(ini::SectionNames(file).empty());
}

}  // namespace
