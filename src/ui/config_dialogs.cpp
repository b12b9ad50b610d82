// The full host configuration form and the quick settings of Ctrl+ALT+F5.
#include "ui/config_dialogs.h"

#include <algorithm>

#include "reading/screen_reading.h"
#include "ui/forms.h"
#include "base/host_profile.h"
#include "console/console.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "term/screen_output.h"

namespace ui {

using config::HostProfile;
using config::Profile;
using config::SaveProfile;
using config::SpeechModeLetter;
using config::TerminalName;
using config::SpeechMode;
using config::TerminalType;
namespace {

SpeechMode ModeFromLetter(const std::string& letter) {
  char c = letter.empty() ? ' ' : letter[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  switch (c) {
    case 'C': return SpeechMode::Calado;
    case 'L': return SpeechMode::Lynx;
    case 'M': return SpeechMode::Mudo;
    case 'V': return SpeechMode::Verborragico;
    default: return SpeechMode::Normal;
  }
}

TerminalType TerminalFromText(const std::string& text) {
  auto upper = [&text](size_t i) {
    char c = i < text.size() ? text[i] : ' ';
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  };
  if (upper(0) == 'T' && upper(1) == 'I') return TerminalType::Ti200;
  if (upper(0) == 'H' && upper(1) == 'P') return TerminalType::Hp;
  return TerminalType::Vt100;
}

void SetMode(const std::string& letter) {
  HostProfile& p = Profile();
  p.speechMode = ModeFromLetter(letter);
  p.profileSpeechMode = p.speechMode;
}

// Letters or a zero in the speed field must not leave speech at a level it
// cannot speak at.
void ApplySpeed(int speed) { speech::ApplySpeedLevel(std::clamp(speed, 1, 5)); }

}  // namespace

void ConfigureHost(std::string& hostAddress) {
  HostProfile& p = Profile();
  SetLabelWidth(35);
  std::string mode(1, SpeechModeLetter(p.speechMode));
  int speed = speech::SpeedLevel();
  std::string host = hostAddress.substr(0, 255);
  std::string terminal = TerminalName(p.terminal);

  console::WriteLine();
  console::Write(messages::MessageText("TNMODFAL"));
  console::WriteLine();
  console::WriteLine();

  FormBegin();
  auto label = [](const char* key) { return messages::MessageText(key); };
  AddTextField("TNCHOST", label("TNCHOST"), &host, 80);
  AddNumberField("TNCPORTA", label("TNCPORTA"), &p.tcpPort);
  AddNumberField("TNCVELOC", label("TNCVELOC"), &speed);
  AddTextField("TNCMODOF", label("TNCMODOF"), &mode, 20);
  AddYesNoField("TNCSOLET", label("TNCSOLET"), &p.spell);
  AddTextField("TNCTTERM", label("TNCTTERM"), &terminal, 20);
  AddNumberField("TNCNLIN", label("TNCNLIN"), &p.lines);
  AddNumberField("TNCCLBIP", label("TNCCLBIP"), &p.beepColumn);
  AddYesNoField("TNCACENT", label("TNCACENT"), &p.useAccents);
  AddYesNoField("TNCENVTC", label("TNCENVTC"), &p.lineMode);
  AddYesNoField("TNCECRLF", label("TNCECRLF"), &p.enterSendsCrLf);
  AddYesNoField("TNCPGUPC", label("TNCPGUPC"), &p.pageKeysSwapped);
  AddNumberField("TNCDELAY", label("TNCDELAY"), &p.searchDelay);
  AddTextField("TNCARQAL", label("TNCARQAL"), &p.altKeysFile, 80);
  AddTextField("TNCARQLX", label("TNCARQLX"), &p.lynxFile, 80);
  AddTextField("TNCARQTL", label("TNCARQTL"), &p.screensFile, 80);
  RunForm(true);

  if (!host.empty()) hostAddress = host;
  SetMode(mode);
  p.terminal = TerminalFromText(terminal);
  // The emulated screen plus the rows below it must fit the console the
  // program already has.
  const int below = p.terminal == TerminalType::Hp ? 5 : 1;
  p.lines = std::clamp(p.lines, 1, std::max(1, console::ScreenRows() - below));
  if (p.tcpPort < 1 || p.tcpPort > 65535) p.tcpPort = 23;
  ApplySpeed(speed);

  console::WriteLine();
  messages::SayMessage("TNOK", 1);
}

void QuickSettings(const std::string& hostName) {
  HostProfile& p = Profile();
  reading::SaveScreen();
  console::SetBackground(0);
  console::ClearRegion();
  console::MoveCursor(1, 1);
  console::Write(messages::MessageText("TNMODFAL"));
  console::WriteLine();

  SetLabelWidth(50);
  FormBegin();
  std::string mode(1, SpeechModeLetter(p.speechMode));
  int speed = speech::SpeedLevel();
  AddNumberField("TNVELFAL", messages::MessageText("TNVELFAL"), &speed);
  AddTextField("TNMODFAL", messages::MessageText("TNMODFA1"), &mode, 15);
  AddYesNoField("TNSOLET", messages::MessageText("TNSOLET"), &p.spell);
  RunForm(true);

  SetMode(mode);
  ApplySpeed(speed);
  SaveProfile(hostName);

  console::WriteLine();
  messages::SayMessage("TNOK", 1);
  console::ClearRegion();
  console::SetOemFont(!p.useAccents);
  reading::RestoreScreen();
}

}  // namespace ui
