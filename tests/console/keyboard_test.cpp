// The key queue's bytes, its fit rules, ALT routing, Braille chords and the
// announcement tones.
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace console;

namespace {

// Records what the keyboard asks of its surroundings. ended stays -1 until the program is told to
// end, and tones from successive calls are strung together in order.
struct Sink : KeyboardSink {
  std::vector<int> tones;
  int ended = -1;
  void EndProgram(int code) override { ended = code; }
  void PlayTones(const std::vector<int>& f) override { tones.insert(tones.end(), f.begin(), f.end()); }
};

// Takes bytes until none wait and returns them, so keys held behind a full queue come out too and
// the result can be longer than 64. The Keyboard method of the same name throws the keys away
// instead.
std::vector<int> Drain(Keyboard& kb) {
  std::vector<int> out;
  while (kb.KeyWaiting()) out.push_back(kb.TakeKey());
  return out;
}

// For keys without a letter. The flags are in the order Ctrl, ALT, Shift, so a Shift key needs
// both false values before it.
KeyEvent K(Vk vk, bool ctrl = false, bool alt = false, bool shift = false) {
  return {vk, 0, {ctrl, alt, shift}};
}
// Takes the key's name, a capital or a digit, and not the character typed; Shift is never set.
KeyEvent L(char letter, bool ctrl = false, bool alt = false) {
  return {letter >= '0' && letter <= '9' ? Vk::Digit : Vk::Letter, letter, {ctrl, alt, false}};
}

// One chord: press every key, then release them all.
void Chord(Keyboard& kb, const std::string& dots) {
  // Indexed by dot number less one: dots 1, 2, 3 are F, D, S and dots 4, 5, 6 are J, K, L. The
  // chord "12346" thus presses F, D, S, J and L.
  static const char kKeys[] = "FDSJKL";
  std::vector<KeyEvent> keys;
  for (char d : dots) keys.push_back(d == ' ' ? K(Vk::Space) : L(kKeys[d - '1']));
  // Each key down is followed by its character, as in real typing, so Braille mode has to keep
  // those letters out of the queue. | 0x20 makes the capital small: F, 0x46, becomes f, 0x66.
  for (auto& k : keys) {
    kb.KeyDown(k);
    if (k.vk == Vk::Space) kb.CharTyped(' ', {});
    else kb.CharTyped((uint8_t)(k.letter | 0x20), {});
  }
  // Releases start after the last press, so that all the keys are down together and count as one
  // chord.
  for (auto& k : keys) kb.KeyUp(k);
}

}  // namespace

TEST(KeyQueue, SpecialKeysGiveZeroAndTheirCode) {
  struct Case {
    KeyEvent key;
    std::vector<int> bytes;
  } cases[] = {
      {K(Vk::Up), {0, 72}},          {K(Vk::Up, true), {0, 113}},
      {K(Vk::F1), {0, 59}},          {K(Vk::F10, true), {0, 103}},
      {K(Vk::F11), {0, 69}},         {K(Vk::F12, true), {0, 105}},
      {K(Vk::Insert, false, false, true), {0, 254}},
      {K(Vk::Insert, true), {0, 255}}, {K(Vk::Insert), {0, 82}},
      {K(Vk::Delete, true), {0, 147}}, {K(Vk::Delete), {0, 83}},  {K(Vk::Home, true), {0, 119}},
      {K(Vk::End), {0, 79}},           {K(Vk::PageUp, true), {0, 132}},
      {K(Vk::PageDown, true), {0, 118}}, {K(Vk::Left, true), {0, 115}},
      {K(Vk::Right), {0, 77}},         {K(Vk::Escape), {}},
  };
  // KeyDown is called without a character, so the bytes come from the key alone. That is why
  // Escape, last in the table, gives nothing here.
  for (const auto& c : cases) {
    Keyboard kb;
    kb.ctrlBreakEnds = false;
    kb.KeyDown(c.key);
    EXPECT_EQ(Drain(kb), c.bytes) << (int)c.key.vk;
  }
}

