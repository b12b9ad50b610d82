// The Telnet receive filter on any byte stream: no crash, bounded output,
// and the same result however the stream is cut into receive blocks.
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "link/telnet.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InitHeadless();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the rest is cut: blocks of 1 to 256 bytes.
  const size_t blockSize = size_t(data[0]) + 1;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  auto name = [] { return std::string("vt100"); };
  hostlink::TelnetFilter whole(name), cut(name);
  std::string wholeData, wholeReplies, cutData, cutReplies;
  whole.Receive(input, wholeData, wholeReplies);
  for (size_t at = 0; at < input.size(); at += blockSize)
    cut.Receive(input.substr(at, blockSize), cutData, cutReplies);

  if (wholeData != cutData || wholeReplies != cutReplies) std::abort();
  // Data only shrinks; an answer is never longer than a few times what
  // asked for it.
  if (wholeData.size() > input.size() || wholeReplies.size() > 2 * input.size()) std::abort();
  return 0;
}
