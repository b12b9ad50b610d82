// The Telnet receive filter: takes the bytes a host sent, keeps the data and
// works out the answers to its option requests. No sockets here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace hostlink {

namespace telnet {
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kGa = 249;
constexpr uint8_t kBrk = 243;
constexpr uint8_t kDm = 242;
constexpr uint8_t kNop = 241;
constexpr uint8_t kSe = 240;

constexpr uint8_t kOptEcho = 1;
constexpr uint8_t kOptSga = 3;
constexpr uint8_t kOptTerminalType = 24;
constexpr uint8_t kOptNaws = 31;

constexpr uint8_t kTtypeIs = 0;
constexpr uint8_t kTtypeSend = 1;

// Longer terminal names are cut.
constexpr size_t kMaxTerminalName = 25;
}  // namespace telnet

// IAC SB TERMINAL-TYPE IS name IAC SE, the name cut to 25 characters.
std::string TerminalTypeAnswer(std::string_view name);

class TelnetFilter {
 public:
  // Gives the terminal name at the moment a TERMINAL-TYPE SEND arrives.
  using NameSource = std::function<std::string()>;
  explicit TelnetFilter(NameSource terminalName = {});

  // Walks one received block. Data bytes are appended to data, bytes to send
  // back to replies. A command cut by the end of the block carries on in
  // the next one.
  void Receive(std::string_view block, std::string& data, std::string& replies);

  // We sent DO ECHO: the host's WILL ECHO is then its agreement and gets no
  // answer.
  void AskedForRemoteEcho();
  void Reset();

 private:
  enum class State : uint8_t { Data, Iac, Option, Sub, SubIac };
  // Our record of an option the host offers (RFC 1143's "him" side), kept
  // only for the options we accept: ECHO and SUPPRESS-GO-AHEAD.
  enum class Him : uint8_t { No, WantYes, Yes };

  void Command(uint8_t command);
  void Negotiate(uint8_t verb, uint8_t option, std::string& replies);
  void EndSubnegotiation(std::string& replies);
  static bool Accepted(uint8_t option);

  NameSource terminalName_;
  State state_ = State::Data;
  uint8_t verb_ = 0;
  bool afterCr_ = false;
  // The first two bytes of a subnegotiation (option and sub-command); the
  // rest is skipped whatever its length.
  uint8_t subHead_[2] = {0, 0};
  size_t subLength_ = 0;
  std::array<Him, 256> him_{};
  std::array<bool, 256> refused_{};
};

}  // namespace hostlink
