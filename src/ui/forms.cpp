// Spoken forms and pick lists over the text console.
#include "ui/forms.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "base/message_catalogue.h"
#include "base/settings.h"
#include "console/console.h"
#include "base/codepage.h"
#include "ui/line_editor.h"
#include "speech/speech.h"

namespace ui {
namespace {

// Special keys are kept apart from typed bytes by this offset.
constexpr int kSpecial = 256;
// NextKey gives these keys as a 0 followed by a code, and that code can equal a letter's: 67 is F9
// after a 0 but "C" when typed. TakeKey and RunForm add 256, so F9 becomes 323 and no typed byte
// can match it.
constexpr int kUp = kSpecial + 72, kDown = kSpecial + 80, kPageUp = kSpecial + 73,
              kPageDown = kSpecial + 81, kHome = kSpecial + 71, kEnd = kSpecial + 79,
              kRight = kSpecial + 77, kCtrlUp = kSpecial + 113, kCtrlDown = kSpecial + 114,
              kCtrlPageUp = kSpecial + 132, kCtrlPageDown = kSpecial + 118, kF9 = kSpecial + 67;
constexpr int kTab = 9, kEnter = 13, kEsc = 27;

// Tells StoreField how to read the edited text back and which of a field's three pointers to write
// through.
enum class Kind { Text = 0, Number = 1, YesNo = 3 };

// The value is a working copy in text form. The caller's variable is read when the field is added
// and written by StoreField at the end of RunForm, through the one pointer that matches kind; the
// other two stay null. The form does not own these variables.
struct Field {
  std::string soundKey, label, value, options;
  // The most characters the value may hold. DisplayWidth may show fewer, and the line editor then
  // scrolls within them.
  int width = 0;
  Kind kind = Kind::Text;
  std::string* text = nullptr;
  int* number = nullptr;
  bool* flag = nullptr;
};

// Values start in column labelWidth + 1, and the first field stands on row topRow while nothing is
// scrolled off.
struct FormState {
  std::vector<Field> fields;
  int topRow = 1;
  int labelWidth = kDefaultLabelWidth;
};

// The one form, built on first use and kept between calls. A label width set before FormBegin is
// therefore still in force when the form runs.
FormState& Form() {
  static FormState form;
  return form;
}

// The number is fixed when the option is added and travels with it through MenuSort, so MenuRun's
// result does not depend on the order shown.
struct Option {
  int number = 0;
  std::string soundKey, text;
};

// chars and attrs hold the cells under the box row by row, w entries to a row. MenuOpen fills them
// and MenuRun walks them in the same order, so x, y, w and bottom must not change in between.
struct MenuState {
  int x = 1, y = 1, w = 1, bottom = 1;
  std::vector<uint8_t> chars, attrs;
  uint8_t savedAttr = 7;
  int savedColumn = 1, savedRow = 1;
  std::vector<Option> options;
  // The 1-based option shown on the top row of the box; it grows as the list scrolls down.
  int firstShown = 1;
  std::string chosen;
};

MenuState& Menu() {
  static MenuState menu;
  return menu;
}

// Rows the dialogs may use: the current region's.
int Rows() { return std::max(1, console::RegionBounds().Height()); }

// Joins the two parts of a special key into one number, so Up (0, then 72) comes back as 328 and
// the 72 is not left behind to be read as "H".
int TakeKey() {
  int k = console::NextKey();
  if (k == 0) return kSpecial + console::NextKey();
  return k;
}

void Write(const std::string& text) { console::WriteText(text); }

// Gives exactly width characters, cut or filled with blanks, so that drawing a shorter text wipes
// the longer one before it. A negative width counts as 0.
std::string Padded(const std::string& text, int width) {
  std::string s = text.substr(0, static_cast<size_t>(std::max(width, 0)));
  s.resize(static_cast<size_t>(std::max(width, 0)), ' ');
  return s;
}

uint8_t Upper1252(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
  // In Windows-1252 the accented small letters stand 32 above their capitals. 0xF7 is the division
  // sign and has no case, so it is left alone.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint8_t>(c - 32);
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<uint8_t>(c - 16);
  if (c == 0xFF) return 0x9F;
  return c;
}

// Upper case without accents, the sorting key of a pick list.
std::string SortKey(const std::string& text) {
  // The two strings run in parallel, 29 characters each: the letter at one place in kFrom sorts as
  // the one at the same place in kTo. An entry added to one needs its partner in the other.
  static const std::string_view kFrom =
      "\xC0\xC1\xC2\xC3\xC4\xC5\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD1\xD2\xD3\xD4\xD5\xD6\xD9\xDA"
      "\xDB\xDC\xDD\x8A\x8E\x9F";
  static const std::string_view kTo = "AAAAAACEEEEIIIINOOOOOUUUUYSZY";
  std::string key;
  for (char ch : text) {
    // Raising the case first lets the table list capitals alone: 0xE7 0xE3 "o" becomes 0xC7 0xC3
    // "O" and then "CAO".
    uint8_t c = Upper1252(static_cast<uint8_t>(ch));
    size_t at = kFrom.find(static_cast<char>(c));
    key += at == std::string_view::npos ? static_cast<char>(c) : kTo[at];
  }
  return key;
}

std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

std::string ConsoleText(const std::string& ansi) {
  return console::OemFont() ? codepage::AnsiToOem(ansi) : ansi;
}

// --- forms ---

int DisplayWidth(const Field& f) { return std::min(f.width, 79 - Form().labelWidth); }

// Right-aligns the label against the value: with a width of 28, a four-letter label and its blank
// get 23 blanks in front. A longer label is not cut here; the value drawn afterwards from column
// labelWidth + 1 covers its tail. The background is left at 0, so callers save the attribute
// themselves.
void DrawLabel(const Field& f, int row) {
  console::SetBackground(4);
  console::MoveCursor(1, row);
  std::string label = f.label + " ";
  if (static_cast<int>(label.size()) < Form().labelWidth)
    label.insert(0, static_cast<size_t>(Form().labelWidth) - label.size(), ' ');
  Write(label);
  console::SetBackground(0);
}

// n counts from 1 and offset is the number of fields scrolled off the top. With topRow 3 and
// offset 2, field 3 stands on row 3 and field 2 falls on row 2, above the form.
int FieldRow(int n, int offset) { return Form().topRow + n - 1 - offset; }

void DrawFields(int offset) {
  FormState& form = Form();
  for (int i = 1; i <= static_cast<int>(form.fields.size()); ++i) {
    int row = FieldRow(i, offset);
    // Fields scrolled out on either side are passed over; without this they would be drawn over
    // the lines above the form or below the region.
    if (row < form.topRow || row > Rows()) continue;
    const Field& f = form.fields[i - 1];
    uint8_t attr = console::CurrentAttr();
    DrawLabel(f, row);
    console::MoveCursor(form.labelWidth + 1, row);
    Write(Padded(f.value, DisplayWidth(f)));
    console::ClearToLineEnd();
    console::CurrentAttr() = attr;
  }
}

// Writes one edited value back to the caller's variable, once the form has ended.
void StoreField(const Field& f) {
  switch (f.kind) {
    case Kind::Text:
      *f.text = f.value.substr(0, 255);
      break;
    case Kind::Number:
      *f.number = settings::LeadingNumber(Trimmed(f.value));
      break;
    case Kind::YesNo: {
      std::string v = Trimmed(f.value);
      // The first letter alone decides: "n" or "N" gives false and another character gives true. A
      // blank field leaves the flag as it was.
      if (!v.empty()) *f.flag = Upper1252(static_cast<uint8_t>(v[0])) != 'N';
      break;
    }
  }
}

// --- pick list ---

void DrawOption(int v, uint8_t colour) {
  // v must be an option now inside the box, because the row is not checked here; MenuRun calls
  // ShowOption first when the choice has moved.
  MenuState& m = Menu();
  int row = m.y + v - m.firstShown;
  console::MoveCursor(m.x, row);
  console::SetForeground(colour);
  Write(Padded(m.options[v - 1].text, m.w));
  console::MoveCursor(m.x, row);
}

void DrawOptions() {
  MenuState& m = Menu();
  const int count = static_cast<int>(m.options.size());
  // Starts at the first option shown and stops when the box is full, so a list longer than the box
  // is drawn in part.
  for (int i = m.firstShown; i <= count; ++i) {
    int row = m.y + i - m.firstShown;
    if (row > m.bottom) break;
    DrawOption(i, 15);
  }
}

// Scrolls so that option v stands inside the box.
void ShowOption(int v) {
  MenuState& m = Menu();
  int before = m.firstShown;
  // Going up, v becomes the top option at once; going down, the list moves until v is on the
  // bottom row. With y 5, bottom 9 and option 8 wanted, firstShown goes from 1 to 4 and the option
  // lands on row 9. A v of 0 does not scroll.
  if (v > 0 && v < m.firstShown) m.firstShown = v;
  while (m.y + v - m.firstShown > m.bottom) ++m.firstShown;
  if (m.firstShown != before) DrawOptions();
}

bool SearchKey(int k) {
  if (k >= kSpecial) return false;
  // Control codes count as searches too. One that begins no option sends MenuRun past the end of
  // the list, where the warning tone answers it.
  if (k < 32) return k != kEnter && k != kEsc;
  return (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9') ||
         k >= 0xC0 || k == '*' || k == '+' || k == '-' || k == '/';
}

// Compares the first character that is not a blank, without regard to case, from option from to
// the end. It does not wrap round; 0 means not found, also when from is already past the last
// option.
int FindOption(int from, uint8_t key) {
  MenuState& m = Menu();
  const int count = static_cast<int>(m.options.size());
  for (int i = std::max(from, 1); i <= count; ++i) {
    const std::string& t = m.options[i - 1].text;
    size_t b = t.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    if (Upper1252(static_cast<uint8_t>(t[b])) == Upper1252(key)) return i;
  }
  return 0;
}

}  // namespace

// The limit of 78 leaves DisplayWidth at least one column for the value, since it takes the label
// width from 79.
void SetLabelWidth(int width) { Form().labelWidth = std::clamp(width, 0, 78); }
int LabelWidth() { return Form().labelWidth; }

void FormBegin() {
  Form().fields.clear();
  Form().topRow = console::CursorRow();
}

void AddTextField(const std::string& soundKey, const std::string& label, std::string* variable,
                  int width) {
  // With no variable or with the form full, the field is left out without a sign to the caller.
  if (!variable || Form().fields.size() >= kMaxFormFields) return;
  Field f;
  f.soundKey = soundKey;
  f.label = label;
  f.width = std::clamp(width, 1, ui::kEditMaxLength);
  // The working copy is cut to the field's width, and it is this copy that RunForm stores back.
  f.value = variable->substr(0, static_cast<size_t>(f.width));
  f.kind = Kind::Text;
  f.text = variable;
  Form().fields.push_back(std::move(f));
}

void AddChoiceField(const std::string& soundKey, const std::string& label, std::string* variable,
                    int width, const std::string& options) {
  const size_t before = Form().fields.size();
  AddTextField(soundKey, label, variable, width);
  // The count tells whether AddTextField really added a field; if it did not, back() would be
  // another field, or nothing at all in an empty form.
  if (Form().fields.size() > before) Form().fields.back().options = ConsoleText(options);
}

void AddNumberField(const std::string& soundKey, const std::string& label, int* variable) {
  if (!variable || Form().fields.size() >= kMaxFormFields) return;
  Field f;
  f.soundKey = soundKey;
  f.label = label;
  f.width = 10;
  f.value = std::to_string(*variable);
  f.kind = Kind::Number;
  f.number = variable;
  Form().fields.push_back(std::move(f));
}

void AddYesNoField(const std::string& soundKey, const std::string& label, bool* variable) {
  if (!variable || Form().fields.size() >= kMaxFormFields) return;
  Field f;
  f.soundKey = soundKey;
  f.label = label;
  f.width = 10;
  // The value and its list are converted alike, so they show properly in the console's font.
  // StoreField looks at the first letter, which the conversion leaves as it is.
  f.value = ConsoleText(*variable ? "SIM" : "N\xC3O");
  f.options = ConsoleText("SIM|N\xC3O");
  f.kind = Kind::YesNo;
  f.flag = variable;
  Form().fields.push_back(std::move(f));
}

int RunForm(bool editable, const char* spokenHint) {
  FormState& form = Form();
  const int count = static_cast<int>(form.fields.size());
  int offset = 0;
  // The largest scroll puts the last field on the bottom row: 30 fields from row 1 in 25 rows give
  // 30 - 24 - 1 = 5, and field 30 then stands on row 25.
  const int largest = std::max(0, count - (Rows() - form.topRow) - 1);
  DrawFields(offset);
  while (console::KeyWaiting()) console::NextKey();
  // Said after the keys typed before the form are dropped, so that keys
  // typed while it is said are kept.
  if (spokenHint) {
    if (speech::SoundExists(spokenHint))
      speech::PlayNamedSound(spokenHint);
    else
      speech::Speak(messages::AnsiMessageText(spokenHint));
  }
  // n runs from 0 to count + 1. The two end values are resting places outside the list, where a
  // tone sounds and a key is awaited without a field being edited.
  int n = 1;
  int key = 0;
  for (;;) {
    if (n < 1) {
      console::MoveCursor(1, form.topRow);
      speech::WarningTone();
      key = TakeKey();
    } else if (n > count) {
      console::MoveCursor(1, std::min(FieldRow(count + 1, offset), Rows()));
      speech::WarningTone();
      key = TakeKey();
    } else {
      Field& f = form.fields[n - 1];
      const int row = FieldRow(n, offset);
      const int d = DisplayWidth(f);
      const uint8_t attr = console::CurrentAttr();
      DrawLabel(f, row);
      console::SetForeground(14);
      console::MoveCursor(form.labelWidth + 1, row);
      Write(Padded(f.value, d));
      if (speech::SoundExists(f.soundKey))
        speech::PlayNamedSound(f.soundKey);
      else
        speech::Speak(f.label);
      while (speech::IsSpeaking()) console::WaitForEvents(20);
      // The value is said after the wait above, so that the label has been heard to its end.
      speech::Speak(f.value);
      int edited = ui::EditField(f.value, form.labelWidth + 1, row, editable, d, f.width);
      // EditField returns Tab, Enter, Ctrl+Enter and Esc as typed codes and the rest as special
      // codes. Adding 256 to the latter makes F9's 67 match kF9.
      key = edited == 9 || edited == 10 || edited == 13 || edited == 27 ? edited
                                                                        : kSpecial + edited;
      if (key == kF9 && !f.options.empty()) {
        // ChooseOption opens its box at the cursor, so the cursor goes to the start of the value
        // first. F9 does not change n, so the next pass says the field again with its new value.
        console::MoveCursor(form.labelWidth + 1, row);
        f.value = ChooseOption(f.options, f.value);
      }
      // Puts back the text colour changed to 14 above but keeps the present background, then
      // redraws the value as a field no longer being edited.
      console::CurrentAttr() = static_cast<uint8_t>((console::CurrentAttr() & 0xF0) | (attr & 0x0F));
      console::MoveCursor(form.labelWidth + 1, row);
      Write(Padded(f.value, d));
    }
    bool done = false;
    switch (key) {
      case kTab: case kEnter: case kDown: ++n; break;
      case kUp: --n; break;
      case kCtrlUp: n = 1; break;
      case kCtrlDown: n = count; break;
      case kEsc: case kPageUp: case kPageDown: done = true; break;
      default: break;
    }
    if (done) break;
    // The scrolling below moves one field at a time until n is in view. It stops at largest, so
    // the place after the last field may lie below the screen; the cursor is then held on the
    // bottom row.
    n = std::clamp(n, 0, count + 1);
    while (FieldRow(n, offset) > Rows() && offset < largest) DrawFields(++offset);
    while (FieldRow(n, offset) < form.topRow && offset > 0) DrawFields(--offset);
  }
  for (const Field& f : form.fields) StoreField(f);
  console::MoveCursor(1, std::min(FieldRow(count + 1, offset), Rows()));
  form.fields.clear();
  form.labelWidth = kDefaultLabelWidth;
  // Takes the offset off again, so the caller gets 27 for Esc, 73 for Page Up and 81 for Page
  // Down.
  return key >= kSpecial ? key - kSpecial : key;
}

std::string ChooseOption(const std::string& options, const std::string& current) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    // An empty list still gives one empty item, and two bars together give an empty item between
    // them, so items is never empty.
    size_t bar = options.find('|', start);
    items.push_back(options.substr(start, bar == std::string::npos ? std::string::npos
                                                                    : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  int w = 1;
  for (const auto& item : items) w = std::max(w, static_cast<int>(item.size()));
  const int h = std::min(static_cast<int>(items.size()), Rows());
  int row = console::CursorRow();
  // Moves the box up so that its h rows fit: with 25 rows, the cursor on row 24 and 5 items, it
  // starts on row 21.
  if (row + h - 1 > Rows()) row = Rows() - h + 1;
  MenuOpen(console::CursorColumn(), row, w, h, 5);
  for (const auto& item : items) MenuAdd("", item);
  return MenuRun() > 0 ? Menu().chosen : current;
}

// Each opening must be followed by MenuRun, which puts back the cells, the cursor and the
// attribute saved here. The cursor and attribute are taken before SetBackground changes them.
void MenuOpen(int column, int row, int width, int height, uint8_t colour) {
  MenuState& m = Menu();
  m.savedColumn = console::CursorColumn();
  m.savedRow = console::CursorRow();
  m.savedAttr = console::CurrentAttr();
  // The box never reaches column 80, so writing it never scrolls.
  int w = std::clamp(width, 1, console::ScreenColumns - 1);
  int x = std::max(column, 1);
  // Column 70 with width 20 on an 80-column screen moves to column 60, so the box ends in column
  // 79.
  if (x + w > console::ScreenColumns) x = console::ScreenColumns - w;
  int h = std::max(height, 1);
  int y = row;
  if (y + h > Rows()) y = Rows() - h + 1;
  // A box taller than the region starts on row 1 and is cut at the last row; MenuRun then scrolls
  // the options within it.
  if (y < 1) y = 1;
  console::SetBackground(colour);
  m.x = x;
  m.y = y;
  m.w = w;
  m.bottom = std::min(y + h - 1, Rows());
  m.chars.clear();
  m.attrs.clear();
  for (int r = m.y; r <= m.bottom; ++r)
    for (int c = m.x; c < m.x + m.w; ++c) {
      m.chars.push_back(console::CharAt(c, r));
      m.attrs.push_back(console::AttrAt(c, r));
    }
  m.options.clear();
  m.firstShown = 1;
}

void MenuAdd(const std::string& soundKey, const std::string& text) {
  MenuState& m = Menu();
  m.options.push_back({static_cast<int>(m.options.size()) + 1, soundKey, text});
}

void MenuSort() {
  auto& options = Menu().options;
  // Options with equal keys, such as two that differ just in an accent, keep the order in which
  // they were added.
  std::stable_sort(options.begin(), options.end(), [](const Option& a, const Option& b) {
    return SortKey(a.text) < SortKey(b.text);
  });
}

int MenuRun() {
  MenuState& m = Menu();
  m.chosen.clear();
  const int count = static_cast<int>(m.options.size());
  int v = 1;
  DrawOptions();
  ShowOption(v);
  int key = -1;  // the first pass takes no key
  for (;;) {
    // Gives the option chosen so far its plain colour before the key moves v; the new one is lit
    // in colour 14 further down.
    if (v >= 1 && v <= count) DrawOption(v, 15);
    bool done = false, spell = false;
    if (key >= 0) {
      switch (key) {
        case kDown: ++v; break;
        case kUp: --v; break;
        case kHome: case kCtrlPageUp: v = 1; break;
        case kEnd: case kCtrlPageDown: v = count; break;
        case kPageUp: v -= 10; break;
        case kPageDown: v += 10; break;
        case kRight: spell = true; break;
        case kEnter: case kEsc: done = true; break;
        default:
          if (SearchKey(key)) {
            // Searching from the option after the present one lets a repeated letter step through
            // its matches. After a miss v is count + 1, and the same letter then starts again from
            // the first option.
            int found = FindOption(v > count || v < 1 ? 1 : v + 1, static_cast<uint8_t>(key));
            v = found ? found : count + 1;
          }
          break;
      }
    }
    // Page Up from option 4 gives -6, held to 0: outside the list, with a tone and no option lit.
    // Down then reaches option 1.
    v = std::clamp(v, 0, count + 1);
    if (v < 1 || v > count) {
      speech::WarningTone();
    } else if (!done) {
      ShowOption(v);
      DrawOption(v, 14);
      const Option& o = m.options[v - 1];
      if (spell)
        speech::SpellText(o.text);
      else if (!o.soundKey.empty() && speech::SoundExists(o.soundKey))
        speech::PlayNamedSound(o.soundKey);
      else
        speech::Speak(o.text);
    }
    if (done) break;
    key = TakeKey();
    // Stopping the speech after the key is taken lets the user move on without hearing an option
    // out.
    speech::StopSpeech();
  }
  int result = 0;
  // Enter while outside the list chooses nothing and returns 0, as Esc does.
  if (key != kEsc && v >= 1 && v <= count) {
    DrawOption(v, 14);
    console::SetForeground(15);
    result = m.options[v - 1].number;
    m.chosen = m.options[v - 1].text;
  }
  console::MoveCursor(1, std::min(Rows(), m.y + count));
  m.options.clear();
  // Put the cells under the box back, in runs of one attribute.
  for (int r = m.y, i = 0; r <= m.bottom; ++r, i += m.w) {
    int start = 0;
    while (start < m.w) {
      // Finds where the attribute changes, so cells with attributes 7, 7, 7, 31 are written in two
      // calls, of three cells and of one.
      int end = start + 1;
      while (end < m.w && m.attrs[i + end] == m.attrs[i + start]) ++end;
      const uint8_t attr = m.attrs[i + start];
      console::SetForeground(attr & 0x0F);
      console::SetBackground(attr >> 4);
      console::MoveCursor(m.x + start, r);
      console::WriteText(&m.chars[i + start], static_cast<size_t>(end - start));
      start = end;
    }
  }
  m.chars.clear();
  m.attrs.clear();
  // The runs above changed the colours and moved the cursor, so both are put back last.
  console::CurrentAttr() = m.savedAttr;
  console::MoveCursor(m.savedColumn, m.savedRow);
  return result;
}

const std::string& MenuChosenText() { return Menu().chosen; }

}  // namespace ui
