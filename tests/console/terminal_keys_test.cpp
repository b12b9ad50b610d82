// Terminal key input: characters, control bytes, escape sequences of the
// common terminals and the ESC prefix, whole or in pieces.
#include "console/terminal_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace console;

namespace {

std::string KeyName(const KeyEvent& k) {
  static const char* kNames[] = {
      "None", "Letter", "Digit", "Space", "Enter", "Backspace", "Tab", "Esc",
      "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
      "Ins", "Del", "Home", "End", "PgUp", "PgDn", "Up", "Down", "Left", "Right",
      "Break", "Other"};
  if (k.vk == Vk::Letter || k.vk == Vk::Digit) return std::string(1, k.letter);
  return kNames[(int)k.vk];
}

// A paste's text with its control bytes and the bytes above 127 named.
std::string Shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == 0x1b) out += "\\e";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20 || c > 0x7e) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else out += (char)c;
  }
  return out;
}

// "Ctrl+Alt+Shift+NAME =CHAR" for each key, "Paste[TEXT]" for a paste,
// joined with ", ".
std::string Describe(const std::vector<TermKey>& keys) {
  std::string out;
  for (const TermKey& t : keys) {
    if (!out.empty()) out += ", ";
    if (!t.paste.empty()) {
      out += "Paste[" + Shown(t.paste) + "]";
      continue;
    }
    if (t.key.mods.ctrl) out += "Ctrl+";
    if (t.key.mods.alt) out += "Alt+";
    if (t.key.mods.shift) out += "Shift+";
    out += KeyName(t.key);
    if (t.ch) out += " =" + std::to_string(*t.ch);
  }
  return out;
}

struct Case {
  std::string bytes;
  const char* keys;
};

