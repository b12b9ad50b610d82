// The spoken line editor driven by key scripts on the headless console: what
// each key does to the text, what the user hears, and what the field shows.
#include "ui/line_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "support/console_fixture.h"

namespace {


// Runs key scripts through the line editor on a headless console and compares the edited text, the
// ending key, the recorded speech and the screen rows. A test normally loads its script with Keys,
// fills the clipboard if it needs one, and calls the editor, which uses up the script. Only then
// are Spoken, Row or the dump file read. Tables of cases run in a loop inside one test, so Keys
// has to bring the console, the typed-letter switch and the speech record back to a known state
// for each case.
class LineEditorTest : public testsupport::HeadlessConsoleTest {
 protected:
  // The switch outlives the fixture and the F4 case turns it off, so it is turned on again for
  // whatever test runs next in the same process.
  ~LineEditorTest() override { ui::SetSpeakTypedCharacters(true); }

  // A fresh console whose key queue is fed from the script.
  void Keys(const std::string& script) {
    StartScripted(script);
    // The destructor does not run between the cases of one table, so a case after the F4 one would
    // otherwise start with typed letters silent.
    ui::SetSpeakTypedCharacters(true);
    // The result is dropped on purpose: this reading takes away what was recorded so far, so the
    // next Spoken holds only what the edit itself said.
    Spoken();
  }

  // The rows of the first {dump} the script took.
  std::vector<std::string> FirstDump() {
    std::string all = testsupport::ReadFile(dir_ / "screen.txt");
    // A form feed ends each dump. If there is none, find gives npos and substr keeps the whole
    // text.
    all = all.substr(0, all.find("\f"));
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < all.size()) {
      size_t nl = all.find('\n', start);
      // A last row without a line end runs to the end of the text. Start then lands past the size
      // and the loop stops, and a final line end adds no empty row.
      if (nl == std::string::npos) nl = all.size();
      rows.push_back(all.substr(start, nl - start));
      start = nl + 1;
    }
    return rows;
  }

};

struct EditCase {
  const char* name;
  const char* initial;
  // Also limits the starting text: "abcdefgh" with 4 comes back as "abcd" on Enter alone.
  int maxLength;
  const char* script;
  const char* text;  // after the edit
  // Enter gives 13, Esc 27 and Ctrl+Enter 10, while keys without a character give a code of their
  // own, such as 72 for Up and 60 for F2.
  int key;           // that ended it
};

// Keys that give the warning tone drop what is waiting in the queue, so a
// script pauses after them to hand over the next key on its own.
const EditCase kEditCases[] = {
    {"typed into empty field", "", 20, "abc{Enter}", "abc", 13},
    {"first letter replaces a default answer", "xyz", 20, "q{Enter}", "q", 13},
    {"first move keeps the default answer", "xyz", 20, "{End}1{Enter}", "xyz1", 13},
    {"insert in the middle", "abcd", 20, "{Home}{Right}{Right}X{Enter}", "abXcd", 13},
    {"insert into a full field drops its last character", "abcde", 5, "{Home}X{Enter}", "Xabcd",
     13},
    {"typing past the maximum is refused", "", 5, "abcdef{wait 30}g{wait 30}{Enter}", "abcde",
     13},
    {"backspace deletes before the cursor", "abc", 20, "{End}{Backspace}{Enter}", "ab", 13},
    {"backspace at the start does nothing", "abc", 20, "{Home}{Backspace}{wait 30}{Enter}", "abc",
     13},
    {"delete at the cursor", "abc", 20, "{Home}{Right}{Del}{Enter}", "ac", 13},
    {"ctrl+backspace deletes the word before and its blanks", "foo bar baz", 20,
     "{Home}{Ctrl+Right}{Ctrl+Right}{Ctrl+Backspace}{Enter}", "foo baz", 13},
    {"ctrl+d blanks to the end", "hello world", 20, "{Home}{Ctrl+Right}{Ctrl+D}{Enter}", "hello",
     13},
    {"ctrl+s deletes up to the cursor", "hello world", 20, "{Home}{Ctrl+Right}{Ctrl+S}{Enter}",
     "world", 13},
    {"ctrl+y blanks the field", "hello world", 20, "{End}{Ctrl+Y}{Enter}", "", 13},
    {"ctrl+u restores the starting text", "abc", 20, "{End}xy{Ctrl+U}{wait 30}{Enter}", "abc", 13},
    {"trailing blanks removed, leading kept", "", 20, " a   {Enter}", " a", 13},
    {"end goes after the last non-blank", "ab  ", 20, "{Right}{End}c{Enter}", "abc", 13},
    {"ctrl+left to the previous word", "one two", 20, "{End}{Ctrl+Left}X{Enter}", "one Xtwo", 13},
    {"alt+q takes the next key as typed", "", 20, "{Alt+Q}/{Enter}", "/", 13},
    {"esc ends keeping the edits", "abc", 20, "{End}d{Esc}", "abcd", 27},
    {"ctrl+enter", "abc", 20, "{Ctrl+Enter}", "abc", 10},
    {"tab", "abc", 20, "{Tab}", "abc", 9},
    {"up", "abc", 20, "{Up}", "abc", 72},
    {"down", "abc", 20, "{Down}", "abc", 80},
    {"page down", "abc", 20, "{PgDn}", "abc", 81},
    {"f2", "abc", 20, "{F2}", "abc", 60},
    {"insert is not an editing key here", "abc", 20, "{Ins}", "abc", 82},
    {"alt+f1", "abc", 20, "{Alt+F1}", "abc", 104},
    {"ctrl+f9", "abc", 20, "{Ctrl+F9}", "abc", 102},
    {"alt digits do nothing", "abc", 20, "{Alt+1}{Enter}", "abc", 13},
    {"text longer than the maximum is cut", "abcdefgh", 4, "{Enter}", "abcd", 13},
};

