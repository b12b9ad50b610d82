// The host character set conversions: UTF-8 into Windows-1252 and CP850
// cells, byte by byte, and the program's text back into the host's bytes.
#include "base/host_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codepage.h"

namespace {

using hostcharset::ByteToUtf8;
using hostcharset::Utf8Decoder;

// The cells for bytes fed in the pieces given, the connection then ended.
std::string Decode(const std::vector<std::string>& pieces, bool oem = false) {
  // One decoder takes the whole stream, so a character begun in one piece can end in the next.
  // Feed returns how many cells it wrote: none while a character is incomplete, more than one
  // where a wide character ends. out is reused by the next call, so the cells are copied at once.
  Utf8Decoder decoder(oem);
  std::string cells;
  uint8_t out[Utf8Decoder::kMaxCells];
  for (const std::string& piece : pieces)
    for (char c : piece) {
      const int n = decoder.Feed(uint8_t(c), out);
      cells.append(reinterpret_cast<const char*>(out), size_t(n));
    }
  // A character still incomplete at the end becomes its replacement here: "ok\xE2\x94" ends as
  // "ok?".
  const int n = decoder.Finish(out);
  cells.append(reinterpret_cast<const char*>(out), size_t(n));
  return cells;
}
std::string Decode(const std::string& bytes, bool oem = false) {
  return Decode(std::vector<std::string>{bytes}, oem);
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (char c : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[uint8_t(c) >> 4];
    text += digits[uint8_t(c) & 15];
  }
  return text;
}

std::string Utf8Of(char32_t c) {
  std::string text;
  codepage::AppendUtf8(text, c);
  return text;
}

TEST(HostCharset, EveryWindows1252CharacterComesBackAsItsByte) {
  int checked = 0;
  for (int b = 0xA0; b < 0x100; ++b) {
    // Windows-1252 agrees with Latin-1 here: the character is the byte.
    EXPECT_EQ(Decode(Utf8Of(char32_t(b))), std::string(1, char(b))) << std::hex << b;
    ++checked;
  }
  for (int b = 0x80; b < 0xA0; ++b) {
    const char32_t u = codepage::Cp1252ToUnicode(uint8_t(b));
    if (u < 0x100) continue;  // the five bytes Windows-1252 leaves undefined
    const std::string utf8(ByteToUtf8(uint8_t(b)));
    EXPECT_EQ(utf8, Utf8Of(u));
    EXPECT_EQ(Decode(utf8), std::string(1, char(b))) << std::hex << b;
    ++checked;
  }
  // 0xA0 to 0xFF are 96 bytes, and 0x80 to 0x9F are 32 less the five skipped, 27. The count fails
  // if the table sends more bytes below U+0100, which the skip would otherwise hide.
  EXPECT_EQ(checked, 96 + 27);
}

TEST(HostCharset, EveryCp850CharacterComesBackAsItsByteOnOemCells) {
  // No byte is skipped here, as CP850 has a character for each of the 128. The flag has to be the
  // same both ways: 0x87 is ç in CP850 but another character in Windows-1252.
  for (int b = 0x80; b < 0x100; ++b) {
    const std::string utf8(ByteToUtf8(uint8_t(b), true));
    EXPECT_EQ(utf8, Utf8Of(codepage::Cp850ToUnicode(uint8_t(b))));
    EXPECT_EQ(Decode(utf8, true), std::string(1, char(b))) << std::hex << b;
  }
}

TEST(HostCharset, KnownLettersAndSigns) {
  struct Case {
    const char* utf8;
    const char* ansi;
    const char* oem;
  };
  // Where a page lacks a sign, a near one is used if there is one: curly quotes and dashes become
  // " and - on OEM cells, and the em space a plain space on both. The euro sign has none in CP850
  // and becomes ?, as does the dotless i on ANSI cells.
  const Case cases[] = {
      {"a\xC3\xA7\xC3\xA3o", "a\xE7\xE3o", "a\x87\xC6o"},          // ação
      {"caf\xC3\xA9", "caf\xE9", "caf\x82"},                        // café
      {"\xC3\x81\xC3\x89\xC3\x8D", "\xC1\xC9\xCD", "\xB5\x90\xD6"},  // ÁÉÍ
      {"\xE2\x82\xAC", "\x80", "?"},                                // € (not in CP850)
      {"\xE2\x80\x9C" "x" "\xE2\x80\x9D", "\x93x\x94", "\"x\""},    // “x”
      {"\xE2\x80\x93", "\x96", "-"},                                // –
      {"\xE2\x80\x94", "\x97", "-"},                                // —
      {"\xC4\xB1", "?", "\xD5"},                                    // ı (CP850 only)
      {"\xC2\xA0", "\xA0", "\xFF"},                                 // no-break space
      {"\xE2\x80\x83", " ", " "},                                   // em space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Decode(c.utf8)), Hex(c.ansi)) << c.utf8;
    EXPECT_EQ(Hex(Decode(c.utf8, true)), Hex(c.oem)) << c.utf8;
  }
}

TEST(HostCharset, BoxDrawingAndBlocksInBothModes) {
  struct Case {
    char32_t c;
    uint8_t ansi;
    uint8_t oem;
  };
  // Windows-1252 has no line characters, so ASCII stands in: - and | for lines, + for corners and
  // crossings. CP850 has no mixed corners: U+2552, single down and double right, takes the double
  // corner 0xC9, and U+2553, with the arms exchanged, the light corner 0xDA. The left and right
  // half blocks become the full block 0xDB, since CP850 lacks them.
  const Case cases[] = {
      {0x2500, '-', 0xC4}, {0x2502, '|', 0xB3}, {0x250C, '+', 0xDA}, {0x2510, '+', 0xBF},
      {0x2514, '+', 0xC0}, {0x2518, '+', 0xD9}, {0x251C, '+', 0xC3}, {0x2524, '+', 0xB4},
      {0x252C, '+', 0xC2}, {0x2534, '+', 0xC1}, {0x253C, '+', 0xC5},
      // double lines
      {0x2550, '-', 0xCD}, {0x2551, '|', 0xBA}, {0x2554, '+', 0xC9}, {0x2557, '+', 0xBB},
      {0x255A, '+', 0xC8}, {0x255D, '+', 0xBC}, {0x2560, '+', 0xCC}, {0x2563, '+', 0xB9},
      {0x2566, '+', 0xCB}, {0x2569, '+', 0xCA}, {0x256C, '+', 0xCE},
      // heavy, dashed, rounded and half lines draw as the light ones
      {0x2501, '-', 0xC4}, {0x2503, '|', 0xB3}, {0x250F, '+', 0xDA}, {0x2517, '+', 0xC0},
      {0x254B, '+', 0xC5}, {0x2504, '-', 0xC4}, {0x254E, '|', 0xB3}, {0x256D, '+', 0xDA},
      {0x256E, '+', 0xBF}, {0x256F, '+', 0xD9}, {0x2570, '+', 0xC0}, {0x2574, '-', 0xC4},
      {0x2577, '|', 0xB3}, {0x257C, '-', 0xC4}, {0x257F, '|', 0xB3},
      // mixed single and double: the horizontal arms decide
      {0x2552, '+', 0xC9}, {0x2553, '+', 0xDA}, {0x255E, '+', 0xCC}, {0x255F, '+', 0xC3},
      {0x2564, '+', 0xCB}, {0x2565, '+', 0xC2}, {0x256A, '+', 0xCE}, {0x256B, '+', 0xC5},
      // diagonals
      {0x2571, '/', '/'}, {0x2572, '\\', '\\'}, {0x2573, 'X', 'X'},
      // blocks and shades
      {0x2580, '#', 0xDF}, {0x2581, '_', '_'}, {0x2584, '#', 0xDC}, {0x2588, '#', 0xDB},
      {0x258C, '#', 0xDB}, {0x258F, '|', 0xB3}, {0x2590, '#', 0xDB}, {0x2591, ':', 0xB0},
      {0x2592, '#', 0xB1}, {0x2593, '#', 0xB2}, {0x2594, '-', 0xEE}, {0x259F, '#', 0xDB},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Decode(Utf8Of(c.c))), Hex(std::string(1, char(c.ansi)))) << std::hex << uint32_t(c.c);
    EXPECT_EQ(Hex(Decode(Utf8Of(c.c), true)), Hex(std::string(1, char(c.oem)))) << std::hex << uint32_t(c.c);
  }
  // Every piece of the range is a line piece, never a letter.
  for (char32_t c = 0x2500; c < 0x2580; ++c) {
    const std::string ansi = Decode(Utf8Of(c));
    ASSERT_EQ(ansi.size(), 1u);
    EXPECT_NE(std::string("-|+/\\X").find(ansi[0]), std::string::npos) << std::hex << uint32_t(c);
    const std::string oem = Decode(Utf8Of(c), true);
    ASSERT_EQ(oem.size(), 1u);
    // Checked as a character and not by byte range, because letters lie among the line bytes of
    // CP850: 0xB5 is Á.
    const char32_t shown = codepage::Cp850ToUnicode(uint8_t(oem[0]));
    EXPECT_TRUE((shown >= 0x2500 && shown < 0x2580) || shown == '/' || shown == '\\' || shown == 'X')
        << std::hex << uint32_t(c);
  }
}

