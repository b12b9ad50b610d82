// The spoken line editor: one field on one screen row, edited by a user who
// cannot see it. Every key gives speech or a sound; the key that ended the
// edit is returned so callers can move between fields with it.
#pragma once

#include <functional>
#include <string>

#include "speech/speech.h"

namespace ui {

constexpr int kEditMaxLength = 2048;
// Codes EditField returns besides Enter (13), Ctrl+Enter (10), Esc (27),
// Tab (9) and the special keys it does not use itself (72 Up, 80 Down, ...).
constexpr int kEditAltF1 = 104;
constexpr int kEditCtrlF9 = 102;

// Edits text (Windows-1252, in/out) at column, row of the current region,
// showing width characters of at most maxLength. A read-only field can be
// read, spelled and copied but not changed. On return trailing blanks are
// removed from text.
int EditField(std::string& text, int column, int row, bool editable, int width,
              int maxLength);
// The same with the display width reaching from column to the region's
// right edge.
int EditFieldToEdge(std::string& text, int column, int row, bool editable, int maxLength);

// Whether typed characters are spoken (F4 in the editor); shared by all edits.
bool SpeakTypedCharacters();
void SetSpeakTypedCharacters(bool on);

// The word F12 looks up: the run of non-blank characters around the 1-based
// position, stripped of " ( * - . < = > [ _ { and the double quote at both
// ends. Empty when nothing is left.
// What happens when speech cannot start again after Ctrl+F4 changed the
// speed: the program installs its start-failure handling; without a handler
// the failure is shown and editing goes on without speech.
void SetSpeechRestartFailed(std::function<void(const speech::SpeechStart&)> handler);

// Reads a line at the cursor with the spoken line editor (up to the right
// edge) and ends the line; trailing blanks removed.
std::string AskLine();

std::string HelpWordAt(const std::string& text, int position);

}  // namespace ui
