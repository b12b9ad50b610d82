// Test program: paints a known pattern on the console, then logs every key
// byte it reads until Ctrl+Q.
//
//   console_probe            pattern, then keys
//   PROBE_OEM=1              cells hold CP850 (the box row draws lines)
//   PROBE_CLEAR_BREAK=1      Ctrl+Break no longer ends it: ALT keys reach the queue
//   PROBE_KEYS_LOG=FILE      each key byte appended as a decimal line,
//                            followed by " alt" when ALT was held
//
// Pattern (1-based columns and rows):
//   row 1: colour i (0-15) as the background of columns 5i+1 .. 5i+4
//   row 2: "ÁÉÍÓÚÇ ãõâêô àü" in colour 15 on 0 from column 1
//   row 3: a box top "┌──┐" from column 1 (CP850 bytes DA C4 C4 BF)
//   row 4: "Teclas:" from column 1; the caret stands at column 10, row 6
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "base/codepage.h"

int main() {
  const char* oem = getenv("PROBE_OEM");
  console::SetOemFont(oem && *oem == '1');
  console::EnsureCreated();
  if (const char* b = getenv("PROBE_CLEAR_BREAK"); b && *b == '1') console::SetCtrlBreakEnds(false);
  console::CurrentAttr() = 0x0F;
  console::ClearRegion();
  for (int i = 0; i < 16; ++i) {
    console::MoveCursor(5 * i + 1, 1);
    console::SetBackground((uint8_t)i);
    console::SetForeground((uint8_t)(15 - i));
    console::Write("    ");
  }
  console::CurrentAttr() = 0x0F;
  console::MoveCursor(1, 2);
  std::string accents = codepage::Utf8ToCp1252("ÁÉÍÓÚÇ ãõâêô àü");
  if (console::OemFont()) accents = codepage::AnsiToOem(accents);
  console::Write(accents);
  console::MoveCursor(1, 3);
  console::Write("\xDA\xC4\xC4\xBF");
  console::MoveCursor(1, 4);
  console::Write("Teclas:");
  console::MoveCursor(10, 6);
  console::ShowCursor();

  const char* logPath = getenv("PROBE_KEYS_LOG");
  std::string shown;
  for (;;) {
    uint8_t b = console::NextKey();
    bool alt = console::LastKeyAltHeld();
    if (logPath) {
      if (FILE* f = fopen(logPath, "a")) {
        fprintf(f, "%d%s\n", b, alt ? " alt" : "");
        fclose(f);
      }
    }
    if (b == 17) break;
    shown += (shown.empty() ? "" : ",") + std::to_string(b);
    if (shown.size() > 70) shown = shown.substr(shown.size() - 70);
    console::MoveCursor(9, 4);
    console::ClearToLineEnd();
    console::Write(shown);
    console::MoveCursor(10, 6);
    console::ShowCursor();
  }
  console::CloseConsole();
}
