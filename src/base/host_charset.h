// The host's character set: UTF-8 from the host into the console's 8-bit
// cells, and typed cells back into the host's bytes.
//
// A cell is a Windows-1252 byte, or a CP850 byte when the console shows the
// OEM font (accents off). The program's own text (typed keys, the clipboard,
// the ALT key strings) is always Windows-1252.
//
// What a UTF-8 character becomes:
// - ASCII, the C0 controls, ESC and DEL: the same byte (the emulators parse
//   the controls).
// - every character of the cells' code page: its byte.
// - box drawing U+2500-U+257F: the CP850 single or double line piece with
//   the same arms (heavy lines as single ones; a piece mixing single and
//   double arms takes its horizontal arms' kind), or "-", "|" and "+" on
//   Windows-1252 cells, as the DEC line drawing is shown.
// - block elements U+2580-U+259F: the nearest CP850 block or shade, or "#".
// - the C1 controls U+0080-U+009F: nothing. The emulators take cells
//   80h-9Fh as Windows-1252 letters, so a C1 control kept as a byte would
//   print a wrong letter; hosts send the 7-bit ESC forms anyway.
// - characters that take no column on the host's terminal (combining marks,
//   zero-width spaces and joiners, direction marks, variation selectors,
//   the byte order mark): nothing, so that the host's cursor addressing
//   still matches the screen.
// - wide characters (CJK, Hangul, full-width forms, most emoji): two "?".
// - typographic quotes, dashes and spaces missing from the page: their
//   ASCII look-alike.
// - anything else: one "?" (kReplacement).
// Malformed UTF-8 gives one "?" for each maximal part of a sequence that
// could have begun a character (the Unicode recommended practice): an
// invalid lead byte or a stray continuation byte is one "?", an overlong
// form, a surrogate or a code point past U+10FFFF is refused at the first
// byte that shows it, and the byte that broke a sequence is then decoded
// afresh, so the character after a fault is never lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hostcharset {

inline constexpr uint8_t kReplacement = '?';

// The cells for one character (0, 1 or 2 of them, as above) in out.
int CellsOf(char32_t c, bool oemCells, uint8_t out[2]);

// A streaming UTF-8 decoder: bytes in as they arrive, split anywhere,
// cells out as soon as each character is whole.
class Utf8Decoder {
 public:
  // The most cells one byte can complete: a broken sequence's "?" and the
  // breaking byte afresh, or a wide character's two.
  static constexpr int kMaxCells = 2;

  explicit Utf8Decoder(bool oemCells = false) : oem_(oemCells) {}
  void SetOemCells(bool oem) { oem_ = oem; }
  bool OemCells() const { return oem_; }

  // Takes one host byte; writes the cells it completes to out (room for
  // kMaxCells) and returns how many: 0 while a sequence is unfinished.
  int Feed(uint8_t byte, uint8_t* out) {
    if (byte < 0x80 && left_ == 0) {  // ASCII between characters: most bytes
      *out = byte;
      return 1;
    }
    return FeedSlow(byte, out);
  }
  // Whether a sequence was begun and not finished.
  bool Pending() const { return left_ != 0; }
  // The host has nothing more (the connection ended): an unfinished
  // sequence gives its "?". Returns the cells written (0 or 1).
  int Finish(uint8_t* out);
  // Forgets an unfinished sequence.
  void Reset() { left_ = 0; }

 private:
  int FeedSlow(uint8_t byte, uint8_t* out);
  // A byte that is not inside a sequence.
  int Begin(uint8_t byte, uint8_t* out);

  bool oem_;
  char32_t code_ = 0;
  int left_ = 0;          // continuation bytes still wanted
  uint8_t low_ = 0x80;    // the range the next continuation byte must be in
  uint8_t high_ = 0xBF;
};

// The UTF-8 form of one byte of text in Windows-1252 (oem false) or CP850
// (oem true). Every byte has one: the five Windows-1252 leaves undefined go
// as the C1 controls of the same number, so nothing typed is lost.
std::string_view ByteToUtf8(uint8_t byte, bool oem = false);

// A byte from a CP850 host as a cell: unchanged on CP850 cells; on
// Windows-1252 cells its character, boxes and blocks as the UTF-8 ones.
uint8_t Cp850ToCell(uint8_t byte, bool oemCells);
// (Text for a CP850 host: codepage::AnsiToOem.)

// Whether text is well-formed UTF-8 (shortest forms, no surrogates,
// nothing past U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace hostcharset
