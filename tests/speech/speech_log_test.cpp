// The speech log: what each operation writes, the key-queue rules, the
// sound lookup and the speed level.
#include "speech/speech.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/test_support.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// A missing file gives an empty list, so a test can expect no lines whether or not the log was
// ever created. The newline that ends the last entry adds no empty line to the result.
std::vector<std::string> LogLines(const std::string& path) {
  std::vector<std::string> lines;
  if (!testsupport::FileExists(path)) return lines;
  std::istringstream in(testsupport::ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// keys: what the key script types, nullptr for no script.
std::string KeyScript(const TempDir& dir, const char* keys) {
  if (!keys) return "";
  WriteFile(dir / "keys.txt", keys);
  return dir / "keys.txt";
}

// Member order matters. dir_ comes first because the key script and the variables are built from
// its path, and it is destroyed last, after the variables. The destructor body runs before any
// member goes, so both resets still see the test's own environment and folder.
class SpeechLog : public ::testing::Test {
 protected:
  explicit SpeechLog(const char* keys = nullptr)
      : keyScript_(KeyScript(dir_, keys)),
        console_("ECOTERM_CONSOLE", "headless"),
        home_("QUIRVA_HOME", dir_.path().c_str()),
        log_("ECOTERM_SPEECH_LOG", LogPath().c_str()),
        keys_("ECOTERM_KEYS", keys ? keyScript_.c_str() : nullptr) {
    // A family file of its own, with empty sound folders: a key it lacked
    // would be read from the bundled file, and its recordings heard.
    WriteFile(dir_ / "QUIRVA.INI", "[TRADUTOR]\nDIRLETRAS=\nDIRDIFONES=\n[ECOTERM]\nDIRECOTERM=\n");
    // This runs in the constructor body, after the members have set the variables and written any
    // key script.
    console::ResetForTests();
    speech::SetSpeechServerActive(false);
  }
  ~SpeechLog() override {
    console::ResetForTests();
    speech::ResetSpeechForTests();
  }

  std::string LogPath() const { return dir_ / "speech.log"; }
  std::vector<std::string> Lines() const { return LogLines(LogPath()); }

  TempDir dir_;
  std::string keyScript_;
  ScopedEnv console_, home_, log_, keys_;
};

TEST_F(SpeechLog, EachOperationWritesItsKind) {
  speech::Speak("bom dia");
  speech::SpeakLetter('a');
  speech::SpellText("ls");
  speech::PlayNamedSound("_DEL");                                     // no text of its own
  speech::PlayNamedSound("TNINIC");                                   // a message: the catalogue's text
  speech::PlayNamedSound("TNCONOK", "Conex\xE3o\r\nrealizada");  // the text given
  // Logged as "click" with an empty text. The tab stays there, whereas a sound without text, such
  // as _DEL, ends right after its name.
  speech::WaitSilent();
  speech::WarningTone();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"speak\tbom dia", "letter\ta", "spell\tls",
                                               "sound\t_DEL", "sound\tTNINIC\tEcoterm - Quarel - v.",
                                               "sound\tTNCONOK\tConexão  realizada",
                                               "click\t", "tone\t"}));
}

TEST_F(SpeechLog, TextIsWindows1252WrittenAsUtf8OnOneLine) {
  // Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so this also
  // tells the two code pages apart. It becomes three bytes in UTF-8.
  speech::Speak("a\xE7\xE3o \x80 5");  // "ação € 5"
  speech::SpeakLetter(0xC9);             // É
  // CR, LF and tab each become one space, so "duas\r\nlinhas" has two spaces in the log and the
  // entry stays on one line. The two letter entries follow the whole text.
  speech::Speak("duas\r\nlinhas\tfim");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"speak\ta\xC3\xA7\xC3\xA3o \xE2\x82\xAC 5",
                                               "letter\t\xC3\x89", "speak\tduas  linhas fim",
                                               // CR and LF are said by their letter sounds
                                               "letter\t ", "letter\t "}));
}

TEST_F(SpeechLog, AppendsToWhatIsThere) {
  WriteFile(LogPath(), "speak\tantes\n");
  speech::Speak("depois");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"speak\tantes", "speak\tdepois"}));
}

TEST_F(SpeechLog, NothingIsWrittenWithoutALogFile) {
  // A null and an empty value must both turn the log off. The cast gives the two list items one
  // type, without which the loop would not compile.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv off("ECOTERM_SPEECH_LOG", value);
    speech::Speak("ninguem ouve");
    speech::WaitSilent();
  }
  EXPECT_FALSE(testsupport::FileExists(LogPath()));
}

TEST_F(SpeechLog, EmptyTextsSayNothing) {
  speech::Speak("");
  speech::SpellText("");
  // Not even a bare "speak" or "spell" entry may appear.
  EXPECT_TRUE(Lines().empty());
}

// A waiting key: spelling stops, the warning tone throws every key away,
// IsSpeaking stops speech (the console hears message 1123) and leaves the
// key for its caller.
class SpeechLogKeys : public SpeechLog {
 protected:
  SpeechLogKeys() : SpeechLog("xyz") {
    console::SetMessageHook([this](const console::Message& m) {
      if (m.id == console::kMsgStopSpeech) ++stops_;
      return intptr_t{0};
    });
  }
  int stops_ = 0;
};

TEST_F(SpeechLogKeys, SpellingStopsAtAWaitingKey) {
  speech::SpellText("abc");
  // The key is already waiting before the first letter, so not even the "spell" entry is written.
  EXPECT_TRUE(Lines().empty());
  // Asserted, not just expected, so that NextKey is never asked for a key that is not there.
  // Getting 'x', the first of "xyz", shows that nothing was taken from the queue.
  ASSERT_TRUE(console::KeyWaiting());
  EXPECT_EQ(console::NextKey(), 'x');
}

