// The spoken line editor.
#include "ui/line_editor.h"
#include "ui/open_program.h"

#include <algorithm>
#include <functional>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "console/console.h"
#include "console/key_codes.h"
#include "base/family_settings.h"
#include "reading/screen_review.h"
#include "speech/number_voice.h"
#include "speech/speech.h"

namespace ui {
namespace {

// Shared by all edits: F4 pressed in one field still holds in the next.
bool speakTyped = true;

// Empty until SetSpeechRestartFailed gives it a handler; ChangeSpeed then calls that instead of
// showing the failure itself.
std::function<void(const speech::SpeechStart&)>& SpeechRestartFailed() {
  static std::function<void(const speech::SpeechStart&)> handler;
  return handler;
}

constexpr int kEnter = 13, kCtrlEnter = 10, kEsc = 27, kTab = 9;

// Codes after the 0.
using console::KeyCode;
enum Special {
  kLeft = console::Code(KeyCode::Left), kRight = console::Code(KeyCode::Right),
  kHome = console::Code(KeyCode::Home), kEnd = console::Code(KeyCode::End),
  kCtrlRight = console::Code(KeyCode::CtrlRight), kCtrlLeft = console::Code(KeyCode::CtrlLeft),
  kDelete = console::Code(KeyCode::Del), kF1 = console::Code(KeyCode::F1),
  kCtrlF1 = console::Code(KeyCode::CtrlF1), kF4 = console::Code(KeyCode::F4),
  kCtrlF4 = console::Code(KeyCode::CtrlF4), kF8 = console::Code(KeyCode::F8),
  kCtrlF8 = console::Code(KeyCode::CtrlF8), kF12 = console::Code(KeyCode::F12),
  kCtrlF9 = console::Code(KeyCode::CtrlF9), kCtrlInsert = console::Code(KeyCode::CtrlIns),
  kShiftInsert = console::Code(KeyCode::ShiftIns),
};

// Whether Shift was held for the key just taken.
bool ShiftHeld() { return console::LastKeyShiftHeld(); }

bool IsBlank(uint8_t c) { return c == ' '; }

// One edit of one field. Positions count from 1, and the text is filled up with blanks to
// maxLength, so its real end is found by looking for the last character that is not a blank. Run
// draws, takes a key and hands it to OrdinaryKey or SpecialKey until one of them returns a code
// that ends the edit.
struct Editor {
  std::string buf;  // always maxLength characters
  int maxLength = 0;
  int column = 1, row = 1, width = 0;
  bool editable = true;
  // The cursor goes from 1 to maxLength + 1, the place after the last character, where At must not
  // be called. scroll is the first position shown.
  int cursor = 1, scroll = 1;
  // The selection runs from the lower end up to but not including the higher one, and the ends may
  // stand in either order. Zeros or equal ends mean none.
  int selStart = 0, selEnd = 0;
  // True until a key has been handled. While it holds, a typed character or a paste replaces the
  // text already in the field instead of adding to it.
  bool firstKey = true;
  bool keepFirstKey = false;  // set by a key that changed nothing
  // The text the field started with, for Ctrl+U to bring back.
  std::string initial;

  uint8_t At(int pos) const { return static_cast<uint8_t>(buf[pos - 1]); }
  bool BlankFrom(int pos) const {
    for (int p = pos; p <= maxLength; ++p)
      if (!IsBlank(At(p))) return false;
    return true;
  }
  // Gives 6 for "ab cd", 1 for a blank field and maxLength + 1 for a full one.
  int AfterLastNonBlank() const {
    int p = maxLength;
    while (p >= 1 && IsBlank(At(p))) --p;
    return p + 1;
  }
  void Refill(std::string text) {
    text.resize(static_cast<size_t>(maxLength), ' ');
    buf = text;
  }
  bool HasSelection() const { return selStart > 0 && selEnd > 0 && selStart != selEnd; }
  int SelLow() const { return std::min(selStart, selEnd); }
  int SelHigh() const { return std::max(selStart, selEnd); }
  void ClearSelection() { selStart = selEnd = 0; }

