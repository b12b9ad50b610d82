// The TI200 terminal on a plain screen: US cursor addressing, the address
// bytes being the next two bytes fed, on top of the VT100 emulator.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "term/emulator.h"
#include "term/recording_host.h"

namespace {

using testsupport::RecordingHost;

const std::string kUs = "\x1f";
const std::string kEsc = "\x1b";

class Ti200Test : public ::testing::Test {
 protected:
  Ti200Test() { Start(config::TerminalType::Ti200); }

  // A new emulator on 24 rows and the StatusLine, light grey on black.
  void Start(config::TerminalType type) {
    emulator_.reset();
    host_ = std::make_unique<RecordingHost>(24, 1);
    emulator_ = term::MakeEmulator(type, *host_);
    emulator_->Reset();
  }

  // Bytes from the host, then the batch written.
  void Feed(const std::string& bytes) {
    emulator_->Feed(std::string_view(bytes));
    emulator_->FlushOutput();
  }

  std::string Row(int row, int first = 1, int last = 80) const { return host_->Row(row, first, last); }
  std::pair<int, int> Cursor() const { return host_->Cursor(); }
  std::string ScreenText() const {
    std::string text;
    for (int row = 1; row <= 25; ++row) text += Row(row) + "\n";
    return text;
  }

  std::unique_ptr<RecordingHost> host_;
  std::unique_ptr<term::Emulator> emulator_;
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
    host_->Cells().MoveCursor(40, 12);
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
  EXPECT_EQ(host_->Cells().AttrAt(11, 5), 0x04);
  // ESC ( US ! ! 0: the set's name is the byte after the address.
  Feed(kEsc + "(" + kUs + "!!" + "0q" + kEsc + "(Bq");
  EXPECT_EQ(Row(2, 2, 3), "-q");
  // Between ESC and its byte.
  Feed(kEsc + kUs + "&!" + "7" + kUs + "((" + kEsc + "8Z");
  EXPECT_EQ(Row(7, 2, 2), "Z") << "ESC 7 saved the position the address gave";
}

// The link may hand the US and its address bytes over in separate reads;
// nothing waits for them.
TEST_F(Ti200Addressing, AddressBytesMayComeLater) {
  Feed("abc" + kUs);
  EXPECT_EQ(Row(1, 1, 4), "abc ");
  EXPECT_EQ(Cursor(), std::make_pair(4, 1)) << "the US alone moves nothing";
  Feed("\x22");
  EXPECT_EQ(Cursor(), std::make_pair(4, 1));
  Feed("\x24" "d");
  EXPECT_EQ(Row(3, 5, 5), "d");
  EXPECT_EQ(Cursor(), std::make_pair(6, 3));
}

TEST_F(Ti200Addressing, NothingIsSpoken) {
  Feed("ab" + kUs + "!!" + "cd ");
  EXPECT_EQ(host_->events, (std::vector<std::string>{"text a 1 0", "text b 1 0", "text c 2 0",
                                                     "text d 2 0", "text   2 0"}))
      << "neither the US nor its address bytes reach the speaking rules";
}

TEST_F(Ti200BadInput, TruncatedAddressAtTheEndOfTheStream) {
  for (const std::string& tail : {kUs, kUs + "!", kEsc + "[" + kUs + "!"}) {
    SCOPED_TRACE(testing::PrintToString(tail));
    Start(config::TerminalType::Ti200);
    Feed("ok" + tail);
    EXPECT_EQ(Cursor(), std::make_pair(3, 1)) << "an incomplete address moves nothing";
    EXPECT_EQ(Row(1, 1, 4), "ok  ");
  }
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
  std::string viaTi200 = ScreenText();
  auto cursor = Cursor();
  Start(config::TerminalType::Vt100);
  Feed(stream);
  EXPECT_EQ(ScreenText(), viaTi200);
  EXPECT_EQ(Cursor(), cursor);
}

}  // namespace
