// Pick lists and spoken forms on the headless console, driven by key
// scripts: order, search, scrolling, results, and the screen put back.
#include "ui/forms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/console_fixture.h"

namespace {


// Exercises pick lists and spoken forms by feeding them scripted keys and comparing results,
// speech and screen contents. A test calls Keys first, which starts the console with its script,
// then builds a menu or a form and runs it. The run call consumes the keys, and results come back
// as an option number and text for menus, or through pointers to the test's own variables for
// forms. Screens captured by dump steps are read from a file after the run.
class FormsTest : public testsupport::HeadlessConsoleTest {
 protected:
  // A fresh 25-row console, all of it the region, fed from the script.
  void Keys(const std::string& script) {
    StartScripted(script);
    console::SetRegion(1, 1, 80, 25);
    // Empties the log, since several tests compare the whole of Spoken() with an exact list.
    Spoken();
  }

  // The screens the script's {dump} steps took, each a list of rows.
  std::vector<std::vector<std::string>> Dumps() {
    std::string all = testsupport::ReadFile(dir_ / "screen.txt");
    // Starts with one list, so rows before the first form feed become dump 0. The text
    // "a\n\f\nb\n" gives {a} and {b}. A form feed at the very end leaves an empty last list, so
    // tests check for at least the dumps they need.
    std::vector<std::vector<std::string>> dumps(1);
    size_t start = 0;
    while (start < all.size()) {
      size_t nl = all.find('\n', start);
      // A last line without a newline is still taken; start then passes the end and the loop
      // stops.
      if (nl == std::string::npos) nl = all.size();
      std::string line = all.substr(start, nl - start);
      if (line == "\f")
        dumps.emplace_back();
      else
        dumps.back().push_back(line);
      start = nl + 1;
    }
    return dumps;
  }

