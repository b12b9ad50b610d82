// Code pages: CP1252 text survives a trip through UTF-8, the UTF-8 made is
// well formed, and the UTF-8 decoder always moves on.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/codepage.h"

namespace {

// Strict UTF-8: shortest forms, no surrogates, nothing past U+10FFFF.
bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = uint8_t(s[i]);
    int len;
    char32_t c, min;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, c = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (int k = 1; k < len; ++k) {
      uint8_t t = uint8_t(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // Every byte, the five CP1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
  // 0x9D) included, maps to a character of its own, so the trip is exact.
  const std::string utf8 = codepage::ToUtf8(bytes);
  if (!ValidUtf8(utf8)) std::abort();
  if (codepage::Utf8ToCp1252(utf8) != bytes) std::abort();
  if (!ValidUtf8(codepage::ToUtf8(bytes, true))) std::abort();

  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t before = pos;
    long c = codepage::DecodeUtf8(bytes, pos);
    if (pos <= before || pos > bytes.size() || pos - before > 4) std::abort();
    if (c < -1 || c > 0x1FFFFF) std::abort();
  }
  // Malformed bytes are kept as bytes: no input shrinks.
  if (codepage::Utf8ToCp1252(bytes).size() > bytes.size()) std::abort();
  return 0;
}
