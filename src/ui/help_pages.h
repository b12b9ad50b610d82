// The two help pages of ALT F1: the local commands in the user's words,
// printed and said over the host's screen, which is put back afterwards.
#pragma once

#include <string>
#include <vector>

namespace ui {

void ShowHelp();

// The message keys of the help lines that name a key, in page order.
std::vector<std::string> HelpKeyLines();

}  // namespace ui
