// The two help pages of ALT F1: the local commands in the user's words,
// printed and said over the host's screen, which is put back afterwards.
#pragma once

namespace ui {

void ShowHelp();

}  // namespace ui