TEST(KeyQueue, TypedCharacters) {
  Keyboard kb;
  // Press takes the key and the character it types. With Ctrl the key decides over the character:
  // Enter still brings 13 but queues 10, and Backspace brings 8 but queues 127. Ctrl+A's 1 goes
  // through unchanged.
  kb.Press(K(Vk::Enter), 13);
  kb.Press(K(Vk::Enter, true), 13);
  kb.Press(K(Vk::Backspace), 8);
  kb.Press(K(Vk::Backspace, true), 8);
  kb.Press(L('A', true), 1);
  kb.Press(K(Vk::Other), 0xE7);  // ç
  EXPECT_EQ(Drain(kb), (std::vector<int>{13, 10, 8, 127, 1, 0xE7}));
}

TEST(KeyQueue, AltKeysFollowCtrlBreakEnds) {
  Sink sink;
  Keyboard kb(&sink);
  kb.Press(L('X', false, true), 'x');
  kb.Press(K(Vk::F10), std::nullopt);
  EXPECT_EQ(Drain(kb), std::vector<int>{}) << "system keys belong to the system at first";
  kb.Press(K(Vk::Left, false, true), std::nullopt);
  // ALT+Left gets through even now, so what is kept back is a set of system keys and not
  // everything with ALT.
  EXPECT_EQ(Drain(kb), (std::vector<int>{0, 75}));

  kb.ctrlBreakEnds = false;
  kb.Press(L('X', false, true), 'x');
  kb.Press(L('A', false, true), 'a');
  kb.Press(L('1', false, true), '1');
  kb.Press(L('0', false, true), '0');
  kb.Press(K(Vk::F4, false, true), std::nullopt);
  kb.Press(K(Vk::F10), std::nullopt);
  std::vector<int> got;
  std::vector<bool> alt;
  while (kb.KeyWaiting()) {
    got.push_back(kb.TakeKey());
    // The mark belongs to the byte last taken, so it has to be read before the next TakeKey.
    alt.push_back(kb.LastKeyAltHeld());
  }
  // In pairs: ALT+X 45, ALT+A 30, ALT+1 120, ALT+0 129, ALT+F4 62 and F10 68, each after its 0.
  // The digit zero comes after nine in the codes.
  EXPECT_EQ(got, (std::vector<int>{0, 45, 0, 30, 0, 120, 0, 129, 0, 62, 0, 68}));
  // Both bytes of a pair carry the mark: five ALT keys give ten ones, and F10 gives the two zeros.
  EXPECT_EQ(alt, (std::vector<bool>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}));
  // ALT+F4 came through as an ordinary key and did not end the program.
  EXPECT_EQ(sink.ended, -1);
}

// A replay: ALT+F4 reaches the queue while other ALT keys stay the
// system's, and it is taken out from among the keys typed around it.
TEST(KeyQueue, AltF4CanReachTheQueueAndBeTakenOutOfIt) {
  Keyboard kb;
  kb.altF4Reaches = true;
  kb.Press(L('X', false, true), 'x');
  kb.Press(K(Vk::Enter), '\r');
  kb.Press(K(Vk::F4), std::nullopt);
  kb.Press(L('A'), 'a');
  kb.Press(K(Vk::F4, false, true), std::nullopt);
  kb.Press(L('B'), 'b');
  // F4 and ALT+F4 both queue 0, 62, and just the ALT mark tells them apart. With true the later
  // pair is taken, although the plain F4 comes first.
  EXPECT_TRUE(kb.TakeTwoCodeKey(62, true));
  EXPECT_FALSE(kb.TakeTwoCodeKey(62, true));
  // The 0, 62 still here is the plain F4. ALT+X is missing because altF4Reaches lets through
  // ALT+F4 and not the other system keys.
  EXPECT_EQ(Drain(kb), (std::vector<int>{13, 0, 62, 'a', 'b'}));
  // A lone 0 at the end (half a key) is no match and is left alone.
  kb.QueueBytes({'a', 0});
  // Code 0 is asked for because the last byte is 0: a search that looked past the end of the queue
  // might take it for a pair.
  EXPECT_FALSE(kb.TakeTwoCodeKey(0, false));
  EXPECT_EQ(Drain(kb), (std::vector<int>{'a', 0}));
}

