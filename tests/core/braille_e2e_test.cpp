// The whole program, headless, with a Braille display: a real brltty of the
// test's own (its virtual display driver on a socket the test holds) and
// bash behind Debian's telnetd. The display shows a spoken message, then the
// cursor's row with its accents, following the cursor as the host writes;
// it pans; a routing key moves bash's cursor to the cell pressed, and the
// Braille keyboard types there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "base/message_catalogue.h"
#include "link/louis_table.h"
#include "support/brltty_host.h"
#include "support/ecoterm_run.h"
#include "support/shell_host.h"

namespace {

using testsupport::BrlttyHost;
using testsupport::ShellHost;
using testsupport::TempDir;
using Cells = BrlttyHost::Cells;

constexpr int kWidth = 40;
constexpr uint8_t kCursor = 0xC0;  // dots 7-8

// Portuguese 8-dot computer Braille as a Brazilian reader knows its accents.
struct Accent {
  char32_t ch;
  uint8_t dots;
};
constexpr std::array<Accent, 4> kAccents{{{U'ç', 0x2F}, {U'ã', 0x1C}, {U'é', 0x3F}, {U'ú', 0x3E}}};

std::u32string Decode(const std::string& utf8) {
  std::u32string text;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t b = utf8[i];
    const int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t c = more ? (b & (0x3F >> more)) : b;
    for (int k = 1; k <= more && i + k < utf8.size(); ++k) c = (c << 6) | (uint8_t(utf8[i + k]) & 0x3F);
    text += c;
    i += 1 + more;
  }
  return text;
}

class BrailleE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(testsupport::kBrltty, X_OK) != 0) GTEST_SKIP() << "brltty is missing: install brltty";
    if (access(testsupport::kShellTelnetd, X_OK) != 0)
      GTEST_SKIP() << testsupport::kShellTelnetd << " is missing: install inetutils-telnetd";
    std::string error;
    ASSERT_TRUE(louistable::LoadDots("pt-pt-comp8.ctb", table, &error)) << error << ": install liblouis-data";
  }

  std::string HostProgram(const std::string& body) {
    const std::string path = dir / "host.sh";
    testsupport::WriteFile(path, "#!/bin/sh\nexport LC_ALL=C.UTF-8 LANG=C.UTF-8\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }

  // The cells of the window over text (UTF-8) from column first, the cursor
  // at column cursor (0: not in the window).
  Cells Expected(const std::string& utf8, int first, int cursor = 0) {
    const std::u32string text = Decode(utf8);
    Cells cells(kWidth, 0);
    for (int i = 0; i < kWidth; ++i) {
      const size_t at = size_t(first - 1 + i);
      if (at < text.size()) cells[i] = table[codepage::UnicodeToCp1252(text[at]) & 0xFF];
      if (first + i == cursor) cells[i] |= kCursor;
    }
    return cells;
  }

  static std::string Dots(const Cells& cells) {
    std::string out;
    for (uint8_t c : cells) {
      for (int d = 0; d < 8; ++d)
        if (c & (1 << d)) out += char('1' + d);
      out += '|';
    }
    return out;
  }

  // Waits for the cells; on failure says what was shown instead.
  void ExpectShown(BrlttyHost& display, const Cells& expected, const std::string& what) {
    EXPECT_TRUE(display.WaitFor([&](const Cells& c) { return c == expected; }))
        << what << "\nexpected " << Dots(expected) << "\nshown    " << Dots(display.Shown());
  }

  std::array<uint8_t, 256> table{};
  TempDir dir;
  TempDir home;
  TempDir brl;
};

TEST_F(BrailleE2E, ShowsFollowsPansAndRoutesBashsCursor) {
  BrlttyHost display(brl, kWidth);
  ASSERT_EQ(display.error(), "");
  ShellHost host(HostProgram("PS1='$ ' exec bash --norc --noprofile -i\n"), ShellHost::kTelnetd);
  testsupport::WriteFamilySettings(home / "QUIRVA.INI",
                                   "[ECOTERM]\nDIRECOTERM=\nNOMECOMPUT=127.0.0.1\nPORTA=" +
                                       std::to_string(host.port()) +
                                       "\nCODIFICACAO=UTF-8\n[BRAILLE]\nLIGADO=SIM\nTEMPOMENSAGEM=2\n" +
                                       display.Settings());
  const std::string line2 = "echo ação é útil; echo 0123456789-fim2";
  auto run = std::async(std::launch::async, [&] {
    return testsupport::RunEcotermHeadless(dir, home.path(), {},
                                           "{waitfor $ }printf %s-fim abcdefgh{waitfor abXcdefgh}{Enter}"
                                           "{waitfor abXcdefgh-fim$ }" + line2 + "{waitfor fim2fim}{Alt+F4}s");
  });

  // A message the program says flashes, then the row comes back.
  const std::string message = codepage::ToUtf8(messages::AnsiMessageText("TNCOMUNI"));
  ExpectShown(display, Expected(message, 1), "the spoken message");

  // The host writes; the display follows the cursor along the row.
  const std::string line1 = "$ printf %s-fim abcdefgh";
  ExpectShown(display, Expected(line1, 1, 25), "the typed command, cursor after it");

  // A routing key on the "c": bash's cursor goes there; the Braille
  // keyboard's X lands before it.
  display.Send("Route 18");
  ExpectShown(display, Expected(line1, 1, 19), "the cursor routed onto the c");
  display.Send("PassDots " + std::to_string(table['X']));
  ExpectShown(display, Expected("$ printf %s-fim abXcdefgh", 1, 20), "X typed before the c");

  // A row longer than the display: the window at the cursor, then panned.
  const std::string row = "abXcdefgh-fim$ " + line2;
  ExpectShown(display, Expected(row, 41, int(Decode(row).size()) + 1), "the window holding the cursor");
  display.Send("FwinLt");
  const Cells left = Expected(row, 1);
  ExpectShown(display, left, "panned left, accents right");
  for (const Accent& a : kAccents) EXPECT_EQ(left[Decode(row).find(a.ch)], a.dots) << int(a.ch);
  display.Send("LnUp");
  ExpectShown(display, Expected("$ printf %s-fim abXcdefgh", 1), "the row above");
  display.Send("FwinRt");
  ExpectShown(display, Expected("$ printf %s-fim abXcdefgh", 41), "panned right along the row above");

  // Typed on the Braille keyboard, a key at a time (the virtual display
  // takes one command per read), the word the key script ends on.
  const std::string typed = "fim";
  for (size_t i = 0; i < typed.size(); ++i) {
    display.Send("PassDots " + std::to_string(table[uint8_t(typed[i])]));
    ExpectShown(display, Expected(row + typed.substr(0, i + 1), 41, int(Decode(row).size() + i) + 2),
                "typed on the display");
  }
  const testsupport::EcotermRun o = run.get();
  EXPECT_EQ(o.status, 0) << o.output;
}

}  // namespace

