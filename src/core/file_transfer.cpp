// Text files to the host, host text into a capture file, and the history
// dump opened in the editor.
#include "core/file_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/codepage.h"
#include "base/family_settings.h"
#include "base/host_profile.h"
#include "base/private_file.h"
#include "base/session.h"
#include "base/settings.h"
#include "console/console.h"
#include "core/emulator_host.h"
#include "core/main_loop.h"
#include "link/host_link.h"
#include "reading/screen_reading.h"
#include "reading/speaking_rules.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "term/scrollback.h"
#include "ui/line_editor.h"
#include "ui/open_program.h"

namespace core {
namespace {

constexpr uint8_t kXon = 17;
constexpr uint8_t kXoff = 19;
constexpr uint8_t kEscape = 27;
constexpr int kColumns = 80;

config::HostProfile& P() { return config::Profile(); }

// The speech mode in force when the capture started.
config::SpeechMode savedSpeechMode = config::SpeechMode::Normal;

// The name the user typed, as a path of this system: slashes for
// backslashes, and the Windows-1252 letters in UTF-8 as file names here are
// written, unless only the name's own bytes name an existing file.
std::string TypedPath(const std::string& typed) {
  const std::string native = settings::NativePath(typed);
  const std::string utf8 = codepage::ToUtf8(native);
  if (utf8 == native) return native;
  struct stat st {};
  if (::stat(utf8.c_str(), &st) != 0 && ::stat(native.c_str(), &st) == 0) return native;
  return utf8;
}

void StatusLineFor(const char* key) {
  messages::StatusMessage(key);
  console::Pause(1000);
  messages::StatusMessage("");
}

// --- transmitting ---------------------------------------------------------

// Only a regular file has an end and never blocks: a FIFO, a device or a
// folder is refused like a missing file.
int OpenToSend(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Every host byte waiting now, recorded like any host byte and drawn by
// the emulator, as the host means it (written raw, a full-screen host's
// answer would leave its escape sequences on the screen). True when the
// host last said XOFF.
bool ShowArrivingBytes() {
  bool held = false;
  uint8_t byte;
  while (hostlink::ByteAvailable() && TakeHostByte(byte)) {
    ActiveEmulator().Feed(byte);
    if (byte == kXoff)
      held = true;
    else if (byte == kXon)
      held = false;
  }
  ActiveEmulator().FlushOutput();
  return held;
}

// Held by XOFF: host bytes are recorded (not shown) until one is XON, or
// until a key is typed, which stays queued for the caller. The wait sleeps
// in the console's event wait together with the link.
void WaitForXon() {
  uint8_t byte;
  while (hostlink::LinkOpen() && !hostlink::LinkLost() && !console::KeyWaiting()) {
    if (hostlink::ByteAvailable()) {
      if (!TakeHostByte(byte) || byte == kXon) return;
      continue;
    }
    console::WaitForEvents(500, hostlink::LinkDescriptor());
  }
}

// Takes every waiting key; true when one of them was Escape. The others
// only interrupt an XOFF wait and are dropped.
bool EscapeTyped() {
  bool escape = false;
  while (console::KeyWaiting()) {
    uint8_t key = console::NextKey();
    if (key == 0)
      console::NextKey();
    else if (key == kEscape)
      escape = true;
  }
  return escape;
}

void SendLines(int fd) {
  TransmitLines lines(fd);
  std::string line;
  while (!hostlink::LinkLost() && lines.Next(line)) {
    hostlink::QueueFileLine(line);
    hostlink::QueueByte(13);
    if (P().enterSendsCrLf) hostlink::QueueByte(10);
    if (ShowArrivingBytes()) WaitForXon();
    if (EscapeTyped()) break;
  }
}

// What the host still answers is shown until it has been quiet for 200 ms.
void DrainAnswer() {
  for (;;) {
    ShowArrivingBytes();
    if (hostlink::LinkLost()) return;
    console::Pause(200);
    if (!hostlink::ByteAvailable()) return;
  }
}

// --- capturing ------------------------------------------------------------

void SetSpeechMode(config::SpeechMode mode) {
  if (P().speechMode == mode) return;
  P().speechMode = mode;
  // Typed characters waiting for their echo belong to the old mode.
  reading::ForgetTypedEcho();
}

// Opens the capture file for appending, creating it private when missing
// (base::OpenPrivateFile: no link followed in a shared folder); a created
// file that cannot be used is removed again. Besides opening, one byte past
// the end is reserved, so a full file system is found now rather than at
// the first host byte. A FIFO or device is refused: a write to it could hold
// the terminal. *refused tells a file refused for where it lies.
std::FILE* OpenCapture(const std::string& path, bool* refused) {
  const base::PrivateOpen opened = base::OpenPrivateFile(path, base::PrivateWrite::Append);
  *refused = opened.refused;
  if (opened.fd < 0) return nullptr;
  const int fd = opened.fd;
  auto fail = [&]() -> std::FILE* {
    ::close(fd);
    if (opened.created) ::unlink(path.c_str());
    return nullptr;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail();
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, 1) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS)
    return fail();
  std::FILE* file = ::fdopen(fd, "ab");
  if (!file) return fail();
  return file;
}

// Closes the capture file; false when what was written could not be kept.
bool CloseCapture() {
  base::Session& s = base::CurrentSession();
  bool ok = true;
  if (s.captureFile) ok = std::fclose(s.captureFile) == 0;
  s.captureFile = nullptr;
  s.captureActive = false;
  return ok;
}

// --- the history dump -----------------------------------------------------

}  // namespace

bool TransmitLines::Next(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (start_ == count_) {
      if (ended_) return any;
      ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) error_ = errno;
        ended_ = true;
        start_ = count_ = 0;
        // A read error drops the broken line; the end sends the last one.
        return any && error_ == 0;
      }
      start_ = 0;
      count_ = static_cast<size_t>(n);
    }
    any = true;
    const char* from = buffer_ + start_;
    const void* lf = std::memchr(from, '\n', count_ - start_);
    if (!lf) {
      line.append(from, count_ - start_);
      start_ = count_;
      continue;
    }
    const size_t length = static_cast<size_t>(static_cast<const char*>(lf) - from);
    line.append(from, length);
    start_ += length + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
}

