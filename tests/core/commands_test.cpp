// The local command keys, run in-process on the headless console with the
// real emulators drawing the screen and the speech log telling what was said.
#include "core/commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/host_profile.h"
#include "base/ini.h"
#include "base/settings.h"
#include "console/console.h"
#include "base/codepage.h"
#include "core/profile.h"
#include "speech/messages.h"
#include "core/program.h"
#include "base/session.h"
#include "link/host_link.h"
#include "speech/speech.h"
#include "support/test_support.h"
#include "core/emulator_host.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFamilySettings;
using testsupport::WriteFile;
using testsupport::kVoiceFolder;

constexpr uint8_t kAltF1 = 59, kAltF3 = 61, kAltF4 = 62, kAltF5 = 63, kAltF7 = 65, kAltF8 = 66,
                  kAltF9 = 67, kAltF12 = 70, kHome = 71, kUp = 72, kPgUp = 73, kEnd = 79,
                  kDown = 80, kPgDn = 81, kCtrlF5 = 98, kCtrlF9 = 102, kCtrlLeft = 115,
                  kCtrlRight = 116, kAltA = 30, kF1 = 59;

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Row (1-based) of a screen text, trailing blanks removed.
std::string RowOf(const std::string& screen, int row) {
  std::istringstream in(screen);
  std::string line;
  for (int r = 1; r <= row; ++r)
    if (!std::getline(in, line)) return "";
  return Trimmed(line);
}
std::string Row(int row) { return RowOf(console::ScreenText(), row); }

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::ResetForTests();
    config::Profile() = config::HostProfile{};
    base::CurrentSession() = base::Session{};
    std::filesystem::create_directories(dir / "sons");
    std::filesystem::create_directories(dir / "letras");
    WriteFamilySettings(dir / "QUIRVA.INI", "[QUIRVA]\nPGMQUIRVA=" + dir.path() +
                                                 "\n[TRADUTOR]\nDIRLETRAS=" + dir.path() +
                                                 "/letras\nDIRDIFONES=" + kVoiceFolder + "\n");
    speech::StartSpeech(3, dir / "sons");
    hostlink::SetSendSink([this](std::string_view bytes) { sent.append(bytes); });
  }
  void TearDown() override {
    hostlink::SetSendSink(nullptr);
    console::ResetForTests();
    config::Profile() = config::HostProfile{};
    base::CurrentSession() = base::Session{};
  }

  // Keys the commands will read; must be set before the console starts.
  void Keys(const std::string& script) {
    WriteFile(keyFile, script);
    keys.emplace_back(std::make_unique<ScopedEnv>("ECOTERM_KEYS", keyFile.c_str()));
  }

  // The main loop's fresh screen, then host output drawn by the emulator.
  void Start(const std::string& hostBytes = "") {
    // An HP host has its message line and key labels below the StatusLine.
    if (config::Profile().terminal == config::TerminalType::Hp)
      console::SetScreenRows(config::Profile().lines + 5);
    core::ResetTerminal();
    Host(hostBytes);
    base::CurrentSession().loopRunning = true;
    std::filesystem::remove(log);
  }
  void Host(const std::string& bytes) {
    for (char c : bytes) core::ActiveEmulator().Feed(static_cast<uint8_t>(c));
    core::ActiveEmulator().FlushOutput();
  }

  // The speech log, one entry per utterance, trailing blanks removed.
  std::vector<std::string> Said() const { return testsupport::SpeechLogLines(log); }
  std::vector<std::string> Spoken() const {
    std::vector<std::string> texts;
    for (const std::string& line : Said())
      if (line.rfind("speak\t", 0) == 0) texts.push_back(line.substr(6));
    return texts;
  }
  bool Heard(const std::string& entry) const {
    for (const std::string& line : Said())
      if (line == entry) return true;
    return false;
  }

  TempDir dir;
  std::string log = dir / "fala.log";
  std::string keyFile = dir / "teclas.txt";
  std::string sent;
  ScopedEnv home{"QUIRVA_HOME", dir.path().c_str()};
  ScopedEnv headless{"ECOTERM_CONSOLE", "headless"};
  ScopedEnv noKeys{"ECOTERM_KEYS", nullptr};
  ScopedEnv audio{"ECOTERM_AUDIO", "null"};
  ScopedEnv speechLog{"ECOTERM_SPEECH_LOG", log.c_str()};
  std::vector<std::unique_ptr<ScopedEnv>> keys;
};