  void Draw() {
    scroll = std::min(scroll, cursor);
    // The cursor may stand one cell to the right of the text shown. With width 10 and the cursor
    // at 15, scroll becomes 5: positions 5 to 14 are drawn and the cursor follows them.
    if (scroll + width < cursor) scroll = cursor - width;
    if (scroll < 1) scroll = 1;
    console::MoveCursor(column, row);
    const uint8_t normal = console::CurrentAttr();
    // Keeps the text colour and sets the background half of the attribute to 8 for selected
    // characters.
    const uint8_t highlight = static_cast<uint8_t>((normal & 0x0F) | 0x80);
    int drawn = 0;
    for (int i = 0; i < width; ++i) {
      int pos = scroll + i;
      if (pos > maxLength) break;
      bool selected = HasSelection() && pos >= SelLow() && pos < SelHigh();
      console::CurrentAttr() = selected ? highlight : normal;
      uint8_t ch = At(pos);
      console::WriteText(&ch, 1);
      ++drawn;
    }
    console::CurrentAttr() = normal;
    if (drawn < console::ScreenColumns) console::ClearToLineEnd();
    console::MoveCursor(column + (cursor - scroll), row);
  }

  // Draws the start of the text plainly at the field's place.
  void DrawPlain() {
    console::MoveCursor(column, row);
    int n = std::min(width, maxLength);
    if (n > 0) console::WriteText(std::string_view(buf.data(), static_cast<size_t>(n)));
    console::MoveCursor(column, row);
  }

  void Insert(uint8_t c) {
    if (cursor > maxLength) {
      speech::WarningTone();
      return;
    }
    buf.insert(buf.begin() + (cursor - 1), static_cast<char>(c));
    // The insertion made the text one longer, so its last character, often a blank, drops off to
    // keep the fixed length.
    buf.resize(static_cast<size_t>(maxLength));
    if (speakTyped) speech::SpeakLetter(c);
    ++cursor;
  }

  // Removes the character at pos; a blank comes in at the end.
  uint8_t DeleteAt(int pos) {
    uint8_t c = At(pos);
    buf.erase(buf.begin() + (pos - 1));
    buf.push_back(' ');
    return c;
  }

  void Copy() {
    std::string text;
    if (HasSelection()) {
      text = buf.substr(SelLow() - 1, SelHigh() - SelLow());
    } else {
      // With nothing selected the whole text is copied as a line, without its trailing blanks and
      // with a line end.
      text = buf.substr(0, AfterLastNonBlank() - 1) + "\r\n";
    }
    console::CopyToClipboard(text);
  }

  void Paste() {
    if (!editable) return;
    std::string clip = console::PasteFromClipboard(static_cast<size_t>(maxLength) + 1);
    // The field holds a single line, so the paste stops at the first line end.
    size_t cut = clip.find_first_of("\r\n");
    if (cut != std::string::npos) clip.resize(cut);
    if (firstKey) {
      speech::WaitSilent();
      speech::WaitSilent();
      Refill("");
      cursor = 1;
      ClearSelection();
    }
    std::string head, tail;
    if (HasSelection()) {
      head = buf.substr(0, SelLow() - 1);
      tail = buf.substr(SelHigh() - 1);
      cursor = SelLow();
    } else {
      // The cursor may be past the last position; the whole text is then the head and nothing
      // follows it.
      head = buf.substr(0, std::min(cursor - 1, maxLength));
      tail = cursor - 1 < maxLength ? buf.substr(cursor - 1) : "";
    }
    // Refill cuts what no longer fits. Pasting "XY" at position 3 of "abcd" gives "abXYcd", with
    // the cursor on 5.
    Refill(head + clip + tail);
    // The pasted text becomes the selection, so it is drawn highlighted and a second paste
    // straight after replaces it.
    selStart = cursor;
    cursor = std::min(cursor + static_cast<int>(clip.size()), maxLength + 1);
    selEnd = cursor;
  }

