// What the "acompanhar" mode says, decided on plain rows: new output lines,
// prompts drawn again, a recalled command, a spinner, typed echo, scrolling,
// a focused button and the pieces handed to the voice.
#include "reading/settled_changes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace reading {
void PrintTo(const SettledText& t, std::ostream* out) { *out << "{" << t.row << ", \"" << t.text << "\"}"; }
}  // namespace reading

namespace {

using reading::CellRows;
using reading::CellSpot;
using reading::SettledChanges;
using reading::SettledText;
using Said = std::vector<SettledText>;

constexpr int kRows = 24;

// A screen whose first rows hold lines (attribute 7), the rest blank.
CellRows Screen(const std::vector<std::string>& lines, int rows = kRows) {
  CellRows out(size_t(rows), reading::BlankCellRow());
  for (size_t i = 0; i < lines.size() && i < out.size(); ++i)
    out[i].chars.replace(0, lines[i].size(), lines[i]);
  return out;
}

// Gives columns [from, to) of a row another attribute.
CellRows Coloured(CellRows rows, int row, int from, int to, uint8_t attr) {
  for (int c = from; c < to; ++c) rows[size_t(row)].attrs[size_t(c)] = char(attr);
  return rows;
}

// Keys typed at the cursor, each handled while the screen is still as it was.
void Type(SettledChanges& s, const std::string& keys, const CellRows& shown, CellSpot cursor) {
  for (char k : keys) {
    s.Typed(uint8_t(k));
    s.KeyHandled(shown, cursor);
  }
}

// A key with no byte of its own for the host's echo (an arrow).
void Arrow(SettledChanges& s, const CellRows& shown, CellSpot cursor) { s.KeyHandled(shown, cursor); }

struct Case {
  const char* name;
  CellRows before;
  CellSpot beforeCursor;
  const char* typed;  // keys typed before the host answered; "\r" is Enter
  bool arrow;         // an arrow key (no byte to echo) before the host answered
  CellRows after;
  CellSpot afterCursor;
  Said said;
};

TEST(SettledChanges, WhatIsSaidWhenTheHostSettles) {
  const CellRows prompt = Screen({"$ echo resultado"});
  const CellRows answered = Screen({"$ echo resultado", "resultado", "$ "});
  const Case cases[] = {
      {"NewOutputLineAndPromptAfterEnter", prompt, {0, 16}, "\r", false, answered, {2, 2},
       {{1, "resultado"}, {2, "$"}}},
      {"EchoArrivingWithTheOutputIsNotReadAgain", Screen({"$ "}), {0, 2}, "echo resultado\r",
       false, answered, {2, 2}, {{1, "resultado"}, {2, "$"}}},
      {"PromptDrawnAgainUnchangedSaysNothing", answered, {2, 2}, "", false, answered, {2, 2}, {}},
      {"PromptDrawnAgainWithANewTimeSaysTheTime", Screen({"[10:41] $ "}), {0, 10}, "", false,
       Screen({"[10:42] $ "}), {0, 10}, {{0, "10 42"}}},
      {"HistoryRecallOnAnEmptyLine", answered, {2, 2}, "", true,
       Screen({"$ echo resultado", "resultado", "$ echo resultado"}), {2, 16},
       {{2, "echo resultado"}}},
      {"TabCompletionSaysTheCompletedWord", Screen({"$ ec"}), {0, 4}, "", true,
       Screen({"$ echo "}), {0, 7}, {{0, "echo"}}},
      {"CompletionArrivingWithTheEchoSaysTheCompletedWord", Screen({"$ "}), {0, 2}, "ls d/al",
       false, Screen({"$ ls d/alfa.txt "}), {0, 16}, {{0, "d/alfa txt"}}},
      {"TypedEchoIsNotReadAgain", Screen({"$ ec"}), {0, 4}, "ho", false, Screen({"$ echo"}),
       {0, 6}, {}},
      {"TypedEchoInsideALineIsNotReadAgain", Screen({"$ eco x"}), {0, 4}, "h", false,
       Screen({"$ echo x"}), {0, 5}, {}},
      {"EchoOverAFieldIsNotReadAgain", Screen({"Nome: ____"}), {0, 6}, "Ana", false,
       Screen({"Nome: Ana_"}), {0, 9}, {}},
      {"HostTextOnAnotherRowIsSaidWhole", Screen({"menu"}), {0, 4}, "", false,
       Screen({"menu", "", "Arquivo gravado."}), {0, 4}, {{2, "Arquivo gravado"}}},
      {"OnlyTheChangedPartsOfARow", Screen({"CPU 10% MEM 20%"}), {5, 0}, "", false,
       Screen({"CPU 11% MEM 21%"}), {5, 0}, {{0, "11%"}, {0, "21%"}}},
      {"ChangedPartWidenedToTheWholeWord", Screen({"Estado: parado"}), {5, 0}, "", false,
       Screen({"Estado: parando"}), {5, 0}, {{0, "parando"}}},
      {"KeyTakesTheCursorToTheNextField", Screen({"Nome: Ana", "Cidade: ______"}), {0, 9}, "\r",
       false, Screen({"Nome: Ana", "Cidade: ______"}), {1, 8}, {{1, "Cidade"}}},
      {"HostAloneMovingTheCursorSaysNothing", Screen({"Nome: Ana", "Cidade: ______"}), {0, 9}, "",
       false, Screen({"Nome: Ana", "Cidade: ______"}), {1, 8}, {}},
      {"TextTakenAwaySaysNothing", Screen({"$ echo resultado"}), {0, 16}, "", true,
       Screen({"$ "}), {0, 2}, {}},
      {"ColumnsOfAListingAreSeparateTexts", Screen({"$ "}), {0, 2}, "", false,
       Screen({"a.txt   b.txt", "$ "}), {1, 2}, {{0, "a txt"}, {0, "b txt"}, {1, "$"}}},
      {"RulersAndBoxesAreNotRead", Screen({""}), {5, 0}, "", false,
       Screen({"+--------+", "| Total |", "+========+"}), {5, 0}, {{1, "Total"}}},
      {"LoneSpinnerMarkSaysNothing", Screen({"Aguarde |"}), {5, 0}, "", false,
       Screen({"Aguarde /"}), {5, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettledChanges s;
    s.Accept(c.before, c.beforeCursor);
    if (c.arrow) Arrow(s, c.before, c.beforeCursor);
    Type(s, c.typed, c.before, c.beforeCursor);
    EXPECT_EQ(s.Settle(c.after, c.afterCursor, 1000), c.said);
  }
}

TEST(SettledChanges, TypedEchoSeenBetweenKeysIsTakenOffTheTypedText) {
  SettledChanges s;
  s.Accept(Screen({"$ "}), {0, 2});
  s.Typed('l');
  s.KeyHandled(Screen({"$ "}), {0, 2});
  s.Typed('s');
  s.KeyHandled(Screen({"$ l"}), {0, 3});  // the first echo came before the second key
  EXPECT_EQ(s.PendingTyped(), "s");
  EXPECT_EQ(s.Settle(Screen({"$ ls"}), {0, 4}, 100), Said{});
  EXPECT_EQ(s.PendingTyped(), "");
}

TEST(SettledChanges, TypedTextTheHostNeverEchoesIsForgotten) {
  SettledChanges s;
  s.Accept(Screen({"Senha: "}), {0, 7});
  Type(s, "segredo\r", Screen({"Senha: "}), {0, 7});
  EXPECT_EQ(s.Settle(Screen({"Senha: ", "Bem-vindo"}), {2, 0}, 100), (Said{{1, "Bem-vindo"}}));
  EXPECT_EQ(s.PendingTyped(), "");
  // Later host text that happens to start like the password is read.
  EXPECT_EQ(s.Settle(Screen({"Senha: ", "Bem-vindo", "segredo"}), {3, 0}, 200),
            (Said{{2, "segredo"}}));
}

TEST(SettledChanges, SuccessiveHistoryRecallsAreEachSaid) {
  const char* commands[] = {"echo resultado", "ls", "echo outro", "echo resultado"};
  SettledChanges s;
  CellRows shown = Screen({"$ "});
  CellSpot cursor{0, 2};
  s.Accept(shown, cursor);
  long now = 0;
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    Arrow(s, shown, cursor);
    shown = Screen({std::string("$ ") + command});
    cursor = {0, 2 + int(std::string(command).size())};
    EXPECT_EQ(s.Settle(shown, cursor, now += 300), (Said{{0, command}}));
  }
}

TEST(SettledChanges, ScrolledLinesAreNotReadAgain) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 23; ++i) lines.push_back("linha " + std::to_string(i));
  lines.push_back("$ echo resultado");
  const CellRows before = Screen(lines);
  // Enter: the command and two more rows scroll the screen up two rows.
  std::vector<std::string> scrolled(lines.begin() + 2, lines.end());
  scrolled.push_back("resultado");
  scrolled.push_back("$ ");
  SettledChanges s;
  s.Accept(before, {23, 16});
  Type(s, "\r", before, {23, 16});
  EXPECT_EQ(s.Settle(Screen(scrolled), {23, 2}, 100), (Said{{22, "resultado"}, {23, "$"}}));
}

