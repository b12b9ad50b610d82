// The Telnet receive filter (RFC 854/855 framing, ECHO, SUPPRESS-GO-AHEAD
// and TERMINAL-TYPE), as a state machine that survives block boundaries.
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

TelnetFilter::TelnetFilter(NameSource terminalName) : terminalName_(std::move(terminalName)) {}

void TelnetFilter::Reset() {
  state_ = State::Data;
  verb_ = 0;
  afterCr_ = false;
  subLength_ = 0;
  him_.fill(Him::No);
  refused_.fill(false);
}

void TelnetFilter::AskedForRemoteEcho() {
  if (him_[kOptEcho] != Him::Yes) him_[kOptEcho] = Him::WantYes;
}

bool TelnetFilter::Accepted(uint8_t option) { return option == kOptEcho || option == kOptSga; }

void TelnetFilter::Receive(std::string_view block, std::string& data, std::string& replies) {
  auto emit = [&](uint8_t b) {
    // CR NUL is how a bare carriage return travels outside binary mode.
    if (afterCr_ && b == 0) {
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
  auto send = [&](uint8_t answer) {
    replies += char(kIac);
    replies += char(answer);
    replies += char(option);
  };
  switch (verb) {
    case kDo:
      send(option == kOptEcho || option == kOptTerminalType ? kWill : kWont);
      break;
    case kDont:
      break;
    case kWill:
      if (Accepted(option)) {
        if (him_[option] == Him::No) send(kDo);
        him_[option] = Him::Yes;
      } else if (!refused_[option]) {
        send(kDont);
        refused_[option] = true;
      }
      break;
    case kWont:
      if (Accepted(option)) {
        if (him_[option] == Him::Yes) send(kDont);
        him_[option] = Him::No;
      } else {
        refused_[option] = false;
      }
      break;
  }
}

void TelnetFilter::EndSubnegotiation(std::string& replies) {
  if (subLength_ < 2 || subHead_[0] != kOptTerminalType || subHead_[1] != kTtypeSend) return;
  std::string name = terminalName_ ? terminalName_() : std::string();
  if (name.empty()) name = "vt100";
  replies += TerminalTypeAnswer(name);
}

}  // namespace hostlink
