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

// Drives a TelnetFilter with hand-built byte strings and compares two outputs: the data meant for
// the emulator and the replies meant for the host. Most tests are tables whose rows start from a
// fresh filter or a copy of a configured one, because the filter remembers option agreements and
// half-received commands between calls. Receive appends to both output strings, so a test either
// compares the accumulated text or clears it between steps. The verbs DO, DONT, WILL and WONT are
// two bytes each, so a verb plus an option makes a three-byte command. Later tests play a host
// that answers back and feed long floods, to check that the exchange comes to rest.
const std::string kBinary = B(0), kEcho = B(1), kSga = B(3), kTtype = B(24), kNaws = B(31);
// Our own request for binary mode both ways, made once, right after the
// answer to the host's first question about the terminal.
const std::string kAskBinary = WILL + kBinary + DO + kBinary;

// Both strings grow over all blocks of one Feed call, so a result does not show where one block
// ended and the next began.
struct Result {
  std::string data, replies;
};

// The filter is taken by value: the blocks share one copy, which carries a command cut between
// them, while the caller's filter stays as it was and can be fed again from the same starting
// state.
Result Feed(const std::vector<std::string>& blocks, TelnetFilter filter = TelnetFilter()) {
  Result r;
  for (const auto& block : blocks) filter.Receive(block, r.data, r.replies);
  return r;
}

// The expected texts assume a filter with the default terminal name, vt100, and no window size
// set; that is why DO NAWS is refused in this table.
struct Case {
  const char* name;
  std::string input;
  std::string data;
  std::string replies;
};

const std::vector<Case>& Cases() {
  // The s suffix keeps NUL bytes inside a literal, which would otherwise end at the first one.
  // Literals such as "a\xFF" "b" are split because a hex escape takes in every hex digit that
  // follows, and b is one. To trace a row: DO ECHO, DO ECHO, DO TERMINAL-TYPE, DO ECHO, DO
  // TERMINAL-TYPE is 15 bytes in, and WILL ECHO, WILL TERMINAL-TYPE and the binary request are 12
  // bytes out.
  static const std::vector<Case> cases = {
      {"plain text passes", "login: ", "login: ", ""},
      {"IAC IAC is one 255", "a" + IAC + IAC + "b", "a\xFF" "b", ""},
      {"NOP GA DM vanish", "a" + IAC + "\xF1" + "b" + IAC + "\xF9" + "c" + IAC + "\xF2", "abc", ""},
      {"other commands vanish", IAC + "\xF3" + IAC + "\xF4" + IAC + "\x05" + "x" + SE, "x", ""},
      {"DO ECHO and DO TERMINAL-TYPE get WILL", DO + kEcho + DO + kTtype, "",
       WILL + kEcho + WILL + kTtype + kAskBinary},
      {"DO NAWS without a window size and DO SGA get WONT", DO + kNaws + DO + kSga, "",
       WONT + kNaws + kAskBinary + WONT + kSga},
      {"a repeated DO is agreed to once", DO + kEcho + DO + kEcho + DO + kTtype + DO + kEcho + DO + kTtype, "",
       WILL + kEcho + WILL + kTtype + kAskBinary},
      {"a refused DO is refused each time", DO + "\x27" + DO + "\x27", "", WONT + "\x27" + WONT + "\x27"},
      {"DONT gets no answer", DONT + kEcho + DONT + kNaws, "", ""},
      {"DONT after an agreed DO gets WONT once", DO + kEcho + DONT + kEcho + DONT + kEcho, "",
       WILL + kEcho + WONT + kEcho},
      {"DO after DONT is agreed to again", DO + kTtype + DONT + kTtype + DO + kTtype + DO + kTtype, "",
       WILL + kTtype + kAskBinary + WONT + kTtype + WILL + kTtype},
      {"DONT for a refused option gets nothing", DO + kNaws + DONT + kNaws, "", WONT + kNaws + kAskBinary},
      // What inetutils-telnetd opens with; it waits for these answers.
      {"WILL AUTHENTICATION and WILL ENCRYPT get DONT", WILL + "\x25" + WILL + "\x26", "",
       DONT + "\x25" + DONT + "\x26"},
      {"an unwanted WILL is refused once", WILL + B(5) + WILL + B(5) + WILL + B(5), "", DONT + B(5)},
      {"WILL BINARY and DO BINARY are agreed to once", WILL + kBinary + DO + kBinary + WILL + kBinary, "",
       DO + kBinary + WILL + kBinary},
      {"binary asked for and agreed to", DO + kTtype + DO + kBinary + WILL + kBinary + "\r\0x"s, "\r\0x"s,
       WILL + kTtype + kAskBinary},
      {"binary asked for and refused", DO + kTtype + DONT + kBinary + WONT + kBinary + "\r\0x"s, "\rx",
       WILL + kTtype + kAskBinary},
      {"CR NUL is data when the host sends binary", WILL + kBinary + "a\r\0b\r\n"s + WONT + kBinary + "\r\0"s,
       "a\r\0b\r\n\r"s, DO + kBinary + DONT + kBinary},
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
    // Builds a string of one character from each byte, so a NUL or a 255 is a block of its own
    // like the rest.
    for (char ch : c.input) bytes.emplace_back(1, ch);
    Result single = Feed(bytes);
    EXPECT_EQ(single.data, c.data) << "one byte at a time";
    EXPECT_EQ(single.replies, c.replies) << "one byte at a time";

    // Starting at 1 and stopping before the size keeps both halves non-empty. The limit of 64
    // spares the row with 5000 filler bytes thousands of runs; its end is still cut by the
    // byte-by-byte pass above.
    for (size_t cut = 1; cut < c.input.size() && cut < 64; ++cut) {
      Result two = Feed({c.input.substr(0, cut), c.input.substr(cut)});
      EXPECT_EQ(two.data, c.data) << "cut at " << cut;
      EXPECT_EQ(two.replies, c.replies) << "cut at " << cut;
    }
  }
}

