// The host profile: each key's reading rule, what loading applies, and
// saving and reading back.
#include "base/host_profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "base/ini.h"
#include "base/settings.h"
#include "console/console.h"
#include "base/session.h"
#include "core/profile.h"
#include "speech/speech.h"
#include "support/test_support.h"

namespace {

using config::HostProfile;
using config::Profile;
using config::SpeechMode;
using config::TerminalType;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// Gives each test a temporary settings folder holding a fresh QUIRVA.INI. The profile, the console
// and the speech speed are process-wide, so what one test leaves there would reach the next unless
// they are reset here.
class HostProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::ResetForTests();
    // The family file of the settings folder is the one read, so nothing
    // outside the temporary folder is consulted.
    WriteFile(quirva(),
              "; family settings\n"
              "[QUIRVA]\nPGMQUIRVA=" +
                  dir.path() +
                  "\n"
                  "[TRADUTOR]\nVELOCIDADE=3\n"
                  "[ECOTERM]\nTERMINAL=vt100\n");
    // The speed is not a field of the profile, so clearing the profile does not bring it back.
    // Level 3 is the starting point that the VELOCIDADE cases below count on when a value must
    // leave the speed alone.
    Profile() = HostProfile{};
    speech::ApplySpeedLevel(3);
  }
  // The speed is not put back here; SetUp sets it again before the next test of this fixture.
  void TearDown() override {
    console::ResetForTests();
    Profile() = HostProfile{};
  }

  std::string quirva() const { return dir / "QUIRVA.INI"; }
  std::string ecoterm() const { return dir / "ECOTERM.INI"; }

  // Loads host "h" whose section holds the one key.
  const HostProfile& LoadWith(const std::string& key, const std::string& value) {
    // The whole file is replaced, so the other keys are absent and take their defaults. The
    // reference returned is to the one global profile: the next load or assignment changes what it
    // shows.
    WriteFile(ecoterm(), "[h]\n" + key + "=" + value + "\n");
    // Rows and font seen after the load must come from this load, not from the case before it.
    console::ResetForTests();
    core::LoadProfile("h");
    return Profile();
  }

  // Must stay above the environment guards: members are built in declaration order, and `home`
  // takes its value from this path. They are destroyed in reverse, so the guards go before the
  // folder does.
  TempDir dir;
  ScopedEnv home{"QUIRVA_HOME", dir.path().c_str()};
  ScopedEnv headless{"ECOTERM_CONSOLE", "headless"};
  ScopedEnv noLog{"ECOTERM_SPEECH_LOG", nullptr};
};

// A bad text still yields a value: the digits taken before the one that stopped the reading.
// Leading blanks and tabs are skipped, a trailing blank or a sign is not accepted, and a leading
// zero does not mean octal. In "2147483648" the final 8 would pass the int limit, so the value
// stays 214748364. In "$80000000" the eighth hex digit is the one dropped, which leaves 0x8000000.
TEST(HostProfileNumber, ReadingRule) {
  struct Case {
    const char* text;
    bool valid;
    long value;
  } cases[] = {
      {"", false, 0},
      {"0", true, 0},
      {"42", true, 42},
      {"   42", true, 42},
      {"\t7", true, 7},
      {"042", true, 42},
      {"42x", false, 42},  // the digits before the stray character count
      {"7 ", false, 7},
      {"x7", false, 0},
      {"4 2", false, 4},
      {"$ff", true, 255},
      {"$FF", true, 255},
      {"$1g", false, 1},
      {"0x1f", true, 31},
      {"0X1F", true, 31},
      {"0x", false, 0},
      {"$", false, 0},
      {"-5", false, 0},
      {"+5", false, 0},
      {"2147483647", true, 2147483647},
      {"2147483648", false, 214748364},  // one digit too many for an int
      {"99999999999999999999", false, 999999999},
      {"$7fffffff", true, 2147483647},
      {"$80000000", false, 0x8000000},
  };
  for (const auto& c : cases) {
    // The quotes make blanks at either end of the text visible in a failure message.
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    config::NumberText n = config::ReadNumber(c.text);
    EXPECT_EQ(n.valid, c.valid);
    EXPECT_EQ(n.value, c.value);
  }
}

