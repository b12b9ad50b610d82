// The programmed ALT keys on the headless console: the file read and
// written with real files, the keys run against drawn screens, and the
// dialogue driven by key scripts.
#include "reading/alt_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/host_profile.h"
#include "base/ini.h"
#include "console/console.h"
#include "core/commands.h"
#include "core/profile.h"
#include "speech/speech.h"
#include "support/console_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using reading::AltKey;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Checks the programmed ALT keys at three levels: the key file read and written on disk, a key run
// against a drawn screen, and the dialogue that programs a key, driven by scripted key presses.
// The list of keys and the file it belongs to are shared state of the program, so the fixture
// resets them before and after each test and points the family settings at a file in its own
// folder. A typical test fills the list or writes a file, empties the speech log, makes one call,
// then compares the list, the file's bytes, the log or the cursor. Tests of the dialogue must load
// their script before the call, since it reads its keys from there.
std::string Record(char key, const std::string& position, const std::string& text,
                   const std::string& action, const char* end = "\r\n") {
  // The position line is column then row, but the action's area is row then column. Record('A', "1
  // 3", "Saldo:", "L3,8,3,13") looks for the text at column 1 of row 3 and acts on row 3, columns
  // 8 to 13. The leading std::string makes the whole chain string concatenation.
  return std::string("*") + end + key + end + position + end + text + end + action + end;
}

// Column comes before row in AltKey too, so {'A', 1, 3, ...} in the tables means column 1, row 3.
bool Same(const AltKey& a, const AltKey& b) {
  return a.key == b.key && a.column == b.column && a.row == b.row && a.text == b.text &&
         a.action == b.action;
}

class AltKeys : public testsupport::HeadlessConsoleTest {
 protected:
  // The audio variable is set in the initialiser list, so it is in place before the body starts
  // the console. The family's file name and the screens file both point into the test's folder,
  // which keeps saves and the G action there.
  AltKeys() : audio_("ECOTERM_AUDIO", "null") {
    reading::ResetAltKeys();
    ini::WriteKey(dir_ / "QUIRVA.INI", "ECOTERM", "ARQALTS", SaveFile());
    config::Profile().screensFile = dir_ / "telas.txt";
    StartConsole(24, 1);
    console::SetInstantPauses(true);
  }
  // The list and the instant pauses outlive the fixture object, so they are put back here for
  // whichever test runs next.
  ~AltKeys() override {
    reading::ResetAltKeys();
    console::SetInstantPauses(false);
  }

  std::string SaveFile() const { return dir_ / "teclas.amb"; }

  // The list as a run has it: in memory and in the file it came from.
  void Hold(const std::vector<AltKey>& list) {
    reading::AltKeys() = list;
    // An ASSERT here leaves this helper, not the test that called it; the caller goes on with the
    // list set in memory.
    ASSERT_TRUE(reading::SaveAltKeys());
  }

  // A console fed from the script, with the screen most cases use.
  void Keys(const std::string& script) {
    // The console is started anew with the script, so instant pauses are set again and the screen
    // redrawn. The log is read last and thrown away, so a test sees only what its own call says.
    StartScripted(script);
    console::SetInstantPauses(true);
    DrawScreen();
    Spoken();
  }

  static void Put(int column, int row, const std::string& text) {
    console::MoveCursor(column, row);
    console::WriteText(text);
  }
  static void DrawScreen() {
    // The tests' coordinates depend on these texts. In row 3 "Saldo:" fills columns 1 to 6 and
    // "123,45" columns 8 to 13; "Menu principal" and "Conta corrente" are 14 columns wide.
    Put(1, 1, "Menu principal");
    Put(1, 3, "Saldo: 123,45");
    Put(1, 5, "Conta corrente");
    // Eight characters from column 75: "fim" in 75 to 77, two blanks, A in column 80, then B and C
    // in the next row.
    Put(75, 7, "fim  ABC");  // runs to column 80 and on to the next row
    Put(1, 24, "ultima linha");
    // Tests that care where the cursor stands must place it after this call, not before.
    console::MoveCursor(4, 5);
  }

  // The speech log, trailing tabs and blanks removed.
  Lines Log() {
    Lines log;
    // Spoken hands over what was logged since it was last read, so a test that checks several
    // things about one call keeps the result in a variable. After trimming, a line with a kind and
    // no text is just the kind, such as "letter" for a blank cell.
    for (std::string line : Spoken()) {
      while (!line.empty() && (line.back() == '\t' || line.back() == ' ')) line.pop_back();
      log.push_back(line);
    }
    return log;
  }
  // Texts spoken and spelled, clicks and tones: a number's recorded words
  // and the letters between them are left out.
  Lines Said() {
    // A line is kept when it begins with one of the four kinds. None of them is the beginning of
    // another, so a line is not added twice.
    Lines said;
    for (const std::string& line : Log())
      for (const char* kind : {"speak", "spell", "click", "tone"})
        if (line.rfind(kind, 0) == 0) said.push_back(line);
    return said;
  }
  bool Heard(const std::string& fragment) {
    for (const std::string& line : Log())
      if (line.find(fragment) != std::string::npos) return true;
    return false;
  }

