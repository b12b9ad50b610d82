// The liblouis table turned once into a character-to-dots array.
#include "link/louis_table.h"

#include <liblouis.h>

#include "base/codepage.h"

namespace louistable {
namespace {

// liblouis reports a missing table on its own log; the program says it once
// in its own words.
void QuietLog(logLevels, const char*) {}

}  // namespace

bool LoadDots(const std::string& table, std::array<uint8_t, 256>& dots, std::string* error) {
  lou_registerLogCallback(QuietLog);
  if (table.empty() || !lou_getTable(table.c_str())) {
    if (error) *error = "tabela Braille não encontrada: " + table;
    return false;
  }
  dots.fill(0);
  for (int c = 32; c < 256; ++c) {
    widechar in = widechar(codepage::Cp1252ToUnicode(uint8_t(c)));
    widechar out[8] = {};
    int inLength = 1, outLength = 8;
    if (!lou_translateString(table.c_str(), &in, &inLength, out, &outLength, nullptr, nullptr, dotsIO))
      continue;
    if (outLength == 1) dots[c] = uint8_t(out[0] & 0xFF);
  }
  // A blank is a blank cell, whatever the table makes of it.
  dots[' '] = 0;
  dots[0xA0] = 0;
  return true;
}

}  // namespace louistable
