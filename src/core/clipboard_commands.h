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

// Shift+Insert, and a paste into the terminal: two clicks, then the
// clipboard's (or the paste's) text sent to the host as text, never run as
// keys. Line by line, each line ended by CR alone and answered by the host
// before the next goes, a key stopping it; or, when the host asked for
// bracketed pastes, all at once between ESC [200~ and ESC [201~.
void PasteClipboard();

// Rows 1 ... rows of the console (Windows-1252), each without its trailing
// blanks and followed by CR LF; rows that would take the text past
// kClipboardLimit are left out.
std::string ScreenRowsText(int rows);

// The bytes a paste sends for the clipboard text, in order: the text up to
// a NUL and kClipboardLimit bytes, every LF dropped except that an LF not
// after a CR ends a line as CR does.
std::string PastedBytes(const std::string& text);

// Those bytes as a bracketed paste: ESC [200~, the bytes without any paste
// mark of their own (which would end the bracket early), ESC [201~.
std::string BracketedBytes(const std::string& bytes);

}  // namespace core::clipboard
