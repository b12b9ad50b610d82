// Spoken forms (a column of labelled fields walked with the arrows and
// edited with the line editor) and pick lists (a box of options drawn over
// the screen, chosen with the arrows or a first letter). One form and one
// pick list can be open at a time; a pick list may be opened from a form.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

constexpr int kMaxFormFields = 200;
constexpr int kDefaultLabelWidth = 28;

// Width of the label column for the next form; RunForm sets it back to 28.
void SetLabelWidth(int width);
int LabelWidth();

// Starts an empty form whose first field stands on the cursor row.
void FormBegin();
// The variables must live until RunForm returns; RunForm stores into them.
void AddTextField(const std::string& soundKey, const std::string& label,
                  std::string* variable, int width);
// A text field whose F9 list offers options (separated by "|", Windows-1252).
void AddChoiceField(const std::string& soundKey, const std::string& label, std::string* variable,
                    int width, const std::string& options);
void AddNumberField(const std::string& soundKey, const std::string& label, int* variable);
void AddYesNoField(const std::string& soundKey, const std::string& label, bool* variable);
// Shows, walks and edits the fields; ends with Esc, Page Up or Page Down
// (there is no cancel: every field is stored); returns that key's code.
// spokenHint: a catalogue key said (its recording, else its text) once the
// keys typed before the form have been dropped.
int RunForm(bool editable, const char* spokenHint = nullptr);

// The F9 list of a field: options separated by "|"; returns the chosen
// option's text, or current when nothing was chosen.
std::string ChooseOption(const std::string& options, const std::string& current);

// Pick list. MenuOpen saves the cells under the box (column, row, width,
// height, background colour); MenuRun lets the user choose, puts the screen
// back and returns the chosen option's number (its order of adding, 1-based)
// or 0 for Esc / nothing chosen.
void MenuOpen(int column, int row, int width, int height, uint8_t colour);
void MenuAdd(const std::string& soundKey, const std::string& text);
// Orders the options by text without regard to case and accents.
void MenuSort();
int MenuRun();
// The text of the option MenuRun chose last; empty when nothing was chosen.
const std::string& MenuChosenText();

}  // namespace ui