  // F1: says the next item from the cursor and moves past it.
  void ReadNextItem() {
    int p = cursor;
    while (p <= maxLength && IsBlank(At(p))) ++p;
    if (p > maxLength) {
      speech::WarningTone();
      return;
    }
    uint8_t x = At(p);
    auto isDigit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    auto isLetter = [](uint8_t c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 128;
    };
    int start = p;
    // A minus sign begins a number, so repeated F1 over "rua 25-3" says "rua", "25" and "-3". A
    // minus with no digit after it is spoken alone.
    if (isDigit(x) || x == '-') {
      ++p;
      while (p <= maxLength && isDigit(At(p))) ++p;
      speech::Speak(buf.substr(start - 1, p - start));
    } else if (isLetter(x)) {
      while (p <= maxLength && isLetter(At(p))) ++p;
      std::string word = buf.substr(start - 1, p - start);
      bool consonantsOnly = true;
      for (char ch : word) {
        char u = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // A word made up of these consonants, such as "CTRL", is spelled; one other letter or an
        // accented one makes it a spoken word. strchr also finds the closing zero of its string,
        // hence the test of u.
        if (static_cast<uint8_t>(ch) >= 128 || !std::strchr("BCDFGHJKLMNPQRSTVXZ", u) || u == 0)
          consonantsOnly = false;
      }
      if (consonantsOnly)
        speech::SpellText(word);
      else
        speech::Speak(word);
    } else {
      ++p;
      speech::SpellText(std::string(1, static_cast<char>(x)));
    }
    // Leaves the cursor just after the item, so the next F1 goes on from there.
    cursor = p;
  }

  void CtrlRight() {
    // Trailing blanks do not count as text. In "ab cd" the cursor goes from 1 to 4, and the next
    // time to 6 with a tone, as there is no further word.
    int end = AfterLastNonBlank();
    int p = cursor;
    while (p < end && !IsBlank(At(p))) ++p;
    while (p < end && IsBlank(At(p))) ++p;
    if (p >= end) {
      speech::WarningTone();
      cursor = end;
    } else {
      speech::WaitSilent();
      cursor = p;
    }
  }

  void CtrlLeft() {
    // Starting one place back makes the key leave a word whose first letter is under the cursor:
    // in "ab cd" it goes from 5 to 4, then from 4 to 1.
    int p = cursor - 1;
    while (p >= 1 && IsBlank(At(p))) --p;
    if (p < 1) {
      speech::WarningTone();
      cursor = 1;
      return;
    }
    while (p > 1 && !IsBlank(At(p - 1))) --p;
    speech::WaitSilent();
    cursor = p;
  }

  void ChangeSpeed() {
    speech::PlayNamedSound("_VELOC");
    int last = 0;
    // Takes the keys already waiting as well, and the last one decides the level. A special key is
    // read whole, so that its code is not taken for a digit.
    do {
      last = console::NextKey();
      if (last == 0) {
        console::NextKey();  // a special key is not a level
        last = -1;
      } else {
        speech::SpeakLetter(static_cast<uint8_t>(last));
      }
    } while (console::KeyWaiting());
    // Esc and Enter leave the speech running as it is.
    if (last == kEsc || last == kEnter) return;
    int level = last - '0';
    if (level < 1 || level > 5) level = 0;  // the settings' level, or 3
    // The running speech is closed before it is started again at the new level.
    speech::FinishSpeech();
    const speech::SpeechStart start =
        speech::StartSpeech(level, settings::GetFamilySetting("ECOTERM", "DIRECOTERM"));
    if (!start.Ok()) {
      if (SpeechRestartFailed())
        SpeechRestartFailed()(start);
      else
        speech::ShowStartFailure(start);
    }
  }