TEST(TelnetFilter, TerminalNameIsTheOneGiven) {
  TelnetFilter filter("ansi");
  std::string data, replies;
  // The same question is put five times to one filter. The replies pile up in one string, so the
  // comparison at the end also checks the order of the names.
  const std::string send = SB + kTtype + B(1) + SE;
  filter.Receive(send, data, replies);
  filter.Receive(send, data, replies);
  filter.SetTerminalName("VT220");  // no change of case
  filter.Receive(send, data, replies);
  filter.Reset();  // a new connection keeps the name until told
  filter.Receive(send, data, replies);
  filter.SetTerminalName("");
  filter.Receive(send, data, replies);
  EXPECT_EQ(replies, TerminalTypeAnswer("ansi") + TerminalTypeAnswer("ansi") + TerminalTypeAnswer("VT220") +
                         TerminalTypeAnswer("VT220") + TerminalTypeAnswer("vt100"));
}

TEST(TelnetFilter, TerminalTypeAnswerBytes) {
  // The name is limited to 25 bytes: the 29-byte one, 26 y and zzz, comes out as 25 y. The name
  // with a 255 in it goes from three bytes to four.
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

// Our own DO ECHO goes through the same option state as the host's offers.
TEST(TelnetFilter, AskingForRemoteEcho) {
  // The before column puts the echo option into a known state. In the fourth row WILL ECHO has
  // already been agreed to, so asking sends nothing; in the fifth a WONT has followed it, so
  // asking sends DO ECHO again.
  struct {
    const char* name;
    std::string before;   // received before asking
    std::string asked;    // what asking sends
    std::string after;    // received after asking
    std::string replies;  // answers to after
    bool echoes;
  } cases[] = {
      {"WILL is the agreement and gets no answer", "", DO + kEcho, WILL + kEcho + WILL + kEcho, "", true},
      {"WONT is the refusal; a later offer is taken", "", DO + kEcho, WONT + kEcho + WILL + kEcho, DO + kEcho,
       true},
      {"refused then refused again", "", DO + kEcho, WONT + kEcho + WONT + kEcho, "", false},
      {"not asked when the host echoes already", WILL + kEcho, "", WILL + kEcho, "", true},
      {"asked again after the host stopped", WILL + kEcho + WONT + kEcho, DO + kEcho, WILL + kEcho, "", true},
      {"asked after the host stopped, then refused", WILL + kEcho + WONT + kEcho, DO + kEcho, WONT + kEcho, "",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetFilter filter;
    std::string data, replies;
    filter.Receive(c.before, data, replies);
    // Kept apart from replies, so that the request we make is not mixed with the answers to what
    // the host sent before it.
    std::string asked;
    filter.AskForRemoteEcho(asked);
    filter.AskForRemoteEcho(asked);  // a second ask while waiting adds nothing
    EXPECT_EQ(asked, c.asked);
    // Drops the answers to the before bytes, since the table lists just the answers to after. The
    // data is left alone, so its check covers both calls.
    replies.clear();
    filter.Receive(c.after, data, replies);
    EXPECT_EQ(replies, c.replies);
    EXPECT_EQ(filter.HostEchoes(), c.echoes);
    EXPECT_EQ(data, "");
  }
}

// The same request over and over is answered once, whatever its count.
TEST(TelnetFilter, RepeatedRequestsAreAnsweredOnce) {
  // A DO for an option we refuse has no row here, because the table of cases expects a WONT for
  // each one of those.
  struct {
    std::string request, replies;
  } cases[] = {
      {DO + kEcho, WILL + kEcho},
      {DO + kTtype, WILL + kTtype + kAskBinary},
      {DO + kBinary, WILL + kBinary},
      {WILL + kEcho, DO + kEcho},
      {WILL + kSga, DO + kSga},
      {WILL + "\x25", DONT + "\x25"},
      {DONT + kEcho, ""},
      {WONT + kSga, ""},
      {DO + kEcho + DONT + kEcho + DONT + kEcho, WILL + kEcho + WONT + kEcho},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.request));
    TelnetFilter filter;
    std::string data, replies;
    filter.Receive(c.request, data, replies);
    std::string flood;
    // The last command of the request, three bytes. For most rows that is the whole request; in
    // the last row the nine bytes are DO, DONT, DONT, and the one repeated is DONT ECHO.
    const std::string again = c.request.substr(c.request.size() - 3);
    for (int i = 0; i < 100000; ++i) flood += again;
    filter.Receive(flood, data, replies);
    // The replies were not cleared after the first request, so they must hold its answer and
    // nothing from the 300000 bytes that followed.
    EXPECT_EQ(replies, c.replies);
    EXPECT_EQ(data, "");
  }
}

