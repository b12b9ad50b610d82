// Reading of [VIDEO] and [BRAILLE] and the colour remapping.
#include "console/video_settings.h"

#include <gtest/gtest.h>

#include <map>

using console::BackgroundColour;
using console::CursorShape;
using console::LetterColour;
using console::PaletteColour;
using console::ReadVideoSettings;
using console::Rgb;
using console::VideoSettings;

namespace {

// Checks how text settings become a VideoSettings and how that turns an attribute byte into RGB
// colours. Read stands in for the settings file: it hands ReadVideoSettings a lookup over a map
// keyed "SECTION/KEY", so each test lists only the keys it cares about. The result then goes to
// PaletteColour, LetterColour or BackgroundColour, which apply the colour table and the user's
// ordinary colours. The cell size functions are checked on their own, as they need only a display
// dimension.
VideoSettings Read(const std::map<std::string, std::string>& values) {
  return ReadVideoSettings([&](const std::string& section, const std::string& key,
                               const std::string& def) {
    // A key that is absent yields the reader's own default, but a key present with an empty value
    // yields the empty string. The tests rely on the difference: AMPLIF gives 2 when absent and 0
    // when empty, CORLETRA 15 and 7.
    auto it = values.find(section + "/" + key);
    return it == values.end() ? def : it->second;
  });
}

}  // namespace

TEST(VideoSettings, Defaults) {
  VideoSettings v = Read({});
  // Background 0 in the high four bits and letter colour 15 in the low four.
  EXPECT_EQ(v.InitialAttr(), 0x0F);
  EXPECT_FALSE(v.fixedColours);
  EXPECT_FALSE(v.smoothScroll);
  EXPECT_EQ(v.fontName, "Lucida Console");
  EXPECT_EQ(v.charWidth, 0);
  EXPECT_EQ(v.weight, 700);
  EXPECT_TRUE(v.normalSize);
  EXPECT_EQ(v.magnifierFactor, 2);
  EXPECT_EQ(v.brailleMode, 0);
  EXPECT_EQ(v.cursorShape, CursorShape::Block) << "the most visible caret";
  for (int i = 0; i < 16; ++i) EXPECT_EQ(v.colourMap[i], i);
}

// Numbers take their leading digits, so "14x" is 14 and "abc" is 0. Values outside a setting's
// choices have their own fallbacks: AMPLIF=8 gives 0, BRAILLE MODO 3 and 5 give 1, and an unknown
// CURSOR word gives the block. CURSOR ignores case and leading blanks, and a single S is enough
// for the underline.
TEST(VideoSettings, ParsingRules) {
  struct Case {
    std::string key, value;
    // A predicate for each row lets one table check fields of different types.
    std::function<bool(const VideoSettings&)> check;
  } cases[] = {
      {"VIDEO/CORESFIXAS", "sim", [](auto& v) { return v.fixedColours; }},
      {"VIDEO/CORESFIXAS", "Nao", [](auto& v) { return !v.fixedColours; }},
      {"VIDEO/LENTO", "S", [](auto& v) { return v.smoothScroll; }},
      {"VIDEO/CORFUNDO", "", [](auto& v) { return v.background == 0; }},
      {"VIDEO/CORLETRA", "", [](auto& v) { return v.foreground == 7; }},
      {"VIDEO/CORLETRA", "14x", [](auto& v) { return v.foreground == 14; }},
      {"VIDEO/CORLETRA", "abc", [](auto& v) { return v.foreground == 0; }},
      {"VIDEO/LARGURALETRA", "15", [](auto& v) { return v.charWidth == 15; }},
      {"VIDEO/ALTURALETRA", "99999999999999", [](auto& v) { return v.charHeight > 0; }},
      {"VIDEO/PESOLETRA", "400", [](auto& v) { return v.weight == 400; }},
      {"VIDEO/CANTOTELA", "NAO", [](auto& v) { return !v.normalSize; }},
      {"VIDEO/CANTOTELA", "", [](auto& v) { return !v.normalSize; }},
      {"VIDEO/AMPLIF", "4", [](auto& v) { return v.magnifierFactor == 4; }},
      {"VIDEO/AMPLIF", "8", [](auto& v) { return v.magnifierFactor == 0; }},
      {"VIDEO/AMPLIF", "", [](auto& v) { return v.magnifierFactor == 0; }},
      {"BRAILLE/MODO", "2", [](auto& v) { return v.brailleMode == 2; }},
      {"BRAILLE/MODO", "3", [](auto& v) { return v.brailleMode == 1; }},
      {"BRAILLE/MODO", "5", [](auto& v) { return v.brailleMode == 1; }},
      {"BRAILLE/MODO", "", [](auto& v) { return v.brailleMode == 0; }},
      {"VIDEO/CURSOR", "BLOCO", [](auto& v) { return v.cursorShape == CursorShape::Block; }},
      {"VIDEO/CURSOR", "barra", [](auto& v) { return v.cursorShape == CursorShape::Bar; }},
      {"VIDEO/CURSOR", " Sublinhado", [](auto& v) { return v.cursorShape == CursorShape::Underline; }},
      {"VIDEO/CURSOR", "S", [](auto& v) { return v.cursorShape == CursorShape::Underline; }},
      {"VIDEO/CURSOR", "", [](auto& v) { return v.cursorShape == CursorShape::Block; }},
      {"VIDEO/CURSOR", "piscando", [](auto& v) { return v.cursorShape == CursorShape::Block; }},
  };
  // Every row is read by itself, so all other settings are at their defaults and rows cannot
  // affect one another.
  for (const auto& c : cases) EXPECT_TRUE(c.check(Read({{c.key, c.value}}))) << c.key << "=" << c.value;
}

