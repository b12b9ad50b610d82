// Parts of the SDL window front end that work without a display: key
// translation, the magnifier's source area and the choice of font.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/keyboard.h"

namespace console::sdlwindow {

// The key as the key-down handler sees it. Keypad keys act as the cursor
// keys they carry when Num Lock is off.
KeyEvent KeyFromSdl(SDL_Keycode sym, Uint16 mod);

// The character a key types when SDL sends no text for it: Enter, Backspace, Tab, Escape and Ctrl+letter.
std::optional<uint8_t> ControlCharOf(const KeyEvent& key);

// Whether a key pressed with the right Alt key is AltGr typing a character
// rather than an ALT combination. nextText is the text SDL queued right
// after the key-down, or null when none follows.
bool IsAltGr(SDL_Keycode sym, Uint16 mod, const char* nextText);

// The blank pixels left round the cells in the window: half a cell's
// width, 4 to 12.
int WindowMargin(int cellWidth);

// The largest cell size, at most asked, with which cells of them and the
// margin on both sides fit within area pixels.
int LargestFittingCell(int area, int cells, int asked);

// The part of an imageW x imageH image that the magnifier stretches over
// the window with the mouse at (x, y); factor 0 means 2.
SDL_Rect MagnifierSource(int x, int y, int imageW, int imageH, int factor);

struct FontFace {
  std::string file;
  int index = 0;                // face inside a collection file
  bool synthesiseBold = false;  // bold wanted but the face is not
};

// The faces to try in order: the named family (or the monospace face
// fontconfig puts in its place), then DejaVu Sans Mono, then whatever
// fontconfig calls monospace. Weight 600 or more asks for bold.
std::vector<FontFace> FontCandidates(const std::string& family, int weight);

// Opens the first candidate that loads, at the largest size whose line
// height fits cellHeight. TTF_Init must have been called. Null when none
// loads.
TTF_Font* OpenCellFont(const std::vector<FontFace>& candidates, int cellHeight);

}  // namespace console::sdlwindow