TEST_F(LineEditorTest, KeyTable) {
  for (const EditCase& c : kEditCases) {
    SCOPED_TRACE(c.name);
    Keys(c.script);
    std::string text = c.initial;
    // The width of 30 is above every maximum in the table, so no case here depends on scrolling.
    // The same string carries the starting text in and the result out.
    int key = ui::EditField(text, 5, 3, true, 30, c.maxLength);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(key, c.key);
  }
}

TEST_F(LineEditorTest, ReadOnlyFieldIgnoresEveryChange) {
  // No waits stand between the keys, so getting 13 back also shows that none of the refused keys
  // took the waiting Enter out of the queue.
  Keys("{End}x{Backspace}{Left}{Del}{Ctrl+Y}{Ctrl+D}{Ctrl+S}{Ctrl+V}{Shift+Ins}{Enter}");
  // Gives Ctrl+V and Shift+Ins something to insert; with nothing to paste, an unchanged text would
  // prove little.
  console::CopyToClipboard("pasted");
  std::string text = "abc";
  EXPECT_EQ(ui::EditField(text, 1, 1, false, 20, 20), 13);
  EXPECT_EQ(text, "abc");
}

struct SpokenCase {
  const char* name;
  const char* initial;
  const char* script;
  // Each entry is a kind, a tab and its content, so "tone" and "click" end in the tab. The whole
  // list is compared in order, and one extra sound fails the case.
  std::vector<std::string> heard;
};

TEST_F(LineEditorTest, WhatEachKeySays) {
  // The cursor starts on the first character, which is why Right on "abc" says "a" without a move
  // before it. Positions are spoken counting from 1: after End on "abc" the cursor is behind the
  // third letter and Ctrl+K says 4. A first key that replaces the default answer clicks twice
  // before its own letter is heard.
  const SpokenCase cases[] = {
      {"typed letters", "", "ab{Enter}", {"letter\ta", "letter\tb"}},
      {"first letter over a default answer", "xyz", "q{Enter}", {"click\t", "click\t", "letter\tq"}},
      {"control key first over a default answer", "xyz", "{Ctrl+A}{Enter}", {"click\t", "click\t"}},
      {"backspace names the deleted character", "abc", "{End}{Backspace}{Enter}",
       {"sound\t_DEL", "letter\tc"}},
      {"backspace at the start", "abc", "{Backspace}{wait 30}{Enter}", {"tone\t"}},
      {"delete", "abc", "{Del}{Enter}", {"sound\t_DEL", "letter\ta"}},
      {"ctrl+backspace", "ab cd", "{End}{Ctrl+Backspace}{Enter}",
       {"sound\t_DEL", "letter\td", "letter\tc"}},
      {"left says the character reached", "abc", "{End}{Left}{Enter}", {"letter\tc"}},
      {"left at the start", "abc", "{Left}{wait 30}{Enter}", {"tone\t"}},
      {"right says the character left behind", "abc", "{Right}{Enter}", {"letter\ta"}},
      {"alt+right on a letter", "abc", "{Alt+Right}{Enter}", {"sound\t_FON97"}},
      {"ctrl+right then the end", "ab cd", "{Ctrl+Right}{Ctrl+Right}{wait 30}{Enter}",
       {"click\t", "tone\t"}},
      {"ctrl+d", "abc", "{Ctrl+D}{Enter}", {"sound\t_APFCPO"}},
      {"ctrl+s", "abc", "{Ctrl+S}{Enter}", {"sound\t_APICPO"}},
      {"ctrl+y", "abc", "{Ctrl+Y}{Enter}", {"sound\t_CPOAPA"}},
      {"ctrl+k says the position", "abc", "{End}{Ctrl+K}{Enter}", {"speak\t4"}},
      {"ctrl+f1 says the field", "abc de  ", "{Ctrl+F1}{Enter}", {"speak\tabc de"}},
      {"f4 turns the typed letters off", "", "{F4}ab{Enter}", {"sound\t_FALDLG"}},
      {"f12 on blanks", "   ", "{F12}{wait 30}{Enter}", {"tone\t"}},
  };
  for (const SpokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Keys(c.script);
    std::string text = c.initial;
    ui::EditField(text, 1, 2, true, 40, 40);
    EXPECT_EQ(Spoken(), c.heard);
  }
}

