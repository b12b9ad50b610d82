// The text console: the program's one screen and keyboard. Every other
// module writes to it, reads its cells back, and takes keys from it. The
// display (window, terminal or none) is opened on the first call that needs
// it; before that the calls work on the cells alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/keyboard.h"
#include "console/text_screen.h"
#include "console/video_settings.h"

namespace console {

constexpr int ScreenColumns = kScreenColumns;
int ScreenRows();
// Takes effect when the console is created; later calls are ignored.
void SetScreenRows(int rows);
// Cells hold CP850 bytes instead of CP1252 (accents off); set before creation.
bool OemFont();
void SetOemFont(bool oem);

bool Created();
// Opens the display and reads the settings, once.
void EnsureCreated();
// The cell model itself, without creating anything.
TextScreen& Screen();
const VideoSettings& Video();
// The window's title (CP1252); "Ecoterm" until set.
void SetTitle(const std::string& title);
// Name of the front end in use: "window", "terminal" or "headless".
std::string FrontendName();

// Screen operations; coordinates are 1-based within the region.
void WriteText(const uint8_t* bytes, size_t count);
void WriteText(std::string_view bytes);
void MoveCursor(int column, int row);
int CursorColumn();
int CursorRow();
void SetRegion(int left, int top, int right, int bottom);
// The region's bounds, for saving and putting back as they were.
Region& RegionBounds();
void ClearRegion();
void ClearToLineEnd();
void InsertLine();
void DeleteLine();
void SetForeground(uint8_t colour);
void SetBackground(uint8_t colour);
uint8_t& CurrentAttr();
uint8_t CharAt(int column, int row);
uint8_t AttrAt(int column, int row);
void ShowCursor();
void HideCursor();
// Ends the program through the normal shutdown (keys still queued are
// dropped) with the exit status given.
[[noreturn]] void CloseConsole(int status = 0);
// Ends the program with a status: the screen dump is written, the display
// released (the terminal restored) and atexit handlers run.
[[noreturn]] void EndProgram(int status);

// Keyboard. A key is one byte, or 0 followed by a code.
bool KeyWaiting();
// Whether a key script (ECOTERM_KEYS) types the keys rather than a person.
bool KeysFromScript();
uint8_t NextKey();
// Whether ALT was held for the key whose byte NextKey returned last.
bool LastKeyAltHeld();
bool LastKeyShiftHeld();
void PumpMessages();
void Pause(unsigned milliseconds);
// A pause that only gives a person time to read a last message: none where
// nobody looks at the screen.
void PauseToBeSeen(unsigned milliseconds);
// A pause that gives way: waits the time unless a key arrives or fd (when
// not negative) turns readable first, without spinning; true when it was
// cut short that way.
bool PauseOrWake(unsigned milliseconds, int fd);
// The program's own clock for pauses: when instant, Pause, the tones' gaps
// and timed event waits return at once (messages are still pumped), so fuzz
// targets and tests run the speaking paths at full speed. Off by default.
void SetInstantPauses(bool instant);
bool InstantPauses();
bool CtrlBreakEnds();
void SetCtrlBreakEnds(bool ends);
// While Ctrl+Break ends the program, ALT+F4 is queued all the same.
void SetAltF4Reaches(bool reaches);
// Takes ALT+F4 out of the key queue when it was typed; the keys typed
// before and after it stay queued.
bool TakeAltF4();
// Takes the one-byte key (Esc 27, Ctrl+C 3...) out of the key queue when it
// was typed; the keys typed before and after it stay queued.
bool TakeKeyByte(uint8_t byte);
// Forgets the keys typed so far (those the display has delivered too),
// before a question whose answer must be pressed after it is asked; a key
// script's next key is not fed by it, as it is typed only when the program
// reads.
void DropTypedKeys();
int BrailleMode();
void SetBrailleMode(int mode);
// The end a signal asks for (SIGTERM, SIGHUP, SIGINT: end_signals.h). Until
// it is taken KeyWaiting is true, so that speech and waits give way; the
// next point where the program takes a key (NextKey, TakeAltF4,
// EndIfAsked) runs the end handler with the signal, after dropping the
// queued keys. The handler does not return; without one the program ends
// with status 128 + the signal. Another such signal while the handler runs
// ends the program at once with that status.
using EndHandlerFn = std::function<void(int signal)>;
void SetEndHandler(EndHandlerFn handler);
bool EndAsked();
void EndIfAsked();
// Waits until a key or message arrives, fd (when not negative) is
// readable, or timeoutMs passes (negative: no limit); messages are pumped.
void WaitForEvents(int timeoutMs, int fd = -1);

// Another device beside the display (a Braille display): its hook runs at
// every pump, after the display's own input, and may press keys there as if
// on the keyboard. Its own thread wakes a wait with PostMessage.
void SetPumpHook(std::function<void()> hook);
void PressKey(const KeyEvent& key, std::optional<uint8_t> ch = std::nullopt);

// Messages other modules exchange through the console's pump.
struct Message {
  unsigned id = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
};
constexpr unsigned kMsgHotKey = 0x0312;    // wparam: the hot key's id
constexpr unsigned kMsgWaveDone = 0x03BD;  // a wave block finished playing
constexpr unsigned kMsgStopSpeech = 1123;  // posted by StopSpeech
constexpr unsigned kMsgEngineDone = 2980;  // posted by speech engines
// Offered every message first; a non-zero result means handled.
using MessageHookFn = std::function<intptr_t(const Message&)>;
void SetMessageHook(MessageHookFn hook);
void ClearMessageHook();
using WaveDoneHookFn = std::function<void(uintptr_t wparam, intptr_t lparam)>;
void SetWaveDoneHook(WaveDoneHookFn hook);
void ClearWaveDoneHook();
// Queues a message for the next pump and wakes a waiting pump. Safe from
// any thread.
void PostMessage(const Message& message);
// While registered, Ctrl+Break sends kMsgHotKey with this id instead of
// acting as a key.
void RegisterBreakHotKey(unsigned id);
void UnregisterBreakHotKey();

// Standard output and input. Every write goes to WriteText and then pumps
// messages, as a flushed text-file write did.
void Write(std::string_view bytes);
void WriteLine(std::string_view bytes = {});
// Reads a line with echo: BS edits, Enter ends; at most bufferSize - 2
// characters. The line comes back without CR LF.
std::string ReadLine(size_t bufferSize = 128);

// Another program in the console's own terminal: SuspendForProgram lends
// it the display (false when the front end has none to lend, and the
// program runs beside it); ResumeAfterProgram takes it back, redrawn.
bool SuspendForProgram();
void ResumeAfterProgram();

// Plain-text clipboard, in CP1252. The text is kept here as well, for the
// line editor and the screen review; false when the display has no
// clipboard to give it to (headless, or the display is gone).
bool CopyToClipboard(const std::string& text);
// At most size - 1 characters; empty when size is 0 or there is no text.
// *available (when given) tells whether the display's clipboard answered;
// when it did not, the text kept by the last copy comes back. Right after
// NextKey gave the Shift+Insert that stands for a paste of the terminal,
// the text pasted comes back instead, once.
std::string PasteFromClipboard(size_t size, bool* available = nullptr);

struct Date {
  int year, month, day, dayOfWeek;  // dayOfWeek 0 = Sunday
};
struct Time {
  int hour, minute, second, hundredths;
};
Date CurrentDate();
Time CurrentTime();

// A notice of the program's own for the user, in UTF-8 (a missing sound
// device, a terminal too small): written to standard error, kept as the
// status text, and shown over the screen by the front end until the next
// key, without touching the cells. Given before the display opens, it is
// shown when it does. NoticeOnce gives a notice only the first time its key
// is used in a run.
void Notice(const std::string& utf8);
void NoticeOnce(const std::string& key, const std::string& utf8);
// Says once a run that no sound device could be opened (cause: what the
// sound system said), so nothing can be heard, and how ECOTERM_AUDIO
// chooses the sound output.
void NoSoundDevice(const std::string& cause);
// The last notice given, UTF-8; empty when none.
std::string StatusText();

// Writes the cells to ECOTERM_SCREEN now (the {dump} of key scripts).
void DumpScreen();
// The cells as UTF-8 text, one line per row, trailing blanks kept.
std::string ScreenText();

// What the key script's event waits learn from the layers above: each
// utterance the speech layer gives (CP1252; for a recording, its name and its
// words as two calls), for {waitspeech}; each byte read from the host, for
// {waitquiet}.
void NoteUtterance(std::string_view cp1252);
void NoteHostByte();

// Forgets everything; for tests that drive the console in-process.
void ResetForTests();

}  // namespace console
