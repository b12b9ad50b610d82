// Key queue, key codes, Braille chords and announcement tones.
#include "console/keyboard.h"

#include "console/key_codes.h"

#include <cstring>

namespace console {
namespace {

// Braille characters by dot pattern: index bits 0-3 are dots 1-4, bit 4 is
// dot 5 and bit 5 dot 6. Each string holds the 16 patterns of dots 1-4.
constexpr char kBrailleNone[] = " a,b'k;l^cif\xEDmsp";
constexpr char kBrailleDot6[] = "\xFD\xE2?\xEA-u\"v{\xEE\xF5\xE0\xF3x\xE8\xE7";
// The literal is split after \xAC because a hex escape takes in every hex digit that follows, and
// the d would join it.
constexpr char kBrailleDot5[] = "~e:h*o!r\xAC" "dj" "g\xE3ntq";
constexpr char kBrailleDots56[] = "$\xFB\xFF\xFC}z=\xE1_\xF4w\xEF#y\xFA\xE9";

// F, D, S are dots 1 to 3 and J, K, L dots 4 to 6, matching the index bits of the tables; the
// space bar gets bit 6, outside them. 0 means the key adds nothing to a chord. The letter must be
// in upper case.
int ChordBit(const KeyEvent& key) {
  if (key.vk == Vk::Space) return 1 << 6;
  if (key.vk != Vk::Letter) return 0;
  switch (key.letter) {
    case 'F': return 1 << 0;
    case 'D': return 1 << 1;
    case 'S': return 1 << 2;
    case 'J': return 1 << 3;
    case 'K': return 1 << 4;
    case 'L': return 1 << 5;
    default: return 0;
  }
}

bool IsLower(uint8_t c) { return c >= 'a' && c <= 'z'; }

}  // namespace

// Dots 1-4 pick the place in a string, dots 5 and 6 the string. Dots 1 and 5 give 17: low is 1, 17
// >> 4 is 1, and kBrailleDot5[1] is 'e'.
uint8_t BrailleChar(int dots) {
  dots &= 63;
  int low = dots & 15;
  switch (dots >> 4) {
    case 0: return (uint8_t)kBrailleNone[low];
    case 1: return (uint8_t)kBrailleDot5[low];
    case 2: return (uint8_t)kBrailleDot6[low];
    default: return (uint8_t)kBrailleDots56[low];
  }
}

// Relies on F1 to F10 being consecutive in Vk: F5 gives 59 + 4 = 63, or 98 with Ctrl. Shift counts
// only for Insert, and Ctrl goes before it. -1 means the key has no two-code form.
int SpecialKeyCode(Vk vk, bool ctrl, bool shift) {
  if (vk >= Vk::F1 && vk <= Vk::F10) {
    int n = (int)vk - (int)Vk::F1;
    return ctrl ? 94 + n : 59 + n;
  }
  switch (vk) {
    case Vk::F11: return ctrl ? 104 : 69;
    case Vk::F12: return ctrl ? 105 : 70;
    case Vk::Insert: return ctrl ? 255 : shift ? 254 : 82;
    case Vk::Delete: return ctrl ? 147 : 83;
    case Vk::Home: return ctrl ? 119 : 71;
    case Vk::End: return ctrl ? 117 : 79;
    case Vk::PageUp: return ctrl ? 132 : 73;
    case Vk::PageDown: return ctrl ? 118 : 81;
    case Vk::Up: return ctrl ? 113 : 72;
    case Vk::Down: return ctrl ? 114 : 80;
    case Vk::Left: return ctrl ? 115 : 75;
    case Vk::Right: return ctrl ? 116 : 77;
    default: return -1;
  }
}

int AltKeyCode(char c) {
  if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return kAltLetterCodes[c - 'A'];
  if (c >= '1' && c <= '9') return Code(KeyCode::Alt1) + (c - '1');
  if (c == '0') return Code(KeyCode::Alt0);
  return -1;
}

// The caller has already checked that size bytes fit. Both bytes of a two-code key get the same
// flags.
void Keyboard::Put(const uint8_t* bytes, size_t size, bool alt, bool shift, bool pasted) {
  for (size_t i = 0; i < size; ++i) {
    queueAlt_[count_] = alt;
    queueShift_[count_] = shift;
    queuePasted_[count_] = pasted;
    queue_[count_++] = bytes[i];
  }
}

// Held keys go in whole, first come first, while they fit.
void Keyboard::MoveHeldIn() {
  while (!heldKeys_.empty() &&
         count_ + (int)heldKeys_.front().bytes.size() <= kKeyQueueSize) {
    const HeldKey& k = heldKeys_.front();
    Put(k.bytes.data(), k.bytes.size(), k.alt, k.shift, k.pasted);
    heldBytes_ -= (int)k.bytes.size();
    heldKeys_.pop_front();
  }
}

// While keys are held, a new one waits behind them even if the queue has room, or it would
// overtake them. False means the key was dropped whole.
bool Keyboard::QueueBytes(std::initializer_list<uint8_t> bytes, bool alt, bool shift,
                          bool pasted) {
  if (heldKeys_.empty() && count_ + (int)bytes.size() <= kKeyQueueSize) {
    Put(bytes.begin(), bytes.size(), alt, shift, pasted);
    return true;
  }
  if (heldBytes_ + (int)bytes.size() > kMaxHeldBytes) return false;
  heldKeys_.push_back({std::vector<uint8_t>(bytes), alt, shift, pasted});
  heldBytes_ += (int)bytes.size();
  return true;
}

// 0 stands for an empty queue as well as for the first byte of a two-code key. The last flags
// describe the byte just taken and stay as they were when there was none.
uint8_t Keyboard::TakeKey() {
  if (count_ == 0) return 0;
  uint8_t b = queue_[0];
  lastAlt_ = queueAlt_[0];
  lastShift_ = queueShift_[0];
  lastPasted_ = queuePasted_[0];
  // The count is in bytes, so all four arrays need one-byte elements.
  std::memmove(queue_, queue_ + 1, (size_t)count_ - 1);
  std::memmove(queueAlt_, queueAlt_ + 1, (size_t)count_ - 1);
  std::memmove(queueShift_, queueShift_ + 1, (size_t)count_ - 1);
  std::memmove(queuePasted_, queuePasted_ + 1, (size_t)count_ - 1);
  --count_;
  MoveHeldIn();
  return b;
}

void Keyboard::RemoveQueued(int at, int count) {
  const size_t rest = (size_t)(count_ - at - count);
  std::memmove(queue_ + at, queue_ + at + count, rest);
  std::memmove(queueAlt_ + at, queueAlt_ + at + count, rest);
  std::memmove(queueShift_ + at, queueShift_ + at + count, rest);
  std::memmove(queuePasted_ + at, queuePasted_ + at + count, rest);
  count_ -= count;
  MoveHeldIn();
}

// Removes the oldest match, looking in the queue before the held keys, which are newer. The scan
// steps over a whole two-code key at a time, so that its second byte is not taken for the start of
// another.
bool Keyboard::TakeTwoCodeKey(uint8_t code, bool alt) {
  for (int i = 0; i < count_;) {
    if (queue_[i] != 0 || i + 1 >= count_) {
      ++i;
      continue;
    }
    if (queue_[i + 1] == code && queueAlt_[i + 1] == alt) {
      RemoveQueued(i, 2);
      return true;
    }
    i += 2;
  }
  for (auto it = heldKeys_.begin(); it != heldKeys_.end(); ++it) {
    const std::vector<uint8_t>& b = it->bytes;
    if (b.size() == 2 && b[0] == 0 && b[1] == code && it->alt == alt) {
      heldBytes_ -= 2;
      heldKeys_.erase(it);
      return true;
    }
  }
  return false;
}

bool Keyboard::TakeOneByteKey(uint8_t byte) {
  for (int i = 0; i < count_;) {
    if (queue_[i] == 0) {  // a two-code key: its code is no key of its own
      i += 2;
      continue;
    }
    if (queue_[i] == byte) {
      RemoveQueued(i, 1);
      return true;
    }
    ++i;
  }
  for (auto it = heldKeys_.begin(); it != heldKeys_.end(); ++it) {
    if (it->bytes.size() == 1 && it->bytes[0] == byte) {
      heldBytes_ -= 1;
      heldKeys_.erase(it);
      return true;
    }
  }
  return false;
}

void Keyboard::KeyDown(const KeyEvent& key) {
  const KeyMods& m = key.mods;
  if (key.vk == Vk::Break) {
    if (ctrlBreakEnds && sink_) sink_->EndProgram(255);
    return;
  }
  // ALT combinations and F10 are system keys: while Ctrl+Break still ends
  // the program they belong to the system, all but ALT+Left and ALT+Right.
  bool systemKey = m.alt || (key.vk == Vk::F10 && !m.ctrl);
  const bool reaches =
      m.alt && (key.vk == Vk::Left || key.vk == Vk::Right || (key.vk == Vk::F4 && altF4Reaches));
  // While ctrlBreakEnds is set, Ctrl+Alt+F11 and Ctrl+Alt+F12 below are therefore out of reach,
  // and ALT+F4 gets through, as 0 and 62, only with altF4Reaches.
  if (systemKey && ctrlBreakEnds && !reaches) return;
  if (m.alt) {
    if (m.ctrl && key.vk == Vk::F12) {
      SetBrailleMode(0);
      return;
    }
    if (m.ctrl && key.vk == Vk::F11) {
      SetBrailleMode(brailleMode_ + 1);
      return;
    }
    if (key.vk == Vk::Letter || key.vk == Vk::Digit) {
      int code = AltKeyCode(key.letter);
      if (code >= 0) QueueBytes({0, (uint8_t)code}, true, m.shift);
      return;
    }
  }
  if (!m.ctrl && brailleMode_ != 0) {
    int bit = ChordBit(key);
    if (bit) {
      // Nothing is queued yet: dots_ gathers the whole chord while held_ tracks what is still
      // down. Key repeat just sets the same bits again.
      dots_ |= bit;
      held_ |= bit;
      return;
    }
  }
  int code = SpecialKeyCode(key.vk, m.ctrl, m.shift);
  if (code >= 0) QueueBytes({0, (uint8_t)code}, m.alt, m.shift);
}

void Keyboard::CharTyped(uint8_t ch, KeyMods mods) {
  // In a Braille mode letters and spaces come from chords, through KeyDown and KeyUp; digits and
  // punctuation still type.
  if (brailleMode_ != 0 && (ch == ' ' || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')))
    return;
  if (ch == 8 || ch == 127)
    ch = mods.ctrl ? 127 : 8;
  else if (ch == 13 || (ch == 10 && mods.ctrl))
    ch = mods.ctrl ? 10 : 13;
  QueueBytes({ch}, mods.alt, mods.shift);
}

void Keyboard::KeyUp(const KeyEvent& key) {
  if (brailleMode_ == 0) return;
  ReleaseChord(key, key.mods.ctrl);
}

void Keyboard::ReleaseChord(const KeyEvent& key, bool ctrl) {
  if (ctrl || (key.vk != Vk::Space && key.vk != Vk::Letter)) {
    ClearChordFlags();
    return;
  }
  held_ &= (uint8_t)~ChordBit(key);
  // The chord is read only when its last key is up. F and K down give dots_ 0x11; F up leaves
  // held_ 0x10, then K up leaves 0 and the chord becomes 'e'.
  if (held_ != 0) return;

  uint8_t c = dots_;
  dots_ = 0;
  std::optional<uint8_t> out;
  // Space alone is a space; with dots it makes a control character from the low five bits: space
  // and dot 1 give 'a', and 0x61 & 0x1F = 1.
  if (c & 0x40) {
    ClearChordFlags();
    out = (c == 0x40) ? uint8_t(' ') : uint8_t(BrailleChar(c & 63) & 0x1F);
  } else {
    uint8_t x = BrailleChar(c);
    out = brailleMode_ == 2 ? ApplySignRules(x) : std::optional<uint8_t>(x);
  }
  if (out && *out != kBrailleNothing) QueueBytes({*out});
}

std::optional<uint8_t> Keyboard::ApplySignRules(uint8_t x) {
  // Done before the capitals, so a to i are already digits and a capital sign does not alter them.
  if (numberMode_) {
    if (x == '\'')
      x = '.';
    else if (x >= 'a' && x <= 'i')
      x = (uint8_t)('1' + (x - 'a'));
    else if (x == 'j')
      x = '0';
    else if (x == '~')
      numberMode_ = false;
  }
  if ((capital_ || capsLock_) && IsLower(x)) x = (uint8_t)(x - 'a' + 'A');
  if (x == '#') {
    numberMode_ = true;
    return std::nullopt;
  }
  // One sign raises the next character, a second right after it locks capitals: one sign, then a
  // and b, gives Ab; two signs give AB.
  if (x == '{') {
    if (capital_) capsLock_ = true;
    capital_ = true;
    return std::nullopt;
  }
  capital_ = false;
  return x;
}

// A mode above 2 wraps to 1, so the + 1 from Ctrl+Alt+F11 goes 1, 2, 1 and never switches off.
// brailleMode_ is set last because the tone for off depends on the mode before.
void Keyboard::SetBrailleMode(int mode) {
  if (mode > 2) mode = 1;
  if (mode < 0) mode = 0;
  if (mode == 0) {
    dots_ = held_ = 0;
    ClearChordFlags();
    if (brailleMode_ != 0 && sink_) sink_->PlayTones({100});
  } else if (sink_) {
    sink_->PlayTones({800, mode == 1 ? 1600 : 400});
  }
  brailleMode_ = mode;
}

// The release comes last because in a Braille mode it is what queues the chord.
void Keyboard::Press(const KeyEvent& key, std::optional<uint8_t> ch) {
  KeyDown(key);
  // ALT without Ctrl types no character (the system takes it); with Ctrl it
  // is AltGr, which does.
  if (ch && !(key.mods.alt && !key.mods.ctrl)) CharTyped(*ch, key.mods);
  KeyUp(key);
}

namespace {

// The RIFF/WAVE header of an 8-bit mono 11025 Hz image whose samples start
// at byte 44; the image is cut to its dataLen samples.
void FinishWave(std::vector<uint8_t>& buf, uint32_t dataLen) {
  constexpr int kRate = 11025, kHeader = 44;
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) buf[at + i] = (uint8_t)(v >> (8 * i));
  };
  auto put16 = [&](int at, uint16_t v) {
    buf[at] = (uint8_t)v;
    buf[at + 1] = (uint8_t)(v >> 8);
  };
  std::memcpy(&buf[0], "RIFF", 4);
  put32(4, dataLen + 36);
  std::memcpy(&buf[8], "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, kRate);
  put32(28, kRate);
  put16(32, 1);
  put16(34, 8);
  std::memcpy(&buf[36], "data", 4);
  put32(40, dataLen);
  buf.resize(kHeader + dataLen);
}

}  // namespace

// A square wave of 96 and 160 around 128, the midpoint of unsigned 8-bit samples, under a second
// long. At 1 Hz or less no period fits and only the header is returned.
std::vector<uint8_t> MakeToneWave(int frequency) {
  constexpr int kRate = 11025, kHeader = 44;
  std::vector<uint8_t> buf(11071, 128);
  if (frequency <= 0) frequency = 1;
  int period = kRate / frequency;
  if (period < 1) period = 1;
  int half = period / 2;
  long pos = kHeader;
  long passes = 0;
  while (pos <= kRate - period) {
    std::memset(&buf[pos], 96, (size_t)half + 1);
    // Writes one sample beyond the period: starts follow the exact frequency, so at 880 Hz they
    // lie 12 or 13 samples apart while period is 12, and the extra sample fills the gap.
    std::memset(&buf[pos + half], 160, (size_t)(period - half + 1));
    ++passes;
    // The first period is written twice: the next start uses k = passes - 1.
    pos = kHeader + (long)((long long)(passes - 1) * kRate / frequency);
  }
  if (pos > kHeader) buf[pos - 1] = 128;
  FinishWave(buf, (uint32_t)(pos - kHeader));
  return buf;
}

std::vector<uint8_t> MakeBellWave() {
  constexpr int kFrequency = 880, kPeriods = 132;  // 12-sample periods: 144 ms
  std::vector<uint8_t> buf = MakeToneWave(kFrequency);
  // 132 * 12 = 1584 samples. The tone is longer, so it is cut there, with its new last sample put
  // at the midpoint and the header sizes written again.
  const uint32_t dataLen = kPeriods * (11025 / kFrequency);
  buf[44 + dataLen - 1] = 128;
  FinishWave(buf, dataLen);
  return buf;
}

}  // namespace console