// Each F1 starts where the one before stopped, and a press with nothing left to read gives the
// tone. One word with three presses is therefore heard as the word and two tones.
TEST_F(LineEditorTest, F1ReadsTheNextItemAndMovesPastIt) {
  const struct {
    // Bytes in the editor's own code page: \xE1 goes in as one byte and is recorded as the two
    // UTF-8 bytes \xC3\xA1.
    const char* text;
    // A number is recorded twice, first as text and then as the sounds that make it up: 123 gives
    // "cento", "e", "vinte", "e", "tres". Items such as "x", "bcd" and single marks go to "spell"
    // instead of "speak".
    std::vector<std::string> heard;
  } cases[] = {
      {"abc 123 x",
       {"speak\tabc", "speak\t123", "sound\t_cento", "sound\t_e", "sound\t_vinte", "sound\t_e",
        "sound\t_tres", "spell\tx"}},
      {"  -42 bcd",
       {"speak\t-42", "sound\t_MENOS", "sound\t_quarent", "sound\t_e", "sound\t_dois", "spell\tbcd",
        "tone\t"}},
      {"!? casa", {"spell\t!", "spell\t?", "speak\tcasa"}},
      {"\xE1gua", {"speak\t\xC3\xA1gua", "tone\t", "tone\t"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Spelling is skipped while a key waits, so the keys come one by one.
    Keys("{F1}{wait 30}{F1}{wait 30}{F1}{wait 30}{Enter}");
    std::string text = c.text;
    ui::EditField(text, 1, 2, true, 40, 40);
    EXPECT_EQ(Spoken(), c.heard);
  }
}

TEST_F(LineEditorTest, LongTextScrollsToKeepTheCursorVisible) {
  Keys("abcdefg{dump}{Enter}");
  std::string text;
  // Five cells for up to ten characters: after seven letters the dump, taken before Enter, must
  // show the last five.
  ui::EditField(text, 1, 1, true, 5, 10);
  EXPECT_EQ(text, "abcdefg");
  std::vector<std::string> rows = FirstDump();
  // An assertion, not an expectation, because the next line reads rows[0].
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].substr(0, 5), "cdefg");
  // On the way out the start of the text is shown again.
  EXPECT_EQ(Row(1, 1, 5), "abcde");
}

// Writing to the last cell of the last row can make a terminal scroll, which would push "top line"
// off row 1. The field starts at column 76 and may use 76 to 79 only, so "abcd" shows and column
// 80 stays blank although all eight letters are kept.
TEST_F(LineEditorTest, FieldOnTheLastRowNeverScrollsTheScreen) {
  Keys("abcdefgh{Enter}");
  console::MoveCursor(1, 1);
  console::WriteText(std::string("top line"));
  std::string text;
  ui::EditFieldToEdge(text, 76, 24, true, 10);
  EXPECT_EQ(Row(1, 1, 8), "top line");
  EXPECT_EQ(Row(24, 76, 80), "abcd ");
  EXPECT_EQ(text, "abcdefgh");
}

TEST_F(LineEditorTest, OddPlacesAndSizesStayInsideTheField) {
  const struct {
    int column, row, width, maxLength;
    const char* text;
  } cases[] = {
      {1, 1, 5, 0, ""},          // no room at all: every key is refused
      {1, 1, 5000, 3, "xyz"},    // width above the maximum
      {200, 40, 10, 5000, "xyz"},  // outside the region, maximum above 2048
      {-3, -3, -1, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxLength);
    // The waits follow keys that may be refused with the tone, which would otherwise drop the rest
    // of the script and leave the edit without its Enter.
    Keys("xyz{wait 30}{Left}{wait 30}{Del}{wait 30}{F1}{wait 30}{Ctrl+Ins}{Shift+Ins}{wait 30}"
         "{Ctrl+Backspace}{wait 30}{F12}{wait 30}{End}{Enter}");
    console::CopyToClipboard("xyz");
    std::string text = "old";
    EXPECT_EQ(ui::EditField(text, c.column, c.row, true, c.width, c.maxLength), 13);
    // The typed "xyz" replaces "old" instead of adding to it, and where there is no room nothing
    // can be added at all.
    EXPECT_LE(text.size(), 3u);
  }
}

