// The second code of a two-code key (0 followed by the code), one name per
// code: what the keyboard produces, the emulators translate, and the local
// commands, the line editor and the forms dispatch on.
#pragma once

#include <cstdint>

namespace console {

enum class KeyCode : uint8_t {
  F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66, F9 = 67, F10 = 68,
  F11 = 69, F12 = 70,
  Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80, PgDn = 81,
  Ins = 82, Del = 83,
  CtrlF1 = 94, CtrlF2 = 95, CtrlF3 = 96, CtrlF4 = 97, CtrlF5 = 98, CtrlF6 = 99, CtrlF7 = 100,
  CtrlF8 = 101, CtrlF9 = 102, CtrlF10 = 103, CtrlF11 = 104, CtrlF12 = 105,
  CtrlUp = 113, CtrlDown = 114, CtrlLeft = 115, CtrlRight = 116, CtrlEnd = 117, CtrlPgDn = 118,
  CtrlHome = 119,
  // ALT+1 ... ALT+9 are 120 ... 128, ALT+0 is 129.
  Alt1 = 120, Alt0 = 129,
  CtrlPgUp = 132,
  CtrlDel = 147,
  ShiftIns = 254, CtrlIns = 255,
};

constexpr uint8_t Code(KeyCode key) { return static_cast<uint8_t>(key); }
constexpr bool Is(uint8_t code, KeyCode key) { return code == Code(key); }

// ALT+letter gives the letter's key code, A to Z; these are not in
// alphabetical order.
inline constexpr uint8_t kAltLetterCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                31, 20, 22, 47, 17, 45, 21, 44};

// The letter of an ALT+letter code; 0 when the code is not a letter's.
constexpr char AltLetter(uint8_t code) {
  for (int i = 0; i < 26; ++i)
    if (kAltLetterCodes[i] == code) return static_cast<char>('A' + i);
  return 0;
}

}  // namespace console
