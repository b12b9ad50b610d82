// Logging in to an SSH host: the questions the link asks the user.
#include "core/ssh_login.h"

#include <cctype>

#include "base/codepage.h"
#include "base/host_profile.h"
#include "console/console.h"
#include "link/ssh_link.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "ui/line_editor.h"

namespace core {
namespace {

constexpr size_t kFingerprintGroup = 4;

std::string ForConsole(const std::string& ansi) {
  return config::Profile().useAccents ? ansi : codepage::AnsiToOem(ansi);
}

// A key of a secret answer: a click and nothing more. Typing cuts the
// prompt short, as it would anywhere else.
void ClickForKey() {
  if (!speech::Click()) {
    speech::StopSpeech();
    speech::Click();
  }
}

// A key's type and fingerprint shown whole and spelled in groups of four.
void PresentKey(const std::string& keyType, const std::string& fingerprint) {
  console::Write(ForConsole(keyType.empty() ? fingerprint : keyType + " " + fingerprint));
  console::WriteLine();
  // Spelled: read as words, "ssh-ed25519" would end in a number of
  // thousands.
  if (!keyType.empty()) speech::SpellText(keyType);
  std::string digest = fingerprint;
  if (const size_t colon = digest.find(':'); colon != std::string::npos) {
    speech::Speak(digest.substr(0, colon));
    digest.erase(0, colon + 1);
  }
  for (size_t at = 0; at < digest.size(); at += kFingerprintGroup)
    speech::SpellText(digest.substr(at, kFingerprintGroup));
}

// The question about a key, until S or N (Escape is N). Only a key pressed
// once the question is asked answers it: keys typed ahead (the password,
// say) must not trust a key nobody heard.
bool AskYesNo(const char* question) {
  const auto ask = [question] { messages::SayMessage(question, 0); };
  for (bool first = true;; first = false) {
    const uint8_t key = first ? speech::ReadAnswerAfter(ask) : (ask(), speech::ReadKeyEchoed());
    if (key >= 32) console::Write(std::string(1, char(key)));
    console::WriteLine();
    if (key == 's' || key == 'S') return true;
    if (key == 'n' || key == 'N' || key == 27) return false;
  }
}

// A key other than the one known_hosts holds: both named, then the question.
bool AcceptChangedKey(const std::string& keyType, const std::string& knownFingerprint,
                      const std::string& fingerprint) {
  messages::SayMessage("TNSSHANT", 1);
  PresentKey("", knownFingerprint);
  messages::SayMessage("TNSSHATU", 1);
  PresentKey(keyType, fingerprint);
  return AskYesNo("TNSSHTRO");
}

// A key never seen: presented, then the question.
bool AcceptHostKey(const std::string& keyType, const std::string& fingerprint) {
  messages::SayMessage("TNSSHNOV", 1);
  PresentKey(keyType, fingerprint);
  return AskYesNo("TNSSHACE");
}

bool ValidPort(std::string_view digits, int& port) {
  if (digits.empty() || digits.size() > 5) return false;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

}  // namespace

std::optional<std::string> AskSshAnswer(const std::string& prompt, bool echo) {
  console::Write(ForConsole(prompt));
  speech::Speak(prompt);
  if (echo) return ui::AskLine();
  std::string secret;
  for (;;) {
    const uint8_t key = console::NextKey();
    if (key == 0) {
      console::NextKey();  // a special key: no part of a password
      continue;
    }
    if (key == 13 || key == 10) break;
    if (key == 27) {
      console::WriteLine();
      return std::nullopt;
    }
    if (key == 8) {
      // Nothing is said, not even at the start: a warning tone would throw
      // away the keys typed ahead.
      if (!secret.empty()) secret.pop_back();
    } else if (key < 32) {
      continue;
    } else {
      secret.push_back(char(key));
    }
    ClickForKey();
  }
  console::WriteLine();
  return secret;
}

void InstallSshLogin(bool offerChangedKey) {
  hostlink::ssh::LoginPrompts prompts;
  prompts.askSecret = AskSshAnswer;
  prompts.acceptHostKey = AcceptHostKey;
  if (offerChangedKey) prompts.acceptChangedKey = AcceptChangedKey;
  hostlink::ssh::SetLoginPrompts(std::move(prompts));
}

bool HasSshScheme(std::string_view text) {
  while (!text.empty() && std::isspace((unsigned char)text.front())) text.remove_prefix(1);
  constexpr std::string_view kScheme = "ssh://";
  if (text.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower((unsigned char)text[i]) != kScheme[i]) return false;
  return true;
}

std::optional<SshAddress> ParseSshAddress(std::string_view text) {
  while (!text.empty() && std::isspace((unsigned char)text.front())) text.remove_prefix(1);
  while (!text.empty() && std::isspace((unsigned char)text.back())) text.remove_suffix(1);
  constexpr std::string_view kScheme = "ssh://";
  if (text.size() <= kScheme.size() || !HasSshScheme(text)) return std::nullopt;
  text.remove_prefix(kScheme.size());
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);

  SshAddress address;
  if (const size_t at = text.rfind('@'); at != std::string_view::npos) {
    address.user = std::string(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    address.host = std::string(text.substr(1, close - 1));
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else {
    const size_t colon = text.find(':');
    // Two colons or more: an IPv6 address without a port.
    if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
      port = text.substr(colon + 1);
      if (port.empty()) return std::nullopt;
      text = text.substr(0, colon);
    }
    address.host = std::string(text);
  }
  if (address.host.empty()) return std::nullopt;
  for (char c : address.host)
    if (std::isspace((unsigned char)c) || c == '/' || c == '@') return std::nullopt;
  if (!port.empty() && !ValidPort(port, address.port)) return std::nullopt;
  return address;
}

}  // namespace core
