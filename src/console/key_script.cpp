// Parser of key scripts.
#include "console/key_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>

#include "base/codepage.h"

namespace console {
namespace {

// Turns the text of a key script into a list of steps, without running any of them. LoadKeyScript
// reads a regular file whole and hands it to ParseKeyScript, which converts it to CP1252 and walks
// it once: a plain character goes through CharStep, and a braced body is tried as an action before
// ParseKeyName and NamedKey take it as a key. The first error ends the walk but keeps the steps
// before it, so a caller has to look at error before using the list.
std::string Upper(std::string s) {
  for (auto& c : s) c = (char)std::toupper((unsigned char)c);
  return s;
}

// The key a plain typed character comes from.
ScriptStep CharStep(uint8_t ch) {
  ScriptStep step;
  step.ch = ch;
  if (ch >= 'a' && ch <= 'z') {
    step.key = {Vk::Letter, (char)(ch - 'a' + 'A'), {}};
  } else if (ch >= 'A' && ch <= 'Z') {
    step.key = {Vk::Letter, (char)ch, {false, false, true}};
  } else if (ch >= '0' && ch <= '9') {
    step.key = {Vk::Digit, (char)ch, {}};
  } else if (ch == ' ') {
    step.key = {Vk::Space, 0, {}};
  } else {
    // SpecialKeyCode has no code for Vk::Other, so such a key queues nothing but its character.
    step.key = {Vk::Other, 0, {}};
  }
  return step;
}

// Expects name in upper case, as ParseKeyName passes it. Fills in the key, its letter and its
// character; the modifiers are left to the caller. On false the step is unchanged.
bool NamedKey(const std::string& name, ScriptStep& step) {
  static const std::map<std::string, std::pair<Vk, int>> kNames = {
      {"ENTER", {Vk::Enter, 13}},      {"ESC", {Vk::Escape, 27}},
      {"ESCAPE", {Vk::Escape, 27}},    {"TAB", {Vk::Tab, 9}},
      {"BACKSPACE", {Vk::Backspace, 8}}, {"SPACE", {Vk::Space, ' '}},
      {"UP", {Vk::Up, -1}},            {"DOWN", {Vk::Down, -1}},
      {"LEFT", {Vk::Left, -1}},        {"RIGHT", {Vk::Right, -1}},
      {"HOME", {Vk::Home, -1}},        {"END", {Vk::End, -1}},
      {"PGUP", {Vk::PageUp, -1}},      {"PGDN", {Vk::PageDown, -1}},
      {"INS", {Vk::Insert, -1}},       {"DEL", {Vk::Delete, -1}},
      {"BREAK", {Vk::Break, -1}},
  };
  auto it = kNames.find(name);
  if (it != kNames.end()) {
    step.key.vk = it->second.first;
    if (it->second.second >= 0) step.ch = (uint8_t)it->second.second;
    return true;
  }
  if (name.size() >= 2 && name[0] == 'F') {
    int n = 0;
    for (size_t i = 1; i < name.size(); ++i) {
      if (!std::isdigit((unsigned char)name[i])) return false;
      n = n * 10 + (name[i] - '0');
      // Stopping here keeps n small however many digits follow; F0 is refused after the loop.
      if (n > 12) return false;
    }
    if (n < 1) return false;
    step.key.vk = (Vk)((int)Vk::F1 + n - 1);
    return true;
  }
  if (name.size() == 1 && std::isalnum((unsigned char)name[0])) {
    char c = name[0];
    bool letter = std::isalpha((unsigned char)c);
    step.key.vk = letter ? Vk::Letter : Vk::Digit;
    step.key.letter = c;
    step.ch = (uint8_t)(letter ? std::tolower((unsigned char)c) : c);
    return true;
  }
  return false;
}

// "{Ctrl+Alt+F5}" and the like: modifiers, then one key name.
bool ParseKeyName(const std::string& body, ScriptStep& step) {
  // A plus sign always separates, so it cannot be named as a key: {+} splits into two empty parts
  // and fails.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t plus = body.find('+', start);
    parts.push_back(Upper(body.substr(start, plus == std::string::npos ? plus : plus - start)));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  KeyMods mods;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == "CTRL")
      mods.ctrl = true;
    else if (parts[i] == "ALT")
      mods.alt = true;
    else if (parts[i] == "SHIFT")
      mods.shift = true;
    else
      return false;
  }
  if (!NamedKey(parts.back(), step)) return false;
  step.key.mods = mods;
  // Ctrl+C becomes 'C' - 'A' + 1 = 3, and Ctrl wins when Shift is there too. Digits keep their
  // character: {Shift+1} still types 1.
  if (step.key.vk == Vk::Letter && step.ch) {
    if (mods.ctrl)
      step.ch = (uint8_t)(step.key.letter - 'A' + 1);
    else if (mods.shift)
      step.ch = (uint8_t)step.key.letter;
  }
  return true;
}

}  // namespace

