// The console's keyboard: the 64-byte key queue with its one-byte and
// 0-plus-code values, the six-key Braille mode and its announcement tones.
// Front ends turn their own key events into the calls below.
//
// Keys typed while the queue is full (a paste, a fast typist, a program
// busy speaking) wait whole and in order in a held list behind the queue,
// and move into it as the program takes keys: the program still sees at
// most 64 bytes, and nothing typed is lost.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace console {

// Keys as the key-down handler sees them. Letters and digits are their own
// kinds so that ALT combinations and Braille chords can be recognised.
enum class Vk : uint8_t {
  None,
  Letter,  // with the letter 'A'..'Z' in KeyEvent::letter
  Digit,   // with '0'..'9' in KeyEvent::letter
  Space,
  Enter,
  Backspace,
  Tab,
  Escape,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Insert, Delete, Home, End, PageUp, PageDown, Up, Down, Left, Right,
  Break,  // Ctrl+Pause/Break
  Other,
};

struct KeyMods {
  bool ctrl = false, alt = false, shift = false;
};

struct KeyEvent {
  Vk vk = Vk::None;
  char letter = 0;
  KeyMods mods;
};

constexpr int kKeyQueueSize = 64;
// A bound on the keys held behind a full queue, far beyond any paste.
constexpr int kMaxHeldBytes = 1 << 20;

// What the keyboard asks of its owner.
struct KeyboardSink {
  virtual ~KeyboardSink() = default;
  virtual void EndProgram(int code) = 0;
  // Plays the announcement tones, one after another, 200 ms each.
  virtual void PlayTones(const std::vector<int>& frequencies) = 0;
};

class Keyboard {
 public:
  explicit Keyboard(KeyboardSink* sink = nullptr) : sink_(sink) {}
  void SetSink(KeyboardSink* sink) { sink_ = sink; }

  // The three events of a keystroke, in the order a keyboard gives them:
  // key down, the character it types (if any), key up.
  void KeyDown(const KeyEvent& key);
  void CharTyped(uint8_t ch, KeyMods mods);
  void KeyUp(const KeyEvent& key);

  // The key-down and the character of one keystroke, then its key-up. Front ends without separate events
  // and the key script use this.
  void Press(const KeyEvent& key, std::optional<uint8_t> ch);

  bool KeyWaiting() const { return count_ > 0; }
  // Bytes in the 64-byte queue (never more than kKeyQueueSize).
  int Count() const { return count_; }
  // Bytes held behind the full queue, not yet in it.
  int Held() const { return heldBytes_; }
  // Removes and returns the first byte; 0 when empty. Held keys that now
  // fit move into the queue.
  uint8_t TakeKey();
  // Takes the first two-code key 0, code typed with (alt) or without ALT
  // out of the queue or the held keys, wherever it stands; the other keys
  // keep their order.
  bool TakeTwoCodeKey(uint8_t code, bool alt);
  // Takes the first one-byte key (Esc, Ctrl+C...) out of the queue or the
  // held keys, wherever it stands; the other keys keep their order.
  bool TakeOneByteKey(uint8_t byte);
  // Whether ALT was held for the key whose byte TakeKey returned last.
  bool LastKeyAltHeld() const { return lastAlt_; }
  bool LastKeyShiftHeld() const { return lastShift_; }
  // Whether that key stands for a paste (QueueBytes with pasted set).
  bool LastKeyPasted() const { return lastPasted_; }
  // Forgets every key, queued or held.
  void Drain() {
    count_ = 0;
    heldKeys_.clear();
    heldBytes_ = 0;
  }

  // Queues raw bytes as one key: into the queue when there is room for all
  // of them and nothing is held, else held whole behind it. False only when
  // even the held list is full (kMaxHeldBytes), which no typing reaches.
  // pasted marks the key that stands for a paste of the terminal.
  bool QueueBytes(std::initializer_list<uint8_t> bytes, bool alt = false, bool shift = false,
                  bool pasted = false);

  void SetBrailleMode(int mode);
  int BrailleMode() const { return brailleMode_; }

  bool ctrlBreakEnds = true;
  // ALT+F4 reaches the queue even while Ctrl+Break ends the program (a
  // replay stops on it); otherwise it is the system's then, like every ALT key.
  bool altF4Reaches = false;

 private:
  void ReleaseChord(const KeyEvent& key, bool ctrl);
  std::optional<uint8_t> ApplySignRules(uint8_t x);
  void ClearChordFlags() { capital_ = capsLock_ = numberMode_ = false; }
  void Put(const uint8_t* bytes, size_t size, bool alt, bool shift, bool pasted);
  void MoveHeldIn();
  // Takes count bytes out of the queue at index at; held keys move in.
  void RemoveQueued(int at, int count);

  struct HeldKey {
    std::vector<uint8_t> bytes;
    bool alt = false, shift = false, pasted = false;
  };

  KeyboardSink* sink_;
  uint8_t queue_[kKeyQueueSize] = {};
  bool queueAlt_[kKeyQueueSize] = {};
  bool queueShift_[kKeyQueueSize] = {};
  bool queuePasted_[kKeyQueueSize] = {};
  int count_ = 0;
  std::deque<HeldKey> heldKeys_;
  int heldBytes_ = 0;
  bool lastAlt_ = false;
  bool lastShift_ = false;
  bool lastPasted_ = false;

  int brailleMode_ = 0;
  uint8_t dots_ = 0;  // bit 0 = dot 1 ... bit 5 = dot 6, bit 6 = space
  uint8_t held_ = 0;
  bool capital_ = false, capsLock_ = false, numberMode_ = false;
};

// The special-key code of a key (after the 0), or -1; Insert with Shift
// gives 254 only without Ctrl.
int SpecialKeyCode(Vk vk, bool ctrl, bool shift);
// ALT+letter or ALT+digit code, or -1.
int AltKeyCode(char letterOrDigit);
// The Braille table: the character of a six-dot pattern (bit 0 = dot 1).
uint8_t BrailleChar(int dots);
constexpr uint8_t kBrailleNothing = 0xFE;

// An 8-bit mono 11025 Hz RIFF/WAVE tone of the given frequency, as the
// announcement tones are built (header included).
std::vector<uint8_t> MakeToneWave(int frequency);
// The bell: a short tone of the same kind.
std::vector<uint8_t> MakeBellWave();

}  // namespace console
