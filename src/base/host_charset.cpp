// The host's character set conversions: tables made once from the code
// pages, then a byte-at-a-time UTF-8 decoder that never looks back.
#include "base/host_charset.h"

#include <array>
#include <unordered_map>

#include "base/codepage.h"

namespace hostcharset {
namespace {

// The arms of a box drawing piece: which sides it reaches, and whether its
// horizontal or vertical arms are double lines. Heavy, dashed and rounded
// pieces draw like the light ones here.
enum : uint8_t {
  kUp = 1,
  kDown = 2,
  kLeft = 4,
  kRight = 8,
  kHDouble = 16,
  kVDouble = 32,
  kDiagonal = 64,  // with 0, 1, 2: the rising, falling and crossed diagonals
};

constexpr uint8_t kUD = kUp | kDown, kLR = kLeft | kRight;

// U+2500-U+257F, in order.
constexpr uint8_t kBoxArms[128] = {
    // 2500 ─ ━ │ ┃ ┄ ┅ ┆ ┇ ┈ ┉ ┊ ┋
    kLR, kLR, kUD, kUD, kLR, kLR, kUD, kUD, kLR, kLR, kUD, kUD,
    // 250C ┌ ┍ ┎ ┏   2510 ┐ ┑ ┒ ┓   2514 └ ┕ ┖ ┗   2518 ┘ ┙ ┚ ┛
    kDown | kRight, kDown | kRight, kDown | kRight, kDown | kRight,
    kDown | kLeft, kDown | kLeft, kDown | kLeft, kDown | kLeft,
    kUp | kRight, kUp | kRight, kUp | kRight, kUp | kRight,
    kUp | kLeft, kUp | kLeft, kUp | kLeft, kUp | kLeft,
    // 251C ├ … ┣ (8)
    kUD | kRight, kUD | kRight, kUD | kRight, kUD | kRight,
    kUD | kRight, kUD | kRight, kUD | kRight, kUD | kRight,
    // 2524 ┤ … ┫ (8)
    kUD | kLeft, kUD | kLeft, kUD | kLeft, kUD | kLeft,
    kUD | kLeft, kUD | kLeft, kUD | kLeft, kUD | kLeft,
    // 252C ┬ … ┳ (8)
    kDown | kLR, kDown | kLR, kDown | kLR, kDown | kLR,
    kDown | kLR, kDown | kLR, kDown | kLR, kDown | kLR,
    // 2534 ┴ … ┻ (8)
    kUp | kLR, kUp | kLR, kUp | kLR, kUp | kLR,
    kUp | kLR, kUp | kLR, kUp | kLR, kUp | kLR,
    // 253C ┼ … ╋ (16)
    kUD | kLR, kUD | kLR, kUD | kLR, kUD | kLR, kUD | kLR, kUD | kLR, kUD | kLR, kUD | kLR,
    kUD | kLR, kUD | kLR, kUD | kLR, kUD | kLR, kUD | kLR, kUD | kLR, kUD | kLR, kUD | kLR,
    // 254C ╌ ╍ ╎ ╏
    kLR, kLR, kUD, kUD,
    // 2550 ═ ║
    kLR | kHDouble, kUD | kVDouble,
    // 2552 ╒ ╓ ╔   2555 ╕ ╖ ╗   2558 ╘ ╙ ╚   255B ╛ ╜ ╝
    kDown | kRight | kHDouble, kDown | kRight | kVDouble, kDown | kRight | kHDouble | kVDouble,
    kDown | kLeft | kHDouble, kDown | kLeft | kVDouble, kDown | kLeft | kHDouble | kVDouble,
    kUp | kRight | kHDouble, kUp | kRight | kVDouble, kUp | kRight | kHDouble | kVDouble,
    kUp | kLeft | kHDouble, kUp | kLeft | kVDouble, kUp | kLeft | kHDouble | kVDouble,
    // 255E ╞ ╟ ╠   2561 ╡ ╢ ╣
    kUD | kRight | kHDouble, kUD | kRight | kVDouble, kUD | kRight | kHDouble | kVDouble,
    kUD | kLeft | kHDouble, kUD | kLeft | kVDouble, kUD | kLeft | kHDouble | kVDouble,
    // 2564 ╤ ╥ ╦   2567 ╧ ╨ ╩   256A ╪ ╫ ╬
    kDown | kLR | kHDouble, kDown | kLR | kVDouble, kDown | kLR | kHDouble | kVDouble,
    kUp | kLR | kHDouble, kUp | kLR | kVDouble, kUp | kLR | kHDouble | kVDouble,
    kUD | kLR | kHDouble, kUD | kLR | kVDouble, kUD | kLR | kHDouble | kVDouble,
    // 256D ╭ ╮ ╯ ╰
    kDown | kRight, kDown | kLeft, kUp | kLeft, kUp | kRight,
    // 2571 ╱ ╲ ╳
    kDiagonal | 0, kDiagonal | 1, kDiagonal | 2,
    // 2574 ╴ ╵ ╶ ╷ ╸ ╹ ╺ ╻
    kLeft, kUp, kRight, kDown, kLeft, kUp, kRight, kDown,
    // 257C ╼ ╽ ╾ ╿
    kLR, kUD, kLR, kUD,
};
static_assert(kBoxArms[0x4C] == kLR && kBoxArms[0x50] == (kLR | kHDouble) &&
              kBoxArms[0x6D] == (kDown | kRight) && kBoxArms[0x7F] == kUD,
              "the box table keeps step with the code points");

// CP850 pieces by their arms (up, down, left, right as bits 0-3); a lone
// arm draws as the whole line.
constexpr uint8_t kCp850Single[16] = {
    '?',  0xB3, 0xB3, 0xB3, 0xC4, 0xD9, 0xBF, 0xB4,
    0xC4, 0xC0, 0xDA, 0xC3, 0xC4, 0xC1, 0xC2, 0xC5,
};
constexpr uint8_t kCp850Double[16] = {
    '?',  0xBA, 0xBA, 0xBA, 0xCD, 0xBC, 0xBB, 0xB9,
    0xCD, 0xC8, 0xC9, 0xCC, 0xCD, 0xCA, 0xCB, 0xCE,
};

uint8_t BoxCell(uint8_t arms, bool oem) {
  if (arms & kDiagonal) return "/\\X"[arms & 3];
  const uint8_t sides = arms & 15;
  if (!oem) {
    if ((sides & kLR) == sides) return '-';
    if ((sides & kUD) == sides) return '|';
    return '+';
  }
  // A piece mixing single and double lines takes the kind of its
  // horizontal arms, so that a frame's long runs stay unbroken.
  const bool dbl = (sides & kLR) ? (arms & kHDouble) != 0 : (arms & kVDouble) != 0;
  return (dbl ? kCp850Double : kCp850Single)[sides];
}

// U+2580-U+259F: CP850 cells, then Windows-1252 ones.
constexpr uint8_t kBlocksOem[32] = {
    0xDF, '_',  0xDC, 0xDC, 0xDC, 0xDB, 0xDB, 0xDB,  // ▀ ▁ ▂ ▃ ▄ ▅ ▆ ▇
    0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xB3, 0xB3, 0xB3,  // █ ▉ ▊ ▋ ▌ ▍ ▎ ▏
    0xDB, 0xB0, 0xB1, 0xB2, 0xEE, 0xB3, 0xDC, 0xDC,  // ▐ ░ ▒ ▓ ▔ ▕ ▖ ▗
    0xDF, 0xDB, 0xB1, 0xDB, 0xDB, 0xDF, 0xB1, 0xDB,  // ▘ ▙ ▚ ▛ ▜ ▝ ▞ ▟
};
constexpr uint8_t kBlocksAnsi[32] = {
    '#', '_', '#', '#', '#', '#', '#', '#',  // ▀ ▁ ▂ ▃ ▄ ▅ ▆ ▇
    '#', '#', '#', '#', '#', '|', '|', '|',  // █ ▉ ▊ ▋ ▌ ▍ ▎ ▏
    '#', ':', '#', '#', '-', '|', '#', '#',  // ▐ ░ ▒ ▓ ▔ ▕ ▖ ▗
    '#', '#', '#', '#', '#', '#', '#', '#',  // ▘ ▙ ▚ ▛ ▜ ▝ ▞ ▟
};

// Look-alikes for characters a page lacks.
struct LookAlike {
  char32_t c;
  uint8_t ascii;
};
constexpr LookAlike kLookAlikes[] = {
    {0x2010, '-'},  {0x2011, '-'},  {0x2012, '-'},  {0x2013, '-'},  {0x2014, '-'},
    {0x2015, '-'},  {0x2212, '-'},  {0x2018, '\''}, {0x2019, '\''}, {0x201A, '\''},
    {0x201B, '\''}, {0x201C, '"'},  {0x201D, '"'},  {0x201E, '"'},  {0x201F, '"'},
    {0x2039, '<'},  {0x203A, '>'},  {0x2022, '*'},  {0x2044, '/'},  {0x2017, '_'},
    {0x25A0, '#'},  {0x2000, ' '},  {0x2001, ' '},  {0x2002, ' '},  {0x2003, ' '},
    {0x2004, ' '},  {0x2005, ' '},  {0x2006, ' '},  {0x2007, ' '},  {0x2008, ' '},
    {0x2009, ' '},  {0x200A, ' '},  {0x202F, ' '},  {0x205F, ' '},  {0x3000, ' '},
};

struct Range {
  char32_t first, last;
};

// Characters that take no column on the host's terminal.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// Characters that take two columns: the East Asian wide and full-width
// blocks and the emoji pictographs.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202},
    {0x1F210, 0x1F23B}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C},
    {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0},
    {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A},
    {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5},
    {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC},
    {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945},
    {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <size_t N>
bool InRanges(const Range (&ranges)[N], char32_t c) {
  for (const Range& r : ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

struct Tables {
  // [0] Windows-1252 cells, [1] CP850 cells.
  uint8_t latin[2][96];                            // U+00A0-U+00FF
  uint8_t box[2][160];                             // U+2500-U+259F
  std::unordered_map<char32_t, uint8_t> other[2];  // the rest of each page, and look-alikes
  // A character's UTF-8 form by its byte in each page: length, then bytes.
  std::array<std::array<char, 4>, 256> utf8[2];
  uint8_t cp850ToAnsi[128];                        // CP850 80h-FFh on Windows-1252 cells
};

int CellsIn(const Tables& t, char32_t c, bool oemCells, uint8_t out[2]) {
  if (c < 0x80) {
    out[0] = uint8_t(c);
    return 1;
  }
  if (c < 0xA0) return 0;  // a C1 control: see the header
  const int page = oemCells ? 1 : 0;
  if (c < 0x100) {
    out[0] = t.latin[page][c - 0xA0];
    return 1;
  }
  if (c >= 0x2500 && c < 0x25A0) {
    out[0] = t.box[page][c - 0x2500];
    return 1;
  }
  auto it = t.other[page].find(c);
  if (it != t.other[page].end()) {
    out[0] = it->second;
    return 1;
  }
  if (InRanges(kZeroWidth, c)) return 0;
  out[0] = kReplacement;
  if (!InRanges(kWide, c)) return 1;
  out[1] = kReplacement;
  return 2;
}

Tables Build() {
  Tables t{};
  for (int oem = 0; oem < 2; ++oem) {
    for (int i = 0; i < 128; ++i) t.box[oem][i] = BoxCell(kBoxArms[i], oem);
    for (int i = 0; i < 32; ++i) t.box[oem][128 + i] = oem ? kBlocksOem[i] : kBlocksAnsi[i];
    for (int i = 0; i < 96; ++i) t.latin[oem][i] = kReplacement;
    for (const LookAlike& l : kLookAlikes) t.other[oem][l.c] = l.ascii;
    // The page's own characters win over everything above.
    for (int b = 0x80; b < 0x100; ++b) {
      const char32_t u = oem ? codepage::Cp850ToUnicode(uint8_t(b)) : codepage::Cp1252ToUnicode(uint8_t(b));
      if (u >= 0xA0 && u < 0x100)
        t.latin[oem][u - 0xA0] = uint8_t(b);
      else if (u >= 0x2500 && u < 0x25A0)
        t.box[oem][u - 0x2500] = uint8_t(b);
      else if (u >= 0x100)
        t.other[oem][u] = uint8_t(b);
    }
    for (int b = 0; b < 256; ++b) {
      std::string bytes;
      codepage::AppendUtf8(bytes, oem ? codepage::Cp850ToUnicode(uint8_t(b))
                                      : codepage::Cp1252ToUnicode(uint8_t(b)));
      std::array<char, 4>& slot = t.utf8[oem][b];
      slot[0] = char(bytes.size());
      for (size_t k = 0; k < bytes.size() && k < 3; ++k) slot[k + 1] = bytes[k];
    }
  }
  for (int b = 0x80; b < 0x100; ++b) {
    uint8_t cells[2] = {kReplacement, kReplacement};
    // Every CP850 character is one column wide: one cell.
    if (CellsIn(t, codepage::Cp850ToUnicode(uint8_t(b)), false, cells) != 1) cells[0] = kReplacement;
    t.cp850ToAnsi[b - 0x80] = cells[0];
  }
  return t;
}

const Tables& T() {
  static const Tables tables = Build();
  return tables;
}

}  // namespace

int CellsOf(char32_t c, bool oemCells, uint8_t out[2]) { return CellsIn(T(), c, oemCells, out); }

int Utf8Decoder::Begin(uint8_t byte, uint8_t* out) {
  low_ = 0x80;
  high_ = 0xBF;
  if (byte < 0x80) {
    *out = byte;
    return 1;
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    code_ = byte & 0x1F;
    left_ = 1;
    return 0;
  }
  // The second byte's range keeps out the overlong forms (E0, F0), the
  // surrogates (ED) and code points past U+10FFFF (F4).
  if (byte >= 0xE0 && byte <= 0xEF) {
    code_ = byte & 0x0F;
    left_ = 2;
    if (byte == 0xE0) low_ = 0xA0;
    if (byte == 0xED) high_ = 0x9F;
    return 0;
  }
  if (byte >= 0xF0 && byte <= 0xF4) {
    code_ = byte & 0x07;
    left_ = 3;
    if (byte == 0xF0) low_ = 0x90;
    if (byte == 0xF4) high_ = 0x8F;
    return 0;
  }
  // A stray continuation byte, or a lead byte no shortest form uses
  // (C0, C1, F5-FF).
  *out = kReplacement;
  return 1;
}

int Utf8Decoder::FeedSlow(uint8_t byte, uint8_t* out) {
  if (left_ == 0) return Begin(byte, out);
  if (byte < low_ || byte > high_) {
    left_ = 0;
    out[0] = kReplacement;
    return 1 + Begin(byte, out + 1);
  }
  code_ = (code_ << 6) | (byte & 0x3F);
  low_ = 0x80;
  high_ = 0xBF;
  if (--left_ > 0) return 0;
  return CellsOf(code_, oem_, out);
}

int Utf8Decoder::Finish(uint8_t* out) {
  if (left_ == 0) return 0;
  left_ = 0;
  *out = kReplacement;
  return 1;
}

std::string_view ByteToUtf8(uint8_t byte, bool oem) {
  const std::array<char, 4>& slot = T().utf8[oem ? 1 : 0][byte];
  return std::string_view(slot.data() + 1, size_t(slot[0]));
}

uint8_t Cp850ToCell(uint8_t byte, bool oemCells) {
  if (oemCells || byte < 0x80) return byte;
  return T().cp850ToAnsi[byte - 0x80];
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t b = uint8_t(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint8_t low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const uint8_t next = uint8_t(text[i + k]);
      if (next < low || next > high) return false;
      low = 0x80;
      high = 0xBF;
    }
    i += length;
  }
  return true;
}

}  // namespace hostcharset
