// The programmed ALT keys: the list of definitions, its five-line file, the
// key that runs a definition and the dialogue that programs one.
#include "reading/alt_keys.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "base/codepage.h"
#include "base/family_settings.h"
#include "base/private_file.h"
#include "base/settings.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "reading/active_emulator.h"
#include "reading/screen_reading.h"
#include "speech/messages.h"
#include "speech/speech.h"

namespace reading {
namespace {

constexpr int kColumns = 80;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kEnter = 13;
constexpr const char* kDefaultFileName = "ecoterm.amb";

std::vector<AltKey>& List() {
  static std::vector<AltKey> list;
  return list;
}

// The file the list was last loaded from (or asked to be): saving goes back
// there, so the user's definitions come back on the next connection.
std::string& LoadedFrom() {
  static std::string path;
  return path;
}

std::string DefaultFile() { return settings::SettingsFolder() + "/" + kDefaultFileName; }

// ---- Reading the file ----

enum class LineResult { Line, End, Error };

// One line without its CR LF or LF, cut to `max` characters; the rest of a
// longer line is read and dropped. End when nothing was left to read.
LineResult ReadLine(FILE* file, size_t max, std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    const int c = std::getc(file);
    if (c == EOF) {
      if (std::ferror(file)) return LineResult::Error;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (line.size() < max + 1) line += static_cast<char>(c);  // one more for a CR
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > max) line.resize(max);
  return any ? LineResult::Line : LineResult::End;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The file's bytes whole; empty when it cannot be read.
std::string FileBytes(const std::string& path) {
  std::string bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) bytes.append(block, n);
  std::fclose(file);
  return bytes;
}

// The file's encoding: UTF-8 when it is valid UTF-8 (a new or plain ASCII
// file too), Windows-1252 otherwise; it is written back the same way.
bool IsUtf8File(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  return codepage::IsValidUtf8(FileBytes(path));
}

// A decimal number after optional blanks, with an optional sign; false when
// there is none or it does not fit 32 bits.
bool ReadNumber(const std::string& text, size_t& at, int& value) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
  long long n = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    n = n * 10 + (text[at++] - '0');
    if (n > INT_MAX) return false;
  }
  value = static_cast<int>(negative ? -n : n);
  return true;
}

uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

enum class FileState {
  Missing,     // no file there (or no regular file: writing will say why)
  Unreadable,  // a file there that cannot be read
  Read,        // every record read
  Damaged,     // a record that cannot be read, or more than the list holds
};

// The file's records into list (cleared first), as far as they can be read.
FileState ReadRecords(const std::string& path, std::vector<AltKey>& list) {
  list.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? FileState::Missing : FileState::Unreadable;
  // A directory or a device in the file's place is no file of keys.
  if (!S_ISREG(st.st_mode)) return FileState::Missing;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return FileState::Unreadable;
  // Texts in a UTF-8 file become the Windows-1252 the screen compares with.
  const bool utf8 = codepage::HasUtf8Text(FileBytes(path));
  auto decoded = [utf8](std::string& text) {
    if (utf8) text = codepage::Utf8ToCp1252(text);
  };

  std::string line;
  FileState state = FileState::Read;
  for (;;) {
    // The key: the first character of the first line that is neither empty
    // nor a "*" separator.
    LineResult got;
    while ((got = ReadLine(file, kAltKeyTextMax, line)) == LineResult::Line &&
           (line.empty() || line[0] == '*')) {
    }
    if (got == LineResult::End) break;
    if (got == LineResult::Error || list.size() >= kMaxAltKeys) {
      state = FileState::Damaged;
      break;
    }
    decoded(line);
    AltKey definition;
    definition.key = Upper(static_cast<uint8_t>(line[0]));

    size_t at = 0;
    if (ReadLine(file, kAltKeyTextMax, line) != LineResult::Line ||
        !ReadNumber(line, at, definition.column) || !ReadNumber(line, at, definition.row) ||
        ReadLine(file, kAltKeyTextMax, definition.text) != LineResult::Line ||
        ReadLine(file, kAltActionMax, definition.action) != LineResult::Line) {
      state = FileState::Damaged;
      break;
    }
    decoded(definition.text);
    decoded(definition.action);
    list.push_back(std::move(definition));
  }
  std::fclose(file);
  return state;
}

std::string FileText(const std::vector<AltKey>& list) {
  std::string text;
  for (const AltKey& d : list) {
    text += "*\r\n";
    text += static_cast<char>(d.key);
    text += "\r\n" + std::to_string(d.column) + " " + std::to_string(d.row) + "\r\n";
    text += d.text + "\r\n" + d.action + "\r\n";
  }
  return text;
}

void SaveFailed(const char* key) {
  console::MoveCursor(1, ScreenLines() + 1);
  messages::StatusMessage(key);
}

// Whether the file may be written over: one that holds records this
// program cannot read keeps them, and the user hears why nothing was saved.
bool MayReplace(const std::string& path, std::vector<AltKey>& held) {
  const FileState state = ReadRecords(path, held);
  if (state == FileState::Damaged || state == FileState::Unreadable) {
    SaveFailed("TNALTINT");
    return false;
  }
  return true;
}

