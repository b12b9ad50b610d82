// Reading of the console's appearance settings.
#include "console/video_settings.h"

#include "base/settings.h"

#include <cctype>
#include <climits>

namespace console {
namespace {

// Turns the text of the appearance settings into a VideoSettings and resolves cell attributes to
// RGB through it. Each value is cut to 79 characters before it is parsed, and empty values have
// fallbacks of their own. For a cell, the attribute's half picks a colour number, the user's
// letter or background colour may replace it, and colourMap then leads to an entry of this
// palette.
constexpr Rgb kPalette[16] = {
    {0, 0, 0},       {0, 0, 255},     {0, 255, 0},     {0, 255, 255},
    {255, 0, 0},     {142, 0, 142},   {68, 34, 34},    {192, 192, 192},
    {128, 128, 128}, {128, 128, 255}, {128, 255, 128}, {128, 255, 255},
    {255, 128, 128}, {255, 128, 255}, {255, 255, 0},   {255, 255, 255},
};

bool StartsWithS(const std::string& v) { return !v.empty() && (v[0] == 'S' || v[0] == 's'); }

// Values are read into an 80-character buffer.
std::string Cut(std::string v) {
  if (v.size() > 79) v.resize(79);
  return v;
}

}  // namespace

VideoSettings ReadVideoSettings(const SettingReader& read) {
  VideoSettings v;
  auto get = [&](const char* key, const char* def) { return Cut(read("VIDEO", key, def)); };

  std::string table = get("TABCORES", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15");
  size_t pos = 0;
  // An entry that is empty or not all digits is still stored as LeadingNumber reads it, but ends
  // the table. With 4,2x,9 only colours 0 and 1 are set from the text; colour 2 and those after it
  // keep their own numbers.
  for (int i = 0; i < 16 && pos < table.size(); ++i) {
    size_t end = table.find(',', pos);
    std::string entry = table.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    bool whole = !entry.empty();
    for (char c : entry) whole = whole && c >= '0' && c <= '9';
    v.colourMap[i] = settings::LeadingNumber(entry);
    if (!whole || end == std::string::npos) break;
    pos = end + 1;
  }

  v.fixedColours = StartsWithS(get("CORESFIXAS", "N"));
  v.smoothScroll = StartsWithS(get("LENTO", "N"));
  std::string bg = get("CORFUNDO", "0");
  v.background = bg.empty() ? 0 : settings::LeadingNumber(bg);
  std::string fg = get("CORLETRA", "15");
  v.foreground = fg.empty() ? 7 : settings::LeadingNumber(fg);
  v.fontName = get("FONTE", "Lucida Console");
  v.charWidth = settings::LeadingNumber(get("LARGURALETRA", ""));
  v.charHeight = settings::LeadingNumber(get("ALTURALETRA", ""));
  v.weight = settings::LeadingNumber(get("PESOLETRA", "700"));
  v.normalSize = StartsWithS(get("CANTOTELA", "SIM"));
  std::string amp = get("AMPLIF", "2");
  // Only the first character counts, by its low three bits: 2 (0x32) gives 2, 12 gives 1, and 8
  // (0x38) gives 0.
  v.magnifierFactor = amp.empty() ? 0 : ((unsigned char)amp[0] & 7);
  std::string mode = Cut(read("BRAILLE", "MODO", "0"));
  v.brailleMode = mode.empty() ? 0 : ((unsigned char)mode[0] & 3);
  // The mask lets 0 to 3 through; folding 3 into 1 leaves modes 0, 1 and 2.
  if (v.brailleMode == 3) v.brailleMode = 1;
  // BLOCO, BARRA or SUBLINHADO; the first letters are enough, and anything
  // else is the block, the easiest to see.
  std::string shape;
  for (char c : get("CURSOR", "BLOCO")) {
    if (c == ' ' || c == '\t') continue;
    shape += (char)std::toupper((unsigned char)c);
  }
  if (shape.rfind("BA", 0) == 0)
    v.cursorShape = CursorShape::Bar;
  else if (shape.rfind("S", 0) == 0)
    v.cursorShape = CursorShape::Underline;
  else
    v.cursorShape = CursorShape::Block;
  return v;
}

Rgb PaletteColour(const VideoSettings& video, int index) {
  int mapped = video.colourMap[index & 15];
  // Table entries are not range-checked when read, so a number outside the palette is caught here
  // and drawn black.
  if (mapped < 0 || mapped > 15) return kPalette[0];
  return kPalette[mapped];
}

Rgb LetterColour(const VideoSettings& video, uint8_t attr) {
  int index = attr & 0x0F;
  // Replaced before the remapping, so the chosen colour goes through the table too: attribute 0x17
  // with CORLETRA 14 and the default table gives yellow, {255, 255, 0}.
  if (index == 7) index = video.foreground & 0x0F;
  return PaletteColour(video, index);
}

Rgb BackgroundColour(const VideoSettings& video, uint8_t attr) {
  int index = attr >> 4;
  if (index == 0) index = video.background & 0x0F;
  return PaletteColour(video, index);
}

// Multiplying first keeps the precision of the integer division: a width of 1920 gives 24, whereas
// dividing first would give 13.
int ComputedCharWidth(int areaWidth) { return areaWidth * 13 / 1024; }
int ComputedCharHeight(int areaHeight) { return areaHeight * 28 / 734; }

}  // namespace console
