// The "acompanhar" mode in a form whose host moves the cursor to the next
// field itself: the echo of what is typed there lands on another row than
// the one the program last saw the cursor on, and is still only spelled.
#include "reading/settled_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using reading::CellRows;
using reading::CellSpot;
using reading::SettledChanges;
using reading::SettledText;
using Said = std::vector<std::string>;

// What was said, a "row: text" each.
Said Texts(const std::vector<SettledText>& said) {
  Said out;
  for (const SettledText& t : said) out.push_back(std::to_string(t.row) + ": " + t.text);
  return out;
}

// A form: a title, a name field on row 2 and a city field on row 4.
CellRows Form(const std::string& name, const std::string& city, const std::string& hint = "") {
  CellRows rows(24, reading::BlankCellRow());
  const std::string lines[] = {"CADASTRO", "", "Nome: " + name, "", "Cidade: " + city};
  for (size_t i = 0; i < std::size(lines); ++i) rows[i].chars.replace(0, lines[i].size(), lines[i]);
  rows[21].chars.replace(0, hint.size(), hint);
  return rows;
}

void Key(SettledChanges& s, char typed, const CellRows& shown, CellSpot cursor) {
  if (typed) s.Typed(uint8_t(typed));
  s.KeyHandled(shown, cursor);
}

// "Ana", Down, "Recife", the host answering each key before the next one
// but for Down: its cursor move comes with the echo of "R".
TEST(SettledFormEcho, TheHostMovesTheCursorAfterTheNextKeyWasSent) {
  SettledChanges s;
  s.Accept(Form("", ""), {2, 6});
  std::string name;
  for (char k : std::string("Ana")) {
    Key(s, k, Form(name, ""), {2, 6 + int(name.size())});
    name += k;
  }
  Key(s, 0, Form(name, ""), {2, 9});    // Down
  Key(s, 'R', Form(name, ""), {2, 9});  // the cursor not moved yet
  std::string city = "R";
  for (char k : std::string("ecife")) {
    Key(s, k, Form(name, city), {4, 8 + int(city.size())});
    city += k;
  }
  EXPECT_EQ(Texts(s.Settle(Form(name, city, "campos completos"), {4, 14}, 1000)), Said{"21: campos completos"});
  EXPECT_EQ(s.PendingTyped(), "");
}

// The same keys typed ahead of every echo (a paste, a slow link): the echo
// of both fields arrives at once.
TEST(SettledFormEcho, KeysTypedAheadOfTheEchoOfTwoFields) {
  SettledChanges s;
  s.Accept(Form("", ""), {2, 6});
  for (char k : std::string("Ana")) Key(s, k, Form("", ""), {2, 6});
  Key(s, 0, Form("", ""), {2, 6});  // Down
  for (char k : std::string("Recife")) Key(s, k, Form("", ""), {2, 6});
  EXPECT_EQ(Texts(s.Settle(Form("Ana", "Recife", "campos completos"), {4, 14}, 1000)),
            Said{"21: campos completos"});
  EXPECT_EQ(s.PendingTyped(), "");
}

// What is not echo elsewhere is still said: a field the host filled in with
// other text than what was typed ahead.
TEST(SettledFormEcho, AnotherFieldFilledInByTheHostIsSaid) {
  SettledChanges s;
  s.Accept(Form("", ""), {2, 6});
  for (char k : std::string("Ana")) Key(s, k, Form("", ""), {2, 6});
  Key(s, 0, Form("", ""), {2, 6});  // Down
  for (char k : std::string("Recife")) Key(s, k, Form("", ""), {2, 6});
  EXPECT_EQ(Texts(s.Settle(Form("Ana", "Rio Branco"), {4, 18}, 1000)), Said{"4: Rio Branco"});
}

}  // namespace
