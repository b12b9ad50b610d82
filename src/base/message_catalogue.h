// The message catalogue: every prompt, confirmation and error, by key.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace messages {

// The text of a key (Windows-1252, or CP850 when accents are off); an
// unknown key gives "--> Mensagem invalida: " and the key.
std::string MessageText(const std::string& key);
// The text in Windows-1252 whatever the console's character set: what the
// voice gets.
std::string AnsiMessageText(const std::string& key);
// The Windows-1252 text of a key of the catalogue; empty for any other.
std::string KnownMessageText(const std::string& key);

// Every catalogue entry in catalogue order: key and Windows-1252 text (what
// the recorded message sounds are made from).
std::vector<std::pair<std::string, std::string>> CatalogueEntries();

}  // namespace messages