void TransmitFile() {
  ActiveEmulator().FlushOutput();
  const int lines = P().lines;
  console::SetBackground(0);
  if (console::CursorRow() < lines) {
    console::MoveCursor(1, lines);
    console::ClearToLineEnd();
  } else {
    console::WriteText("\r\n");
  }
  console::SetBackground(4);
  messages::SayMessage("TNNOMENV", 0);
  console::SetBackground(0);
  const std::string name = ui::AskLine();
  if (name.empty()) {
    messages::SayMessage("TNENVCAN", 1);
    return;
  }
  const int fd = OpenToSend(TypedPath(name));
  if (fd < 0) {
    messages::SayMessage("TNARQNAO", 1);
    return;
  }
  messages::SayMessage("TNTRANSM", 1);
  SendLines(fd);
  ::close(fd);
  hostlink::FlushOutput();
  DrainAnswer();
  messages::SayMessage("TNTERTRA", 1);
  ActiveEmulator().ApplyColours();
}

void StartCapture() {
  base::Session& session = base::CurrentSession();
  // A capture left open by a path that skipped StopCapture is not leaked.
  if (session.captureFile) CloseCapture();
  const int lines = P().lines;
  // The prompt takes the last four rows (fewer on a very short screen).
  const int top = std::max(1, lines - 3);
  reading::SaveScreen();
  console::SetBackground(0);
  for (int row = top; row <= lines; ++row) {
    console::MoveCursor(1, row);
    console::ClearToLineEnd();
  }
  console::SetBackground(4);
  console::MoveCursor(1, top);
  console::WriteText(std::string(kColumns, '-'));
  console::SetBackground(0);
  console::MoveCursor(1, std::min(top + 1, lines));
  messages::SayMessage("TNNOMREC", 0);
  console::SetBackground(0);
  const std::string name = ui::AskLine();
  if (name.empty()) {
    messages::SayMessage("TNRECCAN", 0);
    console::Pause(1000);
    reading::RestoreScreen();
    return;
  }
  bool refused = false;
  std::FILE* file = OpenCapture(TypedPath(name), &refused);
  if (!file) {
    reading::RestoreScreen();
    session.captureActive = false;
    StatusLineFor(refused ? "TNARQREC" : "TNERGRAV");
    return;
  }
  session.captureFile = file;

  savedSpeechMode = P().speechMode;
  messages::SayMessage("TNMODFAL", 0);
  const uint8_t k = speech::ReadKeyEchoed();
  if (k >= 32) console::WriteText(std::string(1, static_cast<char>(k)));
  console::WriteText("\r\n");
  SetSpeechMode(config::SpeechModeFromText(std::string(1, static_cast<char>(k))));

  reading::RestoreScreen();
  StatusLineFor("TNAGRAV");
  session.captureActive = true;
}