// Writes the list in the file's place in one step, so a failed write never
// leaves the user's definitions cut short.
bool WriteRecords(const std::string& path, const std::vector<AltKey>& list) {
  bool refused = false;
  const std::string text = IsUtf8File(path) ? codepage::ToUtf8(FileText(list)) : FileText(list);
  if (base::ReplacePrivateFile(path, text, nullptr, &refused)) return true;
  SaveFailed(refused ? "TNARQREC" : "TNTRUNC");
  return false;
}

enum class Change { Add, Replace, Remove };

// One change of the dialogue made to what the file holds now (a copy of
// the program started meanwhile may have added to it), then written back;
// the list in memory becomes the file's. A file that cannot be read whole
// is left as it is and the change stays in memory only.
bool SaveChange(Change change, AltKey definition) {
  const std::string path = AltKeysSaveFile();
  std::vector<AltKey> held;
  const bool replaceable = MayReplace(path, held);
  std::vector<AltKey>& list = replaceable ? held : List();
  auto same = std::find_if(list.begin(), list.end(),
                           [&](const AltKey& d) { return d.key == definition.key; });
  if (change == Change::Remove) {
    if (same != list.end()) list.erase(same);
  } else if (change == Change::Replace && same != list.end()) {
    *same = std::move(definition);
  } else if (list.size() < kMaxAltKeys) {
    list.insert(list.begin(), std::move(definition));
  } else {
    if (replaceable) SaveFailed("TNNAOPRG");
    return false;
  }
  if (!replaceable) return false;
  List() = held;
  return WriteRecords(path, held);
}

void ReportReadError(size_t count) {
  messages::SayMessage("TNERRALT", 1);
  speech::WriteAndSpeakNumber(static_cast<long>(count));
  console::WriteLine();
}

// ---- Running a definition ----

bool Matches(const AltKey& definition) {
  for (size_t i = 0; i < definition.text.size(); ++i) {
    const long column = static_cast<long>(definition.column) + static_cast<long>(i);
    if (column > kColumns) break;
    // A key text placed off the screen never stands there.
    if (column < 1 || definition.row < 1 || definition.row > console::ScreenRows()) return false;
    if (console::CharAt(static_cast<int>(column), definition.row) !=
        static_cast<uint8_t>(definition.text[i]))
      return false;
  }
  return true;
}

// The action's four numbers: each a run of digits (none: 0) followed by one
// separator character.
void ReadArea(const std::string& action, int numbers[4]) {
  size_t at = 1;
  for (int n = 0; n < 4; ++n) {
    long value = 0;
    while (at < action.size() && action[at] >= '0' && action[at] <= '9') {
      value = std::min(value * 10 + (action[at] - '0'), 100000L);
      ++at;
    }
    numbers[n] = static_cast<int>(value);
    if (at < action.size()) ++at;
  }
}

// ---- The dialogue ----

// An answer: the key said back and taken in capitals; a special key is
// taken whole (0 and its code) and comes back as 0.
uint8_t ReadAnswer() { return Upper(speech::ReadKeyEchoed()); }

void Clear() { messages::StatusMessage(""); }

}  // namespace

std::vector<AltKey>& AltKeys() { return List(); }

void ResetAltKeys() {
  List().clear();
  LoadedFrom().clear();
}

std::string AltKeysFile(const std::string& name) {
  const std::string chosen =
      name.empty() ? settings::GetFamilySetting("ECOTERM", "ARQALTS") : name;
  return chosen.empty() ? DefaultFile() : settings::SettingsFile(chosen);
}

void LoadAltKeys(const std::string& name) {
  const std::string path = AltKeysFile(name);
  LoadedFrom() = path;
  if (ReadRecords(path, List()) == FileState::Damaged) ReportReadError(List().size());
}

std::string AltKeysSaveFile() {
  return LoadedFrom().empty() ? AltKeysFile("") : LoadedFrom();
}

bool SaveAltKeys() {
  const std::string path = AltKeysSaveFile();
  std::vector<AltKey> held;
  return MayReplace(path, held) && WriteRecords(path, List());
}

bool RunAltKey(char key, bool toneWhenNone) {
  FlushPendingOutput();
  const uint8_t wanted = Upper(static_cast<uint8_t>(key));
  const AltKey* found = nullptr;
  for (const AltKey& definition : List()) {
    if (definition.key == wanted && Matches(definition)) {
      found = &definition;
      break;
    }
  }
  if (!found) {
    if (toneWhenNone) {
      speech::WarningTone();
      speech::WarningTone();
    }
    return false;
  }
  const std::string action = found->action;  // the list may change while speaking
  if (action.empty()) return true;
  const uint8_t letter = Upper(static_cast<uint8_t>(action[0]));
  if (letter != 'L' && letter != 'S' && letter != 'D' && letter != 'G') return true;

  int area[4];
  ReadArea(action, area);
  const int cursorColumn = console::CursorColumn();
  const int cursorRow = console::CursorRow();
  const int firstRow = std::max(area[0] ? area[0] : cursorRow, 1);
  const int firstColumn = area[1] ? area[1] : cursorColumn;
  const int lastRow = std::min(area[2] ? area[2] : cursorRow, ScreenLines());
  const int lastColumn = area[3] ? area[3] : cursorColumn;

  for (int row = firstRow; row <= lastRow; ++row) {
    if (letter == 'G') {
      SaveCells(row, firstColumn, lastColumn);
    } else {
      // A key pressed meanwhile stops the reading and stays for its reader.
      if (console::KeyWaiting()) break;
      SpeakCells(row, firstColumn, lastColumn, letter != 'L');
    }
    speech::WaitSilent();
  }
  return true;
}

