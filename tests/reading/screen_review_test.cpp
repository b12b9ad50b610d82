// Screen review driven by key scripts on the headless console: what each key
// says, where the review cursor goes, and that the console cursor comes back.
#include "reading/screen_review.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "speech/speech.h"
#include "support/console_fixture.h"
#include "ui/line_editor.h"

namespace {

using Lines = std::vector<std::string>;

// Gives every key of a script a moment of its own: keys that sound the
// warning tone empty the queue, and a waiting key stops a reading.
std::string Paced(const std::string& keys) {
  std::string out;
  for (size_t i = 0; i < keys.size();) {
    size_t end = i + 1;
    if (keys[i] == '{') end = keys.find('}', i) + 1;
    out += keys.substr(i, end - i) + "{wait 60}";
    i = end;
  }
  return out;
}

struct ReviewCase {
  const char* name;
  int column, row;  // the console cursor at entry
  const char* keys;
  Lines heard;
};

class ScreenReview : public testsupport::HeadlessConsoleTest {
 protected:
  ScreenReview() : audio_("ECOTERM_AUDIO", "null") { reading::ResetScreenReview(); }
  ~ScreenReview() override { reading::ResetScreenReview(); }

  // A fresh console of `lines` rows and the StatusLine, fed from the script.
  // The review's opening tone empties the key queue, so the keys wait for it.
  void Keys(const std::string& script, int lines = 24, bool oemCells = false) {
    testsupport::WriteFile(dir_ / "keys.txt", "{wait 100}" + script);
    keysEnv_.reset();
    keysEnv_ =
        std::make_unique<testsupport::ScopedEnv>("ECOTERM_KEYS", (dir_ / "keys.txt").c_str());
    console::ResetForTests();
    console::SetOemFont(oemCells);
    StartConsole(lines, 1);
    console::SetCtrlBreakEnds(false);
    // The whole console, the StatusLine included, as ALT F9 opens it.
    console::SetRegion(1, 1, 80, lines + 1);
    Spoken();
  }

  static void Put(int column, int row, const std::string& text, uint8_t attr = 7) {
    console::CurrentAttr() = attr;
    for (size_t i = 0; i < text.size(); ++i) {
      console::MoveCursor(column + static_cast<int>(i), row);
      console::WriteText(text.substr(i, 1));
    }
    console::CurrentAttr() = 7;
  }

  // The screen most cases read; row 25 is the StatusLine.
  static void DrawScreen() {
    Put(1, 1, "Menu principal");
    Put(1, 3, "========== PRNT 123 casa");
    Put(1, 5, "Nome: ");
    Put(7, 5, "joao silva", 0x70);
    Put(17, 5, " Idade: 42");
    Put(1, 8, "outra casa");
    Put(1, 25, "Linha de status");
  }

  // The log of a review started with the console cursor at (column, row),
  // trailing tabs removed, without the tone of the entry and the two of the
  // exit, which are checked here with the cursor's return.
  Lines Review(const std::string& keys, int column, int row, bool pace = true) {
    Keys((pace ? Paced(keys) : keys) + "{Esc}");
    DrawScreen();
    return RunReview(column, row);
  }

  // Each case's keys from its cell, and what was heard.
  template <size_t N>
  void ExpectHeard(const ReviewCase (&cases)[N]) {
    for (const ReviewCase& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Review(c.keys, c.column, c.row), c.heard);
    }
  }

  Lines RunReview(int column, int row) {
    console::MoveCursor(column, row);
    reading::ReviewScreen();
    EXPECT_EQ(Cursor(), std::make_pair(column, row)) << "the console cursor goes back";
    Lines log = Log();
    EXPECT_GE(log.size(), 3u);
    if (log.size() < 3) return log;
    EXPECT_EQ(log.front(), "tone");
    EXPECT_EQ(log[log.size() - 1], "tone");
    EXPECT_EQ(log[log.size() - 2], "tone");
    return Lines(log.begin() + 1, log.end() - 2);
  }

  // Numbers said from recorded words are left out.
  Lines Log() {
    Lines log;
    for (std::string line : Spoken()) {
      if (line.rfind("sound\t_", 0) == 0 && line.rfind("sound\t_DEL", 0) != 0) continue;
      while (!line.empty() && (line.back() == '\t' || line.back() == ' ')) line.pop_back();
      log.push_back(line);
    }
    return log;
  }

  testsupport::ScopedEnv audio_;
};

