// Profile numbers: config::ReadNumber against a reference written here.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/host_profile.h"

namespace {

// Decimal digits after leading blanks, or hexadecimal ones after "$" or
// "0x"; invalid on anything else, without digits, or past INT_MAX, with the
// number read so far.
config::NumberText Reference(const std::string& text) {
  config::NumberText r;
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return r;
  long base = 10;
  if (text[i] == '$') {
    base = 16;
    i += 1;
  } else if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return r;
  for (; i < text.size(); ++i) {
    char c = text[i];
    long d = c >= '0' && c <= '9'                  ? c - '0'
             : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
             : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                   : -1;
    if (d < 0) return r;
    if (r.value * base + d > INT_MAX) return r;
    r.value = r.value * base + d;
  }
  r.valid = true;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  config::NumberText got = config::ReadNumber(text);
  config::NumberText want = Reference(text);
  if (got.valid != want.valid || got.value != want.value) std::abort();
  if (got.valid && (got.value < 0 || got.value > INT_MAX)) std::abort();
  return 0;
}