TEST_F(LineEditorTest, CopyAFullFieldAndPasteCutAtTheLineBreak) {
  Keys("{Ctrl+Ins}{Esc}");
  std::string text = "abcde";
  ui::EditField(text, 1, 2, true, 5, 5);
  // The copied line carries its own line end, even though the five letters already fill the field.
  // The limit of 100 leaves room for all seven bytes.
  EXPECT_EQ(console::PasteFromClipboard(100), "abcde\r\n");

  // End comes first so that the default answer is kept and the paste is added to it. The paste
  // stops at the line break: "ab" and "xy\r\nzz" give "abxy".
  Keys("{End}{Shift+Ins}{Enter}");
  console::CopyToClipboard("xy\r\nzz");
  text = "ab";
  ui::EditField(text, 1, 2, true, 20, 20);
  EXPECT_EQ(text, "abxy");

  // Pasting as the first key replaces the default answer.
  Keys("{Ctrl+V}{Enter}");
  console::CopyToClipboard("new");
  text = "old";
  ui::EditField(text, 1, 2, true, 20, 20);
  EXPECT_EQ(text, "new");
}

TEST_F(LineEditorTest, SpeedChangeRestartsSpeechAtTheTypedLevel) {
  Keys("{Ctrl+F4}5{wait 50}{Enter}");
  // Starting at level 2 gives both halves a known level to leave: the digit must change it to 5,
  // and Esc in place of the digit must keep it at 2.
  speech::StartSpeech(2, "");
  std::string text;
  ui::EditField(text, 1, 2, true, 20, 20);
  EXPECT_EQ(speech::SpeedLevel(), 5);
  std::vector<std::string> heard = Spoken();
  // Guards the reading of heard[0] below.
  ASSERT_GE(heard.size(), 1u);
  EXPECT_EQ(heard[0], "sound\t_VELOC");

  Keys("{Ctrl+F4}{Esc}{wait 50}{Enter}");
  speech::StartSpeech(2, "");
  ui::EditField(text, 1, 2, true, 20, 20);
  EXPECT_EQ(speech::SpeedLevel(), 2);
}

// The hex escape in the script ends at the brace. A character that is also a hex digit placed
// right after it would be read as part of the escape.
TEST_F(LineEditorTest, CtrlBackslashDialsTheFieldsNumber) {
  // Ctrl+\ is byte 28: the field's digits, "#" and "*" as dial tones.
  Keys("55 3#*x\x1c{Enter}");
  std::string text;
  ui::EditField(text, 1, 2, true, 20, 20);
  EXPECT_EQ(text, "55 3#*x");
  std::vector<std::string> tones;
  // Typing the field records letters too, so only lines with the dial tone prefix are kept. The
  // prefix is 11 characters long with its tab, and what follows names the tone. The blank and the
  // "x" give none, and "*" is named X.
  for (const std::string& line : Spoken())
    if (line.rfind("sound\tdtmf_", 0) == 0) tones.push_back(line.substr(11));
  EXPECT_EQ(tones, (std::vector<std::string>{"5", "5", "3", "#", "X"}));
}

// Marks inside a word stay, as the dot in "stdio.h" does, and so does the closing parenthesis of
// "printf)" although the opening one goes. A position on a blank, past the text or in a run of
// marks gives an empty word.
TEST_F(LineEditorTest, HelpWordStripsMarksAtBothEnds) {
  const struct {
    const char* text;
    int position;
    const char* word;
  } cases[] = {
      {"see (printf) now", 7, "printf)"},
      {"x \"<stdio.h>\" y", 5, "stdio.h"},
      {"--- ___", 2, ""},
      {"abc", 4, ""},
      {"abc   ", 5, ""},
      {"_init_", 1, "init"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ui::HelpWordAt(c.text, c.position), c.word) << c.text;
}

// The field begins where the prompt left the cursor: six characters of prompt and twelve of answer
// fill columns 1 to 18. Afterwards the cursor is at column 1 of the next row, ready for more
// output.
TEST_F(LineEditorTest, AskLineReadsToTheRightEdgeAndEndsTheLine) {
  Keys("host.example{Enter}");
  console::MoveCursor(1, 3);
  console::WriteText(std::string("Nome: "));
  EXPECT_EQ(ui::AskLine(), "host.example");
  EXPECT_EQ(Cursor(), std::make_pair(1, 4));
  EXPECT_EQ(Row(3, 1, 18), "Nome: host.example");
}

// Only the text is returned, so a caller cannot tell Esc from Enter by the result.
TEST_F(LineEditorTest, AskLineEscapeGivesWhatWasTyped) {
  Keys("ab{Esc}");
  EXPECT_EQ(ui::AskLine(), "ab");
}

}  // namespace
