// Key scripts: any text parses without a crash, and a script without error
// is made only of well-formed steps.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/key_script.h"

namespace {

using console::ScriptStep;
using console::Vk;

bool WellFormedKey(const ScriptStep& s) {
  const console::KeyEvent& k = s.key;
  if (k.vk == Vk::None || k.vk > Vk::Other) return false;
  if (k.vk == Vk::Letter) {
    if (k.letter < 'A' || k.letter > 'Z') return false;
    if (!s.ch) return false;
    // The character the key types follows from the letter and modifiers.
    uint8_t expected = k.mods.ctrl    ? uint8_t(k.letter - 'A' + 1)
                       : k.mods.shift ? uint8_t(k.letter)
                                      : uint8_t(k.letter - 'A' + 'a');
    return *s.ch == expected;
  }
  if (k.vk == Vk::Digit) return k.letter >= '0' && k.letter <= '9' && s.ch && *s.ch == uint8_t(k.letter);
  if (k.letter != 0) return false;
  if (k.vk >= Vk::F1 && k.vk <= Vk::F12) return !s.ch;
  return true;
}

bool WellFormed(const ScriptStep& s) {
  switch (s.kind) {
    case ScriptStep::kKey: return s.text.empty() && s.milliseconds == 0 && WellFormedKey(s);
    case ScriptStep::kWait:
    case ScriptStep::kWaitQuiet:
      return s.milliseconds >= 0 && s.milliseconds <= 99999999 && s.text.empty() && !s.ch;
    case ScriptStep::kWaitFor:
    case ScriptStep::kWaitSpeech:
      return s.milliseconds == 0 && !s.ch && s.text.find('}') == std::string::npos;
    case ScriptStep::kDump: return s.milliseconds == 0 && !s.ch && s.text.empty();
    case ScriptStep::kPaste:
      // Typed characters, none of them the brace that ends the paste.
      if (s.milliseconds != 0 || s.ch || !s.text.empty()) return false;
      for (const console::ScriptKey& k : s.keys) {
        ScriptStep typed;
        typed.key = k.key;
        typed.ch = k.ch;
        if (!k.ch || *k.ch == '}' || !WellFormedKey(typed)) return false;
      }
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  console::KeyScript script = console::ParseKeyScript(text);
  if (!script.error.empty()) return 0;
  for (const ScriptStep& s : script.steps)
    if (!WellFormed(s)) std::abort();
  // Printable ASCII without braces or line breaks: one typed key per byte.
  bool plain = true;
  for (uint8_t b : text) plain = plain && b >= 0x20 && b < 0x7F && b != '{';
  if (plain) {
    if (script.steps.size() != text.size()) std::abort();
    for (size_t i = 0; i < text.size(); ++i)
      if (script.steps[i].kind != ScriptStep::kKey || script.steps[i].ch != uint8_t(text[i])) std::abort();
  }
  return 0;
}
