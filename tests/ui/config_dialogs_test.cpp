// The full host form and the quick settings, driven by key scripts on the
// headless console, with the profile written to a scratch ECOTERM.INI.
#include "ui/config_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "base/host_profile.h"
#include "console/console.h"
#include "core/profile.h"
#include "speech/speech.h"
#include "speech/wave_player.h"
#include "support/console_fixture.h"

namespace {

using config::Profile;
using config::SpeechMode;
using config::TerminalType;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::WriteFamilySettings;
using testsupport::WriteFile;
using testsupport::kVoiceFolder;

// Runs the quick and full host settings forms from scripted keys and checks what reaches the
// profile in memory, the INI file, the speech log and the screen. A test puts an INI text on disk,
// loads the host and starts a console through Start, runs a form until Escape ends it, then reads
// the results back. Start has to come first, because the forms work on the profile it loads. The
// quick form saves as it ends, while full-form tests that look at the file call SaveProfile
// themselves. The second section, "outro", is there to show that saving "casa" leaves its
// neighbours alone.
const char kSection[] =
    "[outro]\nNOMECOMPUT=outro\nMODOFALA=V\n"
    "[casa]\n"
    "NOMECOMPUT=casa.example\n"
    "PORTA=2323\n"
    "VELOCIDADE=2\n"
    "MODOFALA=N\n"
    "SOLETRA=SIM\n"
    "TERMINAL=TI200\n"
    "NUMLINHAS=20\n"
    "COLUNABIP=70\n"
    "USAACENTOS=SIM\n"
    "ENVIASONOENTER=NAO\n"
    "ENTERGERACRLF=SIM\n"
    "PGUPCOMCTL=NAO\n"
    "ARQALTS=teclas.amb\n"
    "DELAYBUSCA=300\n"
    "ARQLYNX=pagina.txt\n"
    "ARQTELAS=telas.txt\n"
    "ESPERAFALA=150\n";

// key=value lines of one section of an INI text.
std::map<std::string, std::string> SectionOf(const std::string& ini, const std::string& name) {
  std::map<std::string, std::string> keys;
  std::istringstream in(ini);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    // getline removes only the line feed. A carriage return left by a CRLF file would make
    // "[casa]\r" miss the header comparison and would cling to values.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // The name must match exactly, case included, and any other header ends the section.
      inside = line == "[" + name + "]";
      continue;
    }
    // Splits at the first '=', so a value may contain more of them. Lines without one are skipped,
    // and a repeated key keeps its last value.
    size_t eq = line.find('=');
    if (inside && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

class ConfigDialogsTest : public testsupport::HeadlessConsoleTest {
 protected:
  // Runs before each test, but not between the rounds of a loop inside one. The family speed of 3
  // differs from casa's 2, so a 2 after an untouched form shows the host's own key at work.
  ConfigDialogsTest() {
    WriteFamilySettings(dir_ / "QUIRVA.INI", "[TRADUTOR]\nVELOCIDADE=3\n");
    WriteFile(ecoterm(), kSection);
  }

  std::string ecoterm() const { return dir_ / "ECOTERM.INI"; }

  // Loads host "casa" on a fresh console fed from the script.
  void Start(const std::string& script) {
    WriteFile(dir_ / "keys.txt", script);
    // The old guard is destroyed before the new one is built. Plain assignment would build the new
    // one first and then run the old one's destructor, which could undo the variable just set.
    keysEnv_.reset();
    keysEnv_ = std::make_unique<ScopedEnv>("ECOTERM_KEYS", (dir_ / "keys.txt").c_str());
    console::ResetForTests();
    // Loading comes before StartConsole, whose row count is read from the profile: NUMLINHAS=20
    // gives 20 rows.
    core::LoadProfile("casa");
    StartConsole(Profile().lines, 1);
    console::SetCtrlBreakEnds(false);
    // Discards what was logged during start-up, so that a later Spoken() holds only what the form
    // said.
    Spoken();
  }

  std::unique_ptr<ScopedEnv> keysEnv_;
};

TEST_F(ConfigDialogsTest, QuickSettingsModeLSavesAtOnceKeepingTheRest) {
  // Speed, then the mode field typed over, then Escape.
  Start("{wait 30}{Down}l{Enter}{Esc}");
  // Read before the form runs, because the form rewrites the file as it ends.
  const auto before = SectionOf(ReadFile(ecoterm()), "casa");
  ui::QuickSettings("casa");
  EXPECT_EQ(Profile().speechMode, SpeechMode::Lynx);
  const std::string ini = ReadFile(ecoterm());
  auto after = SectionOf(ini, "casa");
  EXPECT_EQ(after["MODOFALA"], "L");
  // With the one intended change put back, a single map comparison catches any other key that was
  // altered, lost or added.
  after["MODOFALA"] = before.at("MODOFALA");
  // The keys the section lacked are written with their defaults.
  auto expected = before;
  // emplace leaves a key that is already there alone, so only keys absent from the section take
  // these values.
  for (const char* key : {"PROTOCOLO", "USUARIO", "CODIFICACAO", "TECLADO"}) expected.emplace(key, "");
  expected.emplace("ENVIATAMANHO", "SIM");
  expected.emplace("TEMPOCONEXAO", "30");
  expected.emplace("RITMO", "100");
  expected.emplace("ECOCURSOR", "SIM");
  expected.emplace("ECOPALAVRA", "NAO");
  expected.emplace("PONTUACAO", "TODA");
  expected.emplace("RECUO", "NAO");
  EXPECT_EQ(after, expected);
  EXPECT_EQ(SectionOf(ini, "outro"),
            (std::map<std::string, std::string>{{"NOMECOMPUT", "outro"}, {"MODOFALA", "V"}}));
}

TEST_F(ConfigDialogsTest, QuickSettingsEscapeAtOnceStillSavesAndSaysOk) {
  // A section that lacks most keys gets them all.
  WriteFile(ecoterm(), "[casa]\nNOMECOMPUT=casa.example\nMODOFALA=C\n");
  Start("{wait 30}{Esc}");
  ui::QuickSettings("casa");
  auto saved = SectionOf(ReadFile(ecoterm()), "casa");
  EXPECT_EQ(saved["MODOFALA"], "C");
  size_t fields = 0;
  config::ProfileFields(&fields);
  // The map counts distinct keys, so equal sizes mean the two keys in the file grew to one for
  // each profile field.
  EXPECT_EQ(saved.size(), fields);
  std::vector<std::string> heard = Spoken();
  EXPECT_NE(std::find(heard.begin(), heard.end(), "speak\tOK"), heard.end());
}

TEST_F(ConfigDialogsTest, QuickSettingsThatCannotSaveSayTheWriteError) {
  Start("{wait 30}{Esc}");
  // A folder where the file should be: the save cannot replace it.
  std::filesystem::remove(ecoterm());
  // This follows Start, which still needs the readable file to load the host. The is_empty check
  // below then shows that the failed save left nothing inside the folder.
  std::filesystem::create_directory(ecoterm());
  ui::QuickSettings("casa");
  EXPECT_TRUE(std::filesystem::is_empty(ecoterm()));
  std::vector<std::string> heard = Spoken();
  EXPECT_NE(std::find(heard.begin(), heard.end(), "speak\tErro de gravacao"), heard.end());
  EXPECT_EQ(std::find(heard.begin(), heard.end(), "speak\tOK"), heard.end());
}

TEST_F(ConfigDialogsTest, QuickSettingsModeFieldAnnouncedByItsRecordingOrShortLabel) {
  // The round without a recording must go first: the file written in the second round stays in the
  // scratch folder and would be found by a later one.
  for (bool recorded : {false, true}) {
    SCOPED_TRACE(recorded);
    Start("{wait 30}{Down}{Esc}");
    if (recorded) WriteFile(dir_ / "TNMODFAL.wav", "RIFF");
    speech::StartSpeech(2, dir_.path());
    ui::QuickSettings("casa");
    std::vector<std::string> heard = Spoken();
    auto said = [&heard](const std::string& line) {
      return std::find(heard.begin(), heard.end(), line) != heard.end();
    };
    EXPECT_EQ(said("sound\tTNMODFAL\tModo de fala: normal, lynx, verborragico, calado, mudo ou acompanhar ? "), recorded) << testing::PrintToString(heard);
    EXPECT_EQ(said("speak\tModo de fala: "), !recorded);
    EXPECT_TRUE(said("speak\tN"));
  }
}

TEST_F(ConfigDialogsTest, QuickSettingsSpeedAndSpelling) {
  // The fields run speed, mode, spelling, so two Enters after the digit reach spelling. Letters in
  // the speed field give 1, not the loaded 2.
  const struct {
    const char* keys;
    int speed;
    bool spell;
    const char* soletra;
  } cases[] = {
      {"{wait 30}4{Enter}{Enter}n{Esc}", 4, false, "NAO"},
      {"{wait 30}{Esc}", 2, true, "SIM"},
      {"{wait 30}xyz{Esc}", 1, true, "SIM"},
      // A Backspace that erases nothing leaves the next digit replacing
      // the field (it once gave "43", saved as 5).
      {"{wait 30}{Backspace}{wait 300}4{Esc}", 4, true, "SIM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // The previous round saved its edits. Without this, the second case would load speed 4 and NAO
    // from the first instead of 2 and SIM.
    WriteFile(ecoterm(), kSection);
    Start(c.keys);
    ui::QuickSettings("casa");
    EXPECT_EQ(speech::SpeedLevel(), c.speed);
    EXPECT_EQ(Profile().spell, c.spell);
    auto saved = SectionOf(ReadFile(ecoterm()), "casa");
    EXPECT_EQ(saved["VELOCIDADE"], std::to_string(c.speed));
    EXPECT_EQ(saved["SOLETRA"], c.soletra);
  }
}

// The rate field, last of the form: typed, held to its range, or left as
// it was; saved as the host's RITMO and applied to the wave player.
TEST_F(ConfigDialogsTest, QuickSettingsRate) {
  // Numbers are held to 50 through 500, so 9999 becomes 500 and 20 becomes 50. Letters keep the
  // old rate, unlike the speed field, where they give 1.
  const struct {
    const char* keys;
    int rate;
  } cases[] = {
      {"{wait 30}{Enter}{Enter}{Enter}250{Esc}", 250},
      {"{wait 30}{Enter}{Enter}{Enter}9999{Esc}", 500},
      {"{wait 30}{Enter}{Enter}{Enter}20{Esc}", 50},
      {"{wait 30}{Enter}{Enter}{Enter}abc{Esc}", 170},
      {"{wait 30}{Esc}", 170},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    WriteFile(ecoterm(), kSection);
    Start(c.keys);
    // Set after Start so that loading the host cannot replace it. The section has no RITMO, which
    // would otherwise be saved as 100, so 170 tells a kept rate from the default.
    speech::SetRatePercent(170);
    ui::QuickSettings("casa");
    EXPECT_EQ(speech::RatePercent(), c.rate);
    EXPECT_NEAR(speech::SpeechRate(), c.rate / 100.0, 1e-9);
    EXPECT_EQ(SectionOf(ReadFile(ecoterm()), "casa")["RITMO"], std::to_string(c.rate));
  }
}

TEST_F(ConfigDialogsTest, QuickSettingsSayHowToLeave) {
  Start("{wait 30}{Esc}");
  ui::QuickSettings("casa");
  std::vector<std::string> heard = Spoken();
  EXPECT_NE(std::find(heard.begin(), heard.end(), "speak\tEnter passa ao campo seguinte; ESC termina e grava."),
            heard.end());
}

TEST_F(ConfigDialogsTest, QuickSettingsPutTheHostScreenBack) {
  Start("{wait 30}{Esc}");
  console::MoveCursor(1, 1);
  console::WriteText(std::string("$ ls -l"));
  console::MoveCursor(3, 10);
  console::WriteText(std::string("host text"));
  // MoveCursor takes column then row, whereas Row takes the row first. Column 8 is just past the
  // seven characters of "$ ls -l", where a host would leave the cursor.
  console::MoveCursor(8, 1);
  ui::QuickSettings("casa");
  EXPECT_EQ(Row(1, 1, 7), "$ ls -l");
  EXPECT_EQ(Row(10, 3, 11), "host text");
  EXPECT_EQ(Row(2, 1, 20), std::string(20, ' '));
  EXPECT_EQ(Cursor(), std::make_pair(8, 1));
}

TEST_F(ConfigDialogsTest, FullFormEditsTheProfileAndSaveProfileWritesIt) {
  // Host, port, speed, mode emptied, spelling, terminal, then Escape.
  Start("{wait 30}novo.example{Enter}2424{Enter}5{Enter}{Ctrl+Y}{Enter}n{Enter}hp{Esc}");
  std::string address = "casa.example";
  // The address comes back through the reference, while the other edits land in Profile() and the
  // speech level. Nothing is read from the file until SaveProfile has run.
  ui::ConfigureHost(address);
  EXPECT_EQ(address, "novo.example");
  EXPECT_EQ(Profile().tcpPort, 2424);
  EXPECT_EQ(speech::SpeedLevel(), 5);
  EXPECT_EQ(Profile().speechMode, SpeechMode::Normal);
  EXPECT_FALSE(Profile().spell);
  EXPECT_EQ(Profile().terminal, TerminalType::Hp);

  config::SaveProfile("casa");
  auto saved = SectionOf(ReadFile(ecoterm()), "casa");
  EXPECT_EQ(saved["PORTA"], "2424");
  EXPECT_EQ(saved["VELOCIDADE"], "5");
  EXPECT_EQ(saved["MODOFALA"], "N");
  EXPECT_EQ(saved["SOLETRA"], "NAO");
  EXPECT_EQ(saved["TERMINAL"], "HP700");
  EXPECT_EQ(saved["ARQLYNX"], "pagina.txt");
  EXPECT_EQ(saved["COLUNABIP"], "70");
}

TEST_F(ConfigDialogsTest, FullFormLaterFieldsAndModeLetters) {
  // Three Downs pass host, port and speed to reach the mode, and two more reach the terminal. An
  // unknown mode letter gives Normal, and an emptied terminal gives Vt100 although the host was
  // loaded with TI200.
  const struct {
    const char* keys;
    SpeechMode mode;
    TerminalType terminal;
  } cases[] = {
      {"{wait 30}{Down}{Down}{Down}c{Esc}", SpeechMode::Calado, TerminalType::Ti200},
      {"{wait 30}{Down}{Down}{Down}mudo{Esc}", SpeechMode::Mudo, TerminalType::Ti200},
      {"{wait 30}{Down}{Down}{Down}a{Esc}", SpeechMode::Acompanhar, TerminalType::Ti200},
      // F9 lists the six modes; the last is "acompanhar".
      {"{wait 30}{Down}{Down}{Down}{F9}{Down}{Down}{Down}{Down}{Down}{Enter}{Esc}",
       SpeechMode::Acompanhar, TerminalType::Ti200},
      {"{wait 30}{Down}{Down}{Down}x{Down}{Down}vt{Esc}", SpeechMode::Normal,
       TerminalType::Vt100},
      {"{wait 30}{Down}{Down}{Down}{Down}{Down}{Ctrl+Y}{Esc}", SpeechMode::Normal,
       TerminalType::Vt100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Start(c.keys);
    std::string address = "casa.example";
    ui::ConfigureHost(address);
    EXPECT_EQ(address, "casa.example");
    EXPECT_EQ(Profile().speechMode, c.mode);
    EXPECT_EQ(Profile().terminal, c.terminal);
  }
}

TEST_F(ConfigDialogsTest, QuickSettingsOfferTheSixSpeechModes) {
  // The mode is the second field here, so one Down reaches it. The F9 list opens on casa's normal,
  // the first entry: two Downs give verborragico, the third, and five give acompanhar, the sixth.
  const struct {
    const char* keys;
    SpeechMode mode;
    const char* saved;
  } cases[] = {
      {"{wait 30}{Down}a{Enter}{Esc}", SpeechMode::Acompanhar, "A"},
      {"{wait 30}{Down}acompanhar{Enter}{Esc}", SpeechMode::Acompanhar, "A"},
      {"{wait 30}{Down}{F9}{Down}{Down}{Down}{Down}{Down}{Enter}{Esc}", SpeechMode::Acompanhar, "A"},
      {"{wait 30}{Down}{F9}{Down}{Down}{Enter}{Esc}", SpeechMode::Verborragico, "V"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    WriteFile(ecoterm(), kSection);
    Start(c.keys);
    ui::QuickSettings("casa");
    EXPECT_EQ(Profile().speechMode, c.mode);
    EXPECT_EQ(SectionOf(ReadFile(ecoterm()), "casa")["MODOFALA"], c.saved);
  }
}

TEST_F(ConfigDialogsTest, FullFormSettlingWaitIsItsLastField) {
  std::string script = "{wait 30}";
  // Sixteen Downs from the first field reach the seventeenth. The typed 300 replaces the loaded
  // 150 instead of being added to it.
  for (int i = 0; i < 16; ++i) script += "{Down}";
  script += "300{Esc}";
  Start(script);
  std::string address = "casa.example";
  ui::ConfigureHost(address);
  EXPECT_EQ(Profile().settleDelay, 300);
  EXPECT_EQ(Profile().screensFile, "telas.txt");
  config::SaveProfile("casa");
  EXPECT_EQ(SectionOf(ReadFile(ecoterm()), "casa")["ESPERAFALA"], "300");
}

TEST_F(ConfigDialogsTest, FullFormReachesTheFileFieldsAtTheBottom) {
  std::string script = "{wait 30}";
  // Fourteen Downs reach the fifteenth field. The checks on screensFile and lines show that the
  // typing changed neither of them.
  for (int i = 0; i < 14; ++i) script += "{Down}";
  script += "saida.txt{Esc}";
  Start(script);
  std::string address = "casa.example";
  ui::ConfigureHost(address);
  EXPECT_EQ(Profile().lynxFile, "saida.txt");
  EXPECT_EQ(Profile().screensFile, "telas.txt");
  EXPECT_EQ(Profile().lines, 20);
}

}  // namespace
