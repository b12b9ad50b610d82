// The console's appearance settings ([VIDEO] and [BRAILLE] of QUIRVA.INI)
// and the 16-colour palette they remap.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace console {

// How the window draws the caret (CURSOR): the whole cell in inverted
// colours, a thick bar at the cell's left, or a thin line under the letter.
enum class CursorShape { Block, Bar, Underline };

struct VideoSettings {
  std::array<int, 16> colourMap{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  bool fixedColours = false;  // CORESFIXAS
  bool smoothScroll = false;  // LENTO
  int background = 0;         // CORFUNDO
  int foreground = 15;        // CORLETRA
  std::string fontName = "Lucida Console";
  int charWidth = 0;   // 0: computed from the display
  int charHeight = 0;  // 0: computed from the display
  int weight = 700;
  bool normalSize = true;  // CANTOTELA starting with S; else maximised
  int magnifierFactor = 2;
  int brailleMode = 0;
  CursorShape cursorShape = CursorShape::Block;  // CURSOR

  uint8_t InitialAttr() const { return (uint8_t)(((background & 0x0F) << 4) | (foreground & 0x0F)); }
};

// Reads a key of QUIRVA.INI: (section, key, default) -> value.
using SettingReader =
    std::function<std::string(const std::string&, const std::string&, const std::string&)>;

VideoSettings ReadVideoSettings(const SettingReader& read);

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The colour that index (0-15) is drawn in, through the remapping table.
Rgb PaletteColour(const VideoSettings& video, int index);

// The colours the window draws a cell of attribute attr in. The hosts'
// ordinary letters (colour 7) come in the letter colour the user chose
// (CORLETRA) and their ordinary background (colour 0) in CORFUNDO; every
// colour then goes through TABCORES.
Rgb LetterColour(const VideoSettings& video, uint8_t attr);
Rgb BackgroundColour(const VideoSettings& video, uint8_t attr);

// Font cell size computed from the usable display area when the settings
// leave it open: 13 x 28 pixels on a 1024 x 734 area.
int ComputedCharWidth(int areaWidth);
int ComputedCharHeight(int areaHeight);

}  // namespace console
