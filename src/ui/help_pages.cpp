// The help pages of ALT F1: the first lists ALT F1 ... ALT F12, the second
// the reading keys and the Ctrl and Shift commands beside and below it.
#include "ui/help_pages.h"

#include <span>

#include "console/console.h"
#include "reading/screen_reading.h"
#include "speech/messages.h"
#include "reading/active_emulator.h"

namespace ui {
namespace {

// Takes keys until Enter or Escape and tells which; special keys (0 and a
// code) are taken whole so that their code is never read as Enter or Esc.
bool WaitEnterOrEscape() {
  for (;;) {
    uint8_t k = console::NextKey();
    if (k == 0) {
      console::NextKey();
      continue;
    }
    if (k == 13) return true;
    if (k == 27) return false;
  }
}

// The lines of the pages, as message keys.
constexpr const char* kFirstPage[] = {"TNAJUT1", "TNAJUT2", "TNAJUT3", "TNAJUT4", "TNAJUT5",
                                      "TNAJUT6", "TNAJUT7", "TNAJUT8", "TNAJUT9", "TNAJUT10",
                                      "TNAJUT11", "TNAJUT12"};
constexpr const char* kReadingKeys[] = {"TNAJCIMA", "TNAJBAIX", "TNAJUESQ", "TNAJUDIR",
                                        "TNAJUHOM", "TNAJUEND", "TNAJUPUP", "TNAJUPDN"};
constexpr const char* kOtherCommands[] = {"TNAJUCF5", "TNAJUCF8", "TNAJUC11",
                                          "TNAJCINS", "TNAJSINS", "TNAJALT"};

void SayLines(std::span<const char* const> keys) {
  for (const char* key : keys) messages::SayMessage(key, 1);
}

}  // namespace

std::vector<std::string> HelpKeyLines() {
  std::vector<std::string> keys;
  for (auto page : {std::span<const char* const>(kFirstPage), std::span<const char* const>(kReadingKeys),
                    std::span<const char* const>(kOtherCommands)})
    keys.insert(keys.end(), page.begin(), page.end());
  return keys;
}

void ShowHelp() {
  const int lines = reading::ScreenLines();
  reading::SaveScreen();
  console::SetBackground(0);
  console::ClearRegion();

  console::WriteLine("Ecoterm - Comandos locais");
  console::WriteLine();
  SayLines(kFirstPage);
  messages::SayMessage("TNAPTENT", 1);

  if (WaitEnterOrEscape()) {
    console::MoveCursor(1, console::CursorRow() - 1);
    console::ClearToLineEnd();
    // The reading keys stand at the right of the first page's list.
    console::SetRegion(35, 3, 80, lines);
    console::MoveCursor(1, 1);
    SayLines(kReadingKeys);
    console::SetRegion(1, 1, 80, lines);
    console::MoveCursor(1, 17);
    SayLines(kOtherCommands);
    messages::SayMessage("TNAPTENT", 0);
  }

  console::SetBackground(0);
  WaitEnterOrEscape();
  reading::RestoreScreen();
}

}  // namespace ui