// A full-screen program: a title, a blue bar (not an inverted line), a
// selected item in black on white, a form row, lynx's status row and a last row.
const std::string kMenuScreen =
    "\x1b[1;1HMenu principal"
    "\x1b[3;1H\x1b[44mBarra azul\x1b[0m"
    "\x1b[5;3H\x1b[30;47mItem escolhido\x1b[0m"
    "\x1b[12;1HNome: joao silva"
    "\x1b[22;1HStatus do lynx"
    "\x1b[24;1HLinha final";

TEST_F(CommandsTest, ReadingKeysSpeakTheirRow) {
  const struct {
    uint8_t code;
    int cursorRow;
    std::vector<std::string> spoken;
  } cases[] = {
      {kUp, 13, {"Nome: joao silva"}},  // the row above the cursor
      {kUp, 6, {"Item escolhido"}},
      {kUp, 1, {}},                     // no row above the first
      {kPgUp, 12, {"Menu principal"}},
      {kHome, 12, {"Item escolhido"}},  // first inverted row; the blue bar is not one
      {kEnd, 1, {"Status do lynx"}},
      {kPgDn, 1, {"Linha final"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << int(c.code) << " row " << c.cursorRow);
    console::ResetForTests();
    Start(kMenuScreen + "\x1b[" + std::to_string(c.cursorRow) + ";7H");
    EXPECT_TRUE(core::RunLocalCommand(c.code, true));
    std::vector<std::string> spoken;
    for (const std::string& s : Spoken()) spoken.push_back(s.substr(s.find_first_not_of(' ')));
    EXPECT_EQ(spoken, c.spoken);
    EXPECT_EQ(sent, "");
  }
}

TEST_F(CommandsTest, AltHomeWithoutInvertedLineSaysNothing) {
  // Highlighted rows outside 2 ... 22 do not count.
  Start("\x1b[1;1H\x1b[47mtopo\x1b[0m\x1b[23;1H\x1b[47mbase\x1b[0m\x1b[3;1H\x1b[44mazul\x1b[0m");
  core::RunLocalCommand(kHome, true);
  EXPECT_TRUE(Spoken().empty());
}

TEST_F(CommandsTest, AltDownReadsEveryRowAndLynxStopsAtRow22) {
  Start(kMenuScreen);
  core::RunLocalCommand(kDown, true);
  const std::vector<std::string> all = {"Menu principal", "Barra azul", "  Item escolhido",
                                        "Nome: joao silva", "Status do lynx", "Linha final"};
  EXPECT_EQ(Spoken(), all);
  int clicks = 0;
  for (const std::string& line : Said()) clicks += line == "click\t";
  EXPECT_EQ(clicks, 24);  // one after each row, blank rows included

  std::filesystem::remove(log);
  config::Profile().speechMode = config::SpeechMode::Lynx;
  core::RunLocalCommand(kDown, true);
  std::vector<std::string> lynx(all.begin(), all.end() - 1);
  EXPECT_EQ(Spoken(), lynx);
}

TEST_F(CommandsTest, AltDownWithAKeyWaitingReadsNothingAndDropsTheKey) {
  Keys("x");
  Start(kMenuScreen);
  core::RunLocalCommand(kDown, true);
  EXPECT_TRUE(Spoken().empty());
  EXPECT_FALSE(console::KeyWaiting());
}

TEST_F(CommandsTest, CursorKeysSpeakPartsOfTheCursorRow) {
  const struct {
    uint8_t code;
    int column;
    std::vector<std::string> spoken;
  } cases[] = {
      {kCtrlF9, 5, {"5", "12"}},  // column, then row
      {kCtrlF9, 80, {"80", "12"}},
      {kCtrlLeft, 7, {"Nome:"}},        // from the row's start to before the cursor
      {kCtrlLeft, 1, {}},               // nothing before column 1
      {kCtrlRight, 7, {"joao silva"}},  // from the cursor to the row's end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << int(c.code) << " column " << c.column);
    console::ResetForTests();
    Start(kMenuScreen + "\x1b[12;" + std::to_string(c.column) + "H");
    // These keys are local with or without ALT.
    EXPECT_TRUE(core::RunLocalCommand(c.code, c.code == kCtrlF9));
    EXPECT_EQ(Spoken(), c.spoken);
  }
}

// ALT F8 and Ctrl+ALT+F8 speak with the recorded number voice: words such
// as _horas and a month name, never a composed text.
TEST_F(CommandsTest, AltF8SaysTheTimeAndCtrlAltF8TheDateInRecordedWords) {
  // The generated recordings of the number voice.
  for (const auto& entry : std::filesystem::directory_iterator((testsupport::BuiltDataDir() + "/som/letras")))
    if (entry.path().filename().string()[0] == '_')
      std::filesystem::copy_file(entry.path(), dir / "letras" / entry.path().filename());
  Start();
  core::RunLocalCommand(kAltF8, true);
  EXPECT_TRUE(Spoken().empty());
  EXPECT_TRUE(Heard("sound\t_hora") || Heard("sound\t_horas"));
  std::filesystem::remove(log);
  core::RunLocalCommand(console::Code(console::KeyCode::CtrlF8), true);
  EXPECT_TRUE(Spoken().empty());
  EXPECT_TRUE(Heard("sound\t_de"));
}

TEST_F(CommandsTest, AltF4AsksAndOnlySEnds) {
  // The answer is typed once the question is on the screen; a key typed
  // before it was asked (typedAhead) is dropped and answers nothing.
  const struct {
    const char* answer;
    bool ends;
    const char* echoed;  // the letter said back, if any
    const char* typedAhead = "";
  } cases[] = {
      {"s", true, "s"}, {"S", true, "S"}, {"n", false, "n"}, {"x", false, "x"},
      {"{Enter}", false, nullptr}, {"{F1}", false, nullptr}, {"{Esc}", false, nullptr},
      {"n", false, "n", "s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typedAhead) + c.answer);
    console::ResetForTests();
    keys.clear();
    Keys(std::string(c.typedAhead) + "{waitfor Confirma fim}" + c.answer);
    Start(kMenuScreen + "\x1b[12;7H");
    EXPECT_EQ(console::KeyWaiting(), *c.typedAhead != 0);
    const std::string screenBefore = console::ScreenText();

    EXPECT_TRUE(core::RunLocalCommand(kAltF4, true));

    EXPECT_TRUE(Heard("speak\tConfirma fim (s/n)"));
    if (c.echoed) {
      EXPECT_TRUE(Heard(std::string("letter\t") + c.echoed));
    }
    EXPECT_EQ(base::CurrentSession().loopRunning, !c.ends);
    EXPECT_FALSE(console::KeyWaiting());  // a special key was taken whole
    EXPECT_EQ(sent, "");
    // Cursor and region as they were.
    EXPECT_EQ(console::CursorColumn(), 7);
    EXPECT_EQ(console::CursorRow(), 12);
    EXPECT_EQ(console::RegionBounds().bottom, 23);  // 0-based: row 24
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(Row(row), RowOf(screenBefore, row)) << row;
    if (!c.ends) {
      EXPECT_EQ(Row(25), std::string(52, ' ') + "ALT F1 Ajuda ALT F4 desliga");
      EXPECT_EQ(console::AttrAt(53, 25) >> 4, 1);  // on blue
      EXPECT_EQ(console::AttrAt(52, 25) >> 4, 0);
    }
  }
}

TEST_F(CommandsTest, AltF5SwitchesLynxModeOnAndOff) {
  using config::SpeechMode;
  const struct {
    SpeechMode now, profile, next;
    const char* message;
  } cases[] = {
      {SpeechMode::Normal, SpeechMode::Normal, SpeechMode::Lynx, "Modo lynx ligado"},
      {SpeechMode::Lynx, SpeechMode::Normal, SpeechMode::Normal, "Modo lynx desligado"},
      {SpeechMode::Lynx, SpeechMode::Calado, SpeechMode::Calado, "Modo lynx desligado"},
      // A profile whose own mode is lynx leaves lynx for verborragico.
      {SpeechMode::Lynx, SpeechMode::Lynx, SpeechMode::Verborragico, "Modo lynx desligado"},
      {SpeechMode::Verborragico, SpeechMode::Lynx, SpeechMode::Lynx, "Modo lynx ligado"},
  };
  Start(kMenuScreen + "\x1b[12;7H");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::filesystem::remove(log);
    config::Profile().speechMode = c.now;
    config::Profile().profileSpeechMode = c.profile;
    core::RunLocalCommand(kAltF5, true);
    EXPECT_EQ(config::Profile().speechMode, c.next);
    EXPECT_EQ(Spoken(), std::vector<std::string>{c.message});
    // The StatusLine is cleared again, the hint stays, the cursor is back.
    EXPECT_EQ(Row(25), std::string(51, ' ') + "ALT F1 Ajuda ALT F4 desliga");
    EXPECT_EQ(console::CursorColumn(), 7);
    EXPECT_EQ(console::CursorRow(), 12);
  }
}

TEST_F(CommandsTest, AltF7ClearsTheHostScreenButNotTheStatusLine) {
  for (config::TerminalType type : {config::TerminalType::Vt100, config::TerminalType::Hp}) {
    SCOPED_TRACE(config::TerminalName(type));
    console::ResetForTests();
    config::Profile().terminal = type;
    Start();
    core::ActiveEmulator().Feed(std::string_view("Menu principal\r\nsegunda linha"));
    core::ActiveEmulator().FlushOutput();
    ASSERT_EQ(Row(1), "Menu principal");
    core::RunLocalCommand(kAltF7, true);
    core::ActiveEmulator().FlushOutput();
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(Row(row), "") << row;
    EXPECT_EQ(Row(25), std::string(51, ' ') + "ALT F1 Ajuda ALT F4 desliga");
    EXPECT_EQ(sent, "");
  }
}

TEST_F(CommandsTest, KeysReachTheCommandsOnlyWhereTheEmulatorDeclinesThem) {
  using config::TerminalType;
  const struct {
    TerminalType type;
    uint8_t code;
    bool alt;
    bool toHost;  // the emulator sent a sequence
    bool local;   // the command said or sounded something
    bool used;
  } cases[] = {
      {TerminalType::Vt100, kUp, false, true, false, true},
      {TerminalType::Vt100, kUp, true, false, true, true},
      {TerminalType::Vt100, kCtrlF9, false, true, false, true},
      {TerminalType::Vt100, kCtrlF9, true, false, true, true},
      {TerminalType::Vt100, kF1, false, true, false, true},
      {TerminalType::Vt100, kCtrlLeft, false, false, true, true},
      {TerminalType::Vt100, kCtrlRight, false, false, true, true},
      {TerminalType::Vt100, kAltA, false, false, true, true},  // ALT already released
      {TerminalType::Ti200, kDown, false, true, false, true},
      {TerminalType::Hp, kF1, false, true, false, true},
      {TerminalType::Hp, kCtrlF9, false, false, true, true},  // so is Ctrl+F9
      {TerminalType::Hp, kUp, false, true, false, true},
      {TerminalType::Vt100, 64, true, false, false, true},    // ALT F6: silence, nothing sent
      {TerminalType::Vt100, 200, true, false, false, false},  // no such command
      {TerminalType::Vt100, 51, true, false, false, false},   // in the letter range, no letter
      {TerminalType::Vt100, 130, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << config::TerminalName(c.type) << " code " << int(c.code)
                                    << (c.alt ? " with ALT" : ""));
    console::ResetForTests();
    config::Profile().terminal = c.type;
    Start(kMenuScreen + "\x1b[12;7H");
    sent.clear();
    EXPECT_EQ(core::RunLocalCommand(c.code, c.alt), c.used);
    EXPECT_EQ(!sent.empty(), c.toHost) << sent;
    EXPECT_EQ(!Said().empty(), c.local);
  }
}

TEST_F(CommandsTest, F9IsTheScreenReaderWithAnHpHostAndAltF9WithTheOthers) {
  using config::TerminalType;
  for (const auto& [type, alt] : {std::pair{TerminalType::Hp, false}, std::pair{TerminalType::Vt100, true}}) {
    SCOPED_TRACE(config::TerminalName(type));
    console::ResetForTests();
    config::Profile().terminal = type;
    // The review opens with a tone that empties the key queue; Esc leaves it.
    // A blank row at the cursor: nothing to say before the review opens.
    Keys("{wait 200}{Esc}");
    Start(type == TerminalType::Vt100 ? "\x1b[12;7H" : "");
    const int column = console::CursorColumn(), row = console::CursorRow();
    sent.clear();
    EXPECT_TRUE(core::RunLocalCommand(kAltF9, alt));
    EXPECT_TRUE(sent.empty()) << sent;
    // The blank row at the cursor (a click), the review's opening tone and
    // the two of Esc.
    EXPECT_EQ(Said(), (std::vector<std::string>{"click\t", "tone\t", "tone\t", "tone\t"}));
    EXPECT_EQ(console::CursorColumn(), column) << "the cursor is back where it was";
    EXPECT_EQ(console::CursorRow(), row);
  }
}

TEST_F(CommandsTest, AltF12SpeaksHpLabelsOnlyWithAnHpHost) {
  Start();
  EXPECT_TRUE(core::RunLocalCommand(kAltF12, true));
  EXPECT_TRUE(Said().empty());

  console::ResetForTests();
  config::Profile().terminal = config::TerminalType::Hp;
  Start();
  // The host shows the first label set and gives key 2 a two-row label.
  for (char ch : std::string("\x1b&jB\x1b&f1a2k16DEditar  Arquivo "))
    core::ActiveEmulator().Feed(static_cast<uint8_t>(ch));
  core::ActiveEmulator().FlushOutput();
  std::filesystem::remove(log);
  core::RunLocalCommand(kAltF12, true);
  const std::vector<std::string> expected = {"F1    f1",    "F2 Editar   Arquivo", "F3    f3",
                                             "F4    f4",    "F5    f5",            "F6    f6",
                                             "F7    f7",    "F8    f8"};
  EXPECT_EQ(Spoken(), expected);
}

TEST_F(CommandsTest, AltF3AsksWhatToReceiveAndEscapeDoesNothing) {
  Keys("{Esc}");
  Start(kMenuScreen + "\x1b[12;7H");
  core::RunLocalCommand(kAltF3, true);
  EXPECT_TRUE(Heard(codepage::ToUtf8(messages::MessageText("TNRECLNX")).insert(0, "speak\t")));
  EXPECT_FALSE(Heard("tone\t"));
  EXPECT_EQ(console::CursorColumn(), 7);
  EXPECT_EQ(console::CursorRow(), 12);
}

std::vector<std::string> MessageTexts(std::initializer_list<const char*> keys) {
  std::vector<std::string> texts;
  for (const char* key : keys) texts.push_back(Trimmed(codepage::ToUtf8(messages::MessageText(key))));
  return texts;
}

const auto kFirstPage = {"TNAJUT1", "TNAJUT2", "TNAJUT3",  "TNAJUT4",  "TNAJUT5",
                         "TNAJUT6", "TNAJUT7", "TNAJUT8",  "TNAJUT9",  "TNAJUT10",
                         "TNAJUT11", "TNAJUT12", "TNAPTENT"};
const auto kSecondPage = {"TNAJCIMA", "TNAJBAIX", "TNAJUESQ", "TNAJUDIR", "TNAJUHOM",
                          "TNAJUEND", "TNAJUPUP", "TNAJUPDN", "TNAJUCF5", "TNAJUCF8",
                          "TNAJUC11", "TNAJCINS", "TNAJSINS", "TNAJALT",  "TNAPTENT"};

TEST_F(CommandsTest, HelpShowsBothPagesAndPutsTheScreenBack) {
  const std::string dump = dir / "tela.txt";
  ScopedEnv screen{"ECOTERM_SCREEN", dump.c_str()};
  // A special key in between is neither Enter nor Escape.
  Keys("{F2}{Enter}{dump}{Enter}");
  Start(kMenuScreen + "\x1b[12;7H");
  const std::string before = console::ScreenText();

  EXPECT_TRUE(core::RunLocalCommand(kAltF1, true));

  std::vector<std::string> expected = MessageTexts(kFirstPage);
  for (const std::string& t : MessageTexts(kSecondPage)) expected.push_back(t);
  std::vector<std::string> spoken = Spoken();
  // Restoring the screen says the StatusLine hint again.
  ASSERT_FALSE(spoken.empty());
  EXPECT_EQ(spoken.back(), "ALT F1 Ajuda ALT F4 desliga");
  spoken.pop_back();
  EXPECT_EQ(spoken, expected);

  EXPECT_EQ(console::ScreenText(), before);
  EXPECT_EQ(console::CursorColumn(), 7);
  EXPECT_EQ(console::CursorRow(), 12);
  EXPECT_EQ(console::RegionBounds().bottom, 23);  // 0-based: row 24

  // The second page as it stood: the reading keys beside the first list,
  // the Ctrl and Shift commands from row 17.
  std::vector<std::string> rows;
  std::istringstream in(ReadFile(dump));
  for (std::string line; std::getline(in, line) && line != "\f";) rows.push_back(line);
  ASSERT_GE(rows.size(), 24u);
  EXPECT_EQ(Trimmed(rows[0]), "Ecoterm - Comandos locais");
  EXPECT_EQ(rows[2].rfind("ALT F1  ajuda", 0), 0u);
  EXPECT_EQ(codepage::Utf8ToCp1252(rows[2]).substr(34),
            messages::MessageText("TNAJCIMA") + std::string(80 - 34 - messages::MessageText("TNAJCIMA").size(), ' '));
  EXPECT_EQ(Trimmed(rows[16]), MessageTexts({"TNAJUCF5"})[0]);
  EXPECT_EQ(Trimmed(rows[22]), MessageTexts({"TNAPTENT"})[0]);
  EXPECT_EQ(Trimmed(rows[14]), "");  // the first page's "Aperte Enter" has gone
}

TEST_F(CommandsTest, HelpEscapeOnTheFirstPageSkipsTheSecond) {
  Keys("{Esc}{Enter}");
  Start(kMenuScreen + "\x1b[12;7H");
  const std::string before = console::ScreenText();
  core::RunLocalCommand(kAltF1, true);
  std::vector<std::string> spoken = Spoken();
  ASSERT_FALSE(spoken.empty());
  spoken.pop_back();
  EXPECT_EQ(spoken, MessageTexts(kFirstPage));
  EXPECT_EQ(console::ScreenText(), before);
  EXPECT_FALSE(console::KeyWaiting());
}

TEST_F(CommandsTest, HelpOnAShortScreenScrollsAndStillPutsItBack) {
  // Ten host rows: both pages run past the bottom.
  config::Profile().lines = 10;
  console::SetScreenRows(11);
  Keys("{Enter}{Enter}");
  Start("\x1b[1;1Hprimeira\x1b[10;1Hdecima\x1b[5;3H");
  const std::string before = console::ScreenText();
  core::RunLocalCommand(kAltF1, true);
  EXPECT_EQ(console::ScreenText(), before);
  EXPECT_EQ(console::CursorColumn(), 3);
  EXPECT_EQ(console::CursorRow(), 5);
  EXPECT_EQ(console::RegionBounds().bottom, 9);
}

TEST_F(CommandsTest, QuickSettingsSaveLynxModeAndKeepTheOtherKeys) {
  const std::string section =
      "[casa]\r\nNOMECOMPUT=10.0.0.5\r\nPORTA=2323\r\nVELOCIDADE=3\r\nMODOFALA=N\r\n"
      "SOLETRA=SIM\r\nTERMINAL=vt100\r\nNUMLINHAS=24\r\nCOLUNABIP=70\r\nUSAACENTOS=SIM\r\n"
      "ENVIASONOENTER=NAO\r\nENTERGERACRLF=SIM\r\nPGUPCOMCTL=NAO\r\nARQALTS=casa.amb\r\n"
      "DELAYBUSCA=300\r\nARQLYNX=lynx.txt\r\nARQTELAS=telas.txt\r\n";
  const std::string other = "[outro]\r\nNOMECOMPUT=outro.example\r\nMODOFALA=V\r\n";
  WriteFile(settings::EcotermIniPath(), section + other);
  // The form drops keys typed ahead, so the keys wait until it asks ({dump}
  // is passed only when the program waits for a key). Speed as it is; the
  // mode field's first key replaces its letter.
  Keys("{dump}{Enter}l{Enter}{Esc}");
  core::LoadProfile("casa");
  base::CurrentSession().profileSection = "casa";
  Start(kMenuScreen + "\x1b[12;7H");
  const std::string before = console::ScreenText();
  EXPECT_TRUE(core::RunLocalCommand(kCtrlF5, true));

  EXPECT_EQ(config::Profile().speechMode, config::SpeechMode::Lynx);
  const std::string ini = settings::EcotermIniPath();
  EXPECT_EQ(config::ReadProfileValue("casa", "MODOFALA"), "L");
  const struct {
    const char* key;
    const char* value;
  } kept[] = {{"NOMECOMPUT", "10.0.0.5"}, {"PORTA", "2323"},       {"VELOCIDADE", "3"},
              {"SOLETRA", "SIM"},         {"TERMINAL", "vt100"},   {"NUMLINHAS", "24"},
              {"COLUNABIP", "70"},        {"USAACENTOS", "SIM"},   {"ENVIASONOENTER", "NAO"},
              {"ENTERGERACRLF", "SIM"},   {"PGUPCOMCTL", "NAO"},   {"ARQALTS", "casa.amb"},
              {"DELAYBUSCA", "300"},      {"ARQLYNX", "lynx.txt"}, {"ARQTELAS", "telas.txt"}};
  for (const auto& k : kept) EXPECT_EQ(config::ReadProfileValue("casa", k.key), k.value) << k.key;
  // The nickname keeps its settings: nothing is saved under the address.
  EXPECT_EQ(config::ReadProfileValue("10.0.0.5", "MODOFALA"), "");
  EXPECT_EQ(config::ReadProfileValue("outro", "MODOFALA"), "V");
  EXPECT_EQ(ReadFile(ini).find(other) != std::string::npos, true) << ReadFile(ini);

  EXPECT_EQ(console::ScreenText(), before);
  EXPECT_EQ(console::CursorColumn(), 7);
  EXPECT_EQ(console::CursorRow(), 12);
}

// Every key of the command table, pressed as the user presses it (ALT where
// the emulator would take it, Shift for the shifted rows) and answered with
// Esc wherever a command asks: none may end in nothing but a warning tone,
// the mark of a command not built.
TEST_F(CommandsTest, EveryKeyOfTheTableReachesARealCommand) {
  using console::KeyCode;
  const std::map<KeyCode, std::string> names = {
      {KeyCode::F1, "F1"},     {KeyCode::F2, "F2"},       {KeyCode::F3, "F3"},
      {KeyCode::F4, "F4"},     {KeyCode::F5, "F5"},       {KeyCode::F6, "F6"},
      {KeyCode::F7, "F7"},     {KeyCode::F8, "F8"},       {KeyCode::F9, "F9"},
      {KeyCode::F10, "F10"},   {KeyCode::F11, "F11"},     {KeyCode::F12, "F12"},
      {KeyCode::Home, "Home"}, {KeyCode::Up, "Up"},       {KeyCode::PgUp, "PgUp"},
      {KeyCode::Left, "Left"}, {KeyCode::Right, "Right"}, {KeyCode::End, "End"},
      {KeyCode::Down, "Down"}, {KeyCode::PgDn, "PgDn"},   {KeyCode::CtrlF3, "Ctrl+F3"},
      {KeyCode::CtrlF5, "Ctrl+F5"}, {KeyCode::CtrlF8, "Ctrl+F8"}, {KeyCode::CtrlF9, "Ctrl+F9"},
      {KeyCode::CtrlF11, "Ctrl+F11"}, {KeyCode::CtrlLeft, "Ctrl+Left"},
      {KeyCode::CtrlRight, "Ctrl+Right"}, {KeyCode::ShiftIns, "Shift+Ins"},
      {KeyCode::CtrlIns, "Ctrl+Ins"},
  };
  std::string answers;
  for (int i = 0; i < 8; ++i) answers += "{wait 150}{Esc}";
  std::set<std::string> stubs;
  for (const core::LocalCommandRow& row : core::LocalCommands()) {
    if (!row.run) continue;
    ASSERT_TRUE(names.count(row.key)) << int(console::Code(row.key));
    // Ctrl+ALT+F11 is the Braille keyboard's: Ctrl+F11 is ours with an HP
    // host, whose emulator leaves it alone.
    const bool hp = row.key == KeyCode::CtrlF11;
    std::string key = names.at(row.key);
    if (row.shifted) key = "Shift+" + key;
    if (row.altNeeded && !hp) key = "Alt+" + key;
    SCOPED_TRACE(key);
    console::ResetForTests();
    config::Profile() = config::HostProfile{};
    if (hp) config::Profile().terminal = config::TerminalType::Hp;
    Keys("{" + key + "}" + answers);
    Start(kMenuScreen + "\x1b[12;7H");
    ASSERT_EQ(console::NextKey(), 0);
    const uint8_t code = console::NextKey();
    ASSERT_EQ(code, console::Code(row.key));
    core::RunLocalCommand(code, console::LastKeyAltHeld());
    if (Said() == std::vector<std::string>{"tone\t"}) stubs.insert(key);
  }
  EXPECT_EQ(stubs, std::set<std::string>{});
}

}  // namespace