// A host that answers every WILL with DO and every DO with WILL runs out of
// things to say after one exchange.
std::string NaiveHostAnswers(const std::string& fromUs) {
  std::string answers;
  // A command needs three bytes, so the loop stops while two more can still be read after i. This
  // also keeps the unsigned sum from wrapping on a short string, as i - 2 on a size would.
  for (size_t i = 0; i + 2 < fromUs.size(); ++i) {
    // The cast matters where char is signed: the byte 255 would then read as -1 and not compare
    // equal.
    if (uint8_t(fromUs[i]) != 255) continue;
    uint8_t verb = uint8_t(fromUs[i + 1]);
    // 251 is WILL and 253 is DO. WONT and DONT get no answer from this host, so a refusal ends the
    // talk about that option.
    if (verb == 251) answers += DO + fromUs[i + 2];
    if (verb == 253) answers += WILL + fromUs[i + 2];
    // Together with the loop's own step this moves on three bytes, past the verb and the option,
    // so an option byte is not taken for the start of a command.
    i += 2;
  }
  return answers;
}

TEST(TelnetFilter, HostMirroringEveryVerbSettles) {
  // The totals count three bytes a command. The refusals row has our DO ECHO, WONT NAWS, the
  // six-byte binary request, DONT and WONT: 3 + 3 + 6 + 3 + 3 = 18. The withdrawals row sends 12
  // bytes for the opening and 6 more when the mirrored DO ECHO and WILL SGA arrive.
  struct {
    const char* name;
    std::string opening;
    bool askEcho;
    size_t total;  // bytes we send in all
  } cases[] = {
      // Our request for binary mode is agreed to and needs nothing more.
      {"offers and requests", DO + kEcho + DO + kTtype + WILL + kEcho + WILL + kSga, false, 18},
      {"with our DO ECHO", DO + kEcho + WILL + kSga, true, 9},
      {"refusals", DO + kNaws + WILL + "\x25" + DO + "\x27", true, 18},
      // Its DO for our WILL comes after the DONT, so it asks anew once.
      {"withdrawals", DO + kEcho + WILL + kSga + DONT + kEcho + WONT + kSga, false, 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetFilter filter;
    std::string data, toHost;
    if (c.askEcho) filter.AskForRemoteEcho(toHost);
    std::string fromHost = c.opening;
    // Starts from our own request, which leaves before the first round: 3 bytes when echo was
    // asked for, otherwise 0.
    size_t total = toHost.size();
    int rounds = 0;
    // Ten rounds is a cap, so that an exchange that never settles fails the checks below instead
    // of hanging the test.
    for (; rounds < 10; ++rounds) {
      // Appended, because in the first round the host's opening comes ahead of its answer to our
      // DO ECHO.
      fromHost += NaiveHostAnswers(toHost);
      if (fromHost.empty()) break;
      // Must follow the building of the host's answers, which read this string, and precede
      // Receive, which appends to it; left uncleared, old commands would be answered and counted
      // again.
      toHost.clear();
      filter.Receive(fromHost, data, toHost);
      fromHost.clear();
      total += toHost.size();
    }
    // The withdrawals row needs the full three: the opening, the renewed agreements, the host's
    // answers to those, then an empty round that leaves the loop.
    EXPECT_LE(rounds, 3);
    EXPECT_EQ(total, c.total);
  }
}

// The window size goes with the agreement to DO NAWS, and again after each
// new agreement; a 255 inside it is doubled.
TEST(TelnetFilter, WindowSizeFollowsTheAgreement) {
  // Takes the four size bytes with their doubling already done by hand. Width comes first and each
  // number has its high byte first: 80 by 24 is 00 50 00 18, while 511 rows is 01 FF and is sent
  // as 01 FF FF.
  auto report = [](const std::string& size) { return SB + kNaws + size + SE; };
  struct {
    const char* name;
    int rows;
    bool offer;
    std::string input, replies;
  } cases[] = {
      {"24 rows", 24, true, DO + kNaws, WILL + kNaws + report("\0\x50\0\x18"s) + kAskBinary},
      {"30 rows, asked three times", 30, true, DO + kNaws + DO + kNaws + DO + kNaws,
       WILL + kNaws + report("\0\x50\0\x1e"s) + kAskBinary},
      {"255 rows", 255, true, DO + kNaws, WILL + kNaws + report("\0\x50\0\xFF\xFF"s) + kAskBinary},
      {"511 rows", 511, true, DO + kNaws, WILL + kNaws + report("\0\x50\x01\xFF\xFF"s) + kAskBinary},
      {"withdrawn and asked again", 25, true, DO + kNaws + DONT + kNaws + DO + kNaws,
       WILL + kNaws + report("\0\x50\0\x19"s) + kAskBinary + WONT + kNaws + WILL + kNaws +
           report("\0\x50\0\x19"s)},
      {"refused by the setting", 30, false, DO + kNaws + DO + kNaws, WONT + kNaws + kAskBinary + WONT + kNaws},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetFilter filter;
    // Set on the filter that Feed copies, so the whole run and the byte-by-byte run below both
    // begin with this size and no agreement made.
    filter.SetWindowSize(80, c.rows, c.offer);
    Result whole = Feed({c.input}, filter);
    EXPECT_EQ(whole.replies, c.replies);
    EXPECT_EQ(whole.data, "");
    std::vector<std::string> bytes;
    for (char ch : c.input) bytes.emplace_back(1, ch);
    EXPECT_EQ(Feed(bytes, filter).replies, c.replies) << "one byte at a time";
  }
}

TEST(TelnetFilter, WindowSizeReportBytes) {
  EXPECT_EQ(hostlink::WindowSizeReport(80, 24), SB + kNaws + "\0\x50\0\x18"s + SE);
  // 0x1FF is 01 FF and becomes 01 FF FF; 0xFF00 is FF 00 and becomes FF FF 00. Doubling applies to
  // a 255 in the high byte as well as in the low one.
  EXPECT_EQ(hostlink::WindowSizeReport(0x1FF, 0xFF00), SB + kNaws + "\x01\xFF\xFF\xFF\xFF\0"s + SE);
  // Out of range: the nearest 16-bit number.
  EXPECT_EQ(hostlink::WindowSizeReport(-3, 70000), SB + kNaws + "\0\0\xFF\xFF\xFF\xFF"s + SE);
}

// Binary mode: asked for once per connection, in force on each side only
// while that side agreed, and nothing a plain TCP service would see.
TEST(TelnetFilter, BinaryModeStates) {
  // The two directions are separate: the host's DO BINARY decides what we send, its WILL BINARY
  // what we receive. Negotiated stays true after a withdrawal, and a single WILL ECHO is enough to
  // set it.
  struct {
    const char* name;
    std::string input;
    bool sends, receives, negotiated;
  } cases[] = {
      {"a plain service", "login: \r\0", false, false, false},
      {"asked, agreed both ways", DO + kTtype + DO + kBinary + WILL + kBinary, true, true, true},
      {"asked, only our side agreed", DO + kTtype + DO + kBinary + WONT + kBinary, true, false, true},
      {"asked, only the host's side agreed", DO + kNaws + DONT + kBinary + WILL + kBinary, false, true, true},
      {"agreed, then withdrawn", DO + kTtype + DO + kBinary + WILL + kBinary + DONT + kBinary + WONT + kBinary,
       false, false, true},
      {"offered by the host first", WILL + kBinary + DO + kBinary, true, true, true},
      {"only ECHO negotiated: not asked", WILL + kEcho, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetFilter filter;
    std::string data, replies;
    filter.Receive(c.input, data, replies);
    EXPECT_EQ(filter.SendsBinary(), c.sends);
    EXPECT_EQ(filter.ReceivesBinary(), c.receives);
    EXPECT_EQ(filter.Negotiated(), c.negotiated);
  }

  TelnetFilter filter;
  std::string data, replies;
  // Both halves of the binary request are refused, then two more questions about the terminal
  // arrive. DO NAWS gets its WONT and the repeated DO TERMINAL-TYPE gets nothing; neither brings a
  // second request.
  filter.Receive(DO + kTtype + DONT + kBinary + WONT + kBinary + DO + kNaws + DO + kTtype, data, replies);
  EXPECT_EQ(replies, WILL + kTtype + kAskBinary + WONT + kNaws) << "asked once only";
  filter.Reset();
  replies.clear();
  filter.Receive(DO + kNaws, data, replies);
  EXPECT_EQ(replies, WONT + kNaws + kAskBinary) << "asked again on a new connection";
  EXPECT_FALSE(filter.SendsBinary());
}

TEST(TelnetFilter, ResetForgetsAgreementsAndHalfCommands) {
  TelnetFilter filter;
  std::string data, replies;
  // Leaves three things behind for Reset to clear: an agreed option, a refused one, and an IAC
  // whose command has not arrived.
  filter.Receive(WILL + kSga + WILL + "\x25" + "x" + IAC, data, replies);
  filter.Reset();
  data.clear();
  replies.clear();
  // FB is 251, the WILL verb. Had the held IAC outlived Reset, FB and y would be read as a WILL
  // command and answered; here both must come through as data. The two offers are answered as if
  // new.
  filter.Receive("\xFB" "y" + WILL + kSga + WILL + "\x25", data, replies);
  EXPECT_EQ(data, "\xFB" "y");
  EXPECT_EQ(replies, DO + kSga + DONT + "\x25");
}

// Garbage negotiation never makes more answer than input, and an endless
// subnegotiation holds nothing back.
TEST(TelnetFilter, GarbageIsBounded) {
  TelnetFilter filter;
  std::string data, replies;
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  size_t fed = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string block;
    for (int i = 0; i < 1024; ++i) {
      // Unsigned 32-bit arithmetic wraps by definition, so the sequence does not depend on the
      // platform.
      seed = seed * 1103515245u + 12345u;
      uint8_t b = uint8_t(seed >> 16);
      // Multiples of 3 become 255, and 255 is one itself, so 86 of the 256 byte values start or
      // escape a command. Plain random bytes would hold far fewer.
      block += char(b % 3 == 0 ? 255 : b);
    }
    filter.Receive(block, data, replies);
    fed += block.size();
  }
  // About two million bytes went in. The bound is on data and replies together, so neither can
  // grow out of proportion.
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
