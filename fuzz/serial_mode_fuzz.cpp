// Serial mode strings: a parsed mode is always in range, a refused one
// leaves the mode as it was.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/host_link.h"
#include "link/serial_posix.h"

namespace {

bool InRange(const hostlink::SerialMode& m) {
  return m.dataBits >= 5 && m.dataBits <= 8 && m.parity >= 0 && m.parity <= 4 && m.stopBits >= 0 &&
         m.stopBits <= 2 && m.baud > 0;
}

bool Same(const hostlink::SerialMode& a, const hostlink::SerialMode& b) {
  return a.baud == b.baud && a.dataBits == b.dataBits && a.parity == b.parity && a.stopBits == b.stopBits;
}

void Check(const std::string& text, const hostlink::SerialMode& start) {
  hostlink::SerialMode mode = start;
  if (hostlink::ParseModeString(text, mode)) {
    if (!InRange(mode)) std::abort();
  } else if (!Same(mode, start)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Two starting modes: fields the text leaves out must keep either.
  Check(text, hostlink::SerialMode{});
  Check(text, hostlink::SerialMode{300, 5, 4, 2});
  hostlink::IsSerialSpec(text);
  if (hostlink::SerialFlag() != hostlink::IsSerialSpec(text)) std::abort();
  return 0;
}
