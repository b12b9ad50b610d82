// The history of rows behind the screen: the ring and its serial numbers,
// and what the VT100 emulator puts in it (rows scrolled off the top with
// their colours, margin wraps) and keeps out of it (the alternate screen, a
// scrolling region below the top).
#include "term/scrollback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/host_profile.h"
#include "term/emulator.h"

namespace {

std::string Row80(const std::string& text) { return (text + std::string(80, ' ')).substr(0, 80); }

void Push(term::Scrollback& h, const std::string& text, uint8_t attr = 7, bool continued = false) {
  const std::string row = Row80(text);
  const std::string attrs(80, char(attr));
  h.Push(reinterpret_cast<const uint8_t*>(row.data()), reinterpret_cast<const uint8_t*>(attrs.data()), 80,
         continued);
}

std::string Trimmed(std::string_view row) {
  std::string text(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(Scrollback, KeepsTheNewestRowsAndCountsEveryOne) {
  term::Scrollback h(3);
  for (int i = 1; i <= 5; ++i) Push(h, "linha " + std::to_string(i));
  EXPECT_EQ(h.Size(), 3);
  EXPECT_EQ(h.Total(), 5u);
  EXPECT_EQ(Trimmed(h.Chars(0)), "linha 3");
  EXPECT_EQ(Trimmed(h.Chars(2)), "linha 5");
  EXPECT_EQ(h.IndexOf(0), -1);  // gone
  EXPECT_EQ(h.IndexOf(2), 0);
  EXPECT_EQ(h.IndexOf(4), 2);
  EXPECT_EQ(h.IndexOf(5), -1);  // not yet
  EXPECT_EQ(h.Chars(3), "");
  EXPECT_EQ(h.Char(0, 7), ' ');
  EXPECT_EQ(h.Attr(0, -1), 0);
}

TEST(Scrollback, CapacityChangesKeepTheNewest) {
  term::Scrollback h(5);
  for (int i = 1; i <= 5; ++i) Push(h, std::to_string(i));
  h.SetCapacity(2);
  ASSERT_EQ(h.Size(), 2);
  EXPECT_EQ(Trimmed(h.Chars(0)), "4");
  h.SetCapacity(10);
  Push(h, "6");
  ASSERT_EQ(h.Size(), 3);
  EXPECT_EQ(Trimmed(h.Chars(0)), "4");
  EXPECT_EQ(Trimmed(h.Chars(2)), "6");
  h.SetCapacity(0);
  Push(h, "7");
  EXPECT_EQ(h.Size(), 0);
  EXPECT_EQ(h.Total(), 7u);
  h.SetCapacity(-4);
  EXPECT_EQ(h.Capacity(), 0);
  h.SetCapacity(1 << 30);
  EXPECT_EQ(h.Capacity(), term::Scrollback::kMostRows);
}

TEST(Scrollback, FindsTextFromAPlaceOn) {
  term::Scrollback h(10);
  Push(h, "alfa beta");
  Push(h, "gama alfa");
  int index = 0, column = 0;
  ASSERT_TRUE(h.Find("alfa", index, column));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(column, 0);
  column = 1;
  ASSERT_TRUE(h.Find("alfa", index, column));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(column, 5);
  column = 6;
  EXPECT_FALSE(h.Find("alfa", index, column));
  index = 0;
  column = 0;
  EXPECT_FALSE(h.Find("", index, column));
}

TEST(Scrollback, RowsAsUtf8Text) {
  term::Scrollback h(4);
  Push(h, "a\xe7\xe3o\x01 fim   ");  // "ação", a control character
  EXPECT_EQ(term::RowUtf8(h, 0, false), "a\xc3\xa7\xc3\xa3o  fim");
  Push(h, "\x87");  // CP850's ç
  EXPECT_EQ(term::RowUtf8(h, 1, true), "\xc3\xa7");
  EXPECT_EQ(term::RowUtf8(h, 5, false), "");
}

// An emulator host over a plain screen of 24 rows and a status row, with a
// history behind it.
class HistoryHost final : public term::EmulatorHost {
 public:
  HistoryHost() : cells_(25, 0x07), view_(cells_, false, &history) { cells_.SetRegion(1, 1, 80, 24); }
  term::Screen& GetScreen() override { return view_; }
  void Send(std::string_view) override {}
  int Lines() override { return 24; }
  bool Mute() override { return false; }
  bool PageKeysSwapped() override { return false; }
  void TextArrived(uint8_t, int, int) override {}
  void EscapeArrived() override {}
  void CursorJumped() override {}
  void LineEnded() override {}
  void SpeakLetter(uint8_t) override {}
  void ShowMessage(std::string_view) override {}
  bool Replaying() override { return false; }
  void WaitForKey() override {}
  void ReadLine() override {}

  term::Scrollback history{1000};
  console::TextScreen cells_;

 private:
  term::TextScreenView view_;
};

class ScrollbackVt100 : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = config::Profile();
    config::Profile().keySetText = "XTERM";
    emulator_ = term::MakeEmulator(config::TerminalType::Vt100, host_);
    emulator_->Reset();
  }
  void TearDown() override { config::Profile() = saved_; }
  void Feed(const std::string& bytes) {
    emulator_->Feed(bytes);
    emulator_->FlushOutput();
  }

  config::HostProfile saved_;
  HistoryHost host_;
  std::unique_ptr<term::Emulator> emulator_;
};

TEST_F(ScrollbackVt100, RowsScrolledOffTheTopKeepTextAndColours) {
  Feed("\x1b[31mvermelha\x1b[0m\r\n");
  for (int i = 2; i <= 30; ++i) Feed("linha " + std::to_string(i) + "\r\n");
  // 30 lines and the cursor on a 31st row: 7 rows went off the top.
  ASSERT_EQ(host_.history.Size(), 7);
  EXPECT_EQ(host_.history.Total(), 7u);
  EXPECT_EQ(Trimmed(host_.history.Chars(0)), "vermelha");
  EXPECT_EQ(host_.history.Attr(0, 0) & 0x0F, 4);  // red
  EXPECT_EQ(Trimmed(host_.history.Chars(6)), "linha 7");
  EXPECT_EQ(host_.cells_.Char(0, 0), 'l');
}

TEST_F(ScrollbackVt100, TheMarginWrapIsKeptWithTheRow) {
  Feed(std::string(76, 'x') + " paralelepipedo\r\n");
  for (int i = 0; i < 24; ++i) Feed("\r\n");
  ASSERT_GE(host_.history.Size(), 2);
  EXPECT_TRUE(host_.history.Continued(0));
  EXPECT_FALSE(host_.history.Continued(1));
  EXPECT_EQ(Trimmed(host_.history.Chars(1)), "alelepipedo");
}

TEST_F(ScrollbackVt100, NothingFromTheAlternateScreenNorARegionBelowTheTop) {
  Feed("antes\r\n");
  Feed("\x1b[?1049h");
  for (int i = 0; i < 40; ++i) Feed("tela cheia\r\n");
  Feed("\x1b[?1049l");
  EXPECT_EQ(host_.history.Size(), 0);
  // A region from row 5 scrolls without a row leaving the screen's top.
  Feed("\x1b[5;20r\x1b[20;1H");
  for (int i = 0; i < 10; ++i) Feed("regiao\r\n");
  Feed("\x1b[r");
  EXPECT_EQ(host_.history.Size(), 0);
  // Back on the main screen the rows are kept again.
  Feed("\x1b[24;1H");
  for (int i = 0; i < 3; ++i) Feed("depois\r\n");
  EXPECT_EQ(host_.history.Size(), 3);
}

}  // namespace
