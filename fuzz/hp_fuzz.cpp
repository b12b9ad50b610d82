// Any byte stream through the HP emulator, then the keys and the labels.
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
  // The StatusLine, the message row and the two label rows, plus one.
  fuzzsupport::StartScreen(options.lines, 5, options.oem, options.mode);
  config::Profile().terminal = config::TerminalType::Hp;
  core::ActiveEmulator().Reset();
  core::ActiveEmulator().Feed(std::string_view(reinterpret_cast<const char*>(data), size));
  core::ActiveEmulator().FlushOutput();
  // The keys read what the stream left: host-defined send strings, the
  // field flag, the cells beside the cursor.
  for (uint8_t code : {59, 62, 66, 67, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83, 94, 101, 118, 132, 0, 255})
    core::ActiveEmulator().Key(code);
  for (uint8_t b : {8, 127, 13, 97}) core::ActiveEmulator().TypedByte(b);
  for (int key = 0; key <= 9; ++key) core::ActiveEmulator().LabelText(key);
  return 0;
}