// The frame a menu draws, both ways, as the DEC line drawing shows it.
TEST(HostCharset, AFrameAsTheLineDrawingShowsIt) {
  const std::string frame =
      "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\r\n"   // ┌─┐
      "\xE2\x94\x82x\xE2\x94\x82\r\n"               // │x│
      "\xE2\x94\x94\xE2\x94\x80\xE2\x94\x98";       // └─┘
  EXPECT_EQ(Decode(frame), "+-+\r\n|x|\r\n+-+");
  EXPECT_EQ(Hex(Decode(frame, true)), Hex("\xDA\xC4\xBF\r\n\xB3x\xB3\r\n\xC0\xC4\xD9"));
}

TEST(HostCharset, ControlsAndEscapeSequencesPassUnchanged) {
  std::string all;
  for (int b = 0; b < 0x80; ++b) all += char(b);
  EXPECT_EQ(Decode(all), all);
  EXPECT_EQ(Decode(all, true), all);
  // Only ç changes, from two bytes to one. The q between the two character set selections stays a
  // q, as the decoder does not act on the escape sequences around it.
  const std::string sequence = "\x1b[1;31m\xC3\xA7\x1b[0m\x1b(0q\x1b(B\a";
  EXPECT_EQ(Hex(Decode(sequence)), Hex("\x1b[1;31m\xE7\x1b[0m\x1b(0q\x1b(B\a"));
}