  // Returns a key code that ends the edit, or -1 to go on.
  int OrdinaryKey(int k) {
    // Ctrl+C (3) and Ctrl+V (22) work on the selection, so they keep it. Other ordinary keys drop
    // it, and a typed character is therefore inserted at the cursor without replacing the selected
    // text.
    if (k != 3 && k != 22) ClearSelection();
    const bool first = firstKey;
    if (k >= 32 && k != 127) {
      if (!editable) return -1;
      // The first character typed replaces the text offered in the field. Once another key has
      // been used, such as an arrow, typing inserts instead.
      if (first && !BlankFrom(cursor)) {
        speech::WaitSilent();
        speech::WaitSilent();
        Refill("");
        cursor = 1;
      }
      Insert(static_cast<uint8_t>(k));
      return -1;
    }
    switch (k) {
      // These end the edit, and EditField passes the code on to its caller.
      case kEnter: case kCtrlEnter: case kEsc: case kTab:
        return k;
      case 8:
        if (cursor <= 1) {
          speech::WarningTone();
          // Nothing was erased: the next character typed still replaces
          // the whole field, as it would have without this key.
          keepFirstKey = first;
        } else if (editable) {
          // The cursor steps back first, so that it ends on the place of the erased character,
          // which DeleteAt returns to be spoken.
          --cursor;
          uint8_t c = DeleteAt(cursor);
          speech::PlayNamedSound("_DEL");
          speech::SpeakLetter(c);
        }
        return -1;
      case 127: {
        if (!editable) return -1;
        // Finds the start of the word before the cursor, passing over blanks between them. In "ab
        // cd " with the cursor at 7, p stops at 3 and positions 4 to 6 go, spoken from the last to
        // the first.
        int p = cursor - 1;
        while (p >= 1 && IsBlank(At(p))) --p;
        while (p >= 1 && !IsBlank(At(p))) --p;
        int from = p + 1;
        if (from >= cursor) {
          speech::WarningTone();
          return -1;
        }
        speech::PlayNamedSound("_DEL");
        while (cursor > from) {
          --cursor;
          speech::SpeakLetter(DeleteAt(cursor));
        }
        return -1;
      }
      case 4:
        if (editable) {
          // Blanks the text from the cursor on; the length and the cursor stay as they are.
          for (int p = cursor; p <= maxLength; ++p) buf[p - 1] = ' ';
          speech::PlayNamedSound("_APFCPO");
        }
        return -1;
      case 19:
        if (editable) {
          int n = std::min(cursor - 1, maxLength);
          // Drops the text before the cursor and moves the rest to the start: "abcdef" with the
          // cursor at 4 becomes "def".
          Refill(buf.substr(static_cast<size_t>(n)));
          cursor = 1;
          speech::PlayNamedSound("_APICPO");
        }
        return -1;
      case 25:
        if (editable) {
          Refill("");
          cursor = 1;
          speech::PlayNamedSound("_CPOAPA");
        }
        return -1;
      case 21:
        if (editable) {
          // Also undoes the replacement made by the first typed character, since initial is not
          // changed during the edit.
          Refill(initial);
          cursor = 1;
          for (int i = 0; i < 3; ++i) speech::WarningTone();
        }
        return -1;
      case 11:
        speech::Speak(std::to_string(cursor));
        return -1;
      case 3:
        Copy();
        return -1;
      case 22:
        Paste();
        return -1;
      case 28:
        // Ctrl+\: the field's phone number as dial tones (characters other
        // than digits, "#", "*" and "," are passed over).
        speech::PlayDialTones(buf);
        return -1;
      default:
        if (first && !BlankFrom(cursor)) {
          speech::WaitSilent();
          speech::WaitSilent();
        }
        return -1;
    }
  }