  testsupport::ScopedEnv audio_;
};

// ---- The file ----

struct LoadCase {
  // Expected is what must be in the list after loading, including the records read before a
  // damaged one.
  const char* name;
  std::string file;
  std::vector<AltKey> expected;
  bool readError;
};

TEST_F(AltKeys, LoadReadsTheRecordsAndStopsAtADamagedOne) {
  // Longer than the 80 characters kept of a key text. In the same row of the table the action is
  // cut to 16 characters, and the record after it must still be found.
  const std::string longText(100, 'x');
  // A damaged record ends the reading but keeps what came before: with B's position unreadable, A
  // stays, and C, though well formed, is not taken. 99999999999 does not fit in 32 bits and counts
  // as damage, as does a record whose last lines are missing.
  const LoadCase cases[] = {
      {"two records with CR LF",
       Record('A', "1 3", "Saldo:", "L3,8,3,13") + Record('1', "5 1", "", "S1,1,1,80"),
       {{'A', 1, 3, "Saldo:", "L3,8,3,13"}, {'1', 5, 1, "", "S1,1,1,80"}},
       false},
      {"LF-only lines, no line break at the very end",
       "*\nB\n2 4\nabc\nG1,1,2,80", {{'B', 2, 4, "abc", "G1,1,2,80"}}, false},
      {"empty and starred lines before the key, blanks and a tab between the numbers",
       "\r\n**\r\n\r\n*\r\nC\r\n  7 \t 9 trailing\r\nk\r\nD0,0,0,0\r\n\r\n\r\n",
       {{'C', 7, 9, "k", "D0,0,0,0"}}, false},
      {"a lowercase key is taken in capitals, the rest of the key line is dropped",
       Record('q', "1 1", "t", "L"), {{'Q', 1, 1, "t", "L"}}, false},
      {"over-long lines are cut and the next record still read",
       Record('A', "1 1", longText, "L1,1,1,80,and-far-too-much") + Record('B', "2 2", "y", "S"),
       {{'A', 1, 1, std::string(80, 'x'), "L1,1,1,80,and-fa"}, {'B', 2, 2, "y", "S"}}, false},
      {"letters in the position line stop the loading",
       Record('A', "1 1", "", "L") + Record('B', "um dois", "", "L") + Record('C', "1 1", "", "L"),
       {{'A', 1, 1, "", "L"}}, true},
      {"only one number",
       Record('A', "1 1", "", "L") + Record('B', "12", "", "L"), {{'A', 1, 1, "", "L"}}, true},
      {"a number too big for 32 bits", Record('A', "99999999999 1", "", "L"), {}, true},
      {"a record cut short at the end of the file",
       Record('A', "1 1", "", "L") + "*\r\nB\r\n1 1\r\n", {{'A', 1, 1, "", "L"}}, true},
      {"an empty file", "", {}, false},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A leftover entry, so a load that added to the list instead of replacing it would fail the
    // size check, even for an empty file.
    reading::AltKeys().push_back({'Z', 1, 1, "old", "L"});
    WriteFile(dir_ / "in.amb", c.file);
    Spoken();
    console::MoveCursor(1, 10);
    reading::LoadAltKeys(dir_ / "in.amb");
    const std::vector<AltKey>& list = reading::AltKeys();
    // Stops the test when the sizes differ, since the loop below indexes both lists.
    ASSERT_EQ(list.size(), c.expected.size());
    for (size_t i = 0; i < list.size(); ++i) EXPECT_TRUE(Same(list[i], c.expected[i])) << i;
    const Lines log = Log();
    bool errorSaid = false, countSaid = false;
    for (const std::string& line : log) {
      // The error is searched for inside the line, while the count must be a line of its own. Both
      // are expected exactly when reading failed; a good file loads without an announcement of its
      // count.
      errorSaid |= line.find("Erro ao ler o arquivo das teclas ALT") != std::string::npos;
      countSaid |= line == "speak\t" + std::to_string(c.expected.size());
    }
    EXPECT_EQ(errorSaid, c.readError);
    EXPECT_EQ(countSaid, c.readError) << "the count of definitions read";
  }
}

TEST_F(AltKeys, LoadKeepsTwoHundredAndSaysTheRest) {
  std::string file;
  // 205 records with the letters going round, five more than the list takes. The first 200 stay,
  // and the surplus is reported with the same message as a damaged file, followed by the count.
  for (int i = 0; i < 205; ++i) file += Record(static_cast<char>('A' + i % 26), "1 1", "", "L");
  WriteFile(dir_ / "many.amb", file);
  Spoken();
  reading::LoadAltKeys(dir_ / "many.amb");
  EXPECT_EQ(reading::AltKeys().size(), reading::kMaxAltKeys);
  bool errorSaid = false, countSaid = false;
  for (const std::string& line : Log()) {
    errorSaid |= line.find("Erro ao ler o arquivo das teclas ALT") != std::string::npos;
    countSaid |= line == "speak\t200";
  }
  EXPECT_TRUE(errorSaid);
  EXPECT_TRUE(countSaid);
}

