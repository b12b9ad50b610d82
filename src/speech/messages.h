// The ways a message reaches the user: printed and said, on the StatusLine,
// or as its recorded sound.
#pragma once

#include <functional>
#include <string>

#include "base/message_catalogue.h"

namespace messages {

// Prints the text at the cursor and lineBreaks line breaks, then plays the
// key's recorded sound, or speaks the text when there is none.
void SayMessage(const std::string& key, int lineBreaks = 0);
// Says a message on the StatusLine in white on red; an empty key clears the
// StatusLine and puts colour, region and cursor back.
void StatusMessage(const std::string& key);
void MessageSound(const std::string& key);
// Told the Windows-1252 text of every message SayMessage gives (a Braille
// display flashes it); empty to stop.
void SetMessageShownHook(std::function<void(const std::string& ansi)> hook);

}  // namespace messages
