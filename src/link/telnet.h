// The Telnet receive filter: takes the bytes a host sent, keeps the data and
// works out the answers to its option requests. No sockets here.
#pragma once

#include <array>
#include <cstdint>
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

constexpr uint8_t kOptBinary = 0;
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
// IAC SB NAWS columns rows IAC SE, each a 16-bit number, high byte first,
// with a 255 byte doubled.
std::string WindowSizeReport(int columns, int rows);

class TelnetFilter {
 public:
  // The name every TERMINAL-TYPE SEND is answered with; empty is "vt100".
  explicit TelnetFilter(std::string terminalName = {});
  void SetTerminalName(std::string name);
  // The window size DO NAWS is agreed to with; offer false refuses it. Until
  // this is called NAWS is refused.
  void SetWindowSize(int columns, int rows, bool offer);

  // Walks one received block. Data bytes are appended to data, bytes to send
  // back to replies. A command cut by the end of the block carries on in
  // the next one.
  void Receive(std::string_view block, std::string& data, std::string& replies);

  // Asks the host to echo: IAC DO ECHO goes to replies unless the host
  // already echoes or the question is already on its way.
  void AskForRemoteEcho(std::string& replies);
  bool HostEchoes() const;
  // TRANSMIT-BINARY in force for what we send (the host said DO) and for
  // what the host sends (it said WILL). Outside binary mode a CR travels as
  // CR NUL or CR LF.
  bool SendsBinary() const;
  bool ReceivesBinary() const;
  // Whether the host has negotiated any option: a Telnet server rather than
  // a plain TCP service.
  bool Negotiated() const;
  // Forgets every option and any half-read command; the name stays.
  void Reset();

 private:
  enum class State : uint8_t { Data, Iac, Option, Sub, SubIac };
  // One side of one option, as RFC 1143 keeps it: the state, and whether
  // the opposite of the request in flight was asked for meanwhile.
  enum class Q : uint8_t { No, Yes, WantNo, WantYes };
  struct Side {
    Q state = Q::No;
    bool opposite = false;
  };

  void Command(uint8_t command);
  void Negotiate(uint8_t verb, uint8_t option, std::string& replies);
  // An offer or request to enable (WILL for the host's side, DO for ours)
  // or to disable, on side; yes/no are the verbs our answers use.
  void Enable(Side& side, uint8_t option, bool accepted, uint8_t yes, uint8_t no, std::string& replies);
  void Disable(Side& side, uint8_t option, uint8_t yes, uint8_t no, std::string& replies);
  void EndSubnegotiation(std::string& replies);
  // Our own request to enable an option on side (WILL for ours, DO for the
  // host's), unless it is on or already asked for.
  void Ask(Side& side, uint8_t option, uint8_t verb, std::string& replies);

  std::string terminalName_;
  int columns_ = 80, rows_ = 24;
  bool offerWindowSize_ = false;
  // Binary mode is asked for once the host asks about our terminal, never
  // of a plain TCP service that must not get Telnet commands.
  bool binaryAsked_ = false;
  bool negotiated_ = false;
  State state_ = State::Data;
  uint8_t verb_ = 0;
  bool afterCr_ = false;
  // The first two bytes of a subnegotiation (option and sub-command); the
  // rest is skipped whatever its length.
  uint8_t subHead_[2] = {0, 0};
  size_t subLength_ = 0;
  std::array<Side, 256> us_{};   // options we perform (DO/DONT from the host)
  std::array<Side, 256> him_{};  // options the host performs (WILL/WONT)
  // Offers we refused and were not withdrawn: refused once only.
  std::array<bool, 256> refused_{};
};

}  // namespace hostlink