TEST(VideoSettings, ColourTable) {
  const Rgb black{0, 0, 0}, white{255, 255, 255}, brown{68, 34, 34};
  VideoSettings full = Read({{"VIDEO/TABCORES", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,0"}});
  EXPECT_EQ(PaletteColour(full, 15), black) << "a sixteenth entry of 0 draws white as black";
  EXPECT_EQ(PaletteColour(full, 6), brown);

  // Position in the list is the colour being replaced and the value is what is drawn: colour 0
  // becomes 15 and colour 1 becomes 14.
  VideoSettings shortList = Read({{"VIDEO/TABCORES", "15,14"}});
  EXPECT_EQ(PaletteColour(shortList, 0), white);
  EXPECT_EQ(shortList.colourMap[1], 14);
  EXPECT_EQ(shortList.colourMap[2], 2) << "entries not given keep their own colour";

  // Entry 1 would be 1 if "2x" were rejected outright, and entry 2 would be 3 if parsing went on,
  // so the two 2s below prove different things.
  VideoSettings stop = Read({{"VIDEO/TABCORES", "1,2x,3,4"}});
  EXPECT_EQ(stop.colourMap[0], 1);
  EXPECT_EQ(stop.colourMap[1], 2) << "a bad entry takes its leading digits";
  EXPECT_EQ(stop.colourMap[2], 2) << "and parsing stops there";

  VideoSettings big = Read({{"VIDEO/TABCORES", "99"}});
  EXPECT_EQ(PaletteColour(big, 0), black) << "a colour above 15 draws black";
}

// The hosts write their ordinary text in colour 7 on 0: it is drawn in the
// user's CORLETRA on CORFUNDO, so that CORLETRA=15 gives white letters.
TEST(VideoSettings, OrdinaryColoursFollowTheLetterAndBackgroundSettings) {
  const Rgb black{0, 0, 0}, white{255, 255, 255}, grey{192, 192, 192}, blue{0, 0, 255},
      yellow{255, 255, 0}, red{255, 0, 0};
  // The high four bits of attr are the background and the low four the letter. Letter 7 is
  // replaced by CORLETRA, and background 0 by CORFUNDO; other colours keep their meaning, so 0x4F
  // stays white on red even with CORLETRA=14. The colour table applies after the replacement: in
  // the last row 7 becomes the default 15, which the table then maps to 0, black.
  struct Case {
    std::map<std::string, std::string> settings;
    uint8_t attr;
    Rgb letter, background;
  } cases[] = {
      {{}, 0x07, white, black},
      {{}, 0x0F, white, black},
      {{}, 0x70, black, grey},  // reverse video keeps its grey bar
      {{}, 0x14, red, blue},
      {{{"VIDEO/CORLETRA", "7"}}, 0x07, grey, black},
      {{{"VIDEO/CORLETRA", "14"}, {"VIDEO/CORFUNDO", "1"}}, 0x07, yellow, blue},
      {{{"VIDEO/CORLETRA", "14"}, {"VIDEO/CORFUNDO", "1"}}, 0x4F, white, red},
      {{{"VIDEO/TABCORES", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,0"}}, 0x07, black, black},
  };
  for (const Case& c : cases) {
    VideoSettings v = Read(c.settings);
    EXPECT_EQ(LetterColour(v, c.attr), c.letter) << "attr " << (int)c.attr;
    EXPECT_EQ(BackgroundColour(v, c.attr), c.background) << "attr " << (int)c.attr;
  }
}

// Sizes scale from 13 pixels wide at 1024 and 28 high at 734, rounded down: 1920 * 13 / 1024 =
// 24.4 gives 24, and 1050 * 28 / 734 = 40.05 gives 40.
TEST(VideoSettings, ComputedCellSize) {
  EXPECT_EQ(console::ComputedCharWidth(1024), 13);
  EXPECT_EQ(console::ComputedCharHeight(734), 28);
  EXPECT_EQ(console::ComputedCharWidth(1920), 24);
  EXPECT_EQ(console::ComputedCharHeight(1050), 40);
}
