// The TI200 emulator: US cursor addressing on top of the VT100 emulator.
#include "term/ti200.h"

#include "term/vt100.h"

namespace term {

namespace {

// Passes bytes through to an inner VT100 emulator, except that US starts a two-byte cursor address
// handled here. Both work on the same host, so the cursor set here is where the inner emulator
// prints next.
constexpr uint8_t kUs = 31;

class Ti200 final : public Emulator {
 public:
  explicit Ti200(EmulatorHost& host) : host_(host), vt100_(MakeVt100Emulator(host)) {}

  void Feed(uint8_t c) override {
    // Checked before anything else, so a control byte, even a second US, counts as an address byte
    // here.
    switch (address_) {
      case Address::Row:
        row_ = c;
        address_ = Address::Column;
        return;
      case Address::Column:
        // US, 36, 41 moves to row 5, column 10.
        address_ = Address::None;
        // MoveCursor clamps to the screen, so any pair of bytes is a position.
        host_.GetScreen().MoveCursor(c - 31, row_ - 31);
        return;
      case Address::None:
        break;
    }
    if (c != kUs) {
      vt100_->Feed(c);
      return;
    }
    // Batched text must reach the screen before the cursor moves, or it would appear at the new
    // position.
    vt100_->FlushOutput();
    address_ = Address::Row;
  }
  bool Key(uint8_t code) override { return vt100_->Key(code); }
  bool ModifiedKey(uint8_t code, bool shift, bool alt) override {
    return vt100_->ModifiedKey(code, shift, alt);
  }
  void TypedByte(uint8_t byte) override { vt100_->TypedByte(byte); }
  void Reset() override {
    // Drops a half-received address, so the next byte is not taken as a position.
    address_ = Address::None;
    vt100_->Reset();
  }
  void ApplyColours() override { vt100_->ApplyColours(); }
  void FlushOutput() override { vt100_->FlushOutput(); }
  Emulator* Vt100Part() override { return vt100_.get(); }

 private:
  enum class Address : uint8_t { None, Row, Column };

  EmulatorHost& host_;
  std::unique_ptr<Emulator> vt100_;
  Address address_ = Address::None;
  int row_ = 0;
};

}  // namespace

std::unique_ptr<Emulator> MakeTi200Emulator(EmulatorHost& host) { return std::make_unique<Ti200>(host); }

}  // namespace term