namespace {

// The row the voice says and the row the display shows are the same, case
// after case, in the same order: the screen review walking up and down, and
// the review cursor moved by a routing key, which the next key reads from.
TEST_F(BrailleE2E, SpeechAndDisplayAgreeOnTheRow) {
  BrlttyHost display(brl, kWidth);
  ASSERT_EQ(display.error(), "");
  ShellHost host(HostProgram("printf 'primeira linha\\nsegunda é esta\\nterceira ação\\n'\n"
                             "PS1='$ ' exec bash --norc --noprofile -i\n"),
                 ShellHost::kTelnetd);
  testsupport::WriteFamilySettings(home / "QUIRVA.INI",
                                   "[ECOTERM]\nDIRECOTERM=\nNOMECOMPUT=127.0.0.1\nPORTA=" +
                                       std::to_string(host.port()) +
                                       "\nCODIFICACAO=UTF-8\n[BRAILLE]\nLIGADO=SIM\nTEMPOMENSAGEM=0\n" +
                                       display.Settings());
  struct Case {
    std::string keys;  // typed in the review
    std::string row;   // the row then said and shown
  };
  const std::vector<Case> cases{
      {"{Up}", "terceira ação"},    {"{Up}", "segunda é esta"},  {"{Up}", "primeira linha"},
      {"{Down}", "segunda é esta"}, {"{Down}", "terceira ação"}, {"{Down}", "$"},
  };
  // A key typed while ALT F9 still says the row is lost to the review: the
  // first one waits for that to end.
  std::string keys = "{waitfor $ }{Alt+F9}{waitspeech $}{wait 800}";
  for (const Case& c : cases) keys += c.keys + "{waitspeech " + c.row.substr(c.row.rfind(' ') + 1) + "}";
  // Keys typed while the review ends are lost too.
  keys += "{Esc}{wait 800}{Alt+F4}s";
  const testsupport::EcotermRun o = testsupport::RunEcotermHeadless(dir, home.path(), {}, keys);
  std::string screen;
  if (!o.screens.empty())
    for (const auto& row : o.last()) screen += row + "\n";
  ASSERT_EQ(o.status, 0) << o.output << o.SpeechText() << screen;

  // Each case's row, said in the speech log (word by word or whole), then
  // shown on the display after the previous case's row, with the review
  // cursor on it.
  const std::vector<Cells> frames = display.History();
  auto same = [](const Cells& frame, const Cells& expected) {
    if (frame.size() != expected.size()) return false;
    for (size_t i = 0; i < expected.size(); ++i)
      if ((frame[i] & ~kCursor) != (expected[i] & ~kCursor)) return false;
    return true;
  };
  // From the prompt the review starts at: the host printed the rows before.
  size_t frame = 0;
  while (frame < frames.size() && frames[frame] != Expected("$ ", 1, 3)) ++frame;
  ASSERT_LT(frame, frames.size()) << "the prompt was never shown";
  std::vector<std::string> words;
  for (const std::string& line : o.speech) {
    if (line.rfind("speak\t", 0) != 0) continue;
    std::istringstream in(line.substr(6));
    for (std::string w; in >> w;) words.push_back(w);
  }
  size_t word = 0;
  while (word < words.size() && words[word] != "$") ++word;
  ++word;
  for (const Case& c : cases) {
    std::istringstream in(c.row);
    std::vector<std::string> rowWords;
    for (std::string w; in >> w;) rowWords.push_back(w);
    bool found = false;
    for (; !found && word + rowWords.size() <= words.size(); ++word)
      found = std::equal(rowWords.begin(), rowWords.end(), words.begin() + long(word));
    word += rowWords.size() - 1;
    EXPECT_TRUE(found) << c.keys << " " << c.row << " not said in order\n" << o.SpeechText();
    const Cells expected = Expected(c.row, 1);
    while (frame < frames.size() && !same(frames[frame], expected)) ++frame;
    ASSERT_LT(frame, frames.size()) << c.keys << " " << c.row << " never shown in order";
    bool cursor = false;
    for (uint8_t cell : frames[frame]) cursor = cursor || (cell & kCursor) == kCursor;
    EXPECT_TRUE(cursor) << c.row;
  }
}

}  // namespace