TEST(SettledChanges, ScrollWithTheEchoStillOnItsWay) {
  // Keys typed faster than the echo: the screen as heard has a bare prompt
  // on the last row, the host's answer scrolls it up with the echo.
  std::vector<std::string> lines;
  for (int i = 1; i <= 23; ++i) lines.push_back("linha " + std::to_string(i));
  lines.push_back("$ ");
  const CellRows before = Screen(lines);
  std::vector<std::string> scrolled(lines.begin() + 2, lines.end() - 1);
  scrolled.push_back("$ echo resultado");
  scrolled.push_back("resultado");
  scrolled.push_back("$ ");
  SettledChanges s;
  s.Accept(before, {23, 2});
  Type(s, "echo resultado\r", before, {23, 2});
  EXPECT_EQ(s.Settle(Screen(scrolled), {23, 2}, 100), (Said{{22, "resultado"}, {23, "$"}}));
}

TEST(SettledChanges, StatusLineThatStaysWhileTheTextScrollsIsNotRead) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 23; ++i) lines.push_back("texto " + std::to_string(i));
  lines.push_back("arquivo.txt 40 linhas");
  std::vector<std::string> scrolled(lines.begin() + 1, lines.end() - 1);
  scrolled.push_back("texto 24");
  scrolled.push_back(lines.back());
  SettledChanges s;
  s.Accept(Screen(lines), {5, 0});
  EXPECT_EQ(s.Settle(Screen(scrolled), {5, 0}, 100), (Said{{22, "texto 24"}}));
}

