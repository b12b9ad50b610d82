// Code page tables, built once through iconv.
#include "base/codepage.h"

#include <iconv.h>

#include <array>
#include <unordered_map>

namespace codepage {
namespace {

// One single-byte code page in both directions. A byte without a character stands as U+FFFD in
// toUnicode.
struct Page {
  std::array<char32_t, 256> toUnicode{};
  std::unordered_map<char32_t, uint8_t> fromUnicode;
};

// Asks iconv for each byte separately. If the converter cannot be opened, ASCII maps to itself,
// 80h-9Fh to the C1 controls and the rest to U+FFFD. Naming UTF-32LE fixes the byte order and
// keeps a byte order mark out of the four output bytes.
Page BuildPage(const char* name) {
  Page page;
  iconv_t cd = iconv_open("UTF-32LE", name);
  for (int b = 0; b < 256; ++b) {
    char32_t u = 0xFFFD;
    if (cd != (iconv_t)-1) {
      char in = (char)b;
      unsigned char out[4] = {0, 0, 0, 0};
      char* ip = &in;
      char* op = reinterpret_cast<char*>(out);
      size_t il = 1, ol = 4;
      // ol reaches 0 only when a full four-byte character was written; otherwise u stays U+FFFD.
      if (iconv(cd, &ip, &il, &op, &ol) != (size_t)-1 && ol == 0)
        u = out[0] | (out[1] << 8) | (out[2] << 16) | ((char32_t)out[3] << 24);
      // Returns the converter to its initial state, so a rejected byte cannot affect the next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else if (b < 128) {
      u = (char32_t)b;
    }
    // 1252 leaves five bytes undefined; they stand for the C1 controls.
    if (u == 0xFFFD && b >= 0x80 && b < 0xA0) u = (char32_t)b;
    page.toUnicode[b] = u;
    // When several bytes share a character, the lowest byte wins the reverse lookup.
    if (!page.fromUnicode.count(u)) page.fromUnicode[u] = (uint8_t)b;
  }
  if (cd != (iconv_t)-1) iconv_close(cd);
  return page;
}

// Built on the first call and kept; the language makes this initialisation happen once even with
// several threads.
const Page& Ansi() {
  static const Page page = BuildPage("CP1252");
  return page;
}

const Page& Oem() {
  static const Page page = BuildPage("CP850");
  return page;
}

int Lookup(const Page& page, char32_t c) {
  auto it = page.fromUnicode.find(c);
  return it == page.fromUnicode.end() ? -1 : it->second;
}

}  // namespace

char32_t Cp1252ToUnicode(uint8_t byte) { return Ansi().toUnicode[byte]; }
char32_t Cp850ToUnicode(uint8_t byte) { return Oem().toUnicode[byte]; }
int UnicodeToCp1252(char32_t c) { return Lookup(Ansi(), c); }
int UnicodeToCp850(char32_t c) { return Lookup(Oem(), c); }

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += (char)c;
  } else if (c < 0x800) {
    out += (char)(0xC0 | (c >> 6));
    out += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += (char)(0xE0 | (c >> 12));
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  } else {
    out += (char)(0xF0 | (c >> 18));
    out += (char)(0x80 | ((c >> 12) & 0x3F));
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  }
}

// Checks only the shape of the sequence, so overlong forms and surrogates come back as numbers.
// pos must be below s.size(). Example: E2 82 AC gives 2, then 82h, then 20ACh, the euro sign.
long DecodeUtf8(const std::string& s, size_t& pos) {
  auto b0 = (unsigned char)s[pos];
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  if (len == 0 || pos + len > s.size()) {
    ++pos;
    return b0 < 0x80 ? b0 : -1;
  }
  // The mask strips the length bits of the lead byte: 1Fh for two bytes, 0Fh for three, 07h for
  // four.
  long c = len == 1 ? b0 : b0 & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    auto b = (unsigned char)s[pos + i];
    if ((b & 0xC0) != 0x80) {
      // Skips the lead byte alone, so the byte that broke the sequence is decoded afresh by the
      // next call.
      ++pos;
      return -1;
    }
    c = (c << 6) | (b & 0x3F);
  }
  pos += len;
  return c;
}

bool IsValidUtf8(const std::string& bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t start = pos;
    const long c = DecodeUtf8(bytes, pos);
    if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    const size_t length = pos - start;
    const size_t shortest = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    // Rejects overlong forms: C0 AF decodes to 2Fh from two bytes where one is enough.
    if (length != shortest) return false;
  }
  return true;
}

bool HasUtf8Text(const std::string& bytes) {
  for (unsigned char b : bytes)
    if (b >= 0x80) return IsValidUtf8(bytes);
  return false;
}

std::string ToUtf8(const std::string& bytes, bool oem) {
  const Page& page = oem ? Oem() : Ansi();
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) AppendUtf8(out, page.toUnicode[b]);
  return out;
}

std::string Utf8ToCp1252(const std::string& utf8) {
  std::string out;
  size_t pos = 0;
  while (pos < utf8.size()) {
    size_t start = pos;
    long c = DecodeUtf8(utf8, pos);
    if (c < 0) {
      out += utf8[start];
      continue;
    }
    int b = UnicodeToCp1252((char32_t)c);
    out += b < 0 ? '?' : (char)b;
  }
  return out;
}

// Goes through Unicode: E9h (é) becomes 82h, while 80h (the euro sign) has no CP850 byte and
// becomes '?'.
uint8_t AnsiToOem(uint8_t byte) {
  int b = UnicodeToCp850(Cp1252ToUnicode(byte));
  return b < 0 ? '?' : (uint8_t)b;
}

uint8_t OemToAnsi(uint8_t byte) {
  int b = UnicodeToCp1252(Cp850ToUnicode(byte));
  return b < 0 ? '?' : (uint8_t)b;
}

std::string AnsiToOem(const std::string& text) {
  std::string out(text);
  for (auto& c : out) c = (char)AnsiToOem((uint8_t)c);
  return out;
}

}  // namespace codepage
