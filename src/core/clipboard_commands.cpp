// Ctrl+Insert and Shift+Insert: the screen to the clipboard, the clipboard
// to the host.
#include "core/clipboard_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/codepage.h"
#include "base/host_profile.h"
#include "console/console.h"
#include "core/emulator_host.h"
#include "core/main_loop.h"
#include "link/host_link.h"
#include "reading/active_emulator.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "term/vt100.h"

namespace core::clipboard {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kColumns = 80;

// The display has no clipboard (or nothing to paste was ever there).
void NoClipboard() {
  messages::StatusMessage("TNSEMCLP");
  speech::WarningTone();
  console::Pause(1000);
  messages::StatusMessage("");
}

// As the main loop decides it: the line is shown here only while the host
// echoes nothing.
bool LineAtATime() { return config::Profile().lineMode && !hostlink::HostEchoes(); }

// A pasted byte written on the screen as a typed one is in line-at-a-time
// mode: CR as the line break Enter gives there.
void Show(uint8_t byte) {
  if (byte == '\r') {
    console::WriteText("\r\n");
    return;
  }
  const uint8_t shown = console::OemFont() ? codepage::AnsiToOem(byte) : byte;
  console::WriteText(&shown, 1);
}

enum class Answer { kGiven, kSilent, kKey, kLinkGone };

// After a line: the host's first answer byte and whatever follows it at
// once, drawn by the emulator. A host that never answers is given up on
// after kAnswerWaitMs; a key ends the wait at once.
Answer AwaitAnswer() {
  if (!hostlink::LinkOpen()) return Answer::kGiven;  // nobody to answer
  const auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
  for (;;) {
    if (hostlink::LinkLost()) return Answer::kLinkGone;
    if (hostlink::ByteAvailable()) {
      uint8_t byte;
      if (!TakeHostByte(byte)) return Answer::kLinkGone;
      EmulateHostByte(byte);
      while (!hostlink::LinkLost() && hostlink::ByteAvailable() && TakeHostByte(byte))
        EmulateHostByte(byte);
      ActiveEmulator().FlushOutput();
      return Answer::kGiven;
    }
    if (console::KeyWaiting()) return Answer::kKey;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Answer::kSilent;
    console::PauseOrWake((unsigned)left, hostlink::LinkDescriptor());
  }
}

// The key that stops a paste does only that.
void TakeKey() {
  if (console::NextKey() == 0) console::NextKey();
}

}  // namespace

std::string ScreenRowsText(int rows) {
  const console::TextScreen& screen = console::Screen();
  rows = std::min(rows, screen.Rows());
  std::string text;
  for (int row = 0; row < rows; ++row) {
    std::string line;
    for (int column = 0; column < kColumns; ++column) {
      uint8_t c = screen.Char(column, row);
      if (console::OemFont()) c = codepage::OemToAnsi(c);
      line += static_cast<char>(c == 0 ? ' ' : c);
    }
    line.erase(line.find_last_not_of(' ') + 1);
    if (text.size() + line.size() + 2 > kClipboardLimit) break;
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string PastedBytes(const std::string& text) {
  const size_t end = std::min({text.find('\0'), text.size(), kClipboardLimit});
  std::string bytes;
  bytes.reserve(end);
  bool afterCr = false;
  for (size_t i = 0; i < end; ++i) {
    const char c = text[i];
    // Texts from this platform end their lines with LF alone.
    if (c == '\n') {
      if (!afterCr) bytes += '\r';
      afterCr = false;
      continue;
    }
    bytes += c;
    afterCr = c == '\r';
  }
  return bytes;
}

std::string BracketedBytes(const std::string& bytes) {
  static constexpr std::string_view kStart = "\x1b[200~", kEnd = "\x1b[201~";
  std::string inside = bytes;
  // Taking a mark out can join the bytes round it into another.
  for (bool found = true; found;) {
    found = false;
    for (std::string_view mark : {kStart, kEnd}) {
      for (size_t at; (at = inside.find(mark)) != std::string::npos;) {
        inside.erase(at, mark.size());
        found = true;
      }
    }
  }
  return std::string(kStart) + inside + std::string(kEnd);
}

void CopyScreen() {
  speech::WarningTone();
  speech::WarningTone();
  ActiveEmulator().FlushOutput();
  if (!console::CopyToClipboard(ScreenRowsText(reading::ScreenLines()))) NoClipboard();
}

void PasteClipboard() {
  speech::WaitSilent();
  speech::WaitSilent();
  bool available = false;
  const std::string text = console::PasteFromClipboard(kClipboardLimit + 1, &available);
  if (!available) {
    hostlink::FlushOutput();
    NoClipboard();
    return;
  }
  ActiveEmulator().FlushOutput();
  const bool echo = LineAtATime();
  if (term::HostWantsBracketedPaste(ActiveEmulator())) {
    const std::string bytes = PastedBytes(text);
    for (const char c : BracketedBytes(bytes)) hostlink::QueueByte(static_cast<uint8_t>(c));
    if (echo)
      for (const char c : bytes) Show(static_cast<uint8_t>(c));
    hostlink::FlushOutput();
    return;
  }
  const std::string bytes = PastedBytes(text);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t byte = static_cast<uint8_t>(bytes[i]);
    hostlink::QueueByte(byte);
    if (echo) Show(byte);
    // The host's answer paces the next line; the answer to the last one is
    // left to the main loop, so that the reading rules hear it as output.
    if (byte != '\r' || i + 1 == bytes.size()) continue;
    hostlink::FlushOutput();
    if (AwaitAnswer() == Answer::kLinkGone) break;
    if (console::KeyWaiting()) {
      TakeKey();
      break;
    }
  }
  hostlink::FlushOutput();
}

}  // namespace core::clipboard