bool PickPosition(int& column, int& row) {
  const int lines = std::max(ScreenLines(), 1);
  for (;;) {
    column = std::clamp(column, 1, kColumns);
    row = std::clamp(row, 1, lines);
    console::MoveCursor(column, row);
    speech::SpeakLetter(console::CharAt(column, row));
    const uint8_t k = console::NextKey();
    if (k == kEsc) return false;
    if (k == kEnter) return true;
    if (k != 0) continue;
    switch (console::NextKey()) {
      case console::Code(console::KeyCode::Up): --row; break;
      case console::Code(console::KeyCode::Down): ++row; break;
      case console::Code(console::KeyCode::Left): --column; break;
      case console::Code(console::KeyCode::Right): ++column; break;
      default: break;
    }
  }
}

void ProgramAltKey() {
  FlushPendingOutput();
  const int savedColumn = console::CursorColumn();
  const int savedRow = console::CursorRow();
  const int lines = ScreenLines();

  // Each step returns false when the user gives up.
  auto dialogue = [&]() -> bool {
    messages::StatusMessage("TNLETPRG");
    const uint8_t key = ReadAnswer();
    Clear();
    if (key < 'A' || key > 'Z') return false;

    AltKey definition;
    definition.key = key;
    int keyEndColumn = 1, keyEndRow = 1;
    console::SetRegion(1, 1, kColumns, lines + 1);
    console::MoveCursor(1, lines + 1);

    messages::StatusMessage("TNUSACHV");
    const uint8_t usesText = ReadAnswer();
    if (usesText == kEsc) return false;
    Clear();
    if (usesText == 'S') {
      messages::StatusMessage("TNINICHV");
      if (!PickPosition(definition.column, definition.row)) return false;
      Clear();
      messages::StatusMessage("TNFIMCHV");
      keyEndColumn = definition.column;
      keyEndRow = definition.row;
      if (!PickPosition(keyEndColumn, keyEndRow)) return false;
      Clear();
      for (int column = definition.column; column <= keyEndColumn; ++column) {
        const uint8_t c = console::CharAt(column, definition.row);
        // A line break inside the text would break the file's records.
        if (c == '\r' || c == '\n') break;
        definition.text += static_cast<char>(c);
      }
    }

    std::vector<AltKey>& list = List();
    auto existing = std::find_if(list.begin(), list.end(),
                                 [&](const AltKey& d) { return d.key == definition.key; });
    bool replace = false;
    if (existing != list.end()) {
      // Reprogramming or deleting a key destroys it: only a key pressed
      // after the question answers.
      const uint8_t choice =
          Upper(speech::ReadAnswerAfter([] { messages::StatusMessage("TNCHVEXI"); }));
      if (choice == kEsc) return false;
      Clear();
      if (choice == 'A' || choice == 'B') {
        // Saved at once: a removal kept only in memory would come back at
        // the next start.
        SaveChange(Change::Remove, definition);
        return true;
      }
      replace = choice != 'S';
    }
    if (!replace && list.size() >= kMaxAltKeys) return false;

    int startColumn = keyEndColumn, startRow = keyEndRow;
    messages::StatusMessage("TNINIARE");
    if (!PickPosition(startColumn, startRow)) return false;
    Clear();
    int endColumn = startColumn, endRow = startRow;
    messages::StatusMessage("TNFIMARE");
    if (!PickPosition(endColumn, endRow)) return false;
    Clear();

    messages::StatusMessage("TNLESOLG");
    const uint8_t action = ReadAnswer();
    if (action != 'D' && action != 'G' && action != 'L' && action != 'S') return false;
    Clear();

    definition.action = std::string(1, static_cast<char>(action)) + std::to_string(startRow) +
                        "," + std::to_string(startColumn) + "," + std::to_string(endRow) + "," +
                        std::to_string(endColumn);
    SaveChange(replace ? Change::Replace : Change::Add, std::move(definition));
    return true;
  };

  if (!dialogue()) {
    Clear();
    messages::StatusMessage("TNNAOPRG");
  }
  console::Pause(1000);
  Clear();
  speech::WarningTone();
  console::SetRegion(1, 1, kColumns, std::max(lines, 1));
  console::MoveCursor(savedColumn, savedRow);
}

}  // namespace reading