TEST_F(AltKeys, WhatCannotBeOpenedLeavesTheListEmptySilently) {
  std::filesystem::create_directories(dir_ / "a-folder.amb");
  for (const std::string& name : {std::string(dir_ / "missing.amb"), std::string(dir_ / "a-folder.amb")}) {
    SCOPED_TRACE(name);
    // Something to lose: a name that cannot be opened must still clear the old list.
    reading::AltKeys().push_back({'Z', 1, 1, "old", "L"});
    Spoken();
    reading::LoadAltKeys(name);
    EXPECT_TRUE(reading::AltKeys().empty());
    // Unlike a damaged file, a missing one gives no message and no count; a folder under that name
    // is treated alike.
    EXPECT_TRUE(Log().empty());
  }
}

// An empty name is the family's file, else ecoterm.amb; a relative name
// lies in the settings folder, whatever the current folder.
TEST_F(AltKeys, NamesAreResolvedAsTheSettingsSay) {
  // Given is the name passed in, as from a host's profile; family is what the settings hold. A
  // relative name is joined to the settings folder, and its backslashes become slashes, so
  // sub\casa.amb is found under sub.
  struct Case {
    const char* name;
    std::string given, family, expected;
  } cases[] = {
      {"EmptyNameIsTheFamilysFile", "", SaveFile(), SaveFile()},
      {"RelativeFamilyFile", "", "familia.amb", dir_ / "familia.amb"},
      {"NoneNamedIsTheDefault", "", "", dir_ / "ecoterm.amb"},
      {"RelativeName", "casa.amb", SaveFile(), dir_ / "casa.amb"},
      {"RelativeNameWithBackslashes", "sub\\casa.amb", "", dir_ / "sub/casa.amb"},
      {"AbsoluteName", "/outro/casa.amb", "", "/outro/casa.amb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ini::WriteKey(dir_ / "QUIRVA.INI", "ECOTERM", "ARQALTS", c.family);
    EXPECT_EQ(reading::AltKeysFile(c.given), c.expected);
  }
  ini::WriteKey(dir_ / "QUIRVA.INI", "ECOTERM", "ARQALTS", "");
  WriteFile(dir_ / "ecoterm.amb", Record('M', "1 1", "Menu", "L1,1,1,14"));
  // Checks that loading follows the same rule as the name lookup above: the file just written must
  // be the one read.
  reading::LoadAltKeys("");
  ASSERT_EQ(reading::AltKeys().size(), 1u);
  EXPECT_EQ(reading::AltKeys()[0].key, 'M');
}

// A file with a record that cannot be read keeps it: a save does not write
// over it, and says so.
TEST_F(AltKeys, ADamagedFileIsNeverWrittenOver) {
  // A is readable and B has no numbers in its position line. After loading, the list holds A
  // alone, so writing it out would lose B's lines.
  const std::string damaged = Record('A', "1 1", "", "L") + "*\r\nB\r\nxx\r\n\r\nL\r\n";
  WriteFile(SaveFile(), damaged);
  reading::LoadAltKeys(SaveFile());
  EXPECT_EQ(reading::AltKeys().size(), 1u);
  Spoken();
  EXPECT_FALSE(reading::SaveAltKeys());
  EXPECT_TRUE(Heard("O arquivo das teclas ALT tem erros e não foi alterado"));
  // Compared byte for byte: even a rewrite that kept the good record would show.
  EXPECT_EQ(ReadFile(SaveFile()), damaged);
}

TEST_F(AltKeys, SaveWritesTheFiveLineRecordsThatLoadReadsBack) {
  const std::vector<AltKey> list = {{'A', 1, 3, "Saldo:", "L3,8,3,13"},
                                    {'7', 80, 24, "", "G1,1,24,80"}};
  reading::AltKeys() = list;
  ASSERT_TRUE(reading::SaveAltKeys());
  // The position of 7 is written "80 24", column first, and its key text, which is empty, still
  // takes a line. Without that line the action would be read as the key text.
  EXPECT_EQ(ReadFile(SaveFile()),
            "*\r\nA\r\n1 3\r\nSaldo:\r\nL3,8,3,13\r\n*\r\n7\r\n80 24\r\n\r\nG1,1,24,80\r\n");
  reading::LoadAltKeys(SaveFile());
  ASSERT_EQ(reading::AltKeys().size(), 2u);
  for (size_t i = 0; i < list.size(); ++i) EXPECT_TRUE(Same(reading::AltKeys()[i], list[i]));
  // Nothing but the file is left in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// A key file edited on Linux (UTF-8) and one from an older installation
// (Windows-1252) both match the screen's accented text and are written back
// in the encoding they came in.
TEST_F(AltKeys, Utf8AndWindows1252FilesLoadAlikeAndKeepTheirEncoding) {
  struct Case {
    const char* name;
    std::string file;
    // The added key's text is the single byte E9 in memory. It must be written as C3 A9 in the
    // UTF-8 file and as E9 in the Windows-1252 one, beside the record that was already there.
    std::string saved;  // after one more key was added
  } cases[] = {
      {"UTF-8", "*\r\n\xc3\x89\r\n1 3\r\nA\xc3\xa7\xc3\xa3o:\r\nL3,1,3,80\r\n",
       "*\r\nB\r\n1 1\r\n\xc3\xa9\r\nL\r\n*\r\n\xc3\x89\r\n1 3\r\nA\xc3\xa7\xc3\xa3o:\r\nL3,1,3,80\r\n"},
      {"Windows-1252", "*\r\n\xc9\r\n1 3\r\nA\xe7\xe3o:\r\nL3,1,3,80\r\n",
       "*\r\nB\r\n1 1\r\n\xe9\r\nL\r\n*\r\n\xc9\r\n1 3\r\nA\xe7\xe3o:\r\nL3,1,3,80\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(SaveFile(), c.file);
    reading::LoadAltKeys(SaveFile());
    ASSERT_EQ(reading::AltKeys().size(), 1u);
    // In memory both files look the same, in Windows-1252: the key is the one byte C9, though the
    // UTF-8 file spells it C3 89. One expected value therefore serves both rows.
    EXPECT_TRUE(Same(reading::AltKeys()[0], AltKey{0xC9, 1, 3, "A\xe7\xe3o:", "L3,1,3,80"}));
    reading::AltKeys().insert(reading::AltKeys().begin(), AltKey{'B', 1, 1, "\xe9", "L"});
    ASSERT_TRUE(reading::SaveAltKeys());
    EXPECT_EQ(ReadFile(SaveFile()), c.saved);
  }
}

TEST_F(AltKeys, SaveGoesToTheSettingsFolderWhenTheFamilyNamesNoFile) {
  ini::WriteKey(dir_ / "QUIRVA.INI", "ECOTERM", "ARQALTS", "");
  EXPECT_EQ(reading::AltKeysSaveFile(), dir_ / "ecoterm.amb");
  reading::AltKeys() = {{'B', 1, 1, "", "L"}};
  ASSERT_TRUE(reading::SaveAltKeys());
  // This replaces the list, so the one entry found must have come from the file just saved.
  reading::LoadAltKeys("");
  ASSERT_EQ(reading::AltKeys().size(), 1u) << "the default of saving is the default of loading";
}

// A host's own file (its profile's ARQALTS) gets its definitions back; a
// host without one saves where the family settings say.
TEST_F(AltKeys, SaveGoesBackToTheFileTheListCameFrom) {
  WriteFile(dir_ / "host.amb", Record('A', "1 1", "", "L1,1,1,80"));
  // Loading also sets where the next save goes; the family's file is a different one here, so a
  // save to the wrong place would be noticed when the file is read again.
  reading::LoadAltKeys(dir_ / "host.amb");
  ASSERT_EQ(reading::AltKeys().size(), 1u);
  EXPECT_EQ(reading::AltKeysSaveFile(), dir_ / "host.amb");
  reading::AltKeys().push_back({'B', 2, 3, "x", "L"});
  ASSERT_TRUE(reading::SaveAltKeys());
  reading::LoadAltKeys(dir_ / "host.amb");
  EXPECT_EQ(reading::AltKeys().size(), 2u);
  // Forgets the file along with the list, so saving goes by the family settings again.
  reading::ResetAltKeys();
  EXPECT_NE(reading::AltKeysSaveFile(), dir_ / "host.amb");
}

TEST_F(AltKeys, SaveWritesThroughALinkToTheFileItNames) {
  std::filesystem::create_directories(dir_ / "real");
  WriteFile(dir_ / "real/keys.amb", Record('Z', "1 1", "", "L"));
  std::filesystem::create_symlink(dir_ / "real/keys.amb", dir_ / "link.amb");
  ini::WriteKey(dir_ / "QUIRVA.INI", "ECOTERM", "ARQALTS", dir_ / "link.amb");
  reading::AltKeys() = {{'B', 2, 3, "x", "L"}};
  ASSERT_TRUE(reading::SaveAltKeys());
  // Both halves are needed: putting a new file in the link's place would make the text readable
  // under that name, but the link would be gone and the real file left with its old record.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.amb"));
  EXPECT_EQ(ReadFile(dir_ / "real/keys.amb"), Record('B', "2 3", "x", "L"));
}

TEST_F(AltKeys, AFailedSaveSaysSoAndKeepsTheOldFileAndTheList) {
  WriteFile(SaveFile(), Record('A', "1 1", "", "L"));
  // A folder in the file's place cannot be written.
  ini::WriteKey(dir_ / "QUIRVA.INI", "ECOTERM", "ARQALTS", dir_ / "folder");
  std::filesystem::create_directories(dir_ / "folder");
  reading::AltKeys() = {{'B', 1, 1, "", "L"}, {'C', 1, 1, "", "S"}};
  Spoken();
  EXPECT_FALSE(reading::SaveAltKeys());
  EXPECT_TRUE(Heard("Houve um erro na gravação"));
  // The entries stay usable for this run although they could not be written.
  EXPECT_EQ(reading::AltKeys().size(), 2u);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "folder"));
  EXPECT_EQ(ReadFile(SaveFile()), Record('A', "1 1", "", "L"));
}

// ---- Running a key ----

struct RunCase {
  // Heard is what Said returns: each row read gives its speech or spelling and then a click. Two
  // tones mean that no definition matched, and an empty list that one matched but had nothing to
  // do.
  const char* name;
  std::vector<AltKey> list;
  char key;
  int column, row;  // the cursor when the key is used
  Lines heard;
};

TEST_F(AltKeys, RunFindsTheFirstMatchingDefinitionAndActsOnItsArea) {
  // Definitions are tried in list order and the first match wins. "Conta" is not at column 1 of
  // row 3 but "Saldo" is, so the second entry speaks 123,45. For area 3,1,5,5 row 3 gives Saldo
  // and a click, blank row 4 gives two clicks, and row 5 gives Conta and a click. From column 75
  // just six characters of a key text are compared, "fim  A".
  const RunCase cases[] = {
      {"an empty key text matches every screen", {{'A', 1, 1, "", "L1,1,1,14"}}, 'A', 1, 1,
       {"speak\tMenu principal", "click"}},
      {"the definition whose key text is on the screen",
       {{'A', 1, 3, "Conta", "L5,1,5,14"}, {'A', 1, 3, "Saldo", "L3,8,3,13"}}, 'A', 1, 1,
       {"speak\t123,45", "click"}},
      {"the first of two that match", {{'A', 1, 1, "Menu", "L1,1,1,4"}, {'A', 1, 1, "", "L3,1,3,5"}},
       'A', 1, 1, {"speak\tMenu", "click"}},
      {"the key text must match at its position", {{'A', 2, 1, "Menu", "L1,1,1,4"}}, 'A', 1, 1,
       {"tone", "tone"}},
      {"other keys' definitions are not used", {{'B', 1, 1, "", "L1,1,1,4"}}, 'A', 1, 1,
       {"tone", "tone"}},
      {"no definition at all", {}, 'Q', 1, 1, {"tone", "tone"}},
      {"key text beyond column 80 is not compared", {{'F', 75, 7, "fim  ABCxyz", "L7,75,7,77"}},
       'F', 1, 1, {"speak\tfim", "click"}},
      {"a key row off the screen never matches", {{'A', 1, 99, "x", "L1,1,1,4"}}, 'A', 1, 1,
       {"tone", "tone"}},
      {"0,0,0,0 is the cell under the cursor", {{'A', 1, 1, "", "L0,0,0,0"}}, 'A', 3, 3,
       {"speak\tl", "click"}},
      {"missing numbers are the cursor's too", {{'A', 1, 1, "", "L"}}, 'A', 2, 1,
       {"speak\te", "click"}},
      {"0,1,0,80 is the cursor's row", {{'A', 1, 1, "", "L0,1,0,80"}}, 'A', 9, 5,
       {"speak\tConta corrente", "click"}},
      {"S spells, a lowercase letter too", {{'A', 1, 1, "", "s1,1,1,4"}}, 'A', 1, 1,
       {"spell\tMenu", "click"}},
      {"D spells", {{'A', 1, 1, "", "D5,1,5,5"}}, 'A', 1, 1, {"spell\tConta", "click"}},
      {"every row of the area, each with a click", {{'A', 1, 1, "", "L3,1,5,5"}}, 'A', 1, 1,
       {"speak\tSaldo", "click", "click", "click", "speak\tConta", "click"}},
      {"the last row above the first does nothing", {{'A', 1, 1, "", "L5,1,3,5"}}, 'A', 1, 1, {}},
      {"an unknown action letter does nothing", {{'A', 1, 1, "", "X1,1,1,4"}}, 'A', 1, 1, {}},
      {"an empty action does nothing", {{'A', 1, 1, "", ""}}, 'A', 1, 1, {}},
      {"a digit key", {{'5', 1, 1, "Menu", "L24,1,24,6"}}, '5', 1, 1, {"speak\tultima", "click"}},
      {"rows past the screen are not read", {{'A', 1, 1, "", "L24,1,99999,6"}}, 'A', 1, 1,
       {"speak\tultima", "click"}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    DrawScreen();
    reading::AltKeys() = c.list;
    // Placed after drawing, which moves the cursor. The rows with zeros or missing numbers depend
    // on it: from column 3, row 3 the cell is the l of "Saldo".
    console::MoveCursor(c.column, c.row);
    Spoken();
    reading::RunAltKey(c.key);
    EXPECT_EQ(Said(), c.heard);
    // Reading an area must leave the cursor where the user had it.
    EXPECT_EQ(Cursor(), std::make_pair(c.column, c.row));
  }
}

TEST_F(AltKeys, GAppendsTheAreaToTheScreensFile) {
  DrawScreen();
  WriteFile(dir_ / "telas.txt", "antes\r\n");
  // Rows 1 to 3, columns 1 to 9. Blank row 2 becomes an empty line, not nine blanks, and the text
  // already in the file stays in front.
  reading::AltKeys() = {{'G', 1, 1, "Menu", "G1,1,3,9"}};
  reading::RunAltKey('G');
  EXPECT_EQ(ReadFile(dir_ / "telas.txt"), "antes\r\nMenu prin\r\n\r\nSaldo: 12\r\n");
}

// ---- Picking a position ----

TEST_F(AltKeys, PickPositionMovesWithTheArrowsWithinTheScreen) {
  // A position is moved even when the choice is given up: from column 5, row 5, Up and ESC return
  // false with row 4 left in the variables.
  struct Case {
    const char* name;
    const char* keys;
    int column, row;  // where it starts
    bool ok;
    int endColumn, endRow;
  } cases[] = {
      {"arrows and Enter", "{Down}{Down}{Right}x{Enter}", 1, 1, true, 2, 3},
      {"kept inside the screen", "{Up}{Left}{Left}{Enter}", 1, 1, true, 1, 1},
      {"the right and lower edges", "{Right}{Right}{Down}{Down}{Enter}", 80, 24, true, 80, 24},
      {"ESC gives up where it stands", "{Up}{Esc}", 5, 5, false, 5, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Keys(c.keys);
    // Copies, because PickPosition changes its arguments in place and the table must stay as
    // written.
    int column = c.column, row = c.row;
    EXPECT_EQ(reading::PickPosition(column, row), c.ok);
    EXPECT_EQ(std::make_pair(column, row), std::make_pair(c.endColumn, c.endRow));
  }
  // Each place reached is said.
  Keys("{Down}{Down}{Right}{Enter}");
  int column = 1, row = 1;
  reading::PickPosition(column, row);
  // Four lines for three moves, because the starting place is said too: M at column 1 of row 1, a
  // blank in row 2, S in row 3, then a at column 2.
  EXPECT_EQ(Log(), (Lines{"letter\tM", "letter", "letter\tS", "letter\ta"}));
}

// ---- The dialogue ----

// Programs "Saldo:" at (1,3) as the key text of A and 8..13 of row 3 as its area.
const char* const kSaldoKeys =
    "a" "s" "{Down}{Down}{Enter}" "{Right}{Right}{Right}{Right}{Right}{Enter}";
// The question on a key that exists takes only a key pressed after it is
// asked: keys typed before it are dropped.
const char* const kAfterQuestion = "{waitfor Chave existe}";
// Picking goes on from where the key text ended, column 6 of row 3. Two steps reach column 8, the
// area's start, and five more reach 13, its end. Without the key text before it, this script would
// mark another area.
const char* const kSaldoArea = "{Right}{Right}{Enter}" "{Right}{Right}{Right}{Right}{Right}{Enter}";

TEST_F(AltKeys, TheDialogueProgramsSavesAndRunsAKey) {
  Keys(std::string(kSaldoKeys) + kSaldoArea + "l");
  // The dialogue does not start picking from here but from column 1 of row 1, as the script's two
  // Downs to row 3 show. This place serves to check that the cursor is put back.
  console::MoveCursor(4, 5);
  reading::ProgramAltKey();
  ASSERT_EQ(reading::AltKeys().size(), 1u);
  EXPECT_TRUE(Same(reading::AltKeys()[0], {'A', 1, 3, "Saldo:", "L3,8,3,13"}));
  EXPECT_EQ(ReadFile(SaveFile()), Record('A', "1 3", "Saldo:", "L3,8,3,13"));
  EXPECT_EQ(Cursor(), std::make_pair(4, 5)) << "the cursor goes back";
  EXPECT_EQ(Row(25, 1, 49), std::string(49, ' ')) << "the StatusLine is cleared";
  const Lines log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "tone");
  EXPECT_FALSE(Heard("Programação cancelada"));

  Spoken();
  // Runs the key just made, to show that what the dialogue stored also works: "Saldo:" is still on
  // the screen, so its area is read.
  reading::RunAltKey('A');
  EXPECT_EQ(Said(), (Lines{"speak\t123,45", "click"}));
}

TEST_F(AltKeys, TheDialogueWithoutAKeyTextMatchesEveryScreen) {
  // Enter accepts column 1 of row 1 as the start, three steps right make column 4 the end, and g
  // chooses the action, which gives G1,1,1,4.
  Keys("b" "n" "{Enter}" "{Right}{Right}{Right}{Enter}" "g");
  reading::ProgramAltKey();
  ASSERT_EQ(reading::AltKeys().size(), 1u);
  EXPECT_TRUE(Same(reading::AltKeys()[0], {'B', 1, 1, "", "G1,1,1,4"}));
}

// Another copy of the program may have saved keys since this one read the
// file: the dialogue's change goes into what the file holds now.
TEST_F(AltKeys, TheDialogueAddsToWhatTheFileHoldsNow) {
  reading::LoadAltKeys(SaveFile());
  ASSERT_TRUE(reading::AltKeys().empty());
  const std::string held = Record('C', "1 1", "", "L1,1,1,4") + Record('D', "1 1", "", "S1,1,1,4");
  // Written after the load, so the list in memory is out of date when the dialogue starts. Saving
  // that list plus B would lose C and D.
  WriteFile(SaveFile(), held);
  Keys("b" "n" "{Enter}" "{Right}{Right}{Right}{Enter}" "g");
  reading::ProgramAltKey();
  EXPECT_EQ(ReadFile(SaveFile()), Record('B', "1 1", "", "G1,1,1,4") + held);
  // The two keys from the file are now in memory as well, not just kept on disk.
  EXPECT_EQ(reading::AltKeys().size(), 3u);
}

TEST_F(AltKeys, AnExistingKeyIsAddedToReprogrammedOrRemoved) {
  // Two definitions of A with a key of another letter ahead of them, so the place of a change can
  // be told: the new one goes in front of X, the replacement goes where the first A stood.
  const std::vector<AltKey> before = {{'X', 1, 1, "", "L1,1,1,1"},
                                      {'A', 1, 1, "Menu", "L1,1,1,4"},
                                      {'A', 1, 1, "", "L2,2,2,2"}};
  struct Case {
    const char* name;
    const char* answer;
    std::vector<AltKey> after;
  } cases[] = {
      {"soma puts the new one in front",
       "s",
       {{'A', 1, 3, "Saldo:", "S3,8,3,13"}, before[0], before[1], before[2]}},
      {"reprograma replaces the first of the key in its place",
       "r",
       {before[0], {'A', 1, 3, "Saldo:", "S3,8,3,13"}, before[2]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hold(before);
    // The answer goes between the key text and the area because the dialogue asks about an
    // existing key at that point. The last s picks the spelling action, which is why the expected
    // action starts with S.
    Keys(std::string(kSaldoKeys) + kAfterQuestion + c.answer + kSaldoArea + "s");
    reading::ProgramAltKey();
    const std::vector<AltKey>& list = reading::AltKeys();
    ASSERT_EQ(list.size(), c.after.size());
    for (size_t i = 0; i < list.size(); ++i) EXPECT_TRUE(Same(list[i], c.after[i])) << i;
    // Reads the file again, so the count comes from disk and not from the list the dialogue left
    // in memory.
    reading::LoadAltKeys(SaveFile());
    EXPECT_EQ(reading::AltKeys().size(), c.after.size()) << "saved";
  }
  // Two answers that delete, one of them a capital. The first A goes, the one with "Menu", and the
  // second stays; no area or action is asked for afterwards.
  for (const char* answer : {"a", "B"}) {
    SCOPED_TRACE(answer);
    Hold(before);
    Keys(std::string("a" "n") + kAfterQuestion + answer);
    reading::ProgramAltKey();
    ASSERT_EQ(reading::AltKeys().size(), 2u);
    EXPECT_TRUE(Same(reading::AltKeys()[0], before[0]));
    EXPECT_TRUE(Same(reading::AltKeys()[1], before[2]));
    EXPECT_FALSE(Heard("Programação cancelada"));
    reading::LoadAltKeys(SaveFile());
    EXPECT_EQ(reading::AltKeys().size(), 2u) << "the removal is saved";
  }
  // "a" (apaga) typed before the question came does not delete the key.
  Hold(before);
  // The early a is dropped when the question comes up, so ESC is the answer that counts and the
  // three entries remain.
  Keys(std::string("a" "n" "a") + kAfterQuestion + "{Esc}");
  reading::ProgramAltKey();
  EXPECT_EQ(reading::AltKeys().size(), 3u);
}

TEST_F(AltKeys, GivingUpAnywhereChangesNothing) {
  // Each script stops one step later than an earlier one or answers with a key that step does not
  // take, so the steps of the dialogue are covered in turn.
  const char* const cases[] = {
      "{Esc}",                                      // the letter
      "5",                                          // not a letter
      "{F1}",                                       // a special key as the letter
      "a{Esc}",                                     // uses a key text?
      "as{Esc}",                                    // the key text's start
      "as{Enter}{Esc}",                             // its end
      "an{Esc}",                                    // the area's start
      "an{Enter}{Esc}",                             // its end
      "an{Enter}{Enter}x",                          // not an action letter
      "an{Enter}{Enter}{Esc}",
      "xn{waitfor Chave existe}{Esc}",              // an existing key: ESC
  };
  const std::vector<AltKey> before = {{'X', 1, 1, "", "L1,1,1,1"}};
  for (const char* keys : cases) {
    SCOPED_TRACE(keys);
    reading::AltKeys() = before;
    // With the file gone beforehand, finding it afterwards would mean that a cancelled dialogue
    // had saved.
    std::filesystem::remove(SaveFile());
    Keys(keys);
    console::MoveCursor(6, 7);
    reading::ProgramAltKey();
    ASSERT_EQ(reading::AltKeys().size(), 1u);
    EXPECT_TRUE(Same(reading::AltKeys()[0], before[0]));
    EXPECT_FALSE(testsupport::FileExists(SaveFile()));
    // Read once into a variable, since the checks for the message and for the closing tone both
    // need the same lines.
    const Lines log = Log();
    bool cancelled = false;
    for (const std::string& line : log) cancelled |= line.find("Programação cancelada") != std::string::npos;
    EXPECT_TRUE(cancelled);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "tone");
    EXPECT_EQ(Cursor(), std::make_pair(6, 7));
  }
}

TEST_F(AltKeys, AFullListRefusesAnotherButStillReprograms) {
  // All entries are the same letter, so the dialogue meets the existing-key question and both
  // answers can be tried on a full list.
  std::vector<AltKey> full(reading::kMaxAltKeys, AltKey{'A', 1, 1, "", "L1,1,1,1"});
  Hold(full);
  // Adding would make one entry too many, so the dialogue ends at this answer; no keys for an area
  // are scripted.
  Keys(std::string("an") + kAfterQuestion + "s");
  reading::ProgramAltKey();
  EXPECT_EQ(reading::AltKeys().size(), reading::kMaxAltKeys);
  EXPECT_TRUE(Heard("Programação cancelada"));

  // Replacing keeps the count, so it is allowed. Two Enters take column 1 of row 1 as both start
  // and end, which gives G1,1,1,1 in the first entry.
  Keys(std::string("an") + kAfterQuestion + "r" "{Enter}{Enter}g");
  reading::ProgramAltKey();
  ASSERT_EQ(reading::AltKeys().size(), reading::kMaxAltKeys);
  EXPECT_EQ(reading::AltKeys()[0].action, "G1,1,1,1");
}

TEST_F(AltKeys, TheDialogueAsksItsQuestionsInOrder) {
  // The key exists already, so that the question about it appears among the others, between the
  // key text and the area.
  reading::AltKeys() = {{'A', 1, 1, "", "L1,1,1,1"}};
  Keys(std::string(kSaldoKeys) + kAfterQuestion + "s" + kSaldoArea + "l");
  reading::ProgramAltKey();
  const char* const prompts[] = {
      "Pressione a letra a programar",  "Usa algum campo para ativar a tecla ?",
      "Posicione o cursor no início da chave", "Posicione o cursor no fim da chave",
      "Chave existe, soma, reprograma, apaga ou ESC ?", "Posicione o cursor no início da area",
      "Posicione o cursor no fim da area", "Ler, soletrar ou gravar ?"};
  size_t next = 0;
  // Moves to the next prompt only when the current one is found, so a prompt that comes too early
  // does not count. Where it stops is the first one missing, which the message names.
  for (const std::string& line : Log())
    if (next < std::size(prompts) && line.find(prompts[next]) != std::string::npos) ++next;
  EXPECT_EQ(next, std::size(prompts)) << "missing from here: " << (next < std::size(prompts) ? prompts[next] : "");
}

// ---- Reached from the command keys and the host profile ----

TEST_F(AltKeys, AltLettersAndDigitsRunTheirKeys) {
  // The digits run from 120 for 1 to 128 for 9, with 0 after them at 129, so 0 cannot be worked
  // out as one less than 1.
  const struct {
    uint8_t code;
    char key;
  } cases[] = {{30, 'A'}, {44, 'Z'}, {16, 'Q'}, {120, '1'}, {128, '9'}, {129, '0'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    DrawScreen();
    // B comes first and would read "Conta" from row 5, so a command that ran the wrong entry would
    // be heard.
    reading::AltKeys() = {{'B', 1, 1, "", "L5,1,5,5"}, {static_cast<uint8_t>(c.key), 1, 1, "", "L1,1,1,4"}};
    Spoken();
    EXPECT_TRUE(core::RunLocalCommand(c.code, true));
    EXPECT_EQ(Said(), (Lines{"speak\tMenu", "click"}));
  }
}

TEST_F(AltKeys, AltF10StartsTheDialogue) {
  // Ends the dialogue at its first question, so the command returns; the prompt alone shows that
  // it was started.
  Keys("{Esc}");
  EXPECT_TRUE(core::RunLocalCommand(68, true));
  EXPECT_TRUE(Heard("Pressione a letra a programar"));
}

TEST_F(AltKeys, LoadingAProfileReplacesTheKeysWithItsFile) {
  WriteFile(dir_ / "casa.amb", Record('C', "1 1", "", "L1,1,1,4"));
  WriteFile(dir_ / "ecoterm.amb", Record('D', "1 1", "", "L1,1,1,4"));
  ini::WriteKey(dir_ / "QUIRVA.INI", "ECOTERM", "ARQALTS", "");
  WriteFile(dir_ / "ECOTERM.INI",
            "[casa]\nNOMECOMPUT=casa\nARQALTS=" + (dir_ / "casa.amb") + "\n[rua]\nNOMECOMPUT=rua\n");
  // Belongs to neither file, so finding it after the load would mean the keys were added to and
  // not replaced.
  reading::AltKeys() = {{'Z', 1, 1, "", "L"}};
  core::LoadProfile("casa");
  ASSERT_EQ(reading::AltKeys().size(), 1u);
  EXPECT_EQ(reading::AltKeys()[0].key, 'C');
  // A host without a file of its own has the family's, where ALT F10 saves.
  core::LoadProfile("rua");
  // One entry again, so the key C from the other host did not stay behind when the profile
  // changed.
  ASSERT_EQ(reading::AltKeys().size(), 1u);
  EXPECT_EQ(reading::AltKeys()[0].key, 'D');
  EXPECT_EQ(reading::AltKeysSaveFile(), dir_ / "ecoterm.amb");
}

}  // namespace