// Sequences that are complete as they stand: nothing may stay held.
const Case kComplete[] = {
    // characters as typed
    {"a", "A =97"},
    {"Z", "Shift+Z =90"},
    {"7", "7 =55"},
    {" ", "Space =32"},
    {"ab\x1b[Ac", "A =97, B =98, Up, C =99"},
    // UTF-8 to CP1252; what 1252 lacks is a question mark, stray bytes are
    // taken as 1252 bytes
    {"\xC3\xA9", "Other =233"},
    {"\xC3\x87", "Other =199"},
    {"\xE2\x82\xAC", "Other =128"},
    {"\xE4\xB8\xAD", "Other =63"},
    {"\x80", "Other =128"},
    {"\xC3x", "Other =195, X =120"},
    // control bytes in raw mode
    {"\r", "Enter =13"},
    {"\x7f", "Backspace =8"},
    {"\b", "Backspace =8"},
    {"\t", "Tab =9"},
    {std::string("\0", 1), "Ctrl+Space =32"},
    {"\x01", "Ctrl+A =1"},
    {"\x03", "Ctrl+C =3"},
    {"\x11", "Ctrl+Q =17"},
    {"\x13", "Ctrl+S =19"},
    {"\n", "Ctrl+J =10"},
    {"\x1c", "Ctrl+Other =28"},
    // xterm cursor keys and their modifiers
    {"\x1b[A", "Up"},
    {"\x1b[B", "Down"},
    {"\x1b[C", "Right"},
    {"\x1b[D", "Left"},
    {"\x1b[H", "Home"},
    {"\x1b[F", "End"},
    {"\x1b[1;2A", "Shift+Up"},
    {"\x1b[1;3C", "Alt+Right"},
    {"\x1b[1;5D", "Ctrl+Left"},
    {"\x1b[1;6B", "Ctrl+Shift+Down"},
    {"\x1b[1;7H", "Ctrl+Alt+Home"},
    {"\x1b[1;5P", "Ctrl+F1"},
    {"\x1b[1;2S", "Shift+F4"},
    // "ESC [ n ~" keys
    {"\x1b[1~\x1b[7~\x1b[4~\x1b[8~", "Home, Home, End, End"},
    {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "Ins, Del, PgUp, PgDn"},
    {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", "F1, F2, F3, F4, F5"},
    {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", "F6, F7, F8, F9, F10"},
    {"\x1b[23~\x1b[24~", "F11, F12"},
    {"\x1b[2;2~", "Shift+Ins"},
    {"\x1b[2;5~", "Ctrl+Ins"},
    {"\x1b[5;5~", "Ctrl+PgUp"},
    {"\x1b[3;3~", "Alt+Del"},
    {"\x1b[24;6~", "Ctrl+Shift+F12"},
    {"\x1b[99~", ""},
    // SS3 keys
    {"\x1bOP\x1bOQ\x1bOR\x1bOS", "F1, F2, F3, F4"},
    {"\x1bOA\x1bOD\x1bOH\x1bOF", "Up, Left, Home, End"},
    {"\x1bO5P", "Ctrl+F1"},
    {"\x1bOM", "Enter =13"},
    {"\x1bOq", "1 =49"},
    // the Linux console's function keys
    {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", "F1, F2, F3, F4, F5"},
    // rxvt
    {"\x1b[2^", "Ctrl+Ins"},
    {"\x1b[3$", "Shift+Del"},
    {"\x1b[a", "Shift+Up"},
    {"\x1bOd", "Ctrl+Left"},
    {"\x1b\x1b[A", "Alt+Up"},
    // Shift+Tab, CSI u and modifyOtherKeys
    {"\x1b[Z", "Shift+Tab =9"},
    {"\x1b[97;5u", "Ctrl+A =1"},
    {"\x1b[97;2u", "Shift+A =65"},
    {"\x1b[97;3u", "Alt+A"},
    {"\x1b[13;5u", "Ctrl+Enter =13"},
    {"\x1b[127;5u", "Ctrl+Backspace =8"},
    {"\x1b[27;5;13~", "Ctrl+Enter =13"},
    {"\x1b[49;5u", "Ctrl+1"},
    // ESC as the ALT prefix: the key, no character
    {"\x1b" "a", "Alt+A"},
    {"\x1b" "A", "Alt+Shift+A"},
    {"\x1b" "1", "Alt+1"},
    {"\x1b\x01", "Ctrl+Alt+A"},
    {"\x1b\r", "Alt+Enter"},
    {"\x1b\x7f", "Alt+Backspace"},
    {"\x1b\xC3\xA9", "Alt+Other"},
    {"\x1b\x1b" "a", "Esc =27, Alt+A"},
    // Ctrl+ALT+B is the Break key, however the terminal puts it
    {"\x1b\x02", "Ctrl+Break"},
    {"\x1b[98;7u", "Ctrl+Break"},
    {"\x1b[27;7;98~", "Ctrl+Break"},
    // a bracketed paste is text, whatever it holds
    {"\x1b[200~ls -la\x1b[1;3Q/tmp/x\r\x1b[201~", "Paste[ls -la\\e[1;3Q/tmp/x\\r]"},
    {"\x1b[200~\x1b[1;3Ss\x1b[201~", "Paste[\\e[1;3Ss]"},
    {"a\x1b[200~\x1b\x1b[201~b", "A =97, Paste[\\e], B =98"},
    {"\x1b[200~x\x1b[200~y\x1b[201~\x1b[201~", "Paste[x\\e[200~y]"},
    {"\x1b[200~\xC3\xA7\xE4\xB8\xAD\t\n\x1b[201~", "Paste[\\xe7?\\x09\\x0a]"},
    {"\x1b[200~\x1b[201~", ""},
    // reports and events that are not keys
    {"\x1b[I\x1b[O", ""},
    {"\x1b[<0;12;5M", ""},
    {"\x1b[?1;2c", ""},
};

}  // namespace

TEST(TerminalKeys, CompleteSequencesDecodeAtOnce) {
  for (const Case& c : kComplete) {
    TermKeyDecoder d;
    std::vector<TermKey> keys;
    d.Feed(c.bytes, &keys);
    EXPECT_EQ(Describe(keys), c.keys) << "bytes: " << testing::PrintToString(c.bytes);
    EXPECT_FALSE(d.Pending()) << testing::PrintToString(c.bytes);
  }
}

// A read may end anywhere inside a sequence.
TEST(TerminalKeys, SequencesSplitByteByByteDecodeTheSame) {
  for (const Case& c : kComplete) {
    TermKeyDecoder d;
    std::vector<TermKey> keys;
    for (char b : c.bytes) d.Feed(std::string(1, b), &keys);
    EXPECT_EQ(Describe(keys), c.keys) << "bytes: " << testing::PrintToString(c.bytes);
    EXPECT_FALSE(d.Pending());
  }
}

// What is held until no more bytes come: then it stands for itself.
TEST(TerminalKeys, HeldBytesResolveWhenNothingFollows) {
  const Case cases[] = {
      {"\x1b", "Esc =27"},
      {"\x1b\x1b", "Esc =27, Esc =27"},
      {"\x1b[", "Alt+Other"},
      {"\x1bO", "Alt+Shift+O"},
      {"\xC3", "Other =195"},
      {"\xE2\x82", "Other =226, Other =130"},
      {"\x1b[1;5", ""},
      {"x\x1b", "X =120 | Esc =27"},
  };
  for (const Case& c : cases) {
    std::string expected = c.keys, beforeFlush;
    if (size_t bar = expected.find(" | "); bar != std::string::npos) {
      beforeFlush = expected.substr(0, bar);
      expected = expected.substr(bar + 3);
    }
    TermKeyDecoder d;
    std::vector<TermKey> keys;
    d.Feed(c.bytes, &keys);
    EXPECT_EQ(Describe(keys), beforeFlush) << testing::PrintToString(c.bytes);
    EXPECT_TRUE(d.Pending()) << testing::PrintToString(c.bytes);
    keys.clear();
    d.Flush(&keys);
    EXPECT_EQ(Describe(keys), expected) << testing::PrintToString(c.bytes);
    EXPECT_FALSE(d.Pending());
  }
}

TEST(TerminalKeys, EscapeThenMoreBytesIsNotTheEscapeKey) {
  TermKeyDecoder d;
  std::vector<TermKey> keys;
  d.Feed("\x1b", &keys);
  d.Feed("[1;5", &keys);
  EXPECT_TRUE(keys.empty());
  d.Feed("C", &keys);
  EXPECT_EQ(Describe(keys), "Ctrl+Right");
}

TEST(TerminalKeys, OverlongSequenceIsNotHeldForever) {
  TermKeyDecoder d;
  std::vector<TermKey> keys;
  d.Feed("\x1b[" + std::string(200, '1'), &keys);
  EXPECT_FALSE(d.Pending());
  keys.clear();
  d.Feed("\x1b[B", &keys);
  EXPECT_EQ(Describe(keys), "Down");
}

TEST(TerminalKeys, SingleByteCharactersOutsideUtf8) {
  TermKeyDecoder d(false);
  std::vector<TermKey> keys;
  d.Feed("\xE9\xC7", &keys);
  EXPECT_EQ(Describe(keys), "Other =233, Other =199");
  EXPECT_FALSE(d.Pending());
}

// A paste whose end mark never comes is held, keys and all, until the
// front end gives up on it; what follows is keys again.
TEST(TerminalKeys, PasteWithoutItsEndIsHeldUntilEnded) {
  TermKeyDecoder d;
  std::vector<TermKey> keys;
  d.Feed("\x1b[200~abc\x1b[1;3S\x1b[20", &keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(d.InPaste());
  EXPECT_FALSE(d.Pending());
  d.Flush(&keys);
  EXPECT_TRUE(keys.empty());
  d.EndPaste(&keys);
  EXPECT_EQ(Describe(keys), "Paste[abc\\e[1;3S\\e[20]");
  EXPECT_FALSE(d.InPaste());
  keys.clear();
  d.Feed("x\x1b[201~", &keys);
  EXPECT_EQ(Describe(keys), "X =120");
}

TEST(TerminalKeys, PasteOutsideUtf8KeepsItsBytes) {
  TermKeyDecoder d(false);
  std::vector<TermKey> keys;
  d.Feed("\x1b[200~\xE9\x1b[201~", &keys);
  EXPECT_EQ(Describe(keys), "Paste[\\xe9]");
}
