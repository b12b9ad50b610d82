// The pure rules behind following a shell's output: which rows that left
// the screen were never heard, margin-cut words joined, and a progress line
// said at most once an interval while it runs.
#include "reading/scrolled_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using reading::CellRow;
using reading::CellRows;
using reading::GoneRow;
using reading::SettledText;

std::string Row80(const std::string& text) { return (text + std::string(80, ' ')).substr(0, 80); }

CellRow Cells(const std::string& text) { return {Row80(text), std::string(80, '\x07')}; }

GoneRow Gone(const std::string& text, bool continued = false) { return {Row80(text), continued}; }

TEST(UnheardGoneRows, RowsThatOnlyScrolledWereHeard) {
  struct Case {
    const char* name;
    std::vector<GoneRow> gone;
    CellRows heard;
    int heardCursorRow;
    int rows;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"the screen scrolled past its old rows into new ones",
       {Gone("$ cat f"), Gone("um"), Gone("dois")},
       {Cells("$ cat f"), Cells(""), Cells("")},
       -1,
       2,
       {"um", "dois"}},
      {"the typed line was heard whatever its echo",
       {Gone("a"), Gone("$ ls -l")},
       {Cells("a"), Cells("$ ls")},
       1,
       0,
       {}},
      {"more gone than the heard screen had rows",
       {Gone("a"), Gone("b"), Gone("c"), Gone(""), Gone("e")},
       {Cells("a"), Cells("x")},
       -1,
       4,
       {"b", "c", "e"}},
      {"a word cut by the margin is joined",
       {Gone(std::string(73, 'x') + " parale", true), Gone("lepipedo  e mais")},
       {},
       -1,
       2,
       {std::string(73, 'x') + " paralelepipedo e mais"}},
      {"control characters and runs of blanks",
       {Gone("\x01" "a  \tb ")},
       {},
       -1,
       1,
       {"a b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const reading::UnheardLines out = reading::UnheardGoneRows(c.gone, c.heard, c.heardCursorRow);
    EXPECT_EQ(out.rows, c.rows);
    EXPECT_EQ(out.texts, c.texts);
  }
}

TEST(UnheardGoneRows, ALastRowWrappedOntoTheScreenIsMarked) {
  const auto out = reading::UnheardGoneRows({Gone(std::string(75, 'y') + " /et", true)}, {}, -1);
  ASSERT_EQ(out.texts.size(), 1u);
  EXPECT_TRUE(out.lastContinued);
}

TEST(JoinMarginCuts, JoinsOnlyACutWord) {
  const CellRows rows = {Cells("um dois tres" + std::string(62, ' ') + "parale"), Cells("lepipedo fim"),
                         Cells(std::string(80, 'z')), Cells(" solto")};
  std::vector<SettledText> texts = {{0, "um dois tres"}, {0, "parale"}, {1, "lepipedo fim"},
                                    {2, std::string(80, 'z')}, {3, "solto"}};
  // Row 2 wrapped too, but row 3 starts with a blank: two words.
  reading::JoinMarginCuts(texts, rows, {true, false, true, false});
  const std::vector<SettledText> expected = {
      {0, "um dois tres"}, {1, "paralelepipedo fim"}, {2, std::string(80, 'z')}, {3, "solto"}};
  EXPECT_EQ(texts, expected);
  // Without the wrap, a full row followed by text is two lines.
  std::vector<SettledText> apart = {{0, "parale"}, {1, "lepipedo fim"}};
  reading::JoinMarginCuts(apart, rows, {false, false, false, false});
  EXPECT_EQ(apart.size(), 2u);
}

TEST(ProgressLine, SaidAtMostOnceAnIntervalAndOnlyWhileRewritten) {
  reading::ProgressLine p(2000);
  auto at = [&](int percent, long ms) {
    const std::string text = std::to_string(percent) + "%";
    p.Observe(5, int(text.size()), Row80(text), 0, ms);
  };
  at(1, 0);
  EXPECT_TRUE(p.Due(100).empty());
  at(2, 100);
  at(3, 200);
  p.Said({{5, "3%"}}, 200);  // the reading of the settled screen said it
  EXPECT_EQ(p.NextDueMs(), -1);
  at(40, 1000);
  EXPECT_EQ(p.NextDueMs(), 2200);
  EXPECT_TRUE(p.Due(2100).empty());
  at(60, 2150);
  const std::vector<SettledText> due = p.Due(2250);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0], (SettledText{5, "60%"}));
  EXPECT_TRUE(p.Due(9000).empty());  // nothing new since
  // A key, or text that scrolls, ends the line's following.
  at(70, 9100);
  p.Reset();
  EXPECT_TRUE(p.Due(20000).empty());
  at(80, 20000);
  at(81, 20100);
  p.Observe(6, 0, Row80("81%"), 1, 20200);
  at(90, 30000);
  EXPECT_TRUE(p.Due(40000).empty());
}

TEST(ProgressLine, ItsLastStateIsSaidOnceWhenTheCursorLeaves) {
  reading::ProgressLine p(2000);
  for (int i = 1; i <= 50; ++i) {
    const std::string text = std::to_string(i * 2) + "%";
    p.Observe(23, int(text.size()), Row80(text), 0, i * 20);
  }
  // The next line scrolls the screen and the cursor goes to the new row.
  p.Observe(23, 0, Row80(""), 1, 1020);
  EXPECT_EQ(p.NextDueMs(), 0);
  const std::vector<SettledText> due = p.Due(1020);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0], (SettledText{22, "100%"}));
  EXPECT_TRUE(p.Due(5000).empty());
  // The reading of the settled screen does not say it again.
  std::vector<SettledText> said = {{22, "100%"}, {23, "$"}};
  p.DropSaid(said);
  EXPECT_EQ(said, (std::vector<SettledText>{{23, "$"}}));
}

TEST(ProgressLine, NotARowUpdatedAwayFromTheCursor) {
  reading::ProgressLine p(2000);
  for (int i = 0; i < 10; ++i) p.Observe(3, 0, Row80("CPU " + std::to_string(i) + "%"), 0, i * 500);
  EXPECT_TRUE(p.Due(10000).empty());
}

}  // namespace
