// The Braille output: settings, the window over the console's cells, the
// display's keys, and the messages that flash on it.
#include "core/braille_output.h"

#include <chrono>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "base/family_settings.h"
#include "base/settings.h"
#include "braille/braille_window.h"
#include "console/console.h"
#include "link/brlapi_display.h"
#include "link/louis_table.h"
#include "reading/screen_review.h"
#include "speech/messages.h"
#include "speech/speech.h"

namespace core {
namespace {

using Clock = std::chrono::steady_clock;
using brailledisplay::Key;

// Keeps a Braille display in step with the console and turns its keys into console key presses.
// StartBraille reads the settings, loads the dot table, opens the display and registers
// UpdateBraille as the console's pump hook. Each pass of that hook drains the display's keys,
// expires a flashed message, follows the cursor and writes the row's cells if they changed. All
// steps share the one BrailleState behind B(), and its active flag gates them: once Stop has
// cleared it, the hook may still run but returns at once.
enum class Routing { Row, Arrows, Off };

// Posted by the callback given to StartWatcher. It carries no data, since UpdateBraille reads the
// keys themselves.
constexpr unsigned kMsgBrailleWake = 0x0B00;

struct BrailleState {
  bool active = false;
  braille::DotTable table{};
  braille::Options options;
  braille::Window window;
  Routing routing = Routing::Row;
  // Zero or less turns flashed messages off; StartBraille caps it at 600.
  int messageSeconds = 4;
  // Means something only while window.message is not empty, so clearing a message leaves it alone.
  Clock::time_point messageEnd;
  std::vector<uint8_t> shown;  // the cells last written
};

BrailleState& B() {
  static BrailleState state;
  return state;
}

// Upper-cases the value so that StartBraille's comparisons take sim as SIM. Values that must keep
// their case, such as the table's path, are read with GetFamilySetting directly.
std::string Setting(const char* key) {
  std::string value = settings::GetFamilySetting("BRAILLE", key);
  for (char& c : value) c = char(std::toupper(static_cast<unsigned char>(c)));
  return value;
}

// The console's cell as Windows-1252.
uint8_t AnsiCell(int column, int row) {
  const uint8_t c = console::Screen().Char(column, row);
  return console::OemFont() ? codepage::OemToAnsi(c) : c;
}

// Counts from 1 over the whole console, not inside the region: left 0 and cursorColumn 4 give 5.
// That leaves 0 free to tell RowCells that the cursor is on another row.
int CursorColumn() {
  const console::TextScreen& screen = console::Screen();
  return screen.region.left + screen.cursorColumn + 1;
}
int CursorRow() {
  const console::TextScreen& screen = console::Screen();
  return screen.region.top + screen.cursorRow + 1;
}

// Runs as the message-shown hook. A new message restarts the time, because the old end is
// overwritten; WakeAt gets the same moment at which UpdateBraille will clear the message.
void Flash(const std::string& ansi) {
  BrailleState& b = B();
  if (!b.active || ansi.empty() || b.messageSeconds <= 0) return;
  braille::ShowMessage(b.window, ansi);
  b.messageEnd = Clock::now() + std::chrono::seconds(b.messageSeconds);
  brailledisplay::WakeAt(b.messageEnd);
}

console::KeyEvent KeyOf(console::Vk vk) {
  console::KeyEvent key;
  key.vk = vk;
  return key;
}

// A count of zero presses nothing, which Route relies on when the cursor is already on the right
// row or column.
void Press(console::Vk vk, int times = 1) {
  for (int i = 0; i < times; ++i) console::PressKey(KeyOf(vk));
}

// A routing key: the review cursor goes to the cell; otherwise the host's
// cursor, by the arrow keys a person would press.
void Route(int cell) {
  BrailleState& b = B();
  const int column = braille::RoutedColumn(b.window, cell);
  if (column == 0) return;
  const int row = b.window.row;
  const console::Region& region = console::Screen().region;
  if (reading::ReviewRunning()) {
    // Column and row count from 1 over the console, the region's edges from 0, so the results
    // count from 1 inside the region: row 5 with top 2 becomes 3.
    reading::MoveReviewCursor(column - region.left, row - region.top);
    return;
  }
  if (b.routing == Routing::Off) return;
  const int rows = row - CursorRow();
  // In Row mode a cell on another row does nothing; Arrows alone may send Up or Down. With the
  // cursor on row 10 and the cell on row 7, rows is -3 and Up is pressed three times.
  if (rows != 0 && b.routing != Routing::Arrows) return;
  Press(rows < 0 ? console::Vk::Up : console::Vk::Down, rows < 0 ? -rows : rows);
  const int columns = column - CursorColumn();
  Press(columns < 0 ? console::Vk::Left : console::Vk::Right, columns < 0 ? -columns : columns);
}

void TypeChar(char32_t unicode) {
  const int ansi = codepage::UnicodeToCp1252(unicode);
  if (ansi > 0) console::PressKey(KeyOf(console::Vk::Other), uint8_t(ansi));
}

void HandleKey(const Key& key) {
  BrailleState& b = B();
  const bool pan = key.kind == Key::PanLeft || key.kind == Key::PanRight;
  // Panning leaves a message up. Any other key clears it first and then still does its own work,
  // so Route looks its cell up with the message already gone.
  if (!pan) braille::ClearMessage(b.window);
  switch (key.kind) {
    case Key::Route: Route(key.arg); break;
    case Key::PanLeft: braille::PanLeft(b.window); break;
    case Key::PanRight: braille::PanRight(b.window); break;
    case Key::LineUp: braille::LineUp(b.window); break;
    case Key::LineDown: braille::LineDown(b.window); break;
    case Key::Dots:
      // A dot pattern for which the table gives 0 types nothing.
      if (const uint8_t c = braille::CharOfDots(b.table, uint8_t(key.arg))) console::PressKey(KeyOf(console::Vk::Other), c);
      break;
    case Key::Char: TypeChar(char32_t(key.arg)); break;
    case Key::Enter: console::PressKey(KeyOf(console::Vk::Enter), 13); break;
    case Key::Backspace: console::PressKey(KeyOf(console::Vk::Backspace), 8); break;
    case Key::Tab: console::PressKey(KeyOf(console::Vk::Tab), 9); break;
    case Key::Escape: console::PressKey(KeyOf(console::Vk::Escape), 27); break;
    case Key::Left: Press(console::Vk::Left); break;
    case Key::Right: Press(console::Vk::Right); break;
    case Key::Up: Press(console::Vk::Up); break;
    case Key::Down: Press(console::Vk::Down); break;
    case Key::Other: break;
  }
}

// Leaves window and shown as they were; StartBraille resets both before it sets active again.
void Stop() {
  BrailleState& b = B();
  // The pump hook stays: this may run inside it.
  b.active = false;
  messages::SetMessageShownHook(nullptr);
  brailledisplay::Close();
}

}  // namespace

// Loads the table before opening the display, and sets active and the hooks only when both have
// worked, so a failed start installs no hook.
void StartBraille() {
  BrailleState& b = B();
  if (b.active) return;
  const std::string wanted = Setting("LIGADO");
  if (wanted == "NAO" || wanted == "NÃO" || wanted == "N") return;
  // Any value other than a yes or a no, an empty one included, still tries to start but keeps a
  // failure quiet.
  const bool asked = wanted == "SIM" || wanted == "S";
  auto problem = [&](const std::string& what) {
    if (asked) console::Notice("Braille: " + what);
  };

  std::string error;
  std::string table = settings::GetFamilySetting("BRAILLE", "TABELA");
  if (table.empty()) table = "pt-pt-comp8.ctb";
  if (!louistable::LoadDots(settings::NativePath(table), b.table, &error)) return problem(error);
  if (!brailledisplay::Open(settings::GetFamilySetting("BRAILLE", "SERVIDOR"),
                            settings::GetFamilySetting("BRAILLE", "CHAVE"), &error))
    return problem(error);

  const std::string cursor = Setting("CURSOR");
  b.options.cursor = cursor == "CELULA" || cursor == "CÉLULA" ? braille::CursorStyle::WholeCell
                     : cursor == "NENHUM"                     ? braille::CursorStyle::None
                                                              : braille::CursorStyle::Dots78;
  const std::string attributes = Setting("ATRIBUTOS");
  b.options.attributes = attributes == "SIM" || attributes == "S";
  const std::string routing = Setting("ROTEAMENTO");
  b.routing = routing == "SETAS" ? Routing::Arrows : routing == "NAO" || routing == "NÃO" ? Routing::Off : Routing::Row;
  const std::string seconds = settings::GetFamilySetting("BRAILLE", "TEMPOMENSAGEM");
  b.messageSeconds = seconds.empty() ? 4 : std::min(settings::LeadingNumber(seconds), 600);

  braille::Reset(b.window, brailledisplay::Width(), console::ScreenColumns, console::ScreenRows());
  // Forces the first pass to write, even when the cells equal those sent before a restart.
  b.shown.clear();
  // Must come before the hooks are set, since Flash and UpdateBraille return early while it is
  // false.
  b.active = true;
  brailledisplay::StartWatcher([] { console::PostMessage({kMsgBrailleWake, 0, 0}); });
  messages::SetMessageShownHook(Flash);
  console::SetPumpHook(UpdateBraille);
}

void StopBraille() {
  if (B().active) Stop();
}

bool BrailleActive() { return B().active; }

void UpdateBraille() {
  BrailleState& b = B();
  if (!b.active) return;
  bool keys = false;
  while (std::optional<Key> key = brailledisplay::ReadKey()) {
    // Once per pass, before the first key is handled, so that speech started by one key is not cut
    // off by the next key in the same pass.
    if (!keys) speech::StopSpeech();
    keys = true;
    HandleKey(*key);
  }
  if (!brailledisplay::IsOpen()) return Stop();
  // The watcher looks at the connection again once this pass has read it,
  // the acknowledgement of its write included.
  struct Taken {
    // Being a destructor, it covers each return below: unchanged cells, a failed write and a
    // normal end.
    ~Taken() { brailledisplay::KeysTaken(); }
  } taken;
  if (!b.window.message.empty() && Clock::now() >= b.messageEnd) braille::ClearMessage(b.window);

  const console::TextScreen& screen = console::Screen();
  const int cursorColumn = CursorColumn(), cursorRow = CursorRow();
  b.window.rows = screen.Rows();
  braille::FollowCursor(b.window, cursorColumn, cursorRow);
  const int row = b.window.row - 1;
  std::string chars(screen.Columns(), ' '), attrs(screen.Columns(), '\0');
  for (int column = 0; column < screen.Columns(); ++column) {
    chars[column] = char(AnsiCell(column, row));
    attrs[column] = char(screen.Attr(column, row));
  }
  std::vector<uint8_t> cells = braille::RowCells(b.window, b.table, b.options, {chars, attrs},
                                                 b.window.row == cursorRow ? cursorColumn : 0);
  if (cells == b.shown) return;
  if (!brailledisplay::WriteCells(cells)) return Stop();
  // Recorded only after a successful write, so shown holds what was really sent.
  b.shown = std::move(cells);
}

}  // namespace core
