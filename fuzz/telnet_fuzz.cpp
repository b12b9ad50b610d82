// The Telnet receive filter on any byte stream: no crash, bounded output,
// the same result however the stream is cut into receive blocks, and
// agreements that never repeat themselves.
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "link/telnet.h"

namespace {

using namespace hostlink::telnet;

// Walks the answers: for an option we accept, WILL and WONT (and DO and
// DONT) alternate, starting with the agreement; a refused option is never
// agreed to. False when the answers break that.
bool AnswersAlternate(const std::string& replies) {
  // 0 off, 1 on, for our side and the host's.
  uint8_t us[256] = {}, him[256] = {};
  size_t i = 0;
  while (i < replies.size()) {
    if (uint8_t(replies[i]) != kIac || i + 1 >= replies.size()) return false;
    uint8_t verb = uint8_t(replies[i + 1]);
    if (verb == kSb) {
      size_t end = replies.find(std::string{char(kIac), char(kSe)}, i + 2);
      if (end == std::string::npos) return false;
      i = end + 2;
      continue;
    }
    if (i + 2 >= replies.size()) return false;
    uint8_t option = uint8_t(replies[i + 2]);
    // Binary mode is also asked for unprompted, and the host may refuse:
    // its requests need not alternate with what the host sent.
    if (option == kOptBinary && verb >= kWill && verb <= kDont) {
      i += 3;
      continue;
    }
    // A filter given no window size refuses NAWS.
    bool usAccepts = option == kOptEcho || option == kOptTerminalType;
    bool himAccepted = option == kOptEcho || option == kOptSga;
    switch (verb) {
      case kWill:
        if (!usAccepts || us[option]) return false;
        us[option] = 1;
        break;
      case kWont:
        if (usAccepts && !us[option]) return false;
        us[option] = 0;
        break;
      case kDo:
        if (!himAccepted || him[option]) return false;
        him[option] = 1;
        break;
      case kDont:
        if (himAccepted && !him[option]) return false;
        him[option] = 0;
        break;
      default: return false;
    }
    i += 3;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InitHeadless();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the rest is cut: blocks of 1 to 256 bytes.
  const size_t blockSize = size_t(data[0]) + 1;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  hostlink::TelnetFilter whole("vt100"), cut("vt100");
  std::string wholeData, wholeReplies, cutData, cutReplies;
  whole.Receive(input, wholeData, wholeReplies);
  for (size_t at = 0; at < input.size(); at += blockSize)
    cut.Receive(input.substr(at, blockSize), cutData, cutReplies);

  if (wholeData != cutData || wholeReplies != cutReplies) std::abort();
  // Data only shrinks; an answer is never longer than a few times what
  // asked for it, but for the one request for binary mode (six bytes).
  if (wholeData.size() > input.size() || wholeReplies.size() > 2 * input.size() + 6) std::abort();
  if (!AnswersAlternate(wholeReplies)) std::abort();
  return 0;
}
