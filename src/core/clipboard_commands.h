// Copying the emulated screen to the clipboard (Ctrl+Insert) and typing the
// clipboard's text to the host (Shift+Insert).
#pragma once

#include <cstddef>
#include <string>

namespace core::clipboard {

// The most text either way: the old clipboard buffer of 65531 bytes with
// its terminating zero.
constexpr size_t kClipboardLimit = 65530;

// How long a pasted line waits for the host's first answer before the next
// line goes anyway.
constexpr int kAnswerWaitMs = 2000;

// Ctrl+Insert: two warning tones, then the emulated screen's rows as text
// on the clipboard.
void CopyScreen();

// Shift+Insert: two clicks, then the clipboard's text sent to the host line
// by line, each line ended by CR alone and answered by the host before the
// next goes. A key stops it.
void PasteClipboard();

// Rows 1 ... rows of the console (Windows-1252), each without its trailing
// blanks and followed by CR LF; rows that would take the text past
// kClipboardLimit are left out.
std::string ScreenRowsText(int rows);

// The bytes a paste sends for the clipboard text, in order: the text up to
// a NUL and kClipboardLimit bytes, every LF dropped except that an LF not
// after a CR ends a line as CR does.
std::string PastedBytes(const std::string& text);

}  // namespace core::clipboard