TEST_F(ScreenReview, KeysSayAndMove) {
  const ReviewCase cases[] = {
      {"items: a run of ten said as three, consonants spelled", 1, 3, "{F1}{F1}{F1}{F1}",
       {"speak\t===", "letter\t=", "letter\t=", "letter\t=", "spell\tPRNT", "speak\t123",
        "speak\tcasa"}},
      {"F1 skips blanks before the item", 11, 3, "{F1}{Ctrl+K}",
       {"spell\tPRNT", "speak\t3", "speak\t16"}},
      {"F1 at column 80 goes to the end of the line", 80, 1, "{F1}{Ctrl+K}",
       {"click", "speak\t1", "speak\t15"}},
      {"right says the cell then moves, left moves then says", 2, 1, "{Right}{Left}{Left}{Left}",
       {"letter\te", "letter\te", "letter\tM", "tone"}},
      {"backspace moves left like Left", 3, 1, "{Backspace}", {"letter\te"}},
      {"space reads the line and keeps the cursor", 6, 1, " {Ctrl+L}",
       {"speak\tMenu", "speak\tprincipal", "click", "speak\t1", "speak\t6"}},
      {"up reads the row above from column 1", 9, 2, "{Up}{Ctrl+K}",
       {"speak\tMenu", "speak\tprincipal", "click", "speak\t1", "speak\t1"}},
      {"up on the first row", 4, 1, "{Up}{Ctrl+K}", {"tone", "speak\t1", "speak\t4"}},
      {"down clicks before the line", 1, 7, "{Down}",
       {"click", "speak\toutra", "speak\tcasa", "click"}},
      {"down on the last row stays there", 3, 25, "{Down}{Ctrl+K}",
       {"tone", "speak\t25", "speak\t3"}},
      {"enter goes down a row to column 1", 9, 4, "{Enter}{Ctrl+K}",
       {"click", "speak\t5", "speak\t1"}},
      {"page down reads the last row", 1, 1, "{PgDn}{Ctrl+K}",
       {"speak\tLinha", "speak\tde", "speak\tstatus", "click", "speak\t25", "speak\t1"}},
      {"page up reads the first row", 5, 8, "{PgUp}", {"speak\tMenu", "speak\tprincipal", "click"}},
      {"end goes after the last non-blank, home to column 1", 3, 1, "{End}{Ctrl+K}{Home}{Ctrl+K}",
       {"speak\t1", "speak\t15", "speak\t1", "speak\t1"}},
      {"ctrl+right to the next word, then past the last", 1, 1,
       "{Ctrl+Right}{Ctrl+K}{Ctrl+Right}{Ctrl+K}",
       {"click", "speak\t1", "speak\t6", "tone", "speak\t1", "speak\t15"}},
      {"ctrl+left to the word's start, then none before", 9, 1,
       "{Ctrl+Left}{Ctrl+K}{Ctrl+Left}{Ctrl+K}",
       {"click", "speak\t1", "speak\t6", "click", "speak\t1", "speak\t1"}},
      {"ctrl+left on leading blanks", 4, 4, "{Ctrl+Left}{Ctrl+K}",
       {"tone", "speak\t4", "speak\t1"}},
      {"tab to the next field", 9, 5, "{Tab}{Ctrl+K}", {"click", "speak\t5", "speak\t18"}},
      {"ctrl+page up reads the row of the first letter", 30, 20, "{Ctrl+PgUp}{Ctrl+K}",
       {"speak\tMenu", "speak\tprincipal", "click", "speak\t1", "speak\t1"}},
      {"ctrl+page down reads the row of the last letter", 1, 1, "{Ctrl+PgDn}{Ctrl+K}",
       {"speak\tLinha", "speak\tde", "speak\tstatus", "click", "speak\t25", "speak\t15"}},
      {"ctrl+f1 reads the field of the cursor's colour", 12, 5, "{Ctrl+F1}",
       {"speak\tjoao", "speak\tsilva", "click"}},
      {"a field ends at a separator", 19, 5, "{Ctrl+F1}", {"speak\tIdade", "click"}},
      {"any other key", 1, 1, "{F3}", {"tone", "click", "tone"}},
      {"a digit is no command", 1, 1, "7", {"tone", "click", "tone"}},
  };
  ExpectHeard(cases);
}

