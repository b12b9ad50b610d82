// The UTF-8 host decoder: no byte makes more than two cells, a letter after
// any bytes is never lost, control bytes all pass, and text of the code
// page sent in UTF-8 comes back as its own bytes. The first byte picks the
// font.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/host_charset.h"

namespace {

std::string Cells(const std::string& bytes, bool oem) {
  hostcharset::Utf8Decoder decoder(oem);
  std::string cells;
  uint8_t out[hostcharset::Utf8Decoder::kMaxCells];
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int n = decoder.Feed(uint8_t(bytes[i]), out);
    if (n < 0 || n > hostcharset::Utf8Decoder::kMaxCells) std::abort();
    cells.append(reinterpret_cast<const char*>(out), size_t(n));
  }
  const int n = decoder.Finish(out);
  if (n < 0 || n > 1 || decoder.Pending()) std::abort();
  cells.append(reinterpret_cast<const char*>(out), size_t(n));
  return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool oem = data[0] & 1;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string whole = Cells(bytes, oem);
  if (whole.size() > 2 * bytes.size() + 1) std::abort();
  // Whatever came before, a letter that follows shows: an unfinished
  // sequence gives its "?" either way.
  if (Cells(bytes + "Z", oem) != whole + "Z") std::abort();
  // Control bytes and ESC pass in order: the emulators see every one.
  std::string controls, controlsOut;
  for (char c : bytes)
    if (uint8_t(c) < 0x20) controls += c;
  for (char c : whole)
    if (uint8_t(c) < 0x20) controlsOut += c;
  if (controls != controlsOut) std::abort();

  // The bytes read as text of the page, in UTF-8, decode back to them,
  // but for Windows-1252's five undefined bytes (C1 controls: no cell).
  std::string utf8, expected;
  for (char c : bytes) {
    const uint8_t b = uint8_t(c);
    utf8 += hostcharset::ByteToUtf8(b, oem);
    if (oem || !(b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)) expected += c;
  }
  if (!hostcharset::IsValidUtf8(utf8)) std::abort();
  if (Cells(utf8, oem) != expected) std::abort();
  return 0;
}