// Connecting: Esc or Ctrl+C is taken from among the keys typed ahead, which
// stay queued in order for the host; a two-code key's code is never taken
// for a one-byte key, and a key held behind a full queue is found too.
TEST(KeyQueue, OneByteKeyIsTakenOutFromAmongTypedAheadKeys) {
  Keyboard kb;
  kb.QueueBytes({'l', 's', 0, 27, 27, '\r'});  // l s, ALT+Esc's code 27, Esc, Enter
  // The first 27 follows a 0 and is half of a key, so the search passes over it and takes the next
  // one.
  EXPECT_TRUE(kb.TakeOneByteKey(27));
  EXPECT_FALSE(kb.TakeOneByteKey(27));
  EXPECT_FALSE(kb.TakeOneByteKey(3));
  EXPECT_EQ(Drain(kb), (std::vector<int>{'l', 's', 0, 27, '\r'}));

  kb.ctrlBreakEnds = false;
  for (int i = 0; i < 64; ++i) kb.Press(L('A'), 'a');
  // The queue already has its 64 bytes, so this 3 and the b after it are held behind it.
  kb.QueueBytes({3});
  kb.Press(L('B'), 'b');
  EXPECT_TRUE(kb.TakeOneByteKey(3));
  std::vector<int> expected(64, 'a');
  expected.push_back('b');
  EXPECT_EQ(Drain(kb), expected);
}

TEST(KeyQueue, ShiftIsRememberedWithEachKey) {
  Keyboard kb;
  // Needed for the last key: while Ctrl+Break ends the program, ALT with a letter isn't queued at
  // all.
  kb.ctrlBreakEnds = false;
  kb.Press(K(Vk::Right, false, false, true), std::nullopt);
  kb.Press(K(Vk::Right), std::nullopt);
  // ALT+Shift+B: Meta with a capital B for the host.
  kb.Press({Vk::Letter, 'B', {false, true, true}}, std::nullopt);
  std::vector<bool> shift;
  while (kb.KeyWaiting()) {
    // The byte itself doesn't matter, but taking it is what moves the Shift mark on.
    kb.TakeKey();
    shift.push_back(kb.LastKeyShiftHeld());
  }
  EXPECT_EQ(shift, (std::vector<bool>{1, 1, 0, 0, 1, 1}));
}

TEST(KeyQueue, AltCodesForEveryLetter) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The codes follow the keys' places on a PC keyboard and not the alphabet: Q, W and E are 16, 17
  // and 18, A and S are 30 and 31.
  const int codes[] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                       49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  for (size_t i = 0; i < letters.size(); ++i) EXPECT_EQ(AltKeyCode(letters[i]), codes[i]);
  EXPECT_EQ(AltKeyCode('9'), 128);
  // -1 stands for a character that has no ALT code.
  EXPECT_EQ(AltKeyCode('-'), -1);
}

TEST(KeyQueue, CtrlBreakEndsTheProgramOnlyWhileSet) {
  Sink sink;
  Keyboard kb(&sink);
  kb.KeyDown(K(Vk::Break, true));
  EXPECT_EQ(sink.ended, 255);
  // Back to the value for not ended, so that the second half can show that no call comes.
  sink.ended = -1;
  kb.ctrlBreakEnds = false;
  kb.KeyDown(K(Vk::Break, true));
  EXPECT_EQ(sink.ended, -1);
  // With the flag off the key is swallowed: it neither ends the program nor leaves bytes.
  EXPECT_FALSE(kb.KeyWaiting());
}