  int SpecialKey(int code, bool alt) {
    switch (code) {
      case kLeft:
        if (cursor <= 1) {
          speech::WarningTone();
        } else {
          --cursor;
          // Left says the character it lands on, while Right says the one it has just passed.
          speech::SpeakLetter(At(cursor));
        }
        return -1;
      case kRight:
        if (cursor > maxLength) {
          speech::WarningTone();
        } else {
          uint8_t c = At(cursor);
          ++cursor;
          if (alt && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            speech::PlayNamedSound("_FON" + std::to_string(c));
          else
            speech::SpeakLetter(c);
        }
        return -1;
      case kHome: cursor = 1; return -1;
      case kEnd: cursor = AfterLastNonBlank(); return -1;
      case kCtrlRight: CtrlRight(); return -1;
      case kCtrlLeft: CtrlLeft(); return -1;
      case kDelete:
        if (!editable) return -1;
        if (HasSelection()) {
          int low = SelLow(), count = SelHigh() - SelLow();
          cursor = low;
          speech::PlayNamedSound("_DEL");
          // The text closes up after each removal, so erasing at the same place count times
          // removes the whole selection in reading order.
          for (int i = 0; i < count; ++i) speech::SpeakLetter(DeleteAt(low));
          ClearSelection();
        } else if (cursor <= maxLength) {
          uint8_t c = DeleteAt(cursor);
          speech::PlayNamedSound("_DEL");
          speech::SpeakLetter(c);
        } else {
          speech::WarningTone();
        }
        return -1;
      case kF1:
        // Ends the edit with a code of its own, leaving the key's action to the caller.
        if (alt) return kEditAltF1;
        ReadNextItem();
        return -1;
      case kCtrlF1: speech::Speak(buf.substr(0, AfterLastNonBlank() - 1)); return -1;
      case kF4:
        speakTyped = !speakTyped;
        speech::PlayNamedSound(speakTyped ? "_FALACI" : "_FALDLG");
        return -1;
      case kCtrlF4: ChangeSpeed(); return -1;
      case kF8: speech::SpeakTimeNow(); return -1;
      case kCtrlF8: speech::SpeakDateNow(); return -1;
      case kF12:
        // Blanks under the cursor, or a program that could not be started.
        if (!OpenWord(HelpWordAt(buf, cursor))) speech::WarningTone();
        return -1;
      case kCtrlF9:
        if (!alt) return kEditCtrlF9;
        reading::ReviewScreen();  // the next pass draws the field again
        return -1;
      case kCtrlInsert: Copy(); return -1;
      case kShiftInsert: Paste(); return -1;
      default:
        // These codes are passed over. Others not handled above end the edit, which is how a form
        // gets Up, Down, Page Up and F9.
        if (code >= 120 && code <= 129) return -1;
        return code;
    }
  }

  int Run() {
    for (;;) {
      // Drawing at the start of each pass shows what the last key did and sets the scroll for the
      // new cursor.
      Draw();
      int k = console::NextKey();
      // A key cuts off what is being said, before its own action speaks.
      speech::StopSpeech();
      bool shift = ShiftHeld();
      int result;
      if (k == 0) {
        int code = console::NextKey();
        bool alt = console::LastKeyAltHeld();
        if (code == 16 || code == 17 || code == 18) {
          // ALT+Q/W/E: the next key is taken as typed, e.g. "/" on a
          // keyboard where it needs AltGr.
          k = console::NextKey();
          if (k == 0) {
            // A special key after ALT+Q/W/E is taken whole and dropped, so its code is not
            // inserted as a character.
            console::NextKey();
            firstKey = false;
            continue;
          }
          result = OrdinaryKey(k);
        } else {
          // The selection is fixed where the cursor stood before the key and closed where it
          // stands after it. Shift+Right from position 3 gives 3 and 4, which selects the one
          // character at 3.
          if (shift && !HasSelection()) selStart = selEnd = cursor;
          // A special key without Shift drops the selection, except Ctrl+Insert, which copies it,
          // and Shift+Insert, which pastes over it.
          if (!shift && code != kShiftInsert && code != kCtrlInsert) ClearSelection();
          result = SpecialKey(code, alt);
          if (shift) selEnd = cursor;
        }
      } else {
        result = OrdinaryKey(k);
      }
      // False after the first key, unless that key was a Backspace at the start of the field,
      // which asked for it to be kept.
      firstKey = keepFirstKey;
      keepFirstKey = false;
      if (result >= 0) return result;
    }
  }
};

}  // namespace

bool SpeakTypedCharacters() { return speakTyped; }
void SetSpeakTypedCharacters(bool on) { speakTyped = on; }

std::string HelpWordAt(const std::string& text, int position) {
  const int n = static_cast<int>(text.size());
  // A position outside the text gives an empty word, which covers a cursor standing after the last
  // character.
  if (position < 1 || position > n || IsBlank(static_cast<uint8_t>(text[position - 1])))
    return "";
  int first = position, last = position;
  while (first > 1 && !IsBlank(static_cast<uint8_t>(text[first - 2]))) --first;
  while (last < n && !IsBlank(static_cast<uint8_t>(text[last]))) ++last;
  std::string word = text.substr(first - 1, last - first + 1);
  // These signs are taken off both ends but kept inside the word, so "<casa>" gives "casa". A word
  // made up of them alone gives an empty result.
  static const std::string kStrip = "\"(*-.<=>[_{";
  size_t b = word.find_first_not_of(kStrip);
  if (b == std::string::npos) return "";
  size_t e = word.find_last_not_of(kStrip);
  return word.substr(b, e - b + 1);
}

// Edits text in place and returns the code of the key that ended it. The text is replaced
// whichever key that was, Esc included, so a caller that wants to cancel must keep its own copy.
int EditField(std::string& text, int column, int row, bool editable, int width, int maxLength) {
  Editor ed;
  ed.maxLength = std::clamp(maxLength, 0, kEditMaxLength);
  ed.width = std::clamp(width, 0, ed.maxLength);
  ed.column = std::max(column, 1);
  ed.row = std::max(row, 1);
  const console::Region& region = console::RegionBounds();
  // On the bottom row, writing the last cell of the region would scroll it, so the field gives up
  // one column: at column 29 with width 52 in an 80-column region it is narrowed to 51.
  if (ed.row >= region.Height() && ed.column + ed.width > region.Width() && ed.width > 0)
    --ed.width;
  ed.editable = editable;
  ed.initial = text.substr(0, static_cast<size_t>(ed.maxLength));
  ed.Refill(ed.initial);
  int key = ed.Run();
  ed.DrawPlain();
  // The filling blanks are taken off again, and with them blanks the user typed at the end. A
  // field of blanks gives an empty text.
  size_t end = ed.buf.find_last_not_of(' ');
  text = end == std::string::npos ? std::string() : ed.buf.substr(0, end + 1);
  return key;
}

int EditFieldToEdge(std::string& text, int column, int row, bool editable, int maxLength) {
  const console::Region& region = console::RegionBounds();
  // Counts the field's own column, so column 29 of an 80-column region leaves 52. A column beyond
  // the edge gives a negative width, which is raised to 0.
  int width = region.Width() - column + 1;
  return EditField(text, column, row, editable, std::max(width, 0), maxLength);
}

void SetSpeechRestartFailed(std::function<void(const speech::SpeechStart&)> handler) {
  SpeechRestartFailed() = std::move(handler);
}

std::string AskLine() {
  std::string text;
  const int column = console::CursorColumn();
  // The length limit keeps the line short of column 80. The ending key is not looked at, so Esc
  // returns the text typed so far just as Enter does.
  EditFieldToEdge(text, column, console::CursorRow(), true, 80 - column);
  console::WriteLine();
  return text;
}

}  // namespace ui