KeyScript ParseKeyScript(const std::string& utf8) {
  KeyScript script;
  // One byte is one character from here on, so neither the offsets nor the cut to 40 below can
  // split a character.
  std::string text = codepage::Utf8ToCp1252(utf8);
  size_t i = 0;
  while (i < text.size()) {
    uint8_t c = (uint8_t)text[i];
    // Outside braces, line breaks only lay out the script; Enter has to be written {Enter}.
    if (c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c != '{') {
      script.steps.push_back(CharStep(c));
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '{') {
      script.steps.push_back(CharStep('{'));
      i += 2;
      continue;
    }
    size_t close = text.find('}', i + 1);
    if (close == std::string::npos) {
      script.error = "chave sem fim: " + codepage::ToUtf8(text.substr(i, 40));
      return script;
    }
    std::string body = text.substr(i + 1, close - i - 1);
    // Upper case serves only to recognise the action; the text arguments are cut from body and
    // keep their case.
    std::string upper = Upper(body);
    ScriptStep step;
    if (upper.rfind("WAITFOR ", 0) == 0) {
      step.kind = ScriptStep::kWaitFor;
      step.text = body.substr(8);
    } else if (upper.rfind("WAITSPEECH ", 0) == 0) {
      step.kind = ScriptStep::kWaitSpeech;
      step.text = body.substr(11);
    } else if (upper.rfind("WAIT ", 0) == 0 || upper.rfind("WAITQUIET ", 0) == 0) {
      // Index 4 is the space in "WAIT " and the Q in "WAITQUIET ".
      const bool quiet = upper[4] == 'Q';
      step.kind = quiet ? ScriptStep::kWaitQuiet : ScriptStep::kWait;
      std::string n = body.substr(quiet ? 10 : 5);
      // At most eight digits, so the largest value, 99999999, fits an int and stoi cannot
      // overflow.
      bool ok = !n.empty() && n.size() < 9;
      for (char d : n) ok = ok && std::isdigit((unsigned char)d);
      if (!ok) {
        script.error = "espera inválida: {" + codepage::ToUtf8(body) + "}";
        return script;
      }
      step.milliseconds = std::stoi(n);
    } else if (upper.rfind("PASTE ", 0) == 0) {
      step.kind = ScriptStep::kPaste;
      // A line break pastes as Enter, as a terminal gives it.
      for (char c : body.substr(6)) {
        // CR LF thus gives one Enter, not two.
        if (c == '\r') continue;
        ScriptStep typed = CharStep((uint8_t)c);
        if (c == '\n') {
          typed.key = {Vk::Enter, 0, {}};
          typed.ch = 13;
        }
        step.keys.push_back({typed.key, typed.ch});
      }
    } else if (upper == "DUMP") {
      step.kind = ScriptStep::kDump;
    } else if (!ParseKeyName(body, step)) {
      script.error = "tecla desconhecida: {" + codepage::ToUtf8(body) + "}";
      return script;
    }
    script.steps.push_back(step);
    i = close + 1;
  }
  return script;
}

KeyScript LoadKeyScript(const std::string& path) {
  KeyScript script;
  // Without O_NONBLOCK, opening a FIFO nobody writes to would wait for ever.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    script.error = "não foi possível ler " + path + ": " + std::strerror(errno);
    return script;
  }
  struct stat st {};
  // Asked of the open descriptor, not of the path, so that the file checked is the file read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    script.error = path + " não é um arquivo comum";
    return script;
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Built before close, which may change errno.
      script.error = "não foi possível ler " + path + ": " + std::strerror(errno);
      ::close(fd);
      return script;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ParseKeyScript(text);
}

}  // namespace console
