// Any byte stream through the VT100/ANSI emulator, then the keys.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/emulator_host.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InitHeadless();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Options options = fuzzsupport::TakeOptions(data, size);
  fuzzsupport::StartScreen(options.lines, 1, options.oem, options.mode);
  core::ActiveEmulator().Reset();
  core::ActiveEmulator().Feed(std::string_view(reinterpret_cast<const char*>(data), size));
  core::ActiveEmulator().FlushOutput();
  // The keys read the state the stream left (cursor-key mode, the cell
  // under the cursor).
  for (uint8_t code : {59, 70, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83, 94, 105, 118, 132, 0, 255})
    core::ActiveEmulator().Key(code);
  core::ActiveEmulator().ApplyColours();
  return 0;
}
