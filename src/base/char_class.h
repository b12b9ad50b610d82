// Character classes of the program's Windows-1252 text, each named for
// exactly what it tests.
#pragma once

#include <cstdint>
#include <string_view>

namespace chars {

constexpr bool IsAsciiDigit(uint8_t c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiUpper(uint8_t c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsAsciiLower(uint8_t c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAsciiLetter(uint8_t c) { return IsAsciiUpper(c) || IsAsciiLower(c); }
// An ASCII letter or any byte of the upper half (accented letters and the
// rest of Windows-1252): what the voices take as part of a word.
constexpr bool IsLetterOrUpperHalf(uint8_t c) { return IsAsciiLetter(c) || c >= 128; }
// a, e, i, o, u in either case.
constexpr bool IsAsciiVowel(uint8_t c) {
  switch (c | 0x20) {
    case 'a': case 'e': case 'i': case 'o': case 'u': return true;
    default: return false;
  }
}
constexpr bool IsAsciiConsonant(uint8_t c) { return IsAsciiLetter(c) && !IsAsciiVowel(c); }
// A control character or a blank: every byte up to and including ' '.
constexpr bool IsControlOrSpace(uint8_t c) { return c <= ' '; }
// ' ', tab, CR, vertical tab and form feed: the blanks of a settings line.
constexpr bool IsLineBlank(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
constexpr uint8_t ToAsciiUpper(uint8_t c) { return IsAsciiLower(c) ? uint8_t(c - 32) : c; }

// text without the leading and trailing bytes up to ' ' (controls and blanks).
constexpr std::string_view TrimControlsAndSpaces(std::string_view text) {
  while (!text.empty() && IsControlOrSpace(uint8_t(text.front()))) text.remove_prefix(1);
  while (!text.empty() && IsControlOrSpace(uint8_t(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace chars
