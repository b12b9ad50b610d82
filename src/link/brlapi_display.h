// A refreshable Braille display reached through BRLTTY's BrlAPI server: the
// connection, the cells written to it, its keys, and a watcher that wakes the
// program when a key comes or a timer set here runs out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brailledisplay {

struct Key {
  enum Kind {
    Route,     // a routing key: arg is the cell, 0-based
    PanLeft,
    PanRight,
    LineUp,
    LineDown,
    Dots,      // typed on the Braille keyboard: arg is the dots
    Char,      // a character the server already translated: arg is Unicode
    Enter,
    Backspace,
    Tab,
    Escape,
    Left,
    Right,
    Up,
    Down,
    Other,
  };
  Kind kind = Other;
  int arg = 0;
};

// Connects to the server at host with auth (empty: BrlAPI's own defaults,
// $BRLAPI_HOST and $BRLAPI_AUTH included) and takes the display. False with
// *error set when there is no server or display.
bool Open(const std::string& host, const std::string& auth, std::string* error);
bool IsOpen();
int Width();
// Writes the cells (one byte of dots each), padded or cut to the width.
// False when the connection broke; it is closed then.
bool WriteCells(const std::vector<uint8_t>& cells);
// The next key pressed, without waiting.
std::optional<Key> ReadKey();
// Calls wake (from another thread) whenever the display has something to
// read, or once when the time set by WakeAt comes.
void StartWatcher(std::function<void()> wake);
void WakeAt(std::chrono::steady_clock::time_point when);
// Tells the watcher the program has read what there was.
void KeysTaken();
void Close();

}  // namespace brailledisplay