TEST_F(SpeechLogKeys, IsSpeakingStopsSpeechAndKeepsTheKey) {
  EXPECT_FALSE(speech::IsSpeaking());
  // The stop message is counted by the hook, so the messages are pumped before the count is read.
  console::PumpMessages();
  EXPECT_EQ(stops_, 1);
  ASSERT_TRUE(console::KeyWaiting());
  EXPECT_EQ(console::NextKey(), 'x');
}

TEST_F(SpeechLogKeys, WarningToneEmptiesTheKeyQueue) {
  speech::WarningTone();
  EXPECT_FALSE(console::KeyWaiting());
  EXPECT_EQ(Lines(), std::vector<std::string>{"tone\t"});
}

TEST_F(SpeechLog, IsSpeakingWithNoKeyStopsNothing) {
  int stops = 0;
  console::SetMessageHook([&](const console::Message& m) {
    if (m.id == console::kMsgStopSpeech) ++stops;
    return intptr_t{0};
  });
  EXPECT_FALSE(speech::IsSpeaking());
  console::PumpMessages();
  EXPECT_EQ(stops, 0);
  // An explicit stop must raise the count to 1. This proves the hook does hear the message, so the
  // zero above means that none was sent.
  speech::StopSpeech();
  console::PumpMessages();
  EXPECT_EQ(stops, 1);
}

TEST_F(SpeechLog, SoundExistsLooksInTheRightFolder) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_ / "letras");
  fs::create_directories(dir_ / "sons/pasta.wav");
  WriteFile(dir_ / "letras/_97.wav", "RIFF");
  WriteFile(dir_ / "letras/_ZERO.WAV", "RIFF");
  WriteFile(dir_ / "sons/tnfim.wav", "RIFF");
  WriteFile(dir_ / "sons/TNInic.Wav", "RIFF");
  WriteFile(dir_ / "sons/_98.wav", "RIFF");  // a letter sound, but in the wrong folder
  // The family settings keep Windows separators.
  testsupport::WriteFamilySettings(dir_ / "QUIRVA.INI",
                                   "[TRADUTOR]\r\nDIRLETRAS=" + dir_.path() + "\\letras\r\n");

  // Three spellings of one folder, with no separator at the end, with one, and with a Windows
  // separator, must give the same answers.
  for (std::string folder : {dir_ / "sons", dir_ / "sons/", dir_.path() + "\\sons"}) {
    SCOPED_TRACE(folder);
    speech::StartSpeech(3, folder);
    // Names with a leading underscore are looked up in the letters folder, the others in the
    // folder given to StartSpeech. Case is ignored, so "tninic" finds TNInic.Wav. The name goes
    // without its extension, so "_97.wav" fails although _97.wav exists, and "pasta" fails because
    // pasta.wav is a folder.
    struct Case {
      const char* name;
      bool exists;
    } cases[] = {
        {"_97", true},     {"_zero", true},   {"_98", false},  {"tnfim", true},
        {"TNFIM", true},   {"tninic", true},  {"missing", false}, {"", false},
        {"pasta", false},  {"_97.wav", false},
    };
    for (const auto& c : cases) EXPECT_EQ(speech::SoundExists(c.name), c.exists) << c.name;
  }
}

TEST_F(SpeechLog, SpeedLevelAtStart) {
  // A level from 1 to 5 wins over the setting: 2 with "4" gives 2. Level 0 takes the setting, so
  // "4" gives 4, while an empty, out of range or non-numeric one gives 3. Levels 7 and -1 also end
  // at 3.
  struct Case {
    int level;
    const char* velocidade;  // [TRADUTOR] VELOCIDADE
    int expected;
  } cases[] = {
      {2, "4", 2}, {5, "", 5}, {0, "4", 4}, {0, "", 3}, {0, "9", 3},
      {0, "x", 3}, {7, "", 3}, {-1, "", 3}, {1, "", 1},
  };
  for (const auto& c : cases) {
    // The file is rewritten on each turn, and StartSpeech must read it afresh for the new value to
    // count.
    testsupport::WriteFamilySettings(dir_ / "QUIRVA.INI",
                                     std::string("[TRADUTOR]\r\nVELOCIDADE=") + c.velocidade + "\r\n");
    speech::StartSpeech(c.level, "");
    EXPECT_EQ(speech::SpeedLevel(), c.expected) << c.level << " " << c.velocidade;
  }
  // The last case left the level at 1, so reading 5 shows that the level can change without a new
  // start.
  speech::ApplySpeedLevel(5);
  EXPECT_EQ(speech::SpeedLevel(), 5);
}

TEST_F(SpeechLog, WriteAndSpeakShowsThenSays) {
  console::MoveCursor(3, 2);
  speech::WriteAndSpeak("Conex\xE3o");
  EXPECT_EQ(console::CharAt(3, 2), 'C');
  // The screen keeps the Windows-1252 byte, while the log gets UTF-8. The word is 7 bytes from
  // column 3, so its sixth letter is at column 8 and the cursor ends at 10.
  EXPECT_EQ(console::CharAt(8, 2), 0xE3);
  EXPECT_EQ(console::CursorColumn(), 10);
  EXPECT_EQ(console::CursorRow(), 2);
  speech::WriteLineAndSpeak("OK");
  EXPECT_EQ(console::CharAt(10, 2), 'O');
  // Only the line form moves on to the first column of the next row; columns count from 1. The
  // line break is not part of the logged text.
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::CursorRow(), 3);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"speak\tConex\xC3\xA3o", "speak\tOK"}));
}

}  // namespace