  static void Menu(const std::vector<std::string>& options, int column = 10, int row = 5,
                   int height = 0) {
    int width = 1;
    // Bytes equal columns here because accented letters are single bytes such as \xC9.
    for (const auto& o : options) width = std::max(width, static_cast<int>(o.size()));
    // A height of 0 means one row per option: "um", "dois", "tres" open a box 4 wide and 3 high.
    ui::MenuOpen(column, row, width, height ? height : static_cast<int>(options.size()), 1);
    for (const auto& o : options) ui::MenuAdd("", o);
  }

};

TEST_F(FormsTest, SortingIgnoresCaseAndAccents) {
  const struct {
    const char* keys;
    int number;
    const char* text;
  } cases[] = {
      {"{Enter}", 2, "abacate"},
      {"{Down}{Enter}", 3, "\xC9" "bano"},
      {"{Down}{Down}{Enter}", 1, "Zebra"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Keys(c.keys);
    // The literal is split because a hex escape takes every hex digit that follows, so the b and a
    // of "bano" would be read as part of it.
    Menu({"Zebra", "abacate", "\xC9" "bano"});
    ui::MenuSort();
    // The result is the option's place in the order it was added, not in the sorted list:
    // "abacate" is shown first but returns 2.
    EXPECT_EQ(ui::MenuRun(), c.number);
    EXPECT_EQ(ui::MenuChosenText(), c.text);
  }
}

TEST_F(FormsTest, FirstLetterSearchWrapsAfterABeep) {
  // The search starts after the current option and ignores case. From alfa, three b's give beta,
  // bravo and a tone; Enter then returns 0, while a fourth b starts again from the top and finds
  // beta.
  const struct {
    const char* keys;
    int number;
    std::vector<std::string> heard;
  } cases[] = {
      {"b{Enter}", 2, {"speak\talfa", "speak\tbeta"}},
      {"b{wait 30}B{Enter}", 3, {"speak\talfa", "speak\tbeta", "speak\tbravo"}},
      {"b{wait 30}b{wait 30}b{wait 30}{Enter}", 0,
       {"speak\talfa", "speak\tbeta", "speak\tbravo", "tone\t", "tone\t"}},
      {"b{wait 30}b{wait 30}b{wait 30}b{Enter}", 2,
       {"speak\talfa", "speak\tbeta", "speak\tbravo", "tone\t", "speak\tbeta"}},
      {"  {wait 30}x{wait 30}{Enter}", 0,
       {"speak\talfa", "speak\talfa", "speak\talfa", "tone\t", "tone\t"}},
      {"{Right}{wait 30}{Enter}", 1, {"speak\talfa", "spell\talfa"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Keys(c.keys);
    Menu({"alfa", "beta", "  bravo"});
    EXPECT_EQ(ui::MenuRun(), c.number);
    std::vector<std::string> heard = Spoken();
    // "  bravo" is found by its first letter, and said as it stands.
    for (auto& h : heard)
      if (h == "speak\t  bravo") h = "speak\tbravo";
    EXPECT_EQ(heard, c.heard);
  }
}

TEST_F(FormsTest, MovingKeys) {
  // A page is 10 options, so PgDn goes from 1 to 11, and two pages and an Up end on 20. Moving
  // past either end selects nothing instead of wrapping, and Enter then gives 0.
  const struct {
    const char* keys;
    int number;
  } cases[] = {
      {"{End}{Enter}", 30},
      {"{PgDn}{Enter}", 11},
      {"{PgDn}{PgDn}{Up}{Enter}", 20},
      {"{End}{Home}{Enter}", 1},
      {"{Ctrl+PgDn}{Enter}", 30},
      {"{End}{Ctrl+PgUp}{Enter}", 1},
      {"{Up}{wait 30}{Enter}", 0},
      {"{End}{Down}{wait 30}{Enter}", 0},
      {"{Down}{Esc}", 0},
  };
  std::vector<std::string> options;
  for (int i = 1; i <= 30; ++i) options.push_back("op" + std::to_string(i));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Keys(c.keys);
    Menu(options, 1, 1);
    EXPECT_EQ(ui::MenuRun(), c.number);
    // Option numbers start at 1 and the vector at 0; 0 stands for no choice and goes with an empty
    // text.
    EXPECT_EQ(ui::MenuChosenText(), c.number ? options[c.number - 1] : "");
  }
}

TEST_F(FormsTest, LongListScrollsWithinTheScreen) {
  Keys("{dump}{End}{dump}{Home}{dump}{Enter}");
  std::vector<std::string> options;
  for (int i = 1; i <= 30; ++i) options.push_back("op" + std::to_string(i));
  Menu(options, 1, 1);
  EXPECT_EQ(ui::MenuRun(), 1);
  auto dumps = Dumps();
  ASSERT_GE(dumps.size(), 3u);
  ASSERT_GE(dumps[0].size(), 25u);
  // The trailing space tells op1 from op10 to op19. With 30 options on 25 rows, End leaves 30 - 25
  // + 1 = 6 as the first one shown.
  EXPECT_EQ(dumps[0][0].substr(0, 4), "op1 ");
  EXPECT_EQ(dumps[0][24].substr(0, 4), "op25");
  EXPECT_EQ(dumps[1][0].substr(0, 4), "op6 ");
  EXPECT_EQ(dumps[1][24].substr(0, 4), "op30");
  EXPECT_EQ(dumps[2][0].substr(0, 4), "op1 ");
}

TEST_F(FormsTest, ScreenUnderTheBoxIsPutBack) {
  Keys("{Down}{dump}{Enter}");
  // Each row gets its own letter and colours, so a row put back in the wrong place would show.
  // Stopping at column 79 and row 24 avoids wrapping or scrolling the screen.
  for (int row = 1; row <= 24; ++row) {
    console::SetForeground(static_cast<uint8_t>(row % 16));
    console::SetBackground(static_cast<uint8_t>(row % 8));
    console::MoveCursor(1, row);
    console::WriteText(std::string(79, static_cast<char>('A' + row % 26)));
  }
  console::SetForeground(2);
  console::SetBackground(0);
  console::MoveCursor(33, 7);
  // Taken before the menu opens. ScreenText is compared for the characters and the attributes are
  // collected cell by cell for the colours.
  const std::string before = console::ScreenText();
  std::vector<uint8_t> attrs;
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) attrs.push_back(console::AttrAt(column, row));
  const uint8_t attr = console::CurrentAttr();

  Menu({"um", "dois", "tres"}, 20, 10);
  EXPECT_EQ(ui::MenuRun(), 2);
  auto dumps = Dumps();
  ASSERT_GE(dumps[0].size(), 12u);
  EXPECT_EQ(dumps[0][10].substr(19, 4), "dois");

  EXPECT_EQ(console::ScreenText(), before);
  std::vector<uint8_t> after;
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) after.push_back(console::AttrAt(column, row));
  EXPECT_EQ(after, attrs);
  EXPECT_EQ(console::CurrentAttr(), attr);
  EXPECT_EQ(Cursor(), std::make_pair(33, 7));
}

TEST_F(FormsTest, BoxIsMovedInsideTheScreen) {
  Keys("{dump}{Enter}");
  // The box is 6 wide and 2 high, so it is moved left to column 79 - 6 + 1 = 74 and up to row 24,
  // which are offsets 73 and 23 in the dump.
  Menu({"abcdef", "ghijkl"}, 78, 25);
  ui::MenuRun();
  auto dumps = Dumps();
  ASSERT_GE(dumps[0].size(), 25u);
  // The box ends at column 79 and on the last row.
  EXPECT_EQ(dumps[0][23].substr(73, 7), "abcdef ");
  EXPECT_EQ(dumps[0][24].substr(73, 6), "ghijkl");
}

TEST_F(FormsTest, EmptyListChoosesNothing) {
  Keys("{wait 30}{Enter}");
  ui::MenuOpen(5, 5, 10, 3, 1);
  // An empty list gives the same 0 and empty text as leaving with Esc, so a caller needs only one
  // check for no choice.
  EXPECT_EQ(ui::MenuRun(), 0);
  EXPECT_EQ(ui::MenuChosenText(), "");
}

// Forms. A form throws away keys typed before it starts, so the scripts
// begin with a pause.

TEST_F(FormsTest, FormStoresEveryFieldWhicheverKeyEndsIt) {
  // Typing replaces the old value. A number field keeps leading digits, so "12abc" stores 12 and
  // "abc" stores 0, while an emptied yes/no field stays true. Esc in the F9 list closes only the
  // list, so a second one is needed to end the form. Enter on the last field and Up on the first
  // do not end it.
  const struct {
    const char* keys;
    const char* text;
    int number;
    bool yes;
  } cases[] = {
      {"{wait 30}novo{Enter}42{Enter}n{Esc}", "novo", 42, false},
      {"{wait 30}{Down}12abc{Down}sim{PgDn}", "velho", 12, true},
      {"{wait 30}{Tab}abc{Tab}{Ctrl+Y}{PgUp}", "velho", 0, true},
      {"{wait 30}{Enter}{Enter}{F9}{Down}{Enter}{Esc}", "velho", 7, false},
      {"{wait 30}{Enter}{Enter}{F9}{Esc}{Esc}", "velho", 7, true},
      {"{wait 30}{Enter}{Enter}{Enter}{wait 30}{Esc}", "velho", 7, true},
      {"{wait 30}{Up}{wait 30}{Esc}", "velho", 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Keys(c.keys);
    std::string text = "velho";
    int number = 7;
    bool yes = true;
    console::MoveCursor(1, 3);
    ui::FormBegin();
    ui::AddTextField("", "Texto", &text, 20);
    ui::AddNumberField("", "Numero", &number);
    ui::AddYesNoField("", "Sim ou nao", &yes);
    ui::RunForm(true);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(yes, c.yes);
  }
}

TEST_F(FormsTest, FormShowsLabelsRightAlignedAndSaysLabelThenValue) {
  Keys("{wait 30}{dump}{Esc}");
  std::string text = "valor";
  console::MoveCursor(1, 2);
  ui::SetLabelWidth(20);
  ui::FormBegin();
  ui::AddTextField("TNNADA", "Rotulo", &text, 30);
  // The result is the code of the ending key, 27 for Escape. Below, 13 blanks, the 6 letters of
  // "Rotulo" and one space fill the label width of 20, so the label starts at column 14, where the
  // background colour is checked.
  EXPECT_EQ(ui::RunForm(true), 27);
  auto dumps = Dumps();
  ASSERT_GE(dumps[0].size(), 2u);
  EXPECT_EQ(dumps[0][1].substr(0, 26), "             Rotulo valor ");
  EXPECT_EQ(console::AttrAt(14, 2) >> 4, 4);
  EXPECT_EQ(Spoken(), (std::vector<std::string>{"speak\tRotulo", "speak\tvalor"}));
  // The label width goes back to its usual value for the next form.
  EXPECT_EQ(ui::LabelWidth(), ui::kDefaultLabelWidth);
}

TEST_F(FormsTest, TallFormScrollsOneRowAtATime) {
  std::string script = "{wait 30}{dump}";
  for (int i = 0; i < 11; ++i) script += "{Down}";
  script += "{dump}{Esc}";
  Keys(script);
  // Sized in full beforehand because the form holds pointers to the elements; growing the vector
  // later could move them.
  std::vector<int> values(16);
  console::MoveCursor(1, 15);
  ui::FormBegin();
  for (int i = 0; i < 16; ++i) {
    values[i] = i + 1;
    ui::AddNumberField("", "Campo " + std::to_string(i + 1), &values[i]);
  }
  ui::RunForm(true);
  auto dumps = Dumps();
  ASSERT_GE(dumps.size(), 2u);
  ASSERT_GE(dumps[0].size(), 25u);
  ASSERT_GE(dumps[1].size(), 25u);
  auto label = [](const std::string& row) { return row.substr(0, 28); };
  // Starting at row 15 leaves 11 visible rows, fields 1 to 11. The eleventh Down reaches field 12,
  // and scrolling by one row puts field 2 on top. The space after the number keeps "Campo 1" from
  // matching "Campo 10".
  EXPECT_NE(label(dumps[0][14]).find("Campo 1 "), std::string::npos);
  EXPECT_NE(label(dumps[0][24]).find("Campo 11 "), std::string::npos);
  EXPECT_NE(label(dumps[1][14]).find("Campo 2 "), std::string::npos);
  EXPECT_NE(label(dumps[1][24]).find("Campo 12 "), std::string::npos);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], i + 1);
}

}  // namespace