TEST_F(ScreenReview, TwoLetterCommands) {
  const ReviewCase cases[] = {
      {"start of the line to the cursor", 6, 1, "il{Ctrl+K}",
       {"speak\tMenu", "click", "speak\t1", "speak\t1"}},
      {"start of the line at column 1 is empty", 1, 1, "IL", {"tone"}},
      {"start of the line to the cursor cuts a word there", 3, 1, "il", {"speak\tMe", "click"}},
      {"cursor to the end of the line", 6, 1, "fl{Ctrl+K}",
       {"speak\tprincipal", "click", "speak\t1", "speak\t15"}},
      {"whole line, either letter, cursor kept", 9, 3, "tl{Ctrl+K}",
       {"speak\t===", "letter\t=", "letter\t=", "letter\t=", "spell\tPRNT", "speak\t123",
        "speak\tcasa", "click", "speak\t3", "speak\t9"}},
      {"whole line with L", 9, 1, "ll", {"speak\tMenu", "speak\tprincipal", "click"}},
      {"whole field", 9, 5, "tc{Ctrl+K}",
       {"speak\tjoao", "speak\tsilva", "click", "speak\t5", "speak\t9"}},
      {"start of the field to the cursor", 9, 5, "ic", {"speak\tjo", "click"}},
      {"cursor to the end of the field", 12, 5, "fc", {"speak\tsilva", "click"}},
      {"start of the screen to the cursor", 6, 3, "it",
       {"speak\tMenu", "speak\tprincipal", "click", "click",
        "speak\t===", "letter\t=", "letter\t=", "letter\t=", "click"}},
      {"not a range", 1, 1, "ix", {"tone", "click", "tone"}},
      {"not a command letter", 1, 1, "xl", {"tone", "click", "tone"}},
  };
  ExpectHeard(cases);
}

TEST_F(ScreenReview, CursorToTheEndOfTheScreenEndsAfterTheLastRowsText) {
  Lines expected = {"speak\toutra", "speak\tcasa", "click"};
  for (int row = 9; row <= 24; ++row) expected.push_back("click");  // blank rows
  for (const char* word : {"Linha", "de", "status"})
    expected.push_back(std::string("speak\t") + word);
  for (const char* said : {"click", "speak\t25", "speak\t16"}) expected.push_back(said);
  EXPECT_EQ(Review("ft{Ctrl+K}", 1, 8), expected);
}

TEST_F(ScreenReview, WholeScreenStopsAtAWaitingKey) {
  // Esc arrives while the first row is read: nothing more is said.
  Lines heard = Review("tt", 1, 1, false);
  EXPECT_EQ(heard, Lines{"click"});
}

TEST_F(ScreenReview, ExternalEngineSpeaksEachRowAtOnce) {
  Keys(Paced("fl") + "{Esc}");
  DrawScreen();
  speech::SetSpeechServerActive(true);
  Lines heard = RunReview(6, 1);
  speech::SetSpeechServerActive(false);
  EXPECT_EQ(heard, (Lines{"speak\tprincipal", "click"}));
}

TEST_F(ScreenReview, GoToTakesFourDigits) {
  const ReviewCase cases[] = {
      {"row 12 column 5", 3, 2, "{F6}1205{Ctrl+K}",
       {"speak\tEntre linha e coluna", "letter\t1", "letter\t2", "letter\t0", "letter\t5",
        "speak\t12", "speak\t5"}},
      {"a letter among the digits changes nothing", 3, 2, "{F6}1x{Ctrl+K}",
       {"speak\tEntre linha e coluna", "letter\t1", "tone", "tone", "speak\t2", "speak\t3"}},
      {"a special key among the digits", 3, 2, "{F6}{Up}{Ctrl+K}",
       {"speak\tEntre linha e coluna", "tone", "tone", "speak\t2", "speak\t3"}},
      {"a row past the screen comes back to the last", 3, 2, "{F6}9940{Ctrl+K}",
       {"speak\tEntre linha e coluna", "letter\t9", "letter\t9", "letter\t4", "letter\t0", "tone",
        "speak\t25", "speak\t40"}},
      {"column 0 comes back to column 1", 3, 2, "{F6}0700{Ctrl+K}",
       {"speak\tEntre linha e coluna", "letter\t0", "letter\t7", "letter\t0", "letter\t0", "tone",
        "speak\t7", "speak\t1"}},
      {"column 99 comes back to column 80", 3, 2, "{F6}0199{Ctrl+K}",
       {"speak\tEntre linha e coluna", "letter\t0", "letter\t1", "letter\t9", "letter\t9", "tone",
        "speak\t1", "speak\t80"}},
  };
  ExpectHeard(cases);
}

TEST_F(ScreenReview, SearchFindsExactTextDownwardsAndKeepsIt) {
  Lines heard = Review("{F5}casa{Enter}{Ctrl+K}{Ctrl+F5}{Ctrl+K}{Ctrl+F5}{Ctrl+K}", 1, 1);
  EXPECT_EQ(heard, (Lines{"speak\tQual texto", "letter\tc", "letter\ta", "letter\ts", "letter\ta",
                          "click", "speak\t3", "speak\t21", "click", "speak\t8", "speak\t7", "tone",
                          "tone", "speak\t8", "speak\t7"}));
  EXPECT_EQ(reading::ReviewSearchText(), "casa");

  // The text is kept for the next review; the match must lie after the cursor.
  EXPECT_EQ(Review("{Ctrl+F5}{Ctrl+K}", 21, 3), (Lines{"click", "speak\t8", "speak\t7"}));

  // Case counts, and Esc abandons a new text, keeping the old one.
  EXPECT_EQ(Review("{F5}CASA{Enter}", 1, 1), (Lines{"speak\tQual texto", "letter\tC", "letter\tA",
                                                    "letter\tS", "letter\tA", "tone", "tone"}));
  Review("{F5}outra{Esc}", 1, 1);
  EXPECT_EQ(reading::ReviewSearchText(), "CASA");
}

