// The full host configuration form and the quick settings of Ctrl+ALT+F5.
#include "ui/config_dialogs.h"

#include <algorithm>
#include <vector>

#include "reading/screen_reading.h"
#include "ui/forms.h"
#include "base/host_profile.h"
#include "console/console.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "speech/spoken_symbols.h"

namespace ui {

using config::HostProfile;
using config::Profile;
using config::SaveProfile;
using config::SpeechModeLetter;
using config::TerminalName;
using config::SpeechMode;
using config::TerminalType;
namespace {

// The speech modes as F9 lists them in the mode fields; each is named by its
// first letter (config::SpeechModeFromText), which is what is saved.
constexpr const char* kSpeechModes = "normal|lynx|verborragico|calado|mudo|acompanhar";

// The punctuation levels, each named by its first letter.
constexpr const char* kPunctuationLevels = "NENHUMA|ALGUMA|MAIOR|TODA";

void SetMode(const std::string& letter) {
  HostProfile& p = Profile();
  p.speechMode = config::SpeechModeFromText(letter);
  p.profileSpeechMode = p.speechMode;
}

// Letters or a zero in the speed field must not leave speech at a level it
// cannot speak at.
void ApplySpeed(int speed) { speech::ApplySpeedLevel(std::clamp(speed, 1, 5)); }

}  // namespace

void ConfigureHost(std::string& hostAddress) {
  HostProfile& p = Profile();
  std::string mode(1, SpeechModeLetter(p.speechMode));
  int speed = speech::SpeedLevel();
  std::string host = hostAddress.substr(0, 255);
  std::string terminal = TerminalName(p.terminal);

  console::WriteLine();
  console::Write(messages::MessageText("TNMODFAL"));
  console::WriteLine();
  console::WriteLine();

  FormBegin();
  size_t count = 0;
  const config::ProfileField* fields = config::ProfileFields(&count);
  std::vector<const config::ProfileField*> rows;
  // Every label whole, before its value: a longer one would be written over.
  size_t longest = 0;
  for (size_t i = 0; i < count; ++i) {
    rows.push_back(&fields[i]);
    longest = std::max(longest, messages::MessageText(fields[i].label).size());
  }
  SetLabelWidth(std::clamp(int(longest) + 1, 35, 45));
  std::sort(rows.begin(), rows.end(),
            [](const auto* a, const auto* b) { return a->formOrder < b->formOrder; });
  for (const config::ProfileField* f : rows) {
    const std::string label = messages::MessageText(f->label);
    switch (f->kind) {
      case config::FieldKind::Text:
        // The host row edits the address typed, not the profile's name.
        AddTextField(f->label, label, f->text == &HostProfile::hostName ? &host : &(p.*(f->text)),
                     f->formWidth);
        break;
      case config::FieldKind::Number: AddNumberField(f->label, label, &(p.*(f->number))); break;
      case config::FieldKind::YesNo: AddYesNoField(f->label, label, &(p.*(f->flag))); break;
      case config::FieldKind::SpeechMode:
        AddChoiceField(f->label, label, &mode, f->formWidth, kSpeechModes);
        break;
      case config::FieldKind::Terminal: AddTextField(f->label, label, &terminal, f->formWidth); break;
      case config::FieldKind::SpeedLevel: AddNumberField(f->label, label, &speed); break;
    }
  }
  RunForm(true);

  if (!host.empty()) hostAddress = host;
  SetMode(mode);
  p.terminal = config::TerminalFromText(terminal);
  // The emulated screen plus the rows below it must fit the console the
  // program already has.
  const int below = p.terminal == TerminalType::Hp ? 5 : 1;
  p.lines = std::clamp(p.lines, 1, std::max(1, console::ScreenRows() - below));
  if (p.tcpPort < 1 || p.tcpPort > 65535) p.tcpPort = 23;
  ApplySpeed(speed);
  // RITMO out of the voices' range is held to it; 0 keeps the rate in use.
  speech::SetRatePercent(p.speechRate > 0 ? p.speechRate : speech::RatePercent());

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
  console::WriteLine(messages::MessageText("TNSAIFRM"));

  SetLabelWidth(50);
  FormBegin();
  std::string mode(1, SpeechModeLetter(p.speechMode));
  int speed = speech::SpeedLevel();
  AddNumberField("TNVELFAL", messages::MessageText("TNVELFAL"), &speed);
  AddChoiceField("TNMODFAL", messages::MessageText("TNMODFA1"), &mode, 15, kSpeechModes);
  AddYesNoField("TNSOLET", messages::MessageText("TNSOLET"), &p.spell);
  int rate = speech::RatePercent();
  AddNumberField("TNRITMO", messages::MessageText("TNRITMO"), &rate);
  AddYesNoField("TNCECOCU", messages::MessageText("TNCECOCU"), &p.cursorEcho);
  AddYesNoField("TNCECOPA", messages::MessageText("TNCECOPA"), &p.wordEcho);
  std::string punctuation = speech::PunctuationLevelName(speech::PunctuationLevelFromText(p.punctuationText));
  AddChoiceField("TNCPONTU", messages::MessageText("TNCPONTU"), &punctuation, 10, kPunctuationLevels);
  AddYesNoField("TNCRECUO", messages::MessageText("TNCRECUO"), &p.indentation);
  RunForm(true, "TNSAIFRM");
  p.punctuationText = speech::PunctuationLevelName(speech::PunctuationLevelFromText(punctuation));

  SetMode(mode);
  ApplySpeed(speed);
  // Letters or a zero leave the rate as it was.
  if (rate > 0) speech::SetRatePercent(rate);
  const bool saved = SaveProfile(hostName);

  console::WriteLine();
  messages::SayMessage(saved ? "TNOK" : "TNERGRAV", 1);
  console::ClearRegion();
  console::SetOemFont(!p.useAccents);
  reading::RestoreScreen();
}

}  // namespace ui
