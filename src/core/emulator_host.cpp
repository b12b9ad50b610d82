// The emulator's host in the running program: the console's screen, the
// link, the speaking rules, the session record and speech.
#include "core/emulator_host.h"

#include <memory>
#include <string>

#include "base/host_profile.h"
#include "base/session.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "link/host_link.h"
#include "reading/active_emulator.h"
#include "reading/cursor_echo.h"
#include "reading/idle_reading.h"
#include "reading/speaking_rules.h"
#include "speech/speech.h"

namespace core {

namespace {

// The console's screen; every Write pumps the console's messages, as a
// flushed text-file write did, and drawing opens the display first.
class ConsoleScreen final : public term::Screen {
 public:
  // The host's text scrolls rows into the history; a local command
  // takes the history off the screen until the host writes again.
  void Write(std::string_view bytes) override {
    Record();
    console::Write(bytes);
  }
  void WriteText(std::string_view bytes) override {
    Record();
    console::WriteText(bytes);
  }
  void MoveCursor(int column, int row) override { console::MoveCursor(column, row); }
  int CursorColumn() override { return console::CursorColumn(); }
  int CursorRow() override { return console::CursorRow(); }
  void SetRegion(int left, int top, int right, int bottom) override {
    console::SetRegion(left, top, right, bottom);
  }
  void ClearRegion() override { console::ClearRegion(); }
  void ClearToLineEnd() override { console::ClearToLineEnd(); }
  void InsertLine() override { console::InsertLine(); }
  void DeleteLine() override { console::DeleteLine(); }
  void SetForeground(uint8_t colour) override { console::SetForeground(colour); }
  void SetBackground(uint8_t colour) override { console::SetBackground(colour); }
  uint8_t& CurrentAttr() override { return console::CurrentAttr(); }
  uint8_t CharAt(int column, int row) override { return console::CharAt(column, row); }
  uint8_t AttrAt(int column, int row) override { return console::AttrAt(column, row); }
  bool OemFont() override { return console::OemFont(); }
  console::TextScreen& Cells() override {
    console::EnsureCreated();
    return console::Screen();
  }
  term::Scrollback* History() override { return &term::History(); }

 private:
  static void Record() {
    console::TextScreen& screen = console::Screen();
    if (screen.GetScrollObserver() != &term::History()) [[unlikely]] {
      console::EnsureCreated();
      console::Screen().SetScrollObserver(&term::History());
    }
  }
};

reading::Emulator Kind(config::TerminalType type) {
  switch (type) {
    case config::TerminalType::Hp: return reading::Emulator::Hp;
    case config::TerminalType::Ti200: return reading::Emulator::Ti200;
    case config::TerminalType::Vt100: break;
  }
  return reading::Emulator::Vt100;
}

class ConsoleHost final : public term::EmulatorHost {
 public:
  explicit ConsoleHost(config::TerminalType type) : kind_(Kind(type)) {}

  term::Screen& GetScreen() override { return screen_; }
  void Send(std::string_view bytes) override { hostlink::SendString(bytes); }

  int Lines() override { return config::Profile().lines; }
  bool Mute() override { return config::Profile().speechMode == config::SpeechMode::Mudo; }
  bool PageKeysSwapped() override { return config::Profile().pageKeysSwapped; }

  void TextArrived(uint8_t spoken, int row, int background) override {
    if (!reading::NothingToSayFor(spoken)) reading::SpeakArriving(spoken, row, background, kind_);
  }
  void EscapeArrived() override { reading::SpeakAtEscape(kind_); }
  void CursorJumped() override { reading::RearmIdleReading(); }
  void LineEnded() override { reading::ForgetTypedEcho(); }
  // With the cursor echo the letter is said once the host has moved the
  // cursor, not when the key goes.
  void SpeakLetter(uint8_t c) override {
    if (!reading::CursorEchoOn()) speech::SpeakLetter(c);
  }

  void ShowMessage(std::string_view text) override { speech::WriteAndSpeak(std::string(text)); }

  bool Replaying() override { return base::CurrentSession().replayMode; }
  // A replay steps on any key; ALT F4 stops it, and the steps left go by
  // without waiting.
  void WaitForKey() override {
    base::Session& session = base::CurrentSession();
    if (session.replayStopped) return;
    if (console::NextKey() != 0) return;
    if (console::Is(console::NextKey(), console::KeyCode::F4) && console::LastKeyAltHeld())
      session.replayStopped = true;
  }
  void ReadLine() override { console::ReadLine(); }

 private:
  ConsoleScreen screen_;
  reading::Emulator kind_;
};

struct Active {
  config::TerminalType type = config::TerminalType::Vt100;
  std::unique_ptr<ConsoleHost> host;
  std::unique_ptr<term::Emulator> emulator;
  // HP's stand-in VT100 emulator, and its host.
  std::unique_ptr<ConsoleHost> vt100Host;
  std::unique_ptr<term::Emulator> vt100;
};

Active& A() {
  static Active active;
  return active;
}

}  // namespace

term::Emulator& ActiveEmulator() {
  Active& a = A();
  const config::TerminalType type = config::Profile().terminal;
  if (a.emulator && a.type == type) return *a.emulator;
  if (a.emulator) a.emulator->FlushOutput();
  reading::SetActiveEmulator(nullptr);
  a.emulator.reset();
  a.vt100.reset();
  a.vt100Host.reset();
  a.host = std::make_unique<ConsoleHost>(type);
  a.emulator = term::MakeEmulator(type, *a.host);
  a.type = type;
  reading::SetActiveEmulator(a.emulator.get());
  return *a.emulator;
}

term::Emulator& Vt100Emulator() {
  term::Emulator& active = ActiveEmulator();
  if (term::Emulator* vt100 = active.Vt100Part()) return *vt100;
  Active& a = A();
  if (!a.vt100) {
    a.vt100Host = std::make_unique<ConsoleHost>(config::TerminalType::Vt100);
    a.vt100 = term::MakeEmulator(config::TerminalType::Vt100, *a.vt100Host);
  }
  // What the active emulator holds back is drawn before the other draws.
  active.FlushOutput();
  return *a.vt100;
}

void DiscardActiveEmulator() {
  Active& a = A();
  reading::SetActiveEmulator(nullptr);
  a.vt100.reset();
  a.vt100Host.reset();
  a.emulator.reset();
  a.host.reset();
}

}  // namespace core