// Each small lambda below takes the expected value and returns a check to run on the loaded
// profile, so one table can cover keys of different types. Some checks also look outside the
// profile, because loading applies settings to the console and to speech.
TEST_F(HostProfileTest, EachKeysReadingRule) {
  using Check = std::function<void(const HostProfile&)>;
  auto spell = [](bool on) -> Check {
    return [on](const HostProfile& p) { EXPECT_EQ(p.spell, on); };
  };
  auto lineMode = [](bool on) -> Check {
    return [on](const HostProfile& p) { EXPECT_EQ(p.lineMode, on); };
  };
  auto crlf = [](bool on) -> Check {
    return [on](const HostProfile& p) { EXPECT_EQ(p.enterSendsCrLf, on); };
  };
  auto pgup = [](bool on) -> Check {
    return [on](const HostProfile& p) { EXPECT_EQ(p.pageKeysSwapped, on); };
  };
  // The OEM font is the opposite of using accents, and loading has to switch the console as well
  // as store the flag.
  auto accents = [](bool on) -> Check {
    return [on](const HostProfile& p) {
      EXPECT_EQ(p.useAccents, on);
      EXPECT_EQ(console::OemFont(), !on);
    };
  };
  auto terminal = [](TerminalType t) -> Check {
    return [t](const HostProfile& p) { EXPECT_EQ(p.terminal, t); };
  };
  // The console is larger than the host's screen: for a terminal other than HP it has one row
  // more, so 30 lines give 31 rows.
  auto lines = [](int n, int rows) -> Check {
    return [n, rows](const HostProfile& p) {
      EXPECT_EQ(p.lines, n);
      EXPECT_EQ(console::ScreenRows(), rows);
    };
  };
  auto beep = [](int n) -> Check {
    return [n](const HostProfile& p) { EXPECT_EQ(p.beepColumn, n); };
  };
  auto port = [](int n) -> Check { return [n](const HostProfile& p) { EXPECT_EQ(p.tcpPort, n); }; };
  auto delay = [](int n) -> Check {
    return [n](const HostProfile& p) { EXPECT_EQ(p.searchDelay, n); };
  };
  auto settle = [](int ms) -> Check {
    return [ms](const HostProfile& p) { EXPECT_EQ(p.settleDelay, ms); };
  };
  // Loading sets two modes, the one in force and the one the profile asked for. They agree right
  // after a load.
  auto mode = [](SpeechMode m) -> Check {
    return [m](const HostProfile& p) {
      EXPECT_EQ(p.speechMode, m);
      EXPECT_EQ(p.profileSpeechMode, m);
    };
  };
  // The profile argument is ignored because the level lives in the speech module.
  auto speed = [](int level) -> Check {
    return [level](const HostProfile&) { EXPECT_EQ(speech::SpeedLevel(), level); };
  };
  // Takes a pointer to a member, so one check serves the different text fields. The expected text
  // is copied into the check, which lets the table pass temporaries such as a substr result.
  auto text = [](std::string HostProfile::*field, std::string expected) -> Check {
    return [field, expected](const HostProfile& p) { EXPECT_EQ(p.*field, expected); };
  };
  // Longer than the 254 characters kept from a host section, so the ARQALTS case can show the cut.
  const std::string longName(300, 'a');

  // Keys differ in what they do with a number that has stray characters. COLUNABIP and VELOCIDADE
  // keep the digits read, so "2x" is speed 2, while PORTA, NUMLINHAS, DELAYBUSCA and ESPERAFALA
  // fall back to the default, so "23a" is port 23. Ranges are tried at the edge: 195 lines are
  // accepted and 196 give 24. An unusable VELOCIDADE has no default to fall back to and leaves the
  // current level.
  struct Case {
    const char* key;
    std::string value;
    Check check;
  } cases[] = {
      {"SOLETRA", "", spell(true)},
      {"SOLETRA", "NAO", spell(false)},
      {"SOLETRA", "N", spell(false)},
      {"SOLETRA", "nao", spell(true)},  // only an upper-case N turns it off
      {"SOLETRA", "SIM", spell(true)},
      {"SOLETRA", "x", spell(true)},
      {"ENVIASONOENTER", "", lineMode(false)},
      {"ENVIASONOENTER", "SIM", lineMode(true)},
      {"ENVIASONOENTER", "S", lineMode(true)},
      {"ENVIASONOENTER", "sim", lineMode(false)},  // only an upper-case S turns it on
      {"ENVIASONOENTER", "NAO", lineMode(false)},
      {"ENTERGERACRLF", "SIM", crlf(true)},
      {"ENTERGERACRLF", "sim", crlf(false)},
      {"ENTERGERACRLF", "", crlf(false)},
      {"PGUPCOMCTL", "sim", pgup(true)},  // upper-cased before the test
      {"PGUPCOMCTL", "S", pgup(true)},
      {"PGUPCOMCTL", "", pgup(false)},
      {"PGUPCOMCTL", "NAO", pgup(false)},
      {"USAACENTOS", "", accents(true)},
      {"USAACENTOS", "nao", accents(false)},
      {"USAACENTOS", "NAO", accents(false)},
      {"USAACENTOS", "SIM", accents(true)},
      {"TERMINAL", "hp2392", terminal(TerminalType::Hp)},
      {"TERMINAL", "HP700", terminal(TerminalType::Hp)},
      {"TERMINAL", "ti931", terminal(TerminalType::Ti200)},
      {"TERMINAL", "TI200", terminal(TerminalType::Ti200)},
      {"TERMINAL", "ansi", terminal(TerminalType::Vt100)},
      {"TERMINAL", "vt100", terminal(TerminalType::Vt100)},
      {"TERMINAL", "h", terminal(TerminalType::Vt100)},
      {"TERMINAL", "", terminal(TerminalType::Vt100)},
      {"NUMLINHAS", "", lines(24, 25)},
      {"NUMLINHAS", "30", lines(30, 31)},
      {"NUMLINHAS", "25x", lines(24, 25)},  // not a number
      {"NUMLINHAS", "$20", lines(32, 33)},
      {"NUMLINHAS", "0", lines(24, 25)},    // no screen at all
      {"NUMLINHAS", "196", lines(24, 25)},  // more than the console can hold
      {"NUMLINHAS", "195", lines(195, 196)},
      {"COLUNABIP", "\" 7x\"", beep(7)},  // leading blank, digits then other characters
      {"COLUNABIP", "70", beep(70)},
      {"COLUNABIP", "x7", beep(0)},
      {"COLUNABIP", "", beep(0)},
      {"COLUNABIP", "$10", beep(16)},
      {"PORTA", "", port(23)},
      {"PORTA", "2323", port(2323)},
      {"PORTA", "abc", port(23)},
      {"PORTA", "23a", port(23)},
      {"PORTA", "0x50", port(80)},
      {"PORTA", "0", port(23)},
      {"PORTA", "65536", port(23)},
      {"DELAYBUSCA", "", delay(200)},
      {"DELAYBUSCA", "500", delay(500)},
      {"DELAYBUSCA", "abc", delay(200)},
      {"DELAYBUSCA", "5x", delay(200)},
      {"MODOFALA", "", mode(SpeechMode::Normal)},
      {"MODOFALA", "c", mode(SpeechMode::Calado)},
      {"MODOFALA", "L", mode(SpeechMode::Lynx)},
      {"MODOFALA", "mudo", mode(SpeechMode::Mudo)},
      {"MODOFALA", "v", mode(SpeechMode::Verborragico)},
      {"MODOFALA", "N", mode(SpeechMode::Normal)},
      {"MODOFALA", "x", mode(SpeechMode::Normal)},
      {"MODOFALA", "A", mode(SpeechMode::Acompanhar)},
      {"MODOFALA", "acompanhar", mode(SpeechMode::Acompanhar)},
      {"ESPERAFALA", "", settle(150)},
      {"ESPERAFALA", "300", settle(300)},
      {"ESPERAFALA", "0", settle(0)},
      {"ESPERAFALA", "10000", settle(10000)},
      {"ESPERAFALA", "10001", settle(150)},  // longer than any host pause worth waiting for
      {"ESPERAFALA", "-5", settle(150)},
      {"ESPERAFALA", "1s", settle(150)},
      {"VELOCIDADE", "4", speed(4)},
      {"VELOCIDADE", "2x", speed(2)},  // the digits read count
      {"VELOCIDADE", "", speed(3)},    // the speed stays
      {"VELOCIDADE", "9", speed(3)},   // no such level: the speed stays
      {"VELOCIDADE", "0", speed(3)},
      {"VELOCIDADE", "abc", speed(3)},
      {"NOMECOMPUT", "10.0.0.5", text(&HostProfile::hostName, "10.0.0.5")},
      {"NOMECOMPUT", "", text(&HostProfile::hostName, "")},
      {"ARQALTS", "", text(&HostProfile::altKeysFile, "")},
      {"ARQALTS", "teclas.amb", text(&HostProfile::altKeysFile, "teclas.amb")},
      {"ARQALTS", longName, text(&HostProfile::altKeysFile, longName.substr(0, 254))},
      {"ARQLYNX", "", text(&HostProfile::lynxFile, "lynx.$$$")},
      {"ARQLYNX", "pagina.txt", text(&HostProfile::lynxFile, "pagina.txt")},
      {"ARQTELAS", "", text(&HostProfile::screensFile, "telas.$$$")},
      {"ARQTELAS", "/tmp/t.txt", text(&HostProfile::screensFile, "/tmp/t.txt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    // Cases run in sequence, and an earlier VELOCIDADE=4 would otherwise still be in force where
    // "the speed stays" expects 3.
    speech::ApplySpeedLevel(3);
    Profile() = HostProfile{};
    // Set beforehand so that finding it false afterwards proves the load cleared it.
    base::CurrentSession().replayMode = true;
    c.check(LoadWith(c.key, c.value));
    EXPECT_FALSE(base::CurrentSession().replayMode);
  }
}

TEST_F(HostProfileTest, MissingSectionGivesEveryDefault) {
  // The only section belongs to another host. Its HP terminal and 30 lines must not leak into a
  // host that has no section.
  WriteFile(ecoterm(), "[outro]\nTERMINAL=HP\nNUMLINHAS=30\n");
  // Values unlike the defaults are planted first, so a load that merely skipped missing keys would
  // leave them behind and fail.
  Profile().terminal = TerminalType::Hp;
  Profile().spell = false;
  Profile().speechMode = SpeechMode::Mudo;
  core::LoadProfile("nenhum");
  const HostProfile& p = Profile();
  // A newly built profile is the reference, so the test follows a change of default without being
  // edited.
  const HostProfile d;
  EXPECT_EQ(p.hostName, "");
  EXPECT_EQ(p.tcpPort, d.tcpPort);
  EXPECT_EQ(p.spell, d.spell);
  EXPECT_EQ(p.terminal, d.terminal);
  EXPECT_EQ(p.lines, d.lines);
  EXPECT_EQ(p.beepColumn, d.beepColumn);
  EXPECT_EQ(p.useAccents, d.useAccents);
  EXPECT_EQ(p.speechMode, d.speechMode);
  EXPECT_EQ(p.lineMode, d.lineMode);
  EXPECT_EQ(p.enterSendsCrLf, d.enterSendsCrLf);
  EXPECT_EQ(p.pageKeysSwapped, d.pageKeysSwapped);
  EXPECT_EQ(p.altKeysFile, d.altKeysFile);
  EXPECT_EQ(p.searchDelay, d.searchDelay);
  EXPECT_EQ(p.lynxFile, d.lynxFile);
  EXPECT_EQ(p.screensFile, d.screensFile);
  EXPECT_EQ(p.settleDelay, d.settleDelay);
  EXPECT_EQ(console::ScreenRows(), 25);
}

// Here the console has 24 + 5 = 29 rows, where another terminal would get 24 + 1 = 25.
TEST_F(HostProfileTest, HpHostGetsFiveRowsBelowItsScreen) {
  WriteFile(ecoterm(), "[hp]\nTERMINAL=HP700\nNUMLINHAS=24\n");
  core::LoadProfile("hp");
  EXPECT_EQ(console::ScreenRows(), 29);
}

TEST_F(HostProfileTest, SectionNamesIgnoreCase) {
  WriteFile(ecoterm(), "[Casa]\nNOMECOMPUT=10.0.0.5\nPORTA=2323\n");
  core::LoadProfile("CASA");
  EXPECT_EQ(Profile().hostName, "10.0.0.5");
  EXPECT_EQ(Profile().tcpPort, 2323);
}

// An empty host name means section [ECOTERM] of QUIRVA.INI. A host that happens to be called
// "ECOTERM" means the section of that name in ECOTERM.INI. The two files hold 30 and 40 lines so
// that a mix-up shows.
TEST_F(HostProfileTest, EmptyHostReadsTheFamilyDefaults) {
  // WriteKey changes one key and leaves the rest of the fixture's file in place, including
  // PGMQUIRVA.
  ini::WriteKey(quirva(), "ECOTERM", "NUMLINHAS", "30");
  ini::WriteKey(quirva(), "ECOTERM", "ARQALTS", "@/teclas.amb");
  ini::WriteKey(quirva(), "ECOTERM", "MODOFALA", "V");
  WriteFile(ecoterm(), "[ECOTERM]\nNUMLINHAS=40\n");  // a host section of that name is not used
  EXPECT_EQ(config::ReadProfileValue("", "NUMLINHAS"), "30");
  EXPECT_EQ(config::ReadProfileValue("ECOTERM", "NUMLINHAS"), "40");
  core::LoadProfile("");
  EXPECT_EQ(Profile().lines, 30);
  EXPECT_EQ(Profile().altKeysFile, dir.path() + "/teclas.amb");  // the "@" mark expanded
  EXPECT_EQ(Profile().speechMode, SpeechMode::Verborragico);
}

// The two sources have different limits: a value from a host section is cut at 254 characters, one
// from the family defaults at 255. The same 400 characters are put in both files so that only the
// source differs.
TEST_F(HostProfileTest, ValuesAreLimited) {
  const std::string value(400, 'x');
  WriteFile(ecoterm(), "[h]\nARQLYNX=" + value + "\n");
  ini::WriteKey(quirva(), "ECOTERM", "ARQLYNX", value);
  EXPECT_EQ(config::ReadProfileValue("h", "ARQLYNX").size(), 254u);
  EXPECT_EQ(config::ReadProfileValue("h", "FALTA"), "");
  core::LoadProfile("h");
  EXPECT_EQ(Profile().lynxFile.size(), 254u);
  core::LoadProfile("");
  EXPECT_EQ(Profile().lynxFile.size(), 255u);
}

// Six modes by three terminals give 18 rounds, and the counter n varies the other fields. Round 7,
// for instance, has port 2007, 27 lines, a settle delay of 170 and speed 1 + 7 % 5 = 3. The
// numbers stay inside the ranges loading accepts; outside them the default would come back instead
// of the saved value.
TEST_F(HostProfileTest, SavedProfileReadsBackTheSame) {
  const SpeechMode modes[] = {SpeechMode::Normal, SpeechMode::Lynx, SpeechMode::Verborragico,
                              SpeechMode::Calado, SpeechMode::Mudo, SpeechMode::Acompanhar};
  const TerminalType terminals[] = {TerminalType::Vt100, TerminalType::Ti200, TerminalType::Hp};
  int n = 0;
  for (SpeechMode mode : modes) {
    for (TerminalType terminal : terminals) {
      ++n;
      SCOPED_TRACE(n);
      // Half of the flags take this value and half its opposite, so two of them written to each
      // other's keys would be noticed when they differ. The value also alternates between rounds,
      // so both states of each flag are saved.
      const bool on = n % 2 == 0;
      HostProfile saved;
      saved.hostName = "host" + std::to_string(n) + ".example";
      saved.tcpPort = 2000 + n;
      saved.spell = on;
      saved.terminal = terminal;
      saved.lines = 20 + n;
      saved.beepColumn = n;
      saved.useAccents = !on;
      saved.speechMode = mode;
      saved.profileSpeechMode = SpeechMode::Normal;  // the run-time mode is the one saved
      saved.lineMode = on;
      saved.enterSendsCrLf = !on;
      saved.pageKeysSwapped = on;
      // Odd rounds save an empty name, which has to read back as empty.
      saved.altKeysFile = on ? "teclas" + std::to_string(n) + ".amb" : "";
      saved.searchDelay = 100 + n;
      saved.lynxFile = "lynx" + std::to_string(n);
      saved.screensFile = "telas" + std::to_string(n);
      saved.settleDelay = 100 + 10 * n;
      const int level = 1 + n % 5;

      // SaveProfile takes no profile argument: it writes the global one together with the current
      // speech speed, so both have to be in place before the call.
      Profile() = saved;
      speech::ApplySpeedLevel(level);
      config::SaveProfile("perfil");
      // Wiped between saving and loading, so that what is compared below can only have come from
      // the file.
      Profile() = HostProfile{};
      // A level other than the expected one, so a load that left the speed alone would fail: 5
      // becomes 1, and the others become 5.
      speech::ApplySpeedLevel(level == 5 ? 1 : 5);
      console::ResetForTests();
      core::LoadProfile("perfil");

      const HostProfile& p = Profile();
      EXPECT_EQ(p.hostName, saved.hostName);
      EXPECT_EQ(p.tcpPort, saved.tcpPort);
      EXPECT_EQ(p.spell, saved.spell);
      EXPECT_EQ(p.terminal, saved.terminal);
      EXPECT_EQ(p.lines, saved.lines);
      EXPECT_EQ(p.beepColumn, saved.beepColumn);
      EXPECT_EQ(p.useAccents, saved.useAccents);
      EXPECT_EQ(p.speechMode, mode);
      EXPECT_EQ(p.profileSpeechMode, mode);
      EXPECT_EQ(p.lineMode, saved.lineMode);
      EXPECT_EQ(p.enterSendsCrLf, saved.enterSendsCrLf);
      EXPECT_EQ(p.pageKeysSwapped, saved.pageKeysSwapped);
      EXPECT_EQ(p.altKeysFile, saved.altKeysFile);
      EXPECT_EQ(p.searchDelay, saved.searchDelay);
      EXPECT_EQ(p.lynxFile, saved.lynxFile);
      EXPECT_EQ(p.screensFile, saved.screensFile);
      EXPECT_EQ(p.settleDelay, saved.settleDelay);
      EXPECT_EQ(speech::SpeedLevel(), level);
    }
  }
}

// Pins the exact text in the file, which a round trip cannot show, since a reader and a writer
// that changed together would still agree. Keys whose fields were not touched are expected too:
// saving writes defaults such as PORTA=23 rather than leaving them out.
TEST_F(HostProfileTest, SavedValuesAreWrittenAsTheFileSpellsThem) {
  Profile().terminal = TerminalType::Hp;
  Profile().speechMode = SpeechMode::Verborragico;
  Profile().spell = false;
  Profile().lineMode = true;
  config::SaveProfile("h");
  const struct {
    const char* key;
    const char* value;
  } expected[] = {
      {"TERMINAL", "HP700"},     {"MODOFALA", "V"},     {"SOLETRA", "NAO"},
      {"ENVIASONOENTER", "SIM"}, {"USAACENTOS", "SIM"}, {"PORTA", "23"},
      {"NUMLINHAS", "24"},       {"DELAYBUSCA", "200"}, {"VELOCIDADE", "3"},
      {"ESPERAFALA", "150"},
  };
  // "?" is what ReadKey gives for a missing key, which keeps it apart from a key that is present
  // with an empty value.
  for (const auto& e : expected)
    EXPECT_EQ(ini::ReadKey(ecoterm(), "h", e.key, "?"), e.value) << e.key;
  // Saving again over an existing section must replace the old spelling of the terminal.
  Profile().terminal = TerminalType::Ti200;
  config::SaveProfile("h");
  EXPECT_EQ(ini::ReadKey(ecoterm(), "h", "TERMINAL", "?"), "TI200");
  Profile().terminal = TerminalType::Vt100;
  config::SaveProfile("h");
  EXPECT_EQ(ini::ReadKey(ecoterm(), "h", "TERMINAL", "?"), "vt100");
}

// With an empty name the profile goes to [ECOTERM] of QUIRVA.INI, the same place an empty name is
// loaded from. That file is shared with other sections, so they and the comments must survive, and
// no ECOTERM.INI may appear.
TEST_F(HostProfileTest, SavingWithoutHostWritesTheFamilyDefaults) {
  Profile().terminal = TerminalType::Hp;
  Profile().lines = 30;
  config::SaveProfile("");
  EXPECT_EQ(ini::ReadKey(quirva(), "ECOTERM", "TERMINAL", "?"), "HP700");
  EXPECT_EQ(ini::ReadKey(quirva(), "ECOTERM", "NUMLINHAS", "?"), "30");
  EXPECT_EQ(ini::ReadKey(quirva(), "ECOTERM", "ARQTELAS", "?"), "telas.$$$");
  // The rest of the family file is kept.
  const std::string content = ReadFile(quirva());
  EXPECT_NE(content.find("; family settings\n"), std::string::npos);
  EXPECT_EQ(ini::ReadKey(quirva(), "TRADUTOR", "VELOCIDADE", "?"), "3");
  EXPECT_FALSE(testsupport::FileExists(ecoterm()));
  // Cleared so that HP and 30 lines have to be read back from the file.
  Profile() = HostProfile{};
  core::LoadProfile("");
  EXPECT_EQ(Profile().terminal, TerminalType::Hp);
  EXPECT_EQ(Profile().lines, 30);
}

// What the program does with a nickname typed for the host (the
// configuration form, Alt+F5): the section it came from is saved again, under
// the nickname, with the address it names; no section of the address appears.
TEST_F(HostProfileTest, NicknameSectionIsSavedUnderTheNickname) {
  WriteFile(ecoterm(), "; hosts\n[casa]\nNOMECOMPUT=10.0.0.5\nPORTA=2323\nTERMINAL=HP700\n");
  // Loading comes first because saving writes what the global profile holds. Without it the
  // section's address, port and terminal would be overwritten with defaults.
  core::LoadProfile("casa");
  ASSERT_EQ(Profile().hostName, "10.0.0.5");
  Profile().spell = true;
  ASSERT_TRUE(config::SaveProfile("casa"));
  EXPECT_EQ(ini::SectionNames(ecoterm()), (std::vector<std::string>{"casa"}));
  EXPECT_EQ(ini::ReadKey(ecoterm(), "casa", "NOMECOMPUT", "?"), "10.0.0.5");
  EXPECT_EQ(ini::ReadKey(ecoterm(), "casa", "PORTA", "?"), "2323");
  EXPECT_EQ(ini::ReadKey(ecoterm(), "casa", "TERMINAL", "?"), "HP700");
  // Only the presence of the key matters here: it was not in the original section, so finding it
  // proves that the save really happened.
  EXPECT_NE(ini::ReadKey(ecoterm(), "casa", "SOLETRA", "?"), "?");
  EXPECT_EQ(ReadFile(ecoterm()).substr(0, 8), "; hosts\n");
}

// A tmpfs of 64 KiB mounted at `at` for one test, or why it could not be.
class SmallDisk {
 public:
  // Mounting needs privileges a test run may lack, so a failure is recorded for the caller to skip
  // on rather than reported as a test failure. The errno text is taken at once, before another
  // call can change it.
  explicit SmallDisk(const std::string& at) : at_(at) {
    std::filesystem::create_directories(at);
    ok_ = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!ok_) why_ = std::string("mount not permitted here: ") + std::strerror(errno);
  }
  // Unmounts only what was mounted. MNT_DETACH takes the mount out of the tree even if something
  // on it is still open, so the temporary folder around it can be removed.
  ~SmallDisk() {
    if (ok_) umount2(at_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  // Takes every free byte; the filler file goes again with Release.
  void Fill() {
    // The ASSERT below leaves only Fill, not the test that called it.
    int fd = open((at_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Whole blocks first for speed, then single bytes to use up whatever a block no longer fits
    // into. Both loops end when write stops making progress, which on a full disk is an error
    // return.
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
  }
  // Gives the space back while the mount stays, so the same save can be tried again.
  void Release() { std::filesystem::remove(at_ + "/filler"); }

 private:
  std::string at_;
  bool ok_ = false;
  std::string why_;
};

// A save that runs out of space must report it and leave the previous file byte for byte as it
// was. The same save then succeeds once there is room, which shows that space was the only
// obstacle.
TEST_F(HostProfileTest, SaveOnAFullDiskFailsAndKeepsTheOldFile) {
  SmallDisk disk(dir / "disk");
  if (!disk.ok()) GTEST_SKIP() << disk.why();
  // Overrides the fixture's settings folder for this test. It is declared after the disk, so it is
  // undone before the unmount.
  ScopedEnv onDisk("QUIRVA_HOME", (dir / "disk").c_str());
  const std::string file = dir / "disk/ECOTERM.INI";
  const std::string old = "; hosts\n[h]\nNOMECOMPUT=antigo\n[outro]\nPORTA=2323\n";
  // Has to be written before Fill, while there is still space for it.
  WriteFile(file, old);
  Profile().hostName = "novo";
  Profile().terminal = TerminalType::Hp;
  disk.Fill();
  EXPECT_FALSE(config::SaveProfile("h"));
  EXPECT_EQ(ReadFile(file), old);
  // The single-key writer is held to the same rule. The 9000 characters are far more than the few
  // dozen bytes of the old file, so they cannot fit in the space it already occupies.
  EXPECT_FALSE(config::WriteProfileValue("h", "NOMECOMPUT", std::string(9000, 'n')));
  EXPECT_EQ(ReadFile(file), old);
  // The folder must hold nothing but the old file and the filler: a failed save may not leave a
  // partial or temporary file behind.
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(dir / "disk"))
    entries.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted before comparing; upper-case
  // "E" comes before lower-case "f".
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"ECOTERM.INI", "filler"}));

  disk.Release();
  EXPECT_TRUE(config::SaveProfile("h"));
  EXPECT_EQ(ini::ReadKey(file, "h", "NOMECOMPUT", "?"), "novo");
  EXPECT_EQ(ini::ReadKey(file, "h", "TERMINAL", "?"), "HP700");
  // A section that was not being saved comes through the rewrite unchanged.
  EXPECT_EQ(ini::ReadKey(file, "outro", "PORTA", "?"), "2323");
}

// A folder stands where ECOTERM.INI should be, so the save has to fail and must put nothing inside
// that folder.
TEST_F(HostProfileTest, SaveIntoAFolderInPlaceOfTheFileFails) {
  std::filesystem::create_directory(ecoterm());
  EXPECT_FALSE(config::SaveProfile("h"));
  EXPECT_TRUE(std::filesystem::is_empty(ecoterm()));
  // The obstacle concerns the host file alone; the family defaults live in QUIRVA.INI and can
  // still be saved.
  EXPECT_TRUE(config::SaveProfile(""));
  EXPECT_EQ(ini::ReadKey(quirva(), "ECOTERM", "TERMINAL", "?"), "vt100");
}

}  // namespace
