// The diphone voice's unit inventory: each unit name with the br4 phoneme
// line it is cut from, and the database files made from them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace voicegen {

struct Phone {
  std::string symbol;  // br4 symbol
  int ms;
};

// A unit is cut from the start of phones[cutFrom] to the end of phones[cutTo].
struct UnitRecipe {
  std::string name;  // "$KA", "$ACIRC", ... (upper case, at most 8 characters)
  std::vector<Phone> phones;
  size_t cutFrom;
  size_t cutTo;
};

std::vector<UnitRecipe> UnitInventory();

// br4's s, x and f are quiet, and most of their energy lies above what
// 11,025 Hz carries: raises them (with short ramps) in an 11,025 Hz signal
// rendered from phones, whose total length came out as scale times the
// asked one.
void LiftFricatives(std::vector<float>& samples, const std::vector<Phone>& phones, double scale);

// The phones of MBROLA lines ("sym ms pitch..."; comments and blank lines
// skipped).
std::vector<Phone> ParsePhoLines(const std::vector<std::string>& lines);

struct Unit {
  std::string name;
  std::vector<uint8_t> samples;  // unsigned 8-bit, 11,025 Hz
};

// Renders every recipe through MBROLA (already initialised with br4) and
// cuts the units; an empty message when
// all went well.
std::vector<Unit> RenderUnits(const std::vector<UnitRecipe>& recipes, float gain,
                              std::string* error);

// NAME.IND (15-byte records sorted by name) and NAME.DIF (the samples).
bool WriteDatabase(const std::string& folder, const std::string& name, std::vector<Unit> units,
                   std::string* error);

}  // namespace voicegen
