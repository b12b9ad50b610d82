// The Telnet receive filter (RFC 854/855 framing, RFC 1143 option states,
// TRANSMIT-BINARY, ECHO, SUPPRESS-GO-AHEAD, TERMINAL-TYPE and NAWS), as a
// state machine that survives block boundaries.
#include "link/telnet.h"

#include <utility>

namespace hostlink {

using namespace telnet;

std::string TerminalTypeAnswer(std::string_view name) {
  if (name.size() > kMaxTerminalName) name = name.substr(0, kMaxTerminalName);
  std::string answer{char(kIac), char(kSb), char(kOptTerminalType), char(kTtypeIs)};
  for (char c : name) {
    answer += c;
    // A 255 inside a subnegotiation would end it early.
    if (uint8_t(c) == kIac) answer += c;
  }
  answer += char(kIac);
  answer += char(kSe);
  return answer;
}

std::string WindowSizeReport(int columns, int rows) {
  std::string report{char(kIac), char(kSb), char(kOptNaws)};
  for (int value : {columns, rows}) {
    value = value < 0 ? 0 : value > 0xFFFF ? 0xFFFF : value;
    for (uint8_t b : {uint8_t(value >> 8), uint8_t(value & 0xFF)}) {
      report += char(b);
      if (b == kIac) report += char(b);
    }
  }
  report += char(kIac);
  report += char(kSe);
  return report;
}

TelnetFilter::TelnetFilter(std::string terminalName) { SetTerminalName(std::move(terminalName)); }

void TelnetFilter::SetWindowSize(int columns, int rows, bool offer) {
  columns_ = columns;
  rows_ = rows;
  offerWindowSize_ = offer;
}

void TelnetFilter::SetTerminalName(std::string name) {
  terminalName_ = name.empty() ? std::string("vt100") : std::move(name);
}

void TelnetFilter::Reset() {
  state_ = State::Data;
  verb_ = 0;
  afterCr_ = false;
  subLength_ = 0;
  binaryAsked_ = false;
  negotiated_ = false;
  us_.fill(Side{});
  him_.fill(Side{});
  refused_.fill(false);
}

void TelnetFilter::AskForRemoteEcho(std::string& replies) { Ask(him_[kOptEcho], kOptEcho, kDo, replies); }

void TelnetFilter::Ask(Side& side, uint8_t option, uint8_t verb, std::string& replies) {
  switch (side.state) {
    case Q::No:
      side.state = Q::WantYes;
      replies += {char(kIac), char(verb), char(option)};
      break;
    case Q::Yes: break;
    // A refusal is on its way: ask again once it is answered.
    case Q::WantNo: side.opposite = true; break;
    case Q::WantYes: side.opposite = false; break;
  }
}

bool TelnetFilter::HostEchoes() const { return him_[kOptEcho].state == Q::Yes; }
bool TelnetFilter::SendsBinary() const { return us_[kOptBinary].state == Q::Yes; }
bool TelnetFilter::ReceivesBinary() const { return him_[kOptBinary].state == Q::Yes; }

void TelnetFilter::Receive(std::string_view block, std::string& data, std::string& replies) {
  auto emit = [&](uint8_t b) {
    // CR NUL is how a bare carriage return travels outside binary mode; in
    // binary mode a NUL is data like any other byte.
    if (afterCr_ && b == 0 && !ReceivesBinary()) {
      afterCr_ = false;
      return;
    }
    data += char(b);
    afterCr_ = b == '\r';
  };
  for (char ch : block) {
    uint8_t b = uint8_t(ch);
    switch (state_) {
      case State::Data:
        if (b == kIac)
          state_ = State::Iac;
        else
          emit(b);
        break;
      case State::Iac:
        state_ = State::Data;
        if (b == kIac)
          emit(b);
        else
          Command(b);
        break;
      case State::Option:
        state_ = State::Data;
        Negotiate(verb_, b, replies);
        break;
      case State::Sub:
        if (b == kIac) {
          state_ = State::SubIac;
        } else {
          if (subLength_ < 2) subHead_[subLength_++] = b;
        }
        break;
      case State::SubIac:
        if (b == kIac) {
          if (subLength_ < 2) subHead_[subLength_++] = b;
          state_ = State::Sub;
        } else if (b == kSe) {
          state_ = State::Data;
          EndSubnegotiation(replies);
        } else {
          // A subnegotiation the host never closed: drop it and take this
          // as the next command, so it cannot swallow the session.
          state_ = State::Data;
          Command(b);
        }
        break;
    }
  }
}

void TelnetFilter::Command(uint8_t command) {
  if (command >= kWill && command <= kDont) {
    verb_ = command;
    state_ = State::Option;
  } else if (command == kSb) {
    subLength_ = 0;
    state_ = State::Sub;
  }
  // NOP, DM, GA, BRK, a stray SE and the rest carry nothing for us.
}

void TelnetFilter::Negotiate(uint8_t verb, uint8_t option, std::string& replies) {
  switch (verb) {
    case kDo: {
      const bool accepted = option == kOptEcho || option == kOptTerminalType || option == kOptBinary ||
                            (option == kOptNaws && offerWindowSize_);
      const bool wasOn = us_[option].state == Q::Yes;
      Enable(us_[option], option, accepted, kWill, kWont, replies);
      // The size follows the agreement, whoever asked first.
      if (option == kOptNaws && !wasOn && us_[option].state == Q::Yes)
        replies += WindowSizeReport(columns_, rows_);
      break;
    }
    case kDont:
      Disable(us_[option], option, kWill, kWont, replies);
      break;
    case kWill: {
      const bool accepted = option == kOptEcho || option == kOptSga || option == kOptBinary;
      if (!accepted && him_[option].state == Q::No) {
        // Hosts that offer what we refuse tend to offer it again.
        if (refused_[option]) break;
        refused_[option] = true;
      }
      Enable(him_[option], option, accepted, kDo, kDont, replies);
      break;
    }
    case kWont:
      refused_[option] = false;
      Disable(him_[option], option, kDo, kDont, replies);
      break;
  }
  negotiated_ = true;
  // A host asking about our terminal runs a terminal session: 8-bit text
  // both ways, which outside binary mode a host may strip to 7 bits.
  if (!binaryAsked_ && verb == kDo && (option == kOptTerminalType || option == kOptNaws)) {
    binaryAsked_ = true;
    Ask(us_[kOptBinary], kOptBinary, kWill, replies);
    Ask(him_[kOptBinary], kOptBinary, kDo, replies);
  }
}

bool TelnetFilter::Negotiated() const { return negotiated_; }

// RFC 1143: an option already in the asked state gets no answer, and an
// answer to our own request is not answered back.
void TelnetFilter::Enable(Side& side, uint8_t option, bool accepted, uint8_t yes, uint8_t no,
                          std::string& replies) {
  auto send = [&](uint8_t verb) { replies += {char(kIac), char(verb), char(option)}; };
  switch (side.state) {
    case Q::No:
      if (accepted) {
        side.state = Q::Yes;
        send(yes);
      } else {
        send(no);
      }
      break;
    case Q::Yes: break;
    case Q::WantNo:
      // Our refusal was answered with an agreement: taken as it stands.
      side.state = side.opposite ? Q::Yes : Q::No;
      side.opposite = false;
      break;
    case Q::WantYes:
      if (side.opposite) {
        side.state = Q::WantNo;
        side.opposite = false;
        send(no);
      } else {
        side.state = Q::Yes;
      }
      break;
  }
}

void TelnetFilter::Disable(Side& side, uint8_t option, uint8_t yes, uint8_t no, std::string& replies) {
  auto send = [&](uint8_t verb) { replies += {char(kIac), char(verb), char(option)}; };
  switch (side.state) {
    case Q::No: break;
    case Q::Yes:
      side.state = Q::No;
      send(no);
      break;
    case Q::WantNo:
      if (side.opposite) {
        side.state = Q::WantYes;
        side.opposite = false;
        send(yes);
      } else {
        side.state = Q::No;
      }
      break;
    case Q::WantYes:
      side.state = Q::No;
      side.opposite = false;
      break;
  }
}

void TelnetFilter::EndSubnegotiation(std::string& replies) {
  if (subLength_ < 2 || subHead_[0] != kOptTerminalType || subHead_[1] != kTtypeSend) return;
  replies += TerminalTypeAnswer(terminalName_);
}

}  // namespace hostlink