// The program sees at most 64 bytes; keys typed beyond that wait whole
// behind the queue and come in order as it empties.
TEST(KeyQueue, FullQueueHoldsWholeKeysInOrder) {
  Keyboard kb;
  for (int i = 0; i < 63; ++i) kb.Press(L('A'), 'a');
  // Up needs two bytes and 63 + 2 is over 64, so both wait and one place stays free.
  kb.Press(K(Vk::Up), std::nullopt);
  EXPECT_EQ(kb.Count(), 63) << "a special key never goes in half";
  EXPECT_EQ(kb.Held(), 2);
  kb.Press(L('B'), 'b');
  EXPECT_EQ(kb.Count(), 63) << "a key typed after a held one waits behind it";
  kb.Press(L('C'), 'c');
  // Held counts bytes and not keys: 0 and 72 for Up, then b and c.
  EXPECT_EQ(kb.Held(), 4);
  EXPECT_EQ(kb.TakeKey(), 'a');
  // Taking one byte leaves 62, which makes room for the pair. The queue is then full again, so b
  // and c stay held.
  EXPECT_EQ(kb.Count(), 64) << "the held special key moved in whole";
  EXPECT_EQ(kb.Held(), 2);
  std::vector<int> expected(62, 'a');
  expected.insert(expected.end(), {0, 72, 'b', 'c'});
  EXPECT_EQ(Drain(kb), expected);
  EXPECT_EQ(kb.Held(), 0);

  for (int i = 0; i < 62; ++i) kb.Press(L('A'), 'a');
  // The edge case from the other side: 62 + 2 is exactly 64.
  kb.Press(K(Vk::Down), std::nullopt);
  EXPECT_EQ(kb.Count(), 64) << "with 62 bytes the two of a special key fit";
  EXPECT_EQ(kb.Held(), 0);
}

