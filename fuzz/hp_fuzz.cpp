// Any byte stream through the HP emulator, then the keys and the labels.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "term/hp.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InitHeadless();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Options options = fuzzsupport::TakeOptions(data, size);
  // The StatusLine, the message row and the two label rows, plus one.
  fuzzsupport::StartScreen(options.lines, 5, options.oem, options.mode);
  config::Profile().terminal = config::TerminalType::Hp;
  term::ResetHp();
  for (size_t i = 0; i < size; ++i) term::HpByte(data[i]);
  term::FlushPendingOutput();
  // The keys read what the stream left: host-defined send strings, the
  // field flag, the cells beside the cursor.
  for (uint8_t code : {59, 62, 66, 67, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83, 94, 101, 118, 132, 0, 255})
    term::HpKey(code);
  for (uint8_t b : {8, 127, 13, 97}) term::HpPlainKey(b);
  for (int key = 0; key <= 9; ++key) term::HpLabelText(key);
  return 0;
}
