// Decoding of terminal key input into keystrokes.
#include "console/terminal_keys.h"

#include <algorithm>
#include <string_view>

#include "base/codepage.h"

namespace console {
namespace {

// Longest parameter text accepted in a control sequence; anything longer is
// not a key and is thrown away rather than held forever.
constexpr size_t kMaxSequence = 32;

using Out = std::vector<TermKey>;

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

TermKey Special(Vk vk, KeyMods mods = {}) { return {{vk, 0, mods}, std::nullopt}; }

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl).
KeyMods ModsFromParam(int param) {
  int bits = param > 0 ? param - 1 : 0;
  KeyMods m;
  m.shift = bits & 1;
  m.alt = bits & 2;
  m.ctrl = bits & 4;
  return m;
}

KeyMods Merge(KeyMods a, KeyMods b) {
  return {a.ctrl || b.ctrl, a.alt || b.alt, a.shift || b.shift};
}

// ALT types no character: the keyboard sees only the key. Ctrl+ALT+B is
// the Break key.
TermKey WithAlt(TermKey k) {
  k.key.mods.alt = true;
  k.ch.reset();
  if (k.key.vk == Vk::Letter && k.key.letter == kBreakLetter && k.key.mods.ctrl &&
      !k.key.mods.shift)
    return {{Vk::Break, 0, {true, false, false}}, std::nullopt};
  return k;
}

// The keystroke that types a CP1252 character.
TermKey CharKey(uint8_t c) {
  TermKey k;
  k.ch = c;
  if (c >= 'a' && c <= 'z') {
    k.key.vk = Vk::Letter;
    k.key.letter = (char)(c - 'a' + 'A');
  } else if (c >= 'A' && c <= 'Z') {
    k.key.vk = Vk::Letter;
    k.key.letter = (char)c;
    k.key.mods.shift = true;
  } else if (c >= '0' && c <= '9') {
    k.key.vk = Vk::Digit;
    k.key.letter = (char)c;
  } else if (c == ' ') {
    k.key.vk = Vk::Space;
  } else {
    k.key.vk = Vk::Other;
  }
  return k;
}

// Control bytes as a terminal in raw mode delivers them.
TermKey ControlKey(uint8_t b) {
  KeyMods ctrl;
  ctrl.ctrl = true;
  switch (b) {
    case 0: return {{Vk::Space, 0, ctrl}, uint8_t(' ')};
    case 8:
    case 127: return {{Vk::Backspace, 0, {}}, uint8_t(8)};
    case 9: return {{Vk::Tab, 0, {}}, uint8_t(9)};
    case 13: return {{Vk::Enter, 0, {}}, uint8_t(13)};
    case 27: return {{Vk::Escape, 0, {}}, uint8_t(27)};
    default:
      if (b >= 1 && b <= 26) return {{Vk::Letter, (char)('A' + b - 1), ctrl}, b};
      return {{Vk::Other, 0, ctrl}, b};
  }
}

uint8_t UnicodeToByte(long code) {
  int b = code < 0 ? -1 : codepage::UnicodeToCp1252((char32_t)code);
  return b < 0 ? uint8_t('?') : (uint8_t)b;
}

// The keystroke of a character code as such, before modifiers are added.
TermKey KeyOfCode(long code, KeyMods mods) {
  switch (code) {
    case 8:
    case 127: return {{Vk::Backspace, 0, {}}, uint8_t(8)};
    case 9: return {{Vk::Tab, 0, {}}, uint8_t(9)};
    case 13: return {{Vk::Enter, 0, {}}, uint8_t(13)};
    case 27: return {{Vk::Escape, 0, {}}, mods.ctrl ? std::nullopt : std::optional<uint8_t>(27)};
  }
  if (code < 32) return ControlKey((uint8_t)code);
  uint8_t byte = UnicodeToByte(code);
  if (mods.shift && byte >= 'a' && byte <= 'z') byte = (uint8_t)(byte - 'a' + 'A');
  TermKey k = CharKey(byte);
  if (mods.ctrl && k.key.vk == Vk::Letter) k.ch = (uint8_t)(k.key.letter & 0x1F);
  if (mods.ctrl && k.key.vk != Vk::Letter && k.key.vk != Vk::Space) k.ch.reset();
  return k;
}

// A key named by its character code with modifiers (CSI u and xterm's
// modifyOtherKeys): the keystroke a keyboard would give for it.
std::optional<TermKey> CodeKey(long code, KeyMods mods) {
  if (code >= 0xE000 && code < 0xF900) return std::nullopt;  // functional keys of kitty
  TermKey k = KeyOfCode(code, mods);
  k.key.mods = Merge(k.key.mods, mods);
  return k.key.mods.alt ? WithAlt(k) : k;
}

// "ESC [ n ~": the editing keypad and the function keys.
Vk TildeKey(int n) {
  switch (n) {
    case 1: case 7: return Vk::Home;
    case 2: return Vk::Insert;
    case 3: return Vk::Delete;
    case 4: case 8: return Vk::End;
    case 5: return Vk::PageUp;
    case 6: return Vk::PageDown;
    case 11: return Vk::F1;
    case 12: return Vk::F2;
    case 13: return Vk::F3;
    case 14: return Vk::F4;
    case 15: return Vk::F5;
    case 17: return Vk::F6;
    case 18: return Vk::F7;
    case 19: return Vk::F8;
    case 20: return Vk::F9;
    case 21: return Vk::F10;
    case 23: return Vk::F11;
    case 24: return Vk::F12;
    default: return Vk::None;
  }
}

// Keys named by the final letter of "ESC [ 1 ; m X" and "ESC O X".
Vk LetterKey(char c) {
  switch (c) {
    case 'A': return Vk::Up;
    case 'B': return Vk::Down;
    case 'C': return Vk::Right;
    case 'D': return Vk::Left;
    case 'H': return Vk::Home;
    case 'F': return Vk::End;
    case 'P': return Vk::F1;
    case 'Q': return Vk::F2;
    case 'R': return Vk::F3;
    case 'S': return Vk::F4;
    default: return Vk::None;
  }
}

// rxvt's modified arrows: lower-case finals, shift after CSI, ctrl after SS3.
Vk RxvtArrow(char c) {
  switch (c) {
    case 'a': return Vk::Up;
    case 'b': return Vk::Down;
    case 'c': return Vk::Right;
    case 'd': return Vk::Left;
    default: return Vk::None;
  }
}

std::vector<int> Params(std::string_view text) {
  std::vector<int> nums;
  int value = 0;
  bool inSub = false;  // after ':' only the field's first value counts
  for (char c : text) {
    if (c == ';') {
      nums.push_back(value);
      value = 0;
      inSub = false;
    } else if (c == ':') {
      inSub = true;
    } else if (c >= '0' && c <= '9' && !inSub) {
      if (value < 1000000) value = value * 10 + (c - '0');
    }
  }
  nums.push_back(value);
  return nums;
}

void Emit(Out* out, std::optional<TermKey> k) {
  if (k && k->key.vk != Vk::None) out->push_back(*k);
}

size_t ParseOne(std::string_view s, bool atEnd, bool utf8, Out* out);

// After "ESC [": parameters, intermediates, one final byte.
size_t ParseCsi(std::string_view s, bool atEnd, Out* out) {
  if (s.size() > 2 && s[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
    if (s.size() < 4) return atEnd ? s.size() : 0;
    char c = s[3];
    if (c >= 'A' && c <= 'E') Emit(out, Special(Vk((int)Vk::F1 + (c - 'A'))));
    return 4;
  }
  size_t i = 2;
  for (; i < s.size(); ++i) {
    uint8_t c = (uint8_t)s[i];
    if (c == '$' || (c >= 0x40 && c <= 0x7E)) break;  // '$' ends rxvt's shifted keys
    if (c < 0x20 || c > 0x3F || i - 2 > kMaxSequence) {
      if (i == 2) {
        Emit(out, WithAlt(CharKey('[')));
        return 2;
      }
      return i;  // not a key: dropped up to the stray byte
    }
  }
  if (i == s.size()) {
    if (!atEnd) return 0;
    if (s.size() == 2) Emit(out, WithAlt(CharKey('[')));
    return s.size();
  }
  char final = s[i];
  std::string_view params = s.substr(2, i - 2);
  size_t used = i + 1;
  if (!params.empty() && (params[0] == '<' || params[0] == '=' || params[0] == '>' ||
                          params[0] == '?'))
    return used;  // reports and mouse events, not keys
  std::vector<int> p = Params(params);
  int modParam = p.size() > 1 ? p[1] : 1;
  switch (final) {
    case '~':
      if (p[0] == 27 && p.size() >= 3)
        Emit(out, CodeKey(p[2], ModsFromParam(p[1])));
      else
        Emit(out, Special(TildeKey(p[0]), ModsFromParam(modParam)));
      break;
    case '^': Emit(out, Special(TildeKey(p[0]), {true, false, false})); break;
    case '$': Emit(out, Special(TildeKey(p[0]), {false, false, true})); break;
    case '@': Emit(out, Special(TildeKey(p[0]), {true, false, true})); break;
    case 'u': Emit(out, CodeKey(p[0], ModsFromParam(modParam))); break;
    case 'Z': Emit(out, TermKey{{Vk::Tab, 0, {false, false, true}}, uint8_t(9)}); break;
    case 'a': case 'b': case 'c': case 'd':
      Emit(out, Special(RxvtArrow(final), {false, false, true}));
      break;
    default: Emit(out, Special(LetterKey(final), ModsFromParam(modParam))); break;
  }
  return used;
}

// After "ESC O": an optional modifier number and one final letter.
size_t ParseSs3(std::string_view s, bool atEnd, Out* out) {
  size_t i = 2;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
  if (i == s.size()) {
    if (!atEnd) return 0;
    if (s.size() == 2) Emit(out, WithAlt(CharKey('O')));
    return s.size();
  }
  uint8_t c = (uint8_t)s[i];
  if (c < 0x40 || c > 0x7E) {
    if (i > 2) return i;
    Emit(out, WithAlt(CharKey('O')));
    return 2;
  }
  std::vector<int> p = Params(s.substr(2, i - 2));
  KeyMods mods = ModsFromParam(p.back() > 0 ? p.back() : 1);
  static constexpr std::string_view kKeypad = "j*k+l,m-n.o/p0q1r2s3t4u5v6w7x8y9X=";
  if (c == 'M') {
    Emit(out, CodeKey(13, mods));
  } else if (RxvtArrow((char)c) != Vk::None) {
    Emit(out, Special(RxvtArrow((char)c), {true, false, false}));
  } else if (LetterKey((char)c) != Vk::None) {
    Emit(out, Special(LetterKey((char)c), mods));
  } else if (size_t k = kKeypad.find((char)c); k != std::string_view::npos && k % 2 == 0) {
    Emit(out, CodeKey(kKeypad[k + 1], mods));
  }
  return i + 1;
}

// One character, control byte or UTF-8 sequence that is not an escape.
size_t ParseChar(std::string_view s, bool atEnd, bool utf8, Out* out) {
  uint8_t b = (uint8_t)s[0];
  if (b < 0x20 || b == 0x7F) {
    Emit(out, ControlKey(b));
    return 1;
  }
  if (b < 0x80) {
    Emit(out, CharKey(b));
    return 1;
  }
  if (!utf8) {
    Emit(out, CharKey(UnicodeToByte(b)));
    return 1;
  }
  size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  size_t have = s.size() < len ? s.size() : len;
  bool wellFormed = len > 0;
  for (size_t i = 1; i < have; ++i)
    if (((uint8_t)s[i] & 0xC0) != 0x80) wellFormed = false;
  if (wellFormed && have < len && !atEnd) return 0;
  if (wellFormed && have == len) {
    std::string seq(s.substr(0, len));
    size_t pos = 0;
    long code = codepage::DecodeUtf8(seq, pos);
    if (code >= 0 && pos == len) {
      Emit(out, CharKey(UnicodeToByte(code)));
      return len;
    }
  }
  // Not UTF-8 after all: the byte is taken as a CP1252 character.
  Emit(out, CharKey(b));
  return 1;
}

// Decodes the keystroke at the start of s into out. Returns the bytes it
// took, or 0 when more bytes are needed to tell (never when atEnd).
size_t ParseOne(std::string_view s, bool atEnd, bool utf8, Out* out) {
  if ((uint8_t)s[0] != 0x1B) return ParseChar(s, atEnd, utf8, out);
  if (s.size() == 1) {
    if (!atEnd) return 0;
    Emit(out, ControlKey(27));
    return 1;
  }
  switch (s[1]) {
    case '[': return ParseCsi(s, atEnd, out);
    case 'O': return ParseSs3(s, atEnd, out);
    case 0x1B: {
      // ESC ESC [ ... is ALT with a sequence (rxvt); any other ESC ESC is
      // two Escape keys.
      if (s.size() == 2 && !atEnd) return 0;
      if (s.size() > 2 && (s[2] == '[' || s[2] == 'O')) {
        Out inner;
        size_t used = ParseOne(s.substr(1), atEnd, utf8, &inner);
        if (used == 0) return 0;
        for (const TermKey& k : inner) out->push_back(WithAlt(k));
        return used + 1;
      }
      Emit(out, ControlKey(27));
      return 1;
    }
    default: {
      Out inner;
      size_t used = ParseChar(s.substr(1), atEnd, utf8, &inner);
      if (used == 0) return 0;
      for (const TermKey& k : inner) out->push_back(WithAlt(k));
      return used + 1;
    }
  }
}

}  // namespace

void TermKeyDecoder::Feed(const uint8_t* bytes, size_t count, std::vector<TermKey>* out) {
  held_.append(reinterpret_cast<const char*>(bytes), count);
  Decode(false, out);
}

void TermKeyDecoder::Flush(std::vector<TermKey>* out) { Decode(true, out); }

void TermKeyDecoder::Decode(bool atEnd, std::vector<TermKey>* out) {
  size_t pos = 0;
  for (;;) {
    if (inPaste_) {
      held_.erase(0, pos);
      pos = 0;
      if (!TakePaste(out)) return;
      continue;
    }
    std::string_view view(held_);
    if (pos >= view.size()) break;
    if (view.substr(pos).starts_with(kPasteStart)) {
      inPaste_ = true;
      pos += kPasteStart.size();
      continue;
    }
    size_t used = ParseOne(view.substr(pos), atEnd, utf8_, out);
    if (used == 0) break;
    pos += used;
  }
  held_.erase(0, pos);
}

bool TermKeyDecoder::TakePaste(std::vector<TermKey>* out) {
  const size_t end = held_.find(kPasteEnd);
  size_t take = end;
  if (end == std::string::npos) {
    // A tail that may be the start of the end mark waits for more bytes.
    size_t keep = std::min(held_.size(), kPasteEnd.size() - 1);
    while (keep > 0 && !kPasteEnd.starts_with(std::string_view(held_).substr(held_.size() - keep)))
      --keep;
    take = held_.size() - keep;
  }
  if (pasted_.size() < kMaxPasteBytes)
    pasted_.append(held_, 0, std::min(take, kMaxPasteBytes - pasted_.size()));
  if (end == std::string::npos) {
    held_.erase(0, take);
    return false;
  }
  held_.erase(0, end + kPasteEnd.size());
  EmitPaste(out);
  inPaste_ = false;
  return true;
}

void TermKeyDecoder::EmitPaste(std::vector<TermKey>* out) {
  std::string text;
  if (utf8_) {
    text = codepage::Utf8ToCp1252(pasted_);
  } else {
    for (char c : pasted_) text += (char)UnicodeToByte((uint8_t)c);
  }
  pasted_.clear();
  std::erase(text, '\0');
  if (text.empty()) return;
  TermKey k;
  k.paste = std::move(text);
  out->push_back(std::move(k));
}

void TermKeyDecoder::EndPaste(std::vector<TermKey>* out) {
  if (!inPaste_) return;
  if (pasted_.size() < kMaxPasteBytes)
    pasted_.append(held_, 0, std::min(held_.size(), kMaxPasteBytes - pasted_.size()));
  held_.clear();
  EmitPaste(out);
  inPaste_ = false;
}

}  // namespace console
