// The narrow interface between the console and whatever shows it: the SDL
// window, the hosting terminal, or nothing at all (headless).
#pragma once

#include <memory>
#include <string>

#include "console/keyboard.h"
#include "console/text_screen.h"
#include "console/video_settings.h"

namespace console {

// What a front end reports back to the console.
struct FrontendEvents {
  virtual ~FrontendEvents() = default;
  virtual void OnKeyDown(const KeyEvent& key) = 0;
  virtual void OnChar(uint8_t ch, KeyMods mods) = 0;
  virtual void OnKeyUp(const KeyEvent& key) = 0;
  // Text the terminal marked as pasted (CP1252, control characters
  // included): text for the host, never keys.
  virtual void OnPaste(const std::string& text) { (void)text; }
  // The user closed the window.
  virtual void OnClose() = 0;
  virtual void OnFocus(bool gained) = 0;
  // Something the user must know about the display itself (a terminal too
  // small for the screen): the console records it, writes it to standard
  // error and has it shown with ShowNotice.
  virtual void OnNotice(const std::string& utf8) { (void)utf8; }
};

struct FrontendConfig {
  const TextScreen* screen = nullptr;  // the cells to draw; outlives the front end
  VideoSettings video;
  bool oemFont = false;  // cells hold CP850 bytes instead of CP1252
  std::string title;     // UTF-8
};

class Frontend : public ScreenSink {
 public:
  // Opens the display; false with *error set when it cannot.
  virtual bool Open(const FrontendConfig& config, FrontendEvents* events, std::string* error) = 0;
  // Shows or hides the caret at an absolute 0-based cell.
  virtual void SetCaret(bool visible, int column, int row) = 0;
  virtual bool HasFocus() const = 0;
  // Delivers pending input through FrontendEvents without waiting.
  virtual void Poll() = 0;
  // Waits up to timeoutMs (negative: no limit) for input or until fd (when
  // not negative) is readable, then delivers what arrived. Returns at once
  // if input is already pending.
  virtual void Wait(int timeoutMs, int fd) = 0;
  // Ends a Wait early. Safe from any thread (audio callbacks use it).
  virtual void Wake() = 0;
  virtual void SetTitle(const std::string& utf8Title) = 0;
  // Shows a notice of the program's own (UTF-8) over the cells, without
  // changing them, until the next key; empty takes it away.
  virtual void ShowNotice(const std::string& utf8) { (void)utf8; }
  // Plain-text clipboard in UTF-8; false when there is none.
  virtual bool SetClipboard(const std::string& utf8) = 0;
  virtual bool GetClipboard(std::string* utf8) = 0;
  // Lends the display to another program run in it until
  // ResumeAfterProgram: the terminal front end puts the terminal back as
  // the shell left it (standard error included). False when there is no
  // display to lend (the window, headless): the program runs beside.
  virtual bool SuspendForProgram() { return false; }
  // Takes the display back and draws every cell again.
  virtual void ResumeAfterProgram() {}
  // The program has ended but the process is not gone yet: keep the last
  // screen, inert.
  virtual void Finished() {}
  // Releases the display; the front end is not used again.
  virtual void Close() = 0;
  virtual const char* Name() const = 0;
  // False where no person looks at the screen (the headless front end).
  virtual bool Watched() const { return true; }
};

std::unique_ptr<Frontend> MakeWindowFrontend();
std::unique_ptr<Frontend> MakeTerminalFrontend();
std::unique_ptr<Frontend> MakeHeadlessFrontend();

}  // namespace console
