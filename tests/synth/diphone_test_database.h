// Small diphone databases written for tests: NAME.IND and NAME.DIF.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace diphonetest {

using Bytes = std::vector<uint8_t>;

struct Unit {
  std::string name;
  Bytes data;
};

inline Unit U(const std::string& name, size_t bytes, uint8_t value = 60) { return {name, Bytes(bytes, value)}; }

inline void Put(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += (char)(v >> (8 * i) & 0xFF);
}

// NAME.IND (sorted 15-byte records) and NAME.DIF; difCut bytes are taken off
// the end of the sound file, indTail is appended to the index.
inline void WriteDatabase(const std::string& folder, const std::string& name, std::vector<Unit> units,
                   size_t difCut = 0, const std::string& indTail = "") {
  std::sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return a.name < b.name; });
  std::string ind, dif;
  for (const Unit& u : units) {
    std::string rec(1, (char)u.name.size());
    rec += u.name;
    rec.resize(9, ' ');
    Put(rec, (uint32_t)u.data.size(), 2);
    Put(rec, (uint32_t)dif.size(), 4);
    ind += rec;
    dif.append(u.data.begin(), u.data.end());
  }
  dif.resize(dif.size() - std::min(difCut, dif.size()));
  testsupport::WriteFile(folder + "/" + name + ".IND", ind + indTail);
  testsupport::WriteFile(folder + "/" + name + ".DIF", dif);
}

inline std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// A settings folder for the diphone voice in dir: QUIRVA.INI naming dir's
// letras and difones folders (written with "\\" as stored paths are), and
// small letter-to-sound rules and exceptions.
inline void WriteVoiceSettings(const std::string& dir) {
  const std::string letters = dir + "/letras", diphones = dir + "/difones";
  std::filesystem::create_directories(letters);
  std::filesystem::create_directories(diphones);
  testsupport::WriteFile(dir + "/QUIRVA.INI", "[TRADUTOR]\nDIRLETRAS=" + Backslashed(letters) +
                                                  "\nDIRDIFONES=" + Backslashed(diphones) + "\\\n");
  testsupport::WriteFile(diphones + "/regras.rgr", "(A)=a|\n(B)= b|\n");
  testsupport::WriteFile(diphones + "/portug.exc", "casa=kAza|\n");
}

}  // namespace diphonetest