// Whatever arrives in a burst comes out byte for byte, with the ALT and
// Shift marks of each key, however the program takes its keys.
TEST(KeyQueue, BurstsLongerThanTheQueueArriveWhole) {
  struct Case {
    const char* name;
    int takeEvery;  // the program takes a key after every n keys typed (0: after all)
  } cases[] = {{"all at once", 0}, {"slow reader", 7}, {"keeping up", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Keyboard kb;
    kb.ctrlBreakEnds = false;
    std::vector<int> typed, got;
    std::vector<bool> typedAlt, gotAlt;
    // Takes one byte, so a slow reader can stop in the middle of ALT+F5; the second byte must
    // still carry the ALT mark when it is read later.
    auto take = [&] {
      got.push_back(kb.TakeKey());
      gotAlt.push_back(kb.LastKeyAltHeld());
    };
    for (int i = 0; i < 500; ++i) {
      if (i % 50 == 49) {
        // Falls on 10 of the 500 keys, at i = 49, 99 and so on, so 490 letters and 10 pairs make
        // 510 bytes in all.
        kb.Press(K(Vk::F5, false, true), std::nullopt);  // ALT+F5: 0, 63 with ALT
        typed.insert(typed.end(), {0, 63});
        typedAlt.insert(typedAlt.end(), {true, true});
      } else {
        char ch = (char)('a' + i % 26);
        kb.Press(L((char)(ch - 'a' + 'A')), (uint8_t)ch);
        typed.push_back(ch);
        typedAlt.push_back(false);
      }
      // However many keys are held, the visible queue must never grow past its size.
      EXPECT_LE(kb.Count(), kKeyQueueSize);
      // takeEvery is tested first because i % 0 is undefined. A key has just been pressed, so
      // there is a byte to take. At 7 the reader falls far behind and most of the burst passes
      // through the held keys.
      if (c.takeEvery && i % c.takeEvery == 0) take();
    }
    while (kb.KeyWaiting()) take();
    EXPECT_EQ(got, typed);
    EXPECT_EQ(gotAlt, typedAlt);
    EXPECT_EQ(kb.Held(), 0);
  }
}

// ALT+F4 is found among the held keys too; Drain forgets them all.
TEST(KeyQueue, HeldKeysCanBeTakenOutOrForgotten) {
  Keyboard kb;
  kb.altF4Reaches = true;
  for (int i = 0; i < 64; ++i) kb.Press(L('A'), 'a');
  kb.Press(L('B'), 'b');
  kb.Press(K(Vk::F4, false, true), std::nullopt);
  kb.Press(L('C'), 'c');
  // b, the pair 0, 62 and c: the key looked for lies between two others, both of which must stay.
  EXPECT_EQ(kb.Held(), 4);
  EXPECT_TRUE(kb.TakeTwoCodeKey(62, true));
  EXPECT_FALSE(kb.TakeTwoCodeKey(62, true));
  std::vector<int> expected(64, 'a');
  expected.insert(expected.end(), {'b', 'c'});
  EXPECT_EQ(Drain(kb), expected);

  for (int i = 0; i < 70; ++i) kb.Press(L('A'), 'a');
  EXPECT_EQ(kb.Held(), 6);
  // This is the method, which discards the keys; the helper above returns them.
  kb.Drain();
  EXPECT_FALSE(kb.KeyWaiting());
  EXPECT_EQ(kb.Held(), 0);
  // Discarding leaves the queue usable: the next key goes in at once, with no old held key ahead
  // of it.
  kb.Press(L('Z'), 'z');
  EXPECT_EQ(Drain(kb), std::vector<int>{'z'});
}

// Braille chords and typed characters that find the queue full wait too.
TEST(KeyQueue, BrailleCharactersAreHeldLikeTypedOnes) {
  Keyboard kb;
  kb.ctrlBreakEnds = false;
  for (int i = 0; i < 64; ++i) kb.Press(L('A'), 'a');
  // Switched on after the filling, because in this mode the A key no longer types a.
  kb.SetBrailleMode(1);
  Chord(kb, "1");  // a
  Chord(kb, "12");  // b
  EXPECT_EQ(kb.Held(), 2);
  std::vector<int> got = Drain(kb);
  // The 64 typed letters and one character for each chord; fatal because the next lines read the
  // last two.
  ASSERT_EQ(got.size(), 66u);
  EXPECT_EQ(got[64], 'a');
  EXPECT_EQ(got[65], 'b');
}

TEST(Braille, ModeSwitchingAndTones) {
  Sink sink;
  Keyboard kb(&sink);
  kb.ctrlBreakEnds = false;
  // Ctrl+Alt+F11 moves on to the next mode and Ctrl+Alt+F12 turns Braille off.
  KeyEvent next = K(Vk::F11, true, true), off = K(Vk::F12, true, true);
  std::vector<int> modes;
  for (int i = 0; i < 3; ++i) {
    kb.Press(next, std::nullopt);
    modes.push_back(kb.BrailleMode());
  }
  // From 0 the key goes to 1, then between 2 and 1; it never leads back to 0.
  EXPECT_EQ(modes, (std::vector<int>{1, 2, 1}));
  // Two tones for each switch: 800, 1600 on entering mode 1 and 800, 400 on entering mode 2.
  EXPECT_EQ(sink.tones, (std::vector<int>{800, 1600, 800, 400, 800, 1600}));
  sink.tones.clear();
  kb.Press(off, std::nullopt);
  EXPECT_EQ(kb.BrailleMode(), 0);
  EXPECT_EQ(sink.tones, std::vector<int>{100});
  sink.tones.clear();
  kb.Press(off, std::nullopt);
  EXPECT_EQ(sink.tones, std::vector<int>{}) << "no tone when the mode was already off";
  // None of the five mode keys left a byte in the queue.
  EXPECT_FALSE(kb.KeyWaiting());
}

TEST(Braille, ModeOneTypesTheTable) {
  Keyboard kb;
  kb.SetBrailleMode(1);
  Chord(kb, "1");
  Chord(kb, "3456");
  Chord(kb, "12346");
  Chord(kb, "123456");
  Chord(kb, " ");
  Chord(kb, " 1");  // space + dot 1 is Ctrl+A
  // Space alone types a blank on its own, but held with dots it acts as Ctrl: dot 1 is a, so the
  // last chord gives 1.
  EXPECT_EQ(Drain(kb), (std::vector<int>{'a', '#', 0xE7, 0xE9, ' ', 1}));
  kb.Press(L('Q'), 'q');
  EXPECT_EQ(Drain(kb), std::vector<int>{' '}) << "a letter that is not a chord key gives the blank pattern";
  kb.Press(K(Vk::Up), std::nullopt);
  EXPECT_EQ(Drain(kb), (std::vector<int>{0, 72})) << "other keys still work";
}

TEST(Braille, ModeTwoSignRules) {
  struct Case {
    std::vector<std::string> chords;
    std::string typed;
  } cases[] = {
      {{"3456", "1", "12"}, "12"},
      {{"3456", "245", "3", "1"}, "0.1"},
      {{"3456", "1", "5", "1"}, "1~a"},
      {{"46", "1", "12"}, "Ab"},
      {{"46", "46", "1", "12", "14"}, "ABC"},
      {{"46", "46", "1", " ", "1"}, "A a"},
      {{"3456", "46", "1"}, "1"},
  };
  // Traced: 3456 starts a number, in which 1, 12 and 245 read 1, 2 and 0. Dot 5 types ~ and ends
  // it, so the next 1 is a. One 46 makes a capital of a single letter; two hold until the blank.
  // Inside a number 46 types nothing and the number goes on.
  for (const auto& c : cases) {
    Keyboard kb;
    kb.SetBrailleMode(2);
    for (const auto& chord : c.chords) Chord(kb, chord);
    std::string got;
    for (int b : Drain(kb)) got += (char)b;
    std::string all;
    // Lists the chords in the failure message, as the cases have no names.
    for (const auto& chord : c.chords) all += chord + "|";
    EXPECT_EQ(got, c.typed) << all;
  }
}

TEST(Braille, CapitalsLockEndsOnAKeyOutsideTheChords) {
  Keyboard kb;
  kb.SetBrailleMode(2);
  Chord(kb, "46");
  Chord(kb, "46");
  Chord(kb, "1");
  // Down sends its own 0, 80 and also ends the lock set by the two 46 chords, so the same chord
  // gives A before it and a after it.
  kb.Press(K(Vk::Down), std::nullopt);
  Chord(kb, "1");
  std::vector<int> got = Drain(kb);
  EXPECT_EQ(got, (std::vector<int>{'A', 0, 80, 'a'}));
}

TEST(Braille, TableSpotChecks) {
  // Dot n is bit n - 1: 32 is dot 6 alone, 48 is dots 5 and 6, and 0b101111 is dots 1, 2, 3, 4 and
  // 6, the ç typed as "12346" in the mode 1 test.
  struct Case {
    int dots;
    uint8_t ch;
  } cases[] = {{0, ' '}, {32, 0xFD}, {16, '~'}, {48, '$'}, {0b1111, 'p'}, {0b101111, 0xE7},
               {0b011111, 'q'}, {0b111111, 0xE9}, {0b111100, '#'}, {0b111000, '_'}, {0b011000, 0xAC}, {0b101010, 0xF5}};
  for (const auto& c : cases) EXPECT_EQ(BrailleChar(c.dots), c.ch) << c.dots;
}

TEST(Tone, WaveIsBuiltByteForByte) {
  std::vector<uint8_t> w = MakeToneWave(800);
  // 11025 / 800 = 13 samples a period, the first one written twice.
  const int p = 13, h = 6;
  // 44 bytes of header and at least three periods, which covers the fixed positions read below.
  ASSERT_GE(w.size(), 44u + 3 * p);
  EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
  // WAV numbers are stored lowest byte first, so they are put together by hand, whatever the byte
  // order of the machine.
  auto u32 = [&](int at) { return w[at] | w[at + 1] << 8 | w[at + 2] << 16 | w[at + 3] << 24; };
  uint32_t dataLen = u32(40);
  EXPECT_EQ(w.size(), 44u + dataLen);
  // The RIFF size leaves out the first 8 bytes of the file: 44 + dataLen - 8.
  EXPECT_EQ(u32(4), dataLen + 36);
  EXPECT_EQ(u32(24), 11025u);
  EXPECT_EQ(w[34], 8);
  for (int i = 0; i < h; ++i) EXPECT_EQ(w[44 + i], 96) << i;
  // Samples 0 to 5 are low and 6 to 12 high, so the high half is one sample longer. With 8
  // unsigned bits the middle is 128, and 96 and 160 lie 32 on either side of it.
  for (int i = h; i <= p - 1; ++i) EXPECT_EQ(w[44 + i], 160) << i;
  EXPECT_EQ(w[44 + p], 96) << "the next period starts at 44 + 11025/800";
  // The wave ends on the middle value, which is silence.
  EXPECT_EQ(w.back(), 128);
  // The last period starts at 44 + floor(k * 11025 / 800) and the loop ends
  // at the first start past 11025 - 13.
  long k = 0, pos = 44;
  while (44 + (k + 1) * 11025 / 800 <= 11025 - p) ++k;
  // Multiplying before dividing keeps the rounding from adding up: the second period starts at 27,
  // not at twice 13. Here k stops at 795, so pos is 44 + 10969 = 11013, the first start past
  // 11012, and dataLen is 10969.
  pos = 44 + (k + 1) * 11025 / 800;
  EXPECT_EQ((long)dataLen, pos - 44);
}
