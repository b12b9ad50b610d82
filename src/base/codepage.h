// Code page conversions: the program's Windows-1252 text, the OEM code page
// 850 used when accents are off, and UTF-8 for files and terminals.
#pragma once

#include <cstdint>
#include <string>

namespace codepage {

char32_t Cp1252ToUnicode(uint8_t byte);
char32_t Cp850ToUnicode(uint8_t byte);

// -1 when the character has no byte in that code page.
int UnicodeToCp1252(char32_t c);
int UnicodeToCp850(char32_t c);

// Byte text to UTF-8, read as CP850 when oem is set, else as CP1252.
std::string ToUtf8(const std::string& bytes, bool oem = false);
// UTF-8 to CP1252; characters without a byte become '?'. Malformed UTF-8
// bytes are taken as CP1252 bytes, so no input is lost silently.
std::string Utf8ToCp1252(const std::string& utf8);

// One character between the ANSI (1252) and OEM (850) code pages; a
// character the other page lacks becomes '?'.
uint8_t AnsiToOem(uint8_t byte);
uint8_t OemToAnsi(uint8_t byte);
std::string AnsiToOem(const std::string& text);

void AppendUtf8(std::string& out, char32_t c);
// Whether the bytes are well-formed UTF-8 (shortest forms, no surrogates);
// plain ASCII is.
bool IsValidUtf8(const std::string& bytes);
// Whether the bytes are well-formed UTF-8 with at least one byte above 127.
bool HasUtf8Text(const std::string& bytes);

// Decodes one UTF-8 character at pos, advancing pos; malformed input gives
// -1 and advances by one byte.
long DecodeUtf8(const std::string& s, size_t& pos);

}  // namespace codepage
