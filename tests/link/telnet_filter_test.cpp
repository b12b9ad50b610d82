// The Telnet receive filter on its own: what reaches the emulator and what
// goes back to the host, for whole blocks and for every way of cutting them.
#include <gtest/gtest.h>

#include "support/telnet_bytes.h"

#include <string>
#include <vector>

#include "link/telnet.h"

using hostlink::TelnetFilter;
using hostlink::TerminalTypeAnswer;
using namespace std::string_literals;

namespace {

using testsupport::B;
using testsupport::DO;
using testsupport::DONT;
using testsupport::IAC;
using testsupport::SB;
using testsupport::SE;
using testsupport::WILL;
using testsupport::WONT;

const std::string kEcho = B(1), kSga = B(3), kTtype = B(24), kNaws = B(31);

struct Result {
  std::string data, replies;
};

Result Feed(const std::vector<std::string>& blocks, TelnetFilter filter = TelnetFilter()) {
  Result r;
  for (const auto& block : blocks) filter.Receive(block, r.data, r.replies);
  return r;
}

struct Case {
  const char* name;
  std::string input;
  std::string data;
  std::string replies;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"plain text passes", "login: ", "login: ", ""},
      {"IAC IAC is one 255", "a" + IAC + IAC + "b", "a\xFF" "b", ""},
      {"NOP GA DM vanish", "a" + IAC + "\xF1" + "b" + IAC + "\xF9" + "c" + IAC + "\xF2", "abc", ""},
      {"other commands vanish", IAC + "\xF3" + IAC + "\xF4" + IAC + "\x05" + "x" + SE, "x", ""},
      {"DO ECHO and DO TERMINAL-TYPE get WILL", DO + kEcho + DO + kTtype, "",
       WILL + kEcho + WILL + kTtype},
      {"DO NAWS and DO SGA get WONT", DO + kNaws + DO + kSga, "", WONT + kNaws + WONT + kSga},
      {"every DO is answered again", DO + kEcho + DO + kEcho + DO + "\x27" + DO + "\x27", "",
       WILL + kEcho + WILL + kEcho + WONT + "\x27" + WONT + "\x27"},
      {"DONT gets no answer", DONT + kEcho + DONT + kNaws, "", ""},
      // What inetutils-telnetd opens with; it waits for these answers.
      {"WILL AUTHENTICATION and WILL ENCRYPT get DONT", WILL + "\x25" + WILL + "\x26", "",
       DONT + "\x25" + DONT + "\x26"},
      {"an unwanted WILL is refused once", WILL + B(0) + WILL + B(0) + WILL + B(0), "", DONT + B(0)},
      {"a WONT lets a later WILL be refused again", WILL + "\x22" + WONT + "\x22" + WILL + "\x22", "",
       DONT + "\x22" + DONT + "\x22"},
      {"WILL ECHO and WILL SGA get DO once", WILL + kEcho + WILL + kSga + WILL + kEcho + WILL + kSga, "",
       DO + kEcho + DO + kSga},
      {"WONT after an agreed WILL is acknowledged once", WILL + kEcho + WONT + kEcho + WONT + kEcho, "",
       DO + kEcho + DONT + kEcho},
      {"WONT for an option never agreed gets nothing", WONT + kEcho + WONT + kSga + WONT + kNaws, "", ""},
      {"TERMINAL-TYPE SEND gets the name", SB + kTtype + B(1) + SE, "", TerminalTypeAnswer("vt100")},
      {"other subnegotiations get nothing", SB + kTtype + B(0) + "xterm" + SE + SB + kNaws + "\0\x50\0\x18"s + SE +
       SB + "\x20" + B(1) + SE,
       "", ""},
      {"subnegotiation of any length is skipped", "<" + SB + kTtype + B(1) + std::string(5000, 'q') + SE + ">",
       "<>", TerminalTypeAnswer("vt100")},
      {"IAC IAC inside a subnegotiation does not end it", SB + kTtype + B(1) + IAC + IAC + "zz" + SE + "!", "!",
       TerminalTypeAnswer("vt100")},
      {"escaped 255 as the option is not TERMINAL-TYPE", SB + IAC + IAC + B(1) + SE, "", ""},
      {"a subnegotiation cut by a command ends there", "a" + SB + kTtype + B(1) + "junk" + DO + kEcho + "b",
       "ab", WILL + kEcho},
      {"CR NUL is CR", "one\r\0two\r\n\r\0\0"s, "one\rtwo\r\n\r\0"s, ""},
      {"NUL without CR stays", "a\0b"s, "a\0b"s, ""},
      {"CR before IAC IAC keeps the 255", "\r" + IAC + IAC + "\0"s, "\r\xFF\0"s, ""},
      {"IAC at the very end is held", "abc" + IAC, "abc", ""},
      {"DO at the very end is held", "abc" + DO, "abc", ""},
  };
  return cases;
}