TEST(HostCharset, CharactersWithoutACellOfTheirOwn) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string cells;
  };
  // Two ? for a wide character keep what follows in its column, here the | after it. Literals are
  // split, as in "\x9B" "b", because a hex escape runs on over any hex digit that follows.
  const Case cases[] = {
      {"C1 controls make nothing", "a\xC2\x80\xC2\x85\xC2\x9B" "b", "ab"},
      {"a combining mark adds no column", "c\xCC\xA7" "a", "ca"},
      {"zero-width space and joiner", "a\xE2\x80\x8B\xE2\x80\x8D" "b", "ab"},
      {"byte order mark", "\xEF\xBB\xBFok", "ok"},
      {"variation selector", "x\xEF\xB8\x8F", "x"},
      {"a wide letter takes two columns", "\xE4\xB8\xAD|", "??|"},
      {"an emoji takes two columns", "\xF0\x9F\x98\x80|", "??|"},
      {"Hangul", "\xEA\xB0\x80", "??"},
      {"full-width A", "\xEF\xBC\xA1", "??"},
      {"a narrow letter no page has", "\xC4\x80", "?"},
      {"Greek", "\xCE\xB1", "?"},
      {"the replacement character itself", "\xEF\xBF\xBD", "?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.utf8), c.cells) << c.name;
    EXPECT_EQ(Decode(c.utf8, true), c.cells) << c.name;
  }
}

