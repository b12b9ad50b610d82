// What the "acompanhar" mode says of full-screen programs, decided on plain
// rows: a screen put up and left, meters that churn, a list that scrolls
// inside a frame, bars that come back, and a search typed without echo.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "reading/settled_changes.h"

namespace reading {
void PrintTo(const SettledText& t, std::ostream* out);
}  // namespace reading

namespace {

using reading::CellRows;
using reading::CellSpot;
using reading::SettledChanges;
using reading::SettledText;
using Said = std::vector<SettledText>;

constexpr int kRows = 24;

CellRows Screen(const std::vector<std::string>& lines) {
  CellRows out(size_t(kRows), reading::BlankCellRow());
  for (size_t i = 0; i < lines.size() && i < out.size(); ++i) out[i].chars.replace(0, lines[i].size(), lines[i]);
  return out;
}

CellRows Coloured(CellRows rows, int row, int from, int to, uint8_t attr) {
  for (int c = from; c < to; ++c) rows[size_t(row)].attrs[size_t(c)] = char(attr);
  return rows;
}

// A framed list of entries first..first+4 with a scrollbar thumb on row
// thumb, the entry at row `focus` highlighted.
CellRows Menu(int first, int thumb, int focus) {
  std::vector<std::string> lines{"+------------------+"};
  for (int i = 0; i < 5; ++i) {
    std::string entry = "| item" + std::to_string(first + i) + " texto" + std::to_string(first + i);
    entry.resize(18, ' ');
    lines.push_back(entry + (i == thumb ? "#" : " ") + "|");
  }
  lines.push_back("|   <Ok>  <Cancel>  |");
  lines.push_back("+------------------+");
  return Coloured(Screen(lines), focus + 1, 2, 17, 0x70);
}

TEST(SettledFullScreen, PutUpReadOnceFocusLastAndLeftSaysOnlyWhatIsNew) {
  SettledChanges s;
  const CellRows shell = Screen({"$ ls", "a b c", "$ man ls"});
  s.Accept(shell, {2, 8});
  s.SwitchScreen(true, &shell);
  const CellRows menu = Menu(1, 0, 0);
  EXPECT_EQ(s.Settle(menu, {1, 2}, 0),
            (Said{{2, "item2 texto2"}, {3, "item3 texto3"}, {4, "item4 texto4"}, {5, "item5 texto5"},
                  {6, "<Ok>"}, {6, "<Cancel>"}, {1, "item1 texto1"}}));
  s.KeyHandled(menu, {1, 2});
  s.SwitchScreen(false);
  EXPECT_EQ(s.Settle(Screen({"$ ls", "a b c", "$ man ls", "$"}), {3, 2}, 100), (Said{{3, "$"}}));
}

TEST(SettledFullScreen, FrameGlyphsAreLeftOut) {
  SettledChanges s;
  s.SwitchScreen(true);
  EXPECT_EQ(s.Settle(Screen({"+<- ^ >++<- ^ >+", "|/ cache|4096|Dec 18 |", "| item9 texto9 #|", "| Continuar? |"}),
                     {23, 0}, 0),
            (Said{{1, "/ cache 4096 Dec 18"}, {2, "item9 texto9"}, {3, "Continuar?"}}));
}

TEST(SettledFullScreen, DialogOpenedByAKeyNamesItsFocusLast) {
  SettledChanges s;
  s.SwitchScreen(true);
  const CellRows panel = Screen({"Left File Command", "/ cache", "/ config"});
  s.Settle(panel, {23, 0}, 0);
  s.KeyHandled(panel, {23, 0});
  CellRows dialog = Screen({"Left File Command", "/ cache  +- Criar pasta -+", "/ config | Nome:        |",
                            "         | novapasta   |", "         | [< OK >] [ Cancelar ] |"});
  dialog = Coloured(dialog, 3, 11, 20, 0x30);
  EXPECT_EQ(s.Settle(dialog, {3, 11}, 100),
            (Said{{1, "Criar pasta"}, {2, "Nome"}, {4, "OK Cancelar"}, {3, "novapasta"}}));
}

TEST(SettledFullScreen, ListThatScrollsSaysTheNewEntryAlone) {
  SettledChanges s;
  s.SwitchScreen(true);
  s.Settle(Menu(1, 0, 4), {5, 2}, 0);
  s.KeyHandled(Menu(1, 0, 4), {5, 2});
  EXPECT_EQ(s.Settle(Menu(2, 1, 4), {5, 2}, 100), (Said{{5, "item6 texto6"}}));
}

TEST(SettledFullScreen, ChurningCellsGoQuietUntilAKey) {
  SettledChanges s;
  s.SwitchScreen(true);
  s.Settle(Screen({"CPU 10%  Load 0.50", "", "PID  COMMAND", "1 init"}), {23, 0}, 0);
  // The meters change with no key: nothing; new text where there was none:
  // said once.
  EXPECT_EQ(s.Settle(Screen({"CPU 12%  Load 0.51", "", "PID  COMMAND", "1 init"}), {23, 0}, 1500), Said{});
  EXPECT_EQ(s.Settle(Screen({"CPU 15%  Load 0.52", "", "PID  COMMAND", "1 init", "2 sshd"}), {23, 0}, 3000),
            (Said{{4, "2 sshd"}}));
  EXPECT_EQ(s.Settle(Screen({"CPU 11%  Load 0.50", "", "PID  COMMAND", "1 init", "3 bash"}), {23, 0}, 4500),
            Said{});
  // A key: the row it took the cursor to is said, the meters stay quiet.
  const CellRows shown = Screen({"CPU 11%  Load 0.50", "", "PID  COMMAND", "1 init", "3 bash"});
  s.KeyHandled(shown, {23, 0});
  EXPECT_EQ(s.Settle(Screen({"CPU 19%  Load 0.55", "", "PID  COMMAND", "1 init", "3 bash"}), {3, 0}, 5000),
            (Said{{3, "1 init"}}));
}

// A process list sorted anew with no key: two processes ended, the rest
// moved up two rows, as if the screen scrolled. Rows that held text and
// changed are churn; only text where there was none is said.
TEST(SettledFullScreen, ListSortedAnewWithNoKeyIsChurn) {
  auto processes = [](int first, int last) {
    std::vector<std::string> lines{"CPU 10%  Tasks 12", "Mem 400M", "PID  COMMAND"};
    for (int p = first; p <= last; ++p) lines.push_back(std::to_string(p) + " root proc" + std::to_string(p));
    return lines;
  };
  SettledChanges s;
  s.SwitchScreen(true);
  s.Settle(Screen(processes(1, 10)), {23, 0}, 0);
  std::vector<std::string> sorted = processes(3, 13);
  sorted[0] = "CPU 35%  Tasks 11";
  sorted[1] = "Mem 410M";
  EXPECT_EQ(s.Settle(Screen(sorted), {23, 0}, 1500), (Said{{13, "13 root proc13"}}));
}

TEST(SettledFullScreen, BarsBackToAHeardStateAreNotReadAgain) {
  SettledChanges s;
  s.SwitchScreen(true);
  CellRows editor = Screen({"GNU nano 7.2", "linha um"});
  editor[22].chars.replace(0, 20, "^G Help  ^O Write Out");
  editor[23].chars.replace(0, 16, "^X Exit  ^K Cut");
  s.Settle(editor, {1, 0}, 0);
  CellRows prompt = editor;
  prompt[21].chars.replace(0, 7, "Search:");
  prompt[22].chars.replace(0, 21, "M-C Case  M-B Back   ");
  prompt[23].chars.replace(0, 16, "^C Cancel       ");
  s.KeyHandled(editor, {1, 0});
  EXPECT_EQ(s.Settle(prompt, {21, 8}, 100),
            (Said{{21, "Search"}, {22, "M-C Case"}, {22, "M-B Back"}, {23, "^C Cancel"}}));
  s.KeyHandled(prompt, {21, 8});
  CellRows message = editor;
  message[21].chars.replace(0, 18, "[ Wrote 1 line ]  ");
  // The cursor back on the text is said (a key took it there).
  EXPECT_EQ(s.Settle(message, {1, 0}, 200), (Said{{1, "linha um"}, {21, "Wrote 1 line"}}));
}

TEST(SettledFullScreen, SearchTypedWithoutEchoSaysOnlyWhatChanged) {
  SettledChanges s;
  const CellRows start = Screen({"$ echo marca", "marca", "(reverse-i-search)`': "});
  s.Accept(start, {2, 22});
  s.Typed('e');
  s.KeyHandled(start, {2, 22});
  EXPECT_EQ(s.Settle(Screen({"$ echo marca", "marca", "(reverse-i-search)`e': echo marca"}), {2, 23}, 0),
            (Said{{2, "e' echo marca"}}));
}

}  // namespace
