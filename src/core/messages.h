// The message catalogue: every prompt, confirmation and error, by key, and
// the ways of presenting one (printed and said, on the StatusLine, sound).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace core {

// The text of a key (Windows-1252, or CP850 when accents are off); an
// unknown key gives "--> Mensagem invalida: " and the key.
std::string MessageText(const std::string& key);
// Prints the text at the cursor and lineBreaks line breaks, then plays the
// key's recorded sound, or speaks the text when there is none.
void SayMessage(const std::string& key, int lineBreaks = 0);
// Says a message on the StatusLine in white on red; an empty key clears the
// StatusLine and puts colour, region and cursor back.
void StatusMessage(const std::string& key);
void MessageSound(const std::string& key);
// Reads a line at the cursor with the spoken line editor (up to the right
// edge) and ends the line; trailing blanks removed.
std::string AskLine();

// Every catalogue entry in catalogue order: key and Windows-1252 text (what
// the recorded message sounds are made from).
std::vector<std::pair<std::string, std::string>> CatalogueEntries();

}  // namespace core
