// The TI200 terminal on the headless console: US cursor addressing, with
// the address bytes taken from the same source as the US, on top of the
// VT100 emulator.
#include "term/ti200.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/host_profile.h"
#include "console/console.h"
#include "base/session.h"
#include "link/host_link.h"
#include "reading/speaking_rules.h"
#include "support/console_fixture.h"
#include "term/screen_output.h"
#include "term/vt100.h"

namespace {


const std::string kUs = "\x1f";
const std::string kEsc = "\x1b";

class Ti200Test : public testsupport::HeadlessConsoleTest {
 protected:
  Ti200Test() { Start(config::SpeechMode::Normal); }
  ~Ti200Test() override { term::ResetVt100(); }

  void Start(config::SpeechMode mode) {
    ResetAll();
    config::Profile().terminal = config::TerminalType::Ti200;
    config::Profile().lines = 24;
    config::Profile().speechMode = mode;
    StartConsole(24, 1);
    term::ResetVt100();
    Spoken();
  }

  // A recorded stream: the address bytes come from the stream itself.
  void Feed(const std::string& bytes) {
    term::Ti200Bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    term::FlushPendingOutput();
  }

};

using Ti200Addressing = Ti200Test;
using Ti200BadInput = Ti200Test;

TEST_F(Ti200Addressing, RowAndColumnAre31AboveThePosition) {
  struct Case {
    const char* name;
    std::string address;  // the two bytes after US: row, then column
    int column, row;
  } cases[] = {
      {"21h 22h is column 3 of row 2", "\x21\x22", 3, 2},
      {"two spaces are the home position", "  ", 1, 1},
      {"row 24, column 80", "\x37\x6f", 80, 24},
      {"beyond the screen is clamped", "\x7f\xff", 80, 24},
      {"below the first position is clamped", std::string("\0\x05", 2), 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    console::MoveCursor(40, 12);
    Feed(kUs + c.address);
    EXPECT_EQ(Cursor(), std::make_pair(c.column, c.row));
    Feed("X");
    EXPECT_EQ(Row(c.row, c.column, c.column), "X");
  }
  EXPECT_EQ(Row(25, 1, 10), std::string(10, ' ')) << "nothing scrolled";
}

TEST_F(Ti200Addressing, AddressBytesAreNotShown) {
  Feed("ab" + kUs + "!!" + "cd" + kUs + "#%" + "ef");
  EXPECT_EQ(Row(1, 1, 4), "ab  ") << "text before the address stays where it arrived";
  EXPECT_EQ(Row(2, 1, 4), " cd ");
  EXPECT_EQ(Row(4, 1, 7), "     ef");
}

TEST_F(Ti200Addressing, InsideAnEscapeSequence) {
  // ESC [ 3 US $ * 1 m: the cursor goes to row 5, column 11, and the
  // sequence goes on as ESC [ 31 m (red).
  Feed(kEsc + "[3" + kUs + "$*" + "1mX");
  EXPECT_EQ(Row(5, 11, 11), "X");
  EXPECT_EQ(console::AttrAt(11, 5), 0x04);
  // ESC ( US ! ! 0: the set's name is the byte after the address.
  Feed(kEsc + "(" + kUs + "!!" + "0q" + kEsc + "(Bq");
  EXPECT_EQ(Row(2, 2, 3), "-q");
  // Between ESC and its byte.
  Feed(kEsc + kUs + "&!" + "7" + kUs + "((" + kEsc + "8Z");
  EXPECT_EQ(Row(7, 2, 2), "Z") << "ESC 7 saved the position the address gave";
}

TEST_F(Ti200Addressing, LiveSourceIsAskedOnlyAfterUs) {
  std::string link = "\x22\x24";  // what the link holds after the US
  int asked = 0;
  term::ByteSource fromLink = [&]() -> int {
    ++asked;
    if (link.empty()) return -1;
    uint8_t b = static_cast<uint8_t>(link[0]);
    link.erase(0, 1);
    return b;
  };
  for (char c : std::string("abc")) term::Ti200Byte(static_cast<uint8_t>(c), fromLink);
  EXPECT_EQ(asked, 0);
  term::Ti200Byte(31, fromLink);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Cursor(), std::make_pair(5, 3));
  term::Ti200Byte('d', fromLink);
  term::FlushPendingOutput();
  EXPECT_EQ(Row(1, 1, 4), "abc ");
  EXPECT_EQ(Row(3, 5, 5), "d");
}

TEST_F(Ti200Addressing, NothingIsSpoken) {
  Start(config::SpeechMode::Verborragico);
  Feed("ab" + kUs + "!!" + "cd ");
  EXPECT_EQ(Spoken(), std::vector<std::string>{"speak\tabcd"})
      << "neither the US nor its address bytes end the word";
}

TEST_F(Ti200BadInput, TruncatedAddressAtTheEndOfTheStream) {
  for (const std::string& tail : {kUs, kUs + "!", kEsc + "[" + kUs + "!"}) {
    SCOPED_TRACE(testing::PrintToString(tail));
    Start(config::SpeechMode::Normal);
    Feed("ok" + tail);
    EXPECT_EQ(Cursor(), std::make_pair(3, 1)) << "an incomplete address moves nothing";
    EXPECT_EQ(Row(1, 1, 4), "ok  ");
  }
  term::Ti200Byte(31, nullptr);
  term::Ti200Byte(31, [] { return -1; });
  EXPECT_EQ(Cursor(), std::make_pair(3, 1));
}

TEST_F(Ti200BadInput, EveryOtherByteIsTheVt100s) {
  // The same stream without US through both emulators gives the same cells.
  std::string stream;
  uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245 + 12345;
    uint8_t b = static_cast<uint8_t>(seed >> 16);
    if (b == 31) continue;
    stream += (seed >> 8) % 3 == 0 ? static_cast<char>(b) : "\x1b[;0123456789mHJKABCDr\n\r abc"[(seed >> 4) % 28];
  }
  Feed(stream);
  std::string viaTi200 = console::ScreenText();
  auto cursor = Cursor();
  Start(config::SpeechMode::Normal);
  for (char c : stream) term::Vt100Byte(static_cast<uint8_t>(c));
  term::FlushPendingOutput();
  EXPECT_EQ(console::ScreenText(), viaTi200);
  EXPECT_EQ(Cursor(), cursor);
}

}  // namespace