TEST(HostCharset, MalformedInputGivesOneReplacementPerFaultAndLosesNothingAfter) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string cells;
  };
  // A lead byte and the valid continuations after it count as one fault, so E2 94 before ESC gives
  // a single ?. When the second byte is outside the range its lead allows, the lead is one fault
  // and each byte left over another: after E0 only A0 to BF fits, so E0 80 AF gives three. The
  // byte that broke a sequence is decoded afresh, which keeps the A or the ESC. The valid edges
  // from U+07FF on give ? too, but one for the whole character: E0 A0 80 is one cell.
  const Case cases[] = {
      {"lead then ASCII", "\xC3" "A", "?A"},
      {"lead then ESC keeps the sequence", "\xE2\x94\x1b[m", "?\x1b[m"},
      {"three-byte lead cut by a letter", "\xF0\x9F\x98z", "?z"},
      {"lead then another character", "\xC3\xC3\xA7", "?\xE7"},
      {"stray continuation", "\x80", "?"},
      {"two stray continuations", "\xBF\xBF", "??"},
      {"continuation after a whole character", "\xC3\xA7\x80", "\xE7?"},
      {"C0 lead (overlong)", "\xC0\xAF", "??"},
      {"C1 lead (overlong)", "\xC1\xBF", "??"},
      {"overlong three bytes", "\xE0\x80\xAF", "???"},
      {"overlong three bytes, top", "\xE0\x9F\xBF", "???"},
      {"surrogate, high", "\xED\xA0\x80", "???"},
      {"surrogate, low", "\xED\xBF\xBF", "???"},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", "????"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"F5 lead", "\xF5\x80\x80\x80", "????"},
      {"FE and FF", "\xFE\xFF", "??"},
      {"cut by the end", "ok\xE2\x94", "ok?"},
      {"cut by the end after two of four", "\xF0\x9F", "?"},
      // the edges that are valid
      {"U+007F", "\x7F", "\x7F"},
      {"U+00A0", "\xC2\xA0", "\xA0"},
      {"U+00FF", "\xC3\xBF", "\xFF"},
      {"U+07FF", "\xDF\xBF", "?"},
      {"U+0800", "\xE0\xA0\x80", "?"},
      {"U+D7FF", "\xED\x9F\xBF", "?"},
      {"U+E000", "\xEE\x80\x80", "?"},
      {"U+10000", "\xF0\x90\x80\x80", "?"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(Decode(c.bytes)), Hex(c.cells)) << c.name;
}

// However the reads cut the stream, the cells are the same, and each comes
// as soon as its character is whole.
TEST(HostCharset, SequencesSplitAtEveryCutPoint) {
  const std::string streams[] = {
      "a\xC3\xA7\xC3\xA3o caf\xC3\xA9\r\n",
      "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xE2\x96\x88",
      "\xF0\x9F\x98\x80\xE2\x82\xAC\xC3\xA7",
      "\xC3" "A\xE0\x80\xAF\xED\xA0\x80\xF4\x90\x80\x80z",
  };
  for (const std::string& stream : streams) {
    const std::string whole = Decode(stream);
    for (size_t cut = 0; cut <= stream.size(); ++cut)
      EXPECT_EQ(Hex(Decode({stream.substr(0, cut), stream.substr(cut)})), Hex(whole)) << cut;
    // Here the three pieces hold at least one byte each, and two cuts can fall inside one
    // character, such as the four bytes F0 9F 98 80.
    for (size_t a = 1; a < stream.size(); ++a)
      for (size_t b = a + 1; b < stream.size(); ++b)
        EXPECT_EQ(Decode({stream.substr(0, a), stream.substr(a, b - a), stream.substr(b)}), whole);
  }
  // Nothing until the last byte of a character.
  Utf8Decoder decoder;
  uint8_t out[Utf8Decoder::kMaxCells];
  const std::string euro = "\xE2\x82\xAC";
  EXPECT_EQ(decoder.Feed(uint8_t(euro[0]), out), 0);
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.Feed(uint8_t(euro[1]), out), 0);
  ASSERT_EQ(decoder.Feed(uint8_t(euro[2]), out), 1);
  EXPECT_EQ(out[0], 0x80);
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(decoder.Finish(out), 0);
}