// Every case gives the same result whole, one byte at a time, and cut at
// each position into two blocks.
TEST(TelnetFilter, TableOfCasesWholeAndCutAnywhere) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Result whole = Feed({c.input});
    EXPECT_EQ(whole.data, c.data);
    EXPECT_EQ(whole.replies, c.replies);

    std::vector<std::string> bytes;
    for (char ch : c.input) bytes.emplace_back(1, ch);
    Result single = Feed(bytes);
    EXPECT_EQ(single.data, c.data) << "one byte at a time";
    EXPECT_EQ(single.replies, c.replies) << "one byte at a time";

    for (size_t cut = 1; cut < c.input.size() && cut < 64; ++cut) {
      Result two = Feed({c.input.substr(0, cut), c.input.substr(cut)});
      EXPECT_EQ(two.data, c.data) << "cut at " << cut;
      EXPECT_EQ(two.replies, c.replies) << "cut at " << cut;
    }
  }
}

TEST(TelnetFilter, TerminalNameIsReadWhenAnswering) {
  std::string configured = "ansi";
  TelnetFilter filter([&] { return configured; });
  std::string data, replies;
  const std::string send = SB + kTtype + B(1) + SE;
  filter.Receive(send, data, replies);
  configured = "VT220";  // no change of case
  filter.Receive(send, data, replies);
  configured = "";
  filter.Receive(send, data, replies);
  EXPECT_EQ(replies, TerminalTypeAnswer("ansi") + TerminalTypeAnswer("VT220") + TerminalTypeAnswer("vt100"));
}

TEST(TelnetFilter, TerminalTypeAnswerBytes) {
  struct {
    std::string name, answer;
  } cases[] = {
      {"vt100", SB + kTtype + B(0) + "vt100" + SE},
      {std::string(25, 'x'), SB + kTtype + B(0) + std::string(25, 'x') + SE},
      {std::string(26, 'y') + "zzz", SB + kTtype + B(0) + std::string(25, 'y') + SE},
      // A 255 in the name would end the subnegotiation early.
      {"a\xFF" "b", SB + kTtype + B(0) + "a\xFF\xFF" "b" + SE},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalTypeAnswer(c.name), c.answer) << c.name;
}

TEST(TelnetFilter, AskingForRemoteEchoMakesWillEchoTheAnswer) {
  TelnetFilter filter;
  filter.AskedForRemoteEcho();
  std::string data, replies;
  filter.Receive(WILL + kEcho + WILL + kEcho, data, replies);
  EXPECT_EQ(replies, "");
  // Refused after asking: no answer either, and a later offer is taken.
  TelnetFilter refused;
  refused.AskedForRemoteEcho();
  refused.Receive(WONT + kEcho + WILL + kEcho, data, replies);
  EXPECT_EQ(replies, DO + kEcho);
}

TEST(TelnetFilter, ResetForgetsAgreementsAndHalfCommands) {
  TelnetFilter filter;
  std::string data, replies;
  filter.Receive(WILL + kSga + WILL + "\x25" + "x" + IAC, data, replies);
  filter.Reset();
  data.clear();
  replies.clear();
  filter.Receive("\xFB" "y" + WILL + kSga + WILL + "\x25", data, replies);
  EXPECT_EQ(data, "\xFB" "y");
  EXPECT_EQ(replies, DO + kSga + DONT + "\x25");
}

// Garbage negotiation never makes more answer than input, and an endless
// subnegotiation holds nothing back.
TEST(TelnetFilter, GarbageIsBounded) {
  TelnetFilter filter;
  std::string data, replies;
  uint32_t seed = 12345;
  size_t fed = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string block;
    for (int i = 0; i < 1024; ++i) {
      seed = seed * 1103515245u + 12345u;
      uint8_t b = uint8_t(seed >> 16);
      block += char(b % 3 == 0 ? 255 : b);
    }
    filter.Receive(block, data, replies);
    fed += block.size();
  }
  EXPECT_LE(data.size() + replies.size(), 2 * fed);

  TelnetFilter endless;
  std::string d2, r2;
  endless.Receive(SB + kTtype + B(1), d2, r2);
  for (int i = 0; i < 1000; ++i) endless.Receive(std::string(1024, 'z'), d2, r2);
  EXPECT_EQ(d2, "");
  EXPECT_EQ(r2, "");
  endless.Receive(SE + "ok", d2, r2);
  EXPECT_EQ(d2, "ok");
  EXPECT_EQ(r2, TerminalTypeAnswer("vt100"));
}

}  // namespace
