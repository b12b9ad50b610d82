// The link's reports: catalogue messages, speech between send parts, and the
// StatusLine message of a lost connection.
#include "core/link_reports.h"

#include <algorithm>

#include "base/codepage.h"
#include "base/host_profile.h"
#include "console/console.h"
#include "link/link_state.h"
#include "speech/messages.h"
#include "speech/speech.h"

namespace core {
namespace {

bool lossShownAtOnce = true;

// With 24 profile lines on a 25-row screen the message goes to row 25; with 25 lines the clamp
// keeps it on row 25 instead of 26.
void ShowConnectionLost() {
  if (!lossShownAtOnce) return;
  // The StatusLine sits below the emulated screen.
  int statusRow = std::clamp(config::Profile().lines + 1, 1, console::ScreenRows());
  console::SetRegion(1, 1, console::ScreenColumns, statusRow);
  console::SetForeground(15);
  console::MoveCursor(1, statusRow);
  console::ClearToLineEnd();
  // Set after the first clear and dropped before the second, so that this background stays behind
  // the message alone.
  console::SetBackground(4);
  messages::SayMessage("TNCONCAI", 0);
  console::SetBackground(0);
  console::ClearToLineEnd();
  console::WriteLine();
}

}  // namespace

// The flag is read when a loss is reported, so it may change before or after InstallLinkReports.
void SetLossShownAtOnce(bool atOnce) { lossShownAtOnce = atOnce; }

void InstallLinkReports() {
  hostlink::LinkReports reports;
  reports.say = [](const std::string& key, int lineBreaks) { messages::SayMessage(key, lineBreaks); };
  reports.partSent = [] { speech::WaitSilent(); };
  reports.lost = ShowConnectionLost;
  reports.tell = [](const std::string& text, int lineBreaks) {
    // Only the printed copy is converted when accents are off; speech gets the text unconverted.
    console::Write(config::Profile().useAccents ? text : codepage::AnsiToOem(text));
    for (int i = 0; i < lineBreaks; ++i) console::WriteLine();
    speech::Speak(text);
  };
  hostlink::SetLinkReports(std::move(reports));
}

}  // namespace core