TEST(HostCharset, TheProgramsTextInUtf8) {
  struct Case {
    uint8_t byte;
    bool oem;
    const char* utf8;
  };
  // 0x81 has no character in Windows-1252 and goes out as the control U+0081, C2 81, so the result
  // is still valid UTF-8. The flag picks the page: 0xC4 is a light line only with oem set.
  const Case cases[] = {
      {'A', false, "A"},          {0x1B, false, "\x1b"},        {0x7F, false, "\x7F"},
      {0xE7, false, "\xC3\xA7"},  {0xE3, false, "\xC3\xA3"},    {0x80, false, "\xE2\x82\xAC"},
      {0x81, false, "\xC2\x81"},  {0x93, false, "\xE2\x80\x9C"}, {0xFF, false, "\xC3\xBF"},
      {0x87, true, "\xC3\xA7"},   {0xC4, true, "\xE2\x94\x80"}, {0xDB, true, "\xE2\x96\x88"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(std::string(ByteToUtf8(c.byte, c.oem))), Hex(c.utf8));
  // Every byte has a form, and it decodes back to the byte.
  for (int b = 0; b < 256; ++b) {
    // Byte 0 is the one to watch: its form is a single zero byte, which would count as empty if
    // measured as a C string.
    ASSERT_FALSE(ByteToUtf8(uint8_t(b)).empty());
    EXPECT_TRUE(hostcharset::IsValidUtf8(ByteToUtf8(uint8_t(b))));
  }
}

TEST(HostCharset, Cp850HostBytes) {
  struct Case {
    uint8_t host;
    uint8_t ansiCell;
  };
  const Case cases[] = {
      {'a', 'a'},   {0x0D, 0x0D}, {0x1B, 0x1B}, {0x87, 0xE7}, {0x82, 0xE9}, {0xC6, 0xE3},
      {0xC4, '-'},  {0xB3, '|'},  {0xDA, '+'},  {0xCD, '-'},  {0xBA, '|'},  {0xC9, '+'},
      {0xDB, '#'},  {0xB0, ':'},  {0xD5, '?'},  {0xFF, 0xA0},
  };
  // With false the byte goes through its character to an ANSI cell, so 0xC4, a light line, becomes
  // - and 0xD5, the dotless i, becomes ?. With true the cells hold CP850 bytes and the host byte
  // is kept.
  for (const Case& c : cases) {
    EXPECT_EQ(hostcharset::Cp850ToCell(c.host, false), c.ansiCell) << std::hex << int(c.host);
    EXPECT_EQ(hostcharset::Cp850ToCell(c.host, true), c.host);
  }
  EXPECT_EQ(codepage::AnsiToOem(0xE7), 0x87);
  EXPECT_EQ(codepage::AnsiToOem('A'), 'A');
  EXPECT_EQ(codepage::AnsiToOem(0x80), '?');  // € is not in CP850
  // Every Windows-1252 letter CP850 has goes there and back.
  for (int b = 0xA0; b < 0x100; ++b)
    EXPECT_EQ(hostcharset::Cp850ToCell(codepage::AnsiToOem(uint8_t(b)), false), b);
}

TEST(HostCharset, ValidUtf8) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Unlike the decoder, which replaces a fault and goes on, one fault makes the whole text
  // invalid, even at its end. In "caf\xE9 ok" 0xE9 reads as the lead of three bytes, and the space
  // after it is no continuation. Empty text is valid.
  const Case cases[] = {
      {"", true},
      {"plain ASCII ?", true},
      {"a\xC3\xA7\xC3\xA3o", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xE7", false},                // Windows-1252 ç
      {"caf\xE9 ok", false},
      {"\xC3", false},                // cut
      {"\xC0\xAF", false},            // overlong
      {"\xED\xA0\x80", false},        // surrogate
      {"\xF4\x90\x80\x80", false},    // past U+10FFFF
      {"\xC3\xA7\x80", false},        // stray continuation
  };
  for (const Case& c : cases) EXPECT_EQ(hostcharset::IsValidUtf8(c.text), c.valid) << Hex(c.text);
}

}  // namespace
