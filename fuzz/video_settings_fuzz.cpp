// [VIDEO] and [BRAILLE] of QUIRVA.INI: any file content read as the console
// reads it. The settings must come out in the ranges the front ends rely
// on (palette lookups, cell sizes taken as "computed" when not positive,
// magnifier factor, braille mode), and a console created from that file
// must start with exactly those settings.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/ini.h"
#include "base/settings.h"
#include "console/console.h"
#include "console/video_settings.h"
#include "fuzz_support.h"

// The window's magnifier area (console/window_sdl_internal.h). That header
// needs SDL's include folder, which the fuzz targets do not have; SDL_Rect
// alone comes from its own header.
#include <SDL2/SDL_rect.h>
namespace console::sdlwindow {
SDL_Rect MagnifierSource(int x, int y, int imageW, int imageH, int factor);
}

namespace {

using console::Rgb;
using console::VideoSettings;

// Values are read into an 80-character buffer.
constexpr size_t kLongestValue = 79;

std::string Read(const std::string& section, const std::string& key, const std::string& def) {
  return ini::ReadKey(settings::QuirvaIniPath(), section, key, def);
}

std::string Cut(std::string v) {
  if (v.size() > kLongestValue) v.resize(kLongestValue);
  return v;
}

bool StartsWithS(const std::string& v) { return !v.empty() && (v[0] == 'S' || v[0] == 's'); }

bool Same(const VideoSettings& a, const VideoSettings& b) {
  return a.colourMap == b.colourMap && a.fixedColours == b.fixedColours &&
         a.smoothScroll == b.smoothScroll && a.background == b.background &&
         a.foreground == b.foreground && a.fontName == b.fontName && a.charWidth == b.charWidth &&
         a.charHeight == b.charHeight && a.weight == b.weight && a.normalSize == b.normalSize &&
         a.magnifierFactor == b.magnifierFactor && a.brailleMode == b.brailleMode;
}

void CheckRanges(const VideoSettings& v) {
  const VideoSettings plain;
  const Rgb black = console::PaletteColour(plain, 0);
  for (int i = 0; i < 16; ++i) {
    const int mapped = v.colourMap[size_t(i)];
    if (mapped < 0) std::abort();
    // A table entry beyond the palette draws black; any index wraps to 0-15.
    const Rgb want = mapped <= 15 ? console::PaletteColour(plain, mapped) : black;
    if (console::PaletteColour(v, i) != want) std::abort();
    for (int index : {i + 16, i - 16, i + 0x7FFFFFF0, i - 0x7FFFFFF0})
      if (console::PaletteColour(v, index) != want) std::abort();
  }
  if (v.background < 0 || v.foreground < 0) std::abort();
  if (v.InitialAttr() != (((v.background & 15) << 4) | (v.foreground & 15))) std::abort();
  // The window computes a cell size that is not positive, and cuts one too
  // large for the display; a negative one must never reach it.
  if (v.charWidth < 0 || v.charHeight < 0 || v.weight < 0) std::abort();
  if (v.magnifierFactor < 0 || v.magnifierFactor > 7) std::abort();
  if (v.brailleMode < 0 || v.brailleMode > 2) std::abort();
  if (v.fontName.size() > kLongestValue) std::abort();
}

// The settings that are read as they stand, against the file.
void CheckAgainstFile(const VideoSettings& v) {
  if (v.fontName != Cut(Read("VIDEO", "FONTE", "Lucida Console"))) std::abort();
  if (v.fixedColours != StartsWithS(Cut(Read("VIDEO", "CORESFIXAS", "N")))) std::abort();
  if (v.smoothScroll != StartsWithS(Cut(Read("VIDEO", "LENTO", "N")))) std::abort();
  if (v.normalSize != StartsWithS(Cut(Read("VIDEO", "CANTOTELA", "SIM")))) std::abort();
  const std::string table = Cut(Read("VIDEO", "TABCORES", ""));
  // Table entries after one that is not a whole number keep their place.
  size_t pos = 0;
  int i = 0;
  for (; i < 16; ++i) {
    size_t end = table.find(',', pos);
    std::string entry = table.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    bool digits = !entry.empty() && entry.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || end == std::string::npos || end + 1 >= table.size()) {
      ++i;
      break;
    }
    pos = end + 1;
  }
  for (; i < 16; ++i)
    if (v.colourMap[size_t(i)] != i) std::abort();
}

// The magnifier's source area stays inside the screen image for the factor
// read, whatever the cell size and wherever the mouse is.
void CheckMagnifier(const VideoSettings& v, int rows, const uint8_t* data, size_t size) {
  // Cell sizes as the window takes them on a 1024 x 734 display: computed
  // when not positive, cut to what fits.
  const int cellW =
      v.charWidth <= 0 ? console::ComputedCharWidth(1024) : std::min(v.charWidth, 1024 / 80);
  const int cellH = v.charHeight <= 0 ? console::ComputedCharHeight(734)
                                      : std::max(2, std::min(v.charHeight, 734 / rows));
  const int imageW = 80 * std::max(1, cellW), imageH = rows * cellH;
  const int f = v.magnifierFactor <= 0 ? 2 : v.magnifierFactor;
  int positions[][2] = {{0, 0}, {imageW, imageH}, {-5, imageH / 2}, {imageW - 1, -1},
                        {INT_MIN, INT_MAX}, {0, 0}};
  auto le32 = [](const uint8_t* p) {
    return int(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  };
  if (size >= 8) {
    positions[5][0] = le32(data);
    positions[5][1] = le32(data + 4);
  }
  for (const auto& p : positions) {
    SDL_Rect r = console::sdlwindow::MagnifierSource(p[0], p[1], imageW, imageH, v.magnifierFactor);
    if (r.w != imageW / f || r.h != imageH / f) std::abort();
    if (r.x < 0 || r.y < 0 || r.x + r.w > imageW || r.y + r.h > imageH) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InitHeadless();
  fuzzsupport::SettingsFolderInMemory("video-settings");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzzsupport::ReplaceFileWith(settings::QuirvaIniPath(), text);

  const VideoSettings v = console::ReadVideoSettings(Read);
  CheckRanges(v);
  CheckAgainstFile(v);
  if (!Same(console::ReadVideoSettings(Read), v)) std::abort();

  // The console made from the same file starts with those settings.
  console::ResetForTests();
  const int rows = 1 + int(size % 200);
  console::SetScreenRows(rows);
  console::EnsureCreated();
  if (!Same(console::Video(), v)) std::abort();
  if (console::CurrentAttr() != v.InitialAttr()) std::abort();
  if (console::BrailleMode() != v.brailleMode) std::abort();
  // Fixed colours keep the starting attribute whatever is asked.
  console::SetForeground(uint8_t(size));
  console::SetBackground(uint8_t(size >> 4));
  if (v.fixedColours && console::CurrentAttr() != v.InitialAttr()) std::abort();
  console::WriteText("x");
  if (console::AttrAt(1, 1) != console::CurrentAttr()) std::abort();
  CheckMagnifier(v, rows, data, size);
  return 0;
}