TEST(SettledChanges, ColourOnlyChanges) {
  // Two buttons; the focus (attribute 0x1F) moves from "Sim" to "Nao".
  const CellRows row = Screen({"   <  Sim  >    <  Nao  >"});
  const CellRows onYes = Coloured(row, 0, 3, 12, 0x1F);
  const CellRows onNo = Coloured(row, 0, 16, 25, 0x1F);
  // A menu with the bar (0x70) moving down one entry, the cursor away.
  const CellRows menu = Screen({"  Clientes", "  Produtos", "  Sair"});
  const CellRows onClients = Coloured(menu, 0, 2, 10, 0x70);
  const CellRows onProducts = Coloured(menu, 1, 2, 10, 0x70);
  const struct {
    const char* name;
    CellRows before, after;
    CellSpot cursor;
    Said said;
  } cases[] = {
      {"FocusedButtonUnderTheCursor", onYes, onNo, {0, 19}, {{0, "Nao"}}},
      {"HighlightedEntryAwayFromTheCursor", onClients, onProducts, {23, 0}, {{1, "Produtos"}}},
      {"ColourOfBlanksOnly", Screen({"abc"}), Coloured(Screen({"abc"}), 0, 10, 20, 0x40),
       {23, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettledChanges s;
    s.Accept(c.before, c.cursor);
    Arrow(s, c.before, c.cursor);
    EXPECT_EQ(s.Settle(c.after, c.cursor, 100), c.said);
  }
}

// A spinner and a count at the end of a row, and how often that row is
// said.
struct SpinnerCase {
  const char* name;
  int frameMs;    // time between the spinner's frames
  int settleMs;   // the host counts as quiet this often (at most once a frame)
  int frames;
  int timesSaid;  // how often row 3 is said over all the frames
};

TEST(SettledChanges, RepeatedRowsAreNotReadAgainAndAgain) {
  const SpinnerCase cases[] = {
      // Faster than the settling wait: read when the longest wait runs out.
      {"FastSpinnerIsSaidOnce", 100, 1000, 20, 1},
      // Slow enough to settle after each frame: said until it counts as
      // repeating (three changes), then quiet.
      {"SlowSpinnerIsSaidUntilItRepeats", 300, 300, 20, 3},
      // A clock: once a second.
      {"ClockIsSaidUntilItRepeats", 1000, 1000, 20, 3},
  };
  const char marks[] = "|/-\\";
  for (const SpinnerCase& c : cases) {
    SCOPED_TRACE(c.name);
    SettledChanges s;
    s.Accept(Screen({"$ instalar", "", "", "Instalando pacotes |"}), {4, 0});
    int saidRow3 = 0;
    long lastSettle = 0;
    for (int f = 1; f <= c.frames; ++f) {
      const long now = long(f) * c.frameMs;
      const CellRows frame = Screen({"$ instalar", "", "",
                                     std::string("Instalando pacotes ") + marks[f % 4] + " " +
                                         std::to_string(f * 5) + "%"});
      s.Observe(frame, now);
      if (now - lastSettle < c.settleMs) continue;
      lastSettle = now;
      for (const SettledText& t : s.Settle(frame, {4, 0}, now)) {
        EXPECT_EQ(t.row, 3);
        ++saidRow3;
      }
    }
    EXPECT_EQ(saidRow3, c.timesSaid);
  }
}

TEST(SettledChanges, RepeatingRowIsSaidAgainOnceItCalmsDown) {
  SettledChanges s;
  s.Accept(Screen({"Copiando"}), {2, 0});
  long now = 0;
  for (int i = 0; i < 10; ++i) {
    now += 200;
    const CellRows frame = Screen({"Copiando " + std::to_string(i * 10) + "%"});
    s.Observe(frame, now);
    s.Settle(frame, {2, 0}, now);
  }
  const CellRows done = Screen({"Copiando concluido"});
  now += 200;
  EXPECT_EQ(s.Settle(done, {2, 0}, now), Said{});  // still repeating
  const long calm = s.NextCalmMs();
  ASSERT_GT(calm, now);
  EXPECT_EQ(s.Settle(done, {2, 0}, calm), (Said{{0, "concluido"}}));
  EXPECT_EQ(s.NextCalmMs(), -1);
}

TEST(SettledChanges, RepeatingRowThatReturnsToWhatWasHeardWaitsForNothing) {
  // A clock that ticks and then stops where it was last said: no row is
  // left waiting to calm down (the idle wait would never sleep).
  SettledChanges s;
  s.Accept(Screen({"10:00"}), {2, 0});
  long now = 0;
  for (int i = 1; i <= 6; ++i) {
    now += 200;
    const CellRows frame = Screen({"10:0" + std::to_string(i)});
    s.Observe(frame, now);
    s.Settle(frame, {2, 0}, now);
  }
  ASSERT_GE(s.NextCalmMs(), 0);
  now += 200;
  EXPECT_EQ(s.Settle(Screen({"10:03"}), {2, 0}, now), Said{});  // the last state said
  EXPECT_EQ(s.NextCalmMs(), -1);
}

TEST(SettledChanges, RowsChangedByKeysAreNeverTakenForRepeats) {
  // Four quick answers to keys on the same rows: each one is said.
  SettledChanges s;
  CellRows shown = Screen({"Tela 0"});
  s.Accept(shown, {1, 0});
  for (int i = 1; i <= 6; ++i) {
    Arrow(s, shown, {1, 0});
    shown = Screen({"Tela " + std::to_string(i)});
    s.Observe(shown, i * 50);
    EXPECT_EQ(s.Settle(shown, {1, 0}, i * 50 + 150), (Said{{0, std::to_string(i)}}));
  }
}

TEST(SettledChanges, BestShift) {
  const CellRows abc = Screen({"a", "b", "c", "d"}, 6);
  const struct {
    const char* name;
    CellRows after;
    int shift;
  } cases[] = {
      {"Same", abc, 0},
      {"UpOne", Screen({"b", "c", "d", "e"}, 6), 1},
      {"UpTwo", Screen({"c", "d", "x", "y"}, 6), 2},
      {"DownOne", Screen({"z", "a", "b", "c", "d"}, 6), -1},
      {"NothingInCommon", Screen({"p", "q"}, 6), 0},
      {"OneRowAlikeIsNoScroll", Screen({"x", "y", "z", "a"}, 6), 0},
      {"BlankRowsDoNotCount", Screen({}, 6), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reading::BestShift(abc, c.after), c.shift);
  }
}

TEST(SettledChanges, SpeechPieces) {
  using Pieces = std::vector<std::string>;
  const struct {
    const char* text;
    size_t most;
    Pieces pieces;
  } cases[] = {
      {"echo resultado", 16, {"echo resultado"}},
      {"o terminal falante le em voz alta", 16, {"o terminal", "falante le em", "voz alta"}},
      {"inconstitucionalissimamente sim", 16, {"inconstitucionalissimamente", "sim"}},
      {"  a  b ", 16, {"a b"}},
      {"", 16, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(reading::SpeechPieces(c.text, c.most), c.pieces);
  }
}

}  // namespace