TEST_F(ScreenReview, SearchTextBackspaceNamesWhatGoes) {
  Lines heard = Review("{F5}{Backspace}cx{Backspace}asa{Enter}{Ctrl+K}", 1, 1);
  ASSERT_GE(heard.size(), 6u);
  EXPECT_EQ(heard[1], "letter\tc");
  EXPECT_EQ(heard[2], "letter\tx");
  EXPECT_EQ(heard[3].rfind("sound\t_DEL", 0), 0u) << heard[3];
  EXPECT_EQ(heard[4], "letter\tx");
  EXPECT_EQ(Lines(heard.end() - 2, heard.end()), (Lines{"speak\t3", "speak\t21"}));
  EXPECT_EQ(reading::ReviewSearchText(), "casa");
}

TEST_F(ScreenReview, CellsOfTheOemCodePageAreReadAsWindowsText) {
  // With accents off the cells hold CP850: "ação" is a, 87h, C6h, o.
  Keys(Paced("{F1}{Ctrl+K}") + "{Esc}", 24, true);
  Put(1, 1, "a\x87\xC6o fim");
  EXPECT_EQ(RunReview(1, 1), (Lines{"speak\tação", "speak\t1", "speak\t5"}));
}

// F2 says the letter under the review cursor; F2 again on the same cell
// says it by the spelling alphabet; after another key, plainly again.
TEST_F(ScreenReview, F2TwiceSpellsTheLetterByTheAlphabet) {
  EXPECT_EQ(Review("{F2}{F2}{F2}{Right}{F2}{Left}{F2}{F2}", 1, 8),
            (Lines{"letter\to", "speak\tó de ovo", "letter\to", "letter\to", "letter\tu",
                   "letter\to", "letter\to", "speak\tó de ovo"}));
}

TEST_F(ScreenReview, CtrlCCopiesEveryRowOfATallScreen) {
  // 60 rows: more than a fixed 25-row buffer would hold.
  Keys(Paced("{Ctrl+C}") + "{Esc}", 59);
  Put(1, 1, "primeira");
  Put(1, 60, "ultima linha");
  RunReview(1, 1);
  const std::string copied = console::PasteFromClipboard(100000);
  ASSERT_EQ(copied.size(), 60u * 82);
  for (int row = 0; row < 60; ++row) EXPECT_EQ(copied.substr(row * 82 + 80, 2), "\r\n") << row;
  EXPECT_EQ(copied.substr(0, 8), "primeira");
  EXPECT_EQ(copied.substr(59 * 82, 82), "ultima linha" + std::string(68, ' ') + "\r\n");
}

TEST_F(ScreenReview, EscRestoresTheCursorAfterJumpsAndSearches) {
  // RunReview checks the console cursor; the review cursor ends far from it.
  Lines heard = Review("{F6}2070{F5}Menu{Enter}{PgDn}{Ctrl+PgUp}{End}{Ctrl+K}", 40, 12);
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(Lines(heard.end() - 2, heard.end()), (Lines{"speak\t1", "speak\t15"}));
}

TEST_F(ScreenReview, ScreenReaderSaysTheRowAndReviewsTheStatusLine) {
  Keys(Paced("{PgDn}") + "{Esc}");
  DrawScreen();
  console::SetRegion(1, 1, 80, 24);
  console::MoveCursor(4, 8);
  reading::OpenScreenReader();
  Lines log = Log();
  // The row at the cursor, then the review: PgDn reads the StatusLine.
  const Lines expected = {"speak\toutra casa", "click", "tone", "speak\tLinha",
                          "speak\tde", "speak\tstatus", "click", "tone", "tone"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(Cursor(), std::make_pair(4, 8));
  EXPECT_EQ(console::RegionBounds().bottom, 23);  // rows 1 ... 24 again
}

TEST_F(ScreenReview, AltCtrlF9ReviewsFromTheLineEditor) {
  Keys(Paced("{Ctrl+Alt+F9}{PgUp}") + "{Esc}{wait 40}x{Enter}");
  DrawScreen();
  std::string text;
  EXPECT_EQ(ui::EditField(text, 5, 10, true, 20, 20), 13);
  EXPECT_EQ(text, "x");
  Lines log = Log();
  const Lines review = {"tone", "speak\tMenu", "speak\tprincipal", "click", "tone", "tone"};
  ASSERT_GE(log.size(), review.size());
  EXPECT_EQ(Lines(log.begin(), log.begin() + review.size()), review);
}

}  // namespace
