// Family settings lookup: which QUIRVA.INI is used and how "@" marks expand.
#include "base/family_settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include "base/ini.h"
#include "base/settings.h"
#include "support/test_support.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// Settings folder and program folder in a scratch area; the program folder
// the rest of the run sees is put back afterwards.
class FamilySettings : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so dir_ must stay first: home_ points
  // QUIRVA_HOME into it. oldProgram_ records the program folder before the body replaces it. Both
  // folders start without a QUIRVA.INI; a test writes the files it needs.
  FamilySettings() : home_("QUIRVA_HOME", (dir_ / "cfg").c_str()), oldProgram_(settings::ProgramFolder()) {
    std::filesystem::create_directories(dir_ / "cfg");
    std::filesystem::create_directories(dir_ / "prog");
    settings::SetProgramFolder(dir_ / "prog");
  }
  ~FamilySettings() override { settings::SetProgramFolder(oldProgram_); }

  std::string Prog() { return dir_ / "prog"; }
  void Settings(const std::string& content) { WriteFile(dir_ / "cfg/QUIRVA.INI", content); }

  TempDir dir_;
  ScopedEnv home_;
  std::string oldProgram_;
};

// A mark takes the value of PGMQUIRVA, or the program folder when that key is missing, empty or
// itself begins with a mark. An "@" that opens the value counts even without a separator, so
// "@som" with c:\q gives c:\qsom; further in it needs a slash or backslash after it, so user@host
// stays as it is.
TEST_F(FamilySettings, ProgramFolderMarks) {
  struct Case {
    const char* name;
    const char* pgmquirva;  // nullptr: no such key
    const char* value;
    std::string expected;  // "{prog}" stands for the program folder
  } cases[] = {
      {"leading mark", "c:\\quirva", "@\\som\\", "c:\\quirva\\som\\"},
      {"leading mark, PGMQUIRVA empty", "", "@\\som\\", "{prog}\\som\\"},
      {"leading mark, no PGMQUIRVA", nullptr, "@\\som\\", "{prog}\\som\\"},
      {"PGMQUIRVA itself marked", "@\\other", "@\\som\\", "{prog}\\som\\"},
      {"slash form", "/usr/share/ecoterm", "@/som/letras/", "/usr/share/ecoterm/som/letras/"},
      {"leading mark without separator", "c:\\q", "@som", "c:\\qsom"},
      {"lone mark", "c:\\q", "@", "c:\\q"},
      {"mark in the middle", "c:\\q", "x@\\y", "xc:\\q\\y"},
      {"slash mark in the middle", "c:\\q", "x@/y", "xc:\\q/y"},
      {"every mark, one per round", "c:\\q", "@\\a;@\\b;x@/c", "c:\\q\\a;c:\\q\\b;xc:\\q/c"},
      {"no mark", "c:\\q", "c:\\brisol\\som\\", "c:\\brisol\\som\\"},
      {"@ not followed by a separator", "c:\\q", "user@host", "user@host"},
      {"trailing @", "c:\\q", "a@", "a@"},
      {"second @ of a leading pair is text", "c:\\q", "@@x", "c:\\q@x"},
      {"empty value", "c:\\q", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = "[TRADUTOR]\nDIRLETRAS=" + std::string(c.value) + "\n";
    if (c.pgmquirva) file += "[QUIRVA]\nPGMQUIRVA=" + std::string(c.pgmquirva) + "\n";
    Settings(file);
    std::string expected = c.expected;
    // The folder is known only at run time. Dropping the six characters of "{prog}" leaves the
    // rest to append, so "{prog}\som\" becomes the program folder followed by \som\. Only a
    // leading placeholder is replaced.
    if (expected.rfind("{prog}", 0) == 0) expected = Prog() + expected.substr(6);
    EXPECT_EQ(settings::GetFamilySetting("TRADUTOR", "DIRLETRAS"), expected);
  }
}

TEST_F(FamilySettings, SelfRepeatingFolderStillEnds) {
  // Each expansion brings a new "@\" with it; the lookup must give up.
  Settings("[QUIRVA]\nPGMQUIRVA=/a@\n[X]\nK=@\\b\n");
  std::string v = settings::GetFamilySetting("X", "K");
  // The value @\b becomes /a@\b, then /a/a@\b, two characters longer each round. The prefix shows
  // that at least two rounds were done, the length that they stopped.
  EXPECT_EQ(v.rfind("/a/a", 0), 0u) << v;
  EXPECT_LT(v.size(), 1000u);
}

TEST_F(FamilySettings, EmptySectionMeansQuirva) {
  // The [OTHER] key of the same name would show up if the lookup ignored sections. Key names are
  // matched without regard to case: the lower-case pgmquirva below finds this upper-case one.
  Settings("[QUIRVA]\nPGMQUIRVA=/fam\nPROG.HTM=@/bin/browser\n[OTHER]\nPROG.HTM=no\n");
  EXPECT_EQ(settings::GetFamilySetting("", "PROG.HTM"), "/fam/bin/browser");
  EXPECT_EQ(settings::GetFamilySetting("", "pgmquirva"), "/fam");
}

TEST_F(FamilySettings, MissingKeyIsEmptyAndValuesAreCut) {
  std::string longValue(300, 'v');
  Settings("[ECOTERM]\nARQTELAS=" + longValue + "\n");
  EXPECT_EQ(settings::GetFamilySetting("ECOTERM", "ARQTELAS"), longValue.substr(0, 255));
  EXPECT_EQ(settings::GetFamilySetting("ECOTERM", "ARQLYNX"), "");
  EXPECT_EQ(settings::GetFamilySetting("NOSECTION", "X"), "");
}

TEST_F(FamilySettings, SettingsFolderFileBeforeProgramFolderFile) {
  WriteFile(dir_ / "prog/QUIRVA.INI", "[QUIRVA]\nPGMQUIRVA=/from-prog\n[ECOTERM]\nTERMINAL=TI200\nD=@/x\n");
  EXPECT_EQ(settings::FamilySettingsFile(), Prog() + "/QUIRVA.INI");
  EXPECT_EQ(settings::GetFamilySetting("ECOTERM", "TERMINAL"), "TI200");
  EXPECT_EQ(settings::GetFamilySetting("ECOTERM", "D"), "/from-prog/x");

  // Once the settings folder has one, its keys count, and its own marks
  // expand with its own PGMQUIRVA (here none: the program folder); what it
  // lacks comes from the program folder's, whose marks stand for the
  // program folder.
  Settings("[QUIRVA]\nPGMQUIRVA=/mine\n[ECOTERM]\nD=@/x\nTERMINAL=\n");
  EXPECT_EQ(settings::FamilySettingsFile(), dir_ / "cfg/QUIRVA.INI");
  EXPECT_EQ(settings::GetFamilySetting("ECOTERM", "TERMINAL"), "") << "present but empty is the user's";
  EXPECT_EQ(settings::GetFamilySetting("ECOTERM", "D"), "/mine/x");
  // The new file has neither D nor PGMQUIRVA, so both come from the program folder's file. D is
  // the same @/x that gave /from-prog/x above, but as a fallback value it expands to the program
  // folder, although PGMQUIRVA itself still reads /from-prog.
  Settings("[ECOTERM]\nTERMINAL=hp\n");
  EXPECT_EQ(settings::GetFamilySetting("ECOTERM", "TERMINAL"), "hp");
  EXPECT_EQ(settings::GetFamilySetting("ECOTERM", "D"), Prog() + "/x");
  EXPECT_EQ(settings::GetFamilySetting("", "PGMQUIRVA"), "/from-prog");
}

// A settings file that cannot be used as it is: every key it lacks reads as
// the bundled default, and the problem names the file and the cause.
TEST_F(FamilySettings, UnusableSettingsFileReadsAsTheBundledDefaults) {
  // The values differ from those in full (b against x, @/som/letras/ against /l/), so a result
  // tells which file it came from.
  WriteFile(dir_ / "prog/QUIRVA.INI",
            "[TRADUTOR]\nDIRLETRAS=@/som/letras/\nDIRDIFONES=@/som/difones/\n[SINTETIZADOR]\n"
            "DIFONES1=b\nDIFONES2=b\nDIFONES3=b\nDIFONES4=b\nDIFONES5=b\n[ECOTERM]\nTERMINAL=vt100\n");
  const std::string file = dir_ / "cfg/QUIRVA.INI";
  const std::string full =
      "[TRADUTOR]\nDIRLETRAS=/l/\nDIRDIFONES=/d/\n[SINTETIZADOR]\n"
      "DIFONES1=x\nDIFONES2=x\nDIFONES3=x\nDIFONES4=x\nDIFONES5=x\n";
  // problem holds only the text after the file's path. In the "no voice keys" case DIFONES3 is
  // present and so not listed, and TERMINAL=hp still wins over vt100: a reported file keeps the
  // keys it does have.
  const struct {
    const char* name;
    std::function<void()> make;
    const char* problem;  // "" when usable
    const char* letters;  // nullptr: the bundled value
    const char* terminal;
  } cases[] = {
      {"empty", [&] { Settings(""); }, " está vazio ou não tem seções", nullptr, "vt100"},
      {"garbage", [&] { Settings("\x01\x02\xff lixo\nsem=se\xE7\xE3o\n"); }, " está vazio ou não tem seções",
       nullptr, "vt100"},
      {"no voice keys", [&] { Settings("[ECOTERM]\nTERMINAL=hp\n[SINTETIZADOR]\nDIFONES3=y\n"); },
       " não tem as chaves da voz: [TRADUTOR] DIRLETRAS, [TRADUTOR] DIRDIFONES, [SINTETIZADOR] DIFONES1, "
       "[SINTETIZADOR] DIFONES2, [SINTETIZADOR] DIFONES4, [SINTETIZADOR] DIFONES5",
       nullptr, "hp"},
      {"a folder", [&] { std::filesystem::create_directory(file); }, " não é um arquivo comum", nullptr, "vt100"},
      {"usable", [&] { Settings(full); }, "", "/l/", "vt100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left a folder under this name, which could not be written as a
    // file; remove_all clears either kind.
    std::filesystem::remove_all(file);
    c.make();
    EXPECT_EQ(settings::FamilySettingsProblem(), *c.problem ? file + c.problem : "");
    EXPECT_EQ(settings::GetFamilySetting("TRADUTOR", "DIRLETRAS"), c.letters ? c.letters : Prog() + "/som/letras/");
    EXPECT_EQ(settings::GetFamilySetting("ECOTERM", "TERMINAL"), c.terminal);
  }
  std::filesystem::remove_all(file);
  EXPECT_EQ(settings::FamilySettingsProblem(), "") << "a first start installs it";

  // Without read permission (root reads everything, so only as a user).
  Settings(full);
  // full has the voice keys, so the mode is the only problem left to report, and /l/ must not come
  // back from a file that cannot be read.
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(settings::FamilySettingsProblem(), file + ": permissão negada");
    EXPECT_EQ(settings::GetFamilySetting("TRADUTOR", "DIRLETRAS"), Prog() + "/som/letras/");
  }
  chmod(file.c_str(), 0644);
}

TEST_F(FamilySettings, FifoInPlaceOfTheFamilyFileIsPassedOverWithoutWaiting) {
  ASSERT_EQ(mkfifo((dir_ / "cfg/QUIRVA.INI").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir_ / "prog/QUIRVA.INI").c_str(), 0644), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, so the lookup runs on its
  // own thread and gets two seconds.
  auto value = std::async(std::launch::async,
                          [] { return settings::GetFamilySetting("ECOTERM", "TERMINAL"); });
  if (value.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    // Stuck opening a FIFO: open their other ends so that the test ends.
    while (value.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      for (const char* f : {"cfg/QUIRVA.INI", "prog/QUIRVA.INI"}) {
        // With O_NONBLOCK this open fails when no reader is waiting instead of blocking as well;
        // otherwise it releases the reader, and close gives it end of file. The loop repeats
        // because the lookup may get stuck on one FIFO after the other. Without this, value.get()
        // would wait for good.
        int fd = open((dir_ / f).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
      }
    }
    ADD_FAILURE() << "reading the family settings waited";
  }
  EXPECT_EQ(value.get(), "");
  EXPECT_EQ(settings::FamilySettingsFile(), Prog() + "/QUIRVA.INI");
}

TEST_F(FamilySettings, NoFileAnywhereGivesEmptyValues) {
  EXPECT_EQ(settings::GetFamilySetting("TRADUTOR", "DIRLETRAS"), "");
  EXPECT_EQ(settings::GetFamilySetting("", "PGMQUIRVA"), "");
}

TEST_F(FamilySettings, ProgramFolderHasNoTrailingSlash) {
  // With the slash kept, the expansion below would give the folder followed by "/\a".
  settings::SetProgramFolder(Prog() + "/");
  EXPECT_EQ(settings::ProgramFolder(), Prog());
  Settings("[X]\nK=@\\a\n");
  EXPECT_EQ(settings::GetFamilySetting("X", "K"), Prog() + "\\a");
}

TEST_F(FamilySettings, FirstStartDefaultsPointAtTheInstalledData) {
  ScopedEnv data("ECOTERM_DATA", nullptr);
  std::string message;
  // Neither folder has a QUIRVA.INI yet, so the values below can come only from what this call
  // sets up; a failure ends the test here with its message.
  ASSERT_TRUE(settings::EnsureDefaultSettings(&message)) << message;
  const std::string dataDir = settings::DataFolder();
  EXPECT_EQ(settings::GetFamilySetting("TRADUTOR", "DIRLETRAS"), dataDir + "/som/letras/");
  EXPECT_EQ(settings::GetFamilySetting("TRADUTOR", "DIRDIFONES"), dataDir + "/som/difones/");
  EXPECT_EQ(settings::GetFamilySetting("ECOTERM", "DIRECOTERM"), dataDir + "/som/ecoterm/");
  EXPECT_EQ(settings::GetFamilySetting("ECOTERM", "TERMINAL"), "vt100");
}

}  // namespace