namespace {

// A menu's highlight moving: the item the voice says is on the row the
// display shows, where the cursor is.
TEST_F(BrailleE2E, MenuHighlightSaidAndShownOnOneRow) {
  if (!testsupport::HaveProgram("whiptail")) GTEST_SKIP() << "whiptail is missing: install whiptail";
  // A display as wide as the screen: the menu's tags and items in one window.
  BrlttyHost display(brl, 80);
  ASSERT_EQ(display.error(), "");
  ShellHost host(HostProgram("whiptail --menu 'Escolha' 12 40 3 a Alfa b Bravo c Charlie 2>/dev/null\n"
                             "sleep 30\n"),
                 ShellHost::kTelnetd);
  testsupport::WriteFamilySettings(home / "QUIRVA.INI",
                                   "[ECOTERM]\nDIRECOTERM=\nNOMECOMPUT=127.0.0.1\nPORTA=" +
                                       std::to_string(host.port()) +
                                       "\nCODIFICACAO=UTF-8\nMODOFALA=A\n[BRAILLE]\nLIGADO=SIM\nTEMPOMENSAGEM=0\n" + display.Settings());
  const std::vector<std::string> items{"Bravo", "Charlie", "Bravo"};
  const std::vector<std::string> keys{"{Down}", "{Down}", "{Up}"};
  // The menu drawn whole before the first key: how its drawing is read
  // depends on how the host's writes came.
  std::string script = "{waitfor Charlie}{waitquiet 500}";
  for (size_t i = 0; i < items.size(); ++i) script += keys[i] + "{waitspeech " + items[i] + "}";
  const testsupport::EcotermRun o = testsupport::RunEcotermHeadless(dir, home.path(), {}, script + "{Alt+F4}s");
  ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();

  // Each item's cells, on a frame with the cursor, in the order said.
  const std::vector<Cells> frames = display.History();
  auto holds = [&](const Cells& frame, const std::string& item) {
    bool cursor = false;
    for (uint8_t cell : frame) cursor = cursor || (cell & kCursor) == kCursor;
    if (!cursor) return false;
    for (size_t at = 0; at + item.size() <= frame.size(); ++at) {
      size_t k = 0;
      while (k < item.size() && (frame[at + k] & ~kCursor) == (table[uint8_t(item[k])] & ~kCursor)) ++k;
      if (k == item.size()) return true;
    }
    return false;
  };
  size_t frame = 0;
  while (frame < frames.size() && !holds(frames[frame], "Alfa")) ++frame;
  ASSERT_LT(frame, frames.size()) << "the first highlight was never shown";
  for (const std::string& item : items) {
    while (frame < frames.size() && !holds(frames[frame], item)) ++frame;
    EXPECT_LT(frame, frames.size()) << item << " never shown in order\n" << o.SpeechText();
  }
}

}  // namespace

namespace {

// With no BrlAPI server, the program starts as ever; it says why there is no
// display only when the settings ask for one.
TEST_F(BrailleE2E, NoServerIsMentionedOnlyWhenADisplayIsAskedFor) {
  struct Case {
    const char* ligado;
    bool mentioned;
  };
  for (const Case& c : {Case{"AUTO", false}, Case{"SIM", true}, Case{"NAO", false}}) {
    SCOPED_TRACE(c.ligado);
    // A key file and a loopback port where no brltty listens.
    testsupport::WriteFile(brl / "key", "nada\n");
    testsupport::WriteFamilySettings(home / "QUIRVA.INI", std::string("[ECOTERM]\nDIRECOTERM=\n[BRAILLE]\nLIGADO=") +
                                                              c.ligado + "\nSERVIDOR=127.0.0.1:999\nCHAVE=keyfile:" +
                                                              brl / "key" + "\n");
    const testsupport::EcotermRun o =
        testsupport::RunEcotermHeadless(dir, home.path(), {}, "{waitfor Nome do computador}{dump}");
    ASSERT_FALSE(o.screens.empty()) << o.output;
    EXPECT_TRUE(o.Shows("Nome do computador")) << o.output;
    EXPECT_EQ(o.output.find("Braille") != std::string::npos, c.mentioned) << o.output;
  }
}

}  // namespace
