// Computer Braille tables from liblouis: the dots of each Windows-1252
// character, one cell a character.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace louistable {

// Loads the table (a liblouis table name, such as pt-pt-comp8.ctb, or a
// path). False with *error set (Portuguese) when it cannot be used.
bool LoadDots(const std::string& table, std::array<uint8_t, 256>& dots, std::string* error);

}  // namespace louistable