void StopCapture() {
  SetSpeechMode(savedSpeechMode);
  StatusLineFor(CloseCapture() ? "TNGRAV" : "TNERGRAV");
}

void CaptureByte(uint8_t byte) {
  base::Session& s = base::CurrentSession();
  if (!s.captureActive || !s.captureFile) return;
  if (std::fputc(byte, s.captureFile) != EOF && std::fflush(s.captureFile) == 0) return;
  // The disk is full or gone: the capture ends here, said once, after the
  // host text already taken is on the screen.
  SetSpeechMode(savedSpeechMode);
  CloseCapture();
  ActiveEmulator().FlushOutput();
  StatusLineFor("TNERGRAV");
}

void EndCapture() {
  base::Session& s = base::CurrentSession();
  if (s.captureActive) SetSpeechMode(savedSpeechMode);
  CloseCapture();
}

std::string DumpFilePath(const std::string& setting, const std::string& settingsFolder) {
  std::string name = settings::NativePath(setting.empty() ? std::string("ecoterm.$$$") : setting);
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) {
    name.erase(0, 2);
    while (!name.empty() && name[0] == '/') name.erase(0, 1);
    if (name.empty()) name = "ecoterm.$$$";
  }
  if (name[0] == '/') return name;
  return settingsFolder + "/" + name;
}

namespace {

// The rows behind the screen and the screen's own, as UTF-8 text.
std::string RenderedHistory() {
  const bool oem = console::OemFont();
  const term::Scrollback& history = term::History();
  std::string text;
  for (int i = 0; i < history.Size(); ++i) text += term::RowUtf8(history, i, oem) + "\n";
  std::string screen;
  for (int row = 1; row <= P().lines; ++row) {
    std::string cells;
    for (int column = 1; column <= console::ScreenColumns; ++column) {
      const uint8_t c = console::CharAt(column, row);
      cells += char(c < 32 ? ' ' : c);
    }
    cells.erase(cells.find_last_not_of(' ') + 1);
    screen += codepage::ToUtf8(cells, oem) + "\n";
  }
  // The blank rows below the last text are left out.
  const size_t end = screen.find_last_not_of('\n');
  screen.erase(end == std::string::npos ? 0 : end + 1);
  if (!screen.empty()) screen += "\n";
  return text + screen;
}

}  // namespace

void DumpHistory() {
  const std::string path =
      DumpFilePath(settings::GetFamilySetting("ECOTERM", "ARQDUMP"), settings::SettingsFolder());
  // DUMPTEXTO=SIM: the screen's history as text; else the host's bytes.
  const std::string asText = settings::GetFamilySetting("ECOTERM", "DUMPTEXTO");
  const bool rendered = !asText.empty() && (asText[0] == 'S' || asText[0] == 's');
  // Replaced in one step, so a failed dump never leaves half a file behind.
  bool refused = false;
  if (!base::ReplacePrivateFile(path, rendered ? RenderedHistory() : HistoryBytes(), nullptr, &refused)) {
    StatusLineFor(refused ? "TNARQREC" : "TNERGRAV");
    return;
  }
  if (!ui::OpenWithProgram(ui::EditorProgram(), "", {path})) speech::WarningTone();
}

}  // namespace core
