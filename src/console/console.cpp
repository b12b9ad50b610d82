// The console: the screen model, the key queue and a front end tied together,
// with the message pump, the key script and the screen dumps.
#include "console/console.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "base/ini.h"
#include "base/settings.h"
#include "console/end_signals.h"
#include "console/frontend.h"
#include "console/key_codes.h"
#include "console/key_script.h"
#include "console/keyboard.h"
#include "console/tone_sdl.h"
#include "base/codepage.h"

namespace console {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWaitForLimitMs = 10000;

struct ConsoleState : FrontendEvents, KeyboardSink {
  int screenRows = 25;
  bool oemFont = false;
  bool created = false;
  bool ending = false;
  TextScreen screen;
  VideoSettings video;
  Keyboard keyboard;
  std::unique_ptr<Frontend> frontend;

  bool idle = false;          // inside a wait for keys or events
  bool cursorShown = false;   // ShowCursor
  bool waitingForKey = false;  // inside NextKey
  bool focused = true;

  MessageHookFn messageHook;
  WaveDoneHookFn waveDoneHook;
  std::mutex postedMutex;
  std::deque<Message> posted;
  bool hotKeyRegistered = false;
  unsigned hotKeyId = 0;

  bool scriptLoaded = false;
  std::vector<ScriptStep> script;
  size_t scriptPos = 0;
  bool stepStarted = false;
  Clock::time_point stepDeadline;

  // Heard since the script last typed, for {waitspeech}; utterances may
  // come from the speech threads.
  std::mutex heardMutex;
  std::deque<std::string> heard;
  std::atomic<bool> listening{false};  // a script is loaded
  // Host bytes read, and when the count last moved, for {waitquiet}.
  uint64_t hostBytes = 0;
  uint64_t quietBytes = 0;
  Clock::time_point quietSince;

  int dumps = 0;
  std::string clipboard;  // used when the front end has none

  int endSignal = 0;      // a signal asked for the end
  bool endRunning = false;  // the end handler runs
  EndHandlerFn endHandler;
  std::deque<std::string> pastes;          // texts of the paste keys queued
  std::optional<std::string> pasteInHand;  // the paste key NextKey gave last

  std::function<void()> pumpHook;  // a device beside the display
  bool inPumpHook = false;
  std::string statusText;          // the last notice
  std::string unshownNotice;       // given before the display opened
  std::set<std::string> noticesGiven;

  ConsoleState() { keyboard.SetSink(this); }

  // FrontendEvents
  void OnKeyDown(const KeyEvent& key) override;
  void OnChar(uint8_t ch, KeyMods mods) override { keyboard.CharTyped(ch, mods); }
  void OnKeyUp(const KeyEvent& key) override { keyboard.KeyUp(key); }
  void OnPaste(const std::string& text) override;
  void OnClose() override { CloseConsole(); }
  void OnFocus(bool gained) override;
  void OnNotice(const std::string& utf8) override { Notice(utf8); }

  // KeyboardSink
  void EndProgram(int code) override { console::EndProgram(code); }
  void PlayTones(const std::vector<int>& frequencies) override;
};

// Never destroyed: atexit code uses it. Made on the first call, which the
// main thread makes long before any other thread can post a message; a
// plain pointer, as the emulators reach it at every byte.
ConsoleState* state = nullptr;
[[gnu::noinline]] ConsoleState& MakeState() {
  state = new ConsoleState;
  return *state;
}
inline ConsoleState& S() { return state ? *state : MakeState(); }

std::string ReadVideoKey(const std::string& section, const std::string& key,
                         const std::string& def) {
  return ini::ReadKey(settings::QuirvaIniPath(), section, key, def);
}

constexpr const char* kProgramTitle = "Ecoterm";

void UpdateCaret() {
  ConsoleState& s = S();
  if (!s.frontend) return;
  const TextScreen& sc = s.screen;
  int col = std::min(sc.region.left + sc.cursorColumn, kScreenColumns - 1);
  int row = std::min(sc.region.top + sc.cursorRow, sc.Rows() - 1);
  bool visible = s.cursorShown || (s.waitingForKey && s.focused);
  s.frontend->SetCaret(visible, col, row);
}

void ConsoleState::OnKeyDown(const KeyEvent& key) {
  if (key.vk == Vk::Break && hotKeyRegistered) {
    PostMessage({kMsgHotKey, hotKeyId, 0});
    return;
  }
  keyboard.KeyDown(key);
}

// A paste is Shift+Insert with the pasted text in place of the clipboard's:
// the local command and the line editor take it as text, never as keys.
void ConsoleState::OnPaste(const std::string& text) {
  if (keyboard.QueueBytes({0, Code(KeyCode::ShiftIns)}, false, true, true)) pastes.push_back(text);
}

void ConsoleState::OnFocus(bool gained) {
  focused = gained;
  UpdateCaret();
}

void ConsoleState::PlayTones(const std::vector<int>& frequencies) {
  for (int f : frequencies) {
    PlayToneLoop(MakeToneWave(f));
    if (!InstantPauses()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  StopTone();
}

// ---- key script ----

void LoadScript() {
  ConsoleState& s = S();
  if (s.scriptLoaded) return;
  s.scriptLoaded = true;
  const char* path = std::getenv("ECOTERM_KEYS");
  if (!path || !*path) return;
  // A FIFO, a folder or a device is refused at once, never waited on.
  KeyScript parsed = LoadKeyScript(path);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "ECOTERM_KEYS (%s): %s\n", path, parsed.error.c_str());
    std::exit(2);
  }
  s.script = std::move(parsed.steps);
  s.listening = !s.script.empty();
}

bool ScriptDone() {
  ConsoleState& s = S();
  return s.scriptPos >= s.script.size();
}

bool ScreenHolds(const std::string& text) {
  ConsoleState& s = S();
  std::string wanted = s.oemFont ? codepage::AnsiToOem(text) : text;
  std::string all;
  for (int r = 0; r < s.screen.Rows(); ++r)
    for (int c = 0; c < kScreenColumns; ++c) all += (char)s.screen.Char(c, r);
  return all.find(wanted) != std::string::npos;
}

void AdvanceScript() {
  S().scriptPos++;
  S().stepStarted = false;
}

void ForgetHeard() {
  std::lock_guard<std::mutex> lock(S().heardMutex);
  S().heard.clear();
}

bool Heard(const std::string& text) {
  ConsoleState& s = S();
  std::lock_guard<std::mutex> lock(s.heardMutex);
  for (const std::string& said : s.heard)
    if (said.find(text) != std::string::npos) return true;
  return false;
}

// A wait for an event has run out: the run ends with status 4.
[[noreturn]] void WaitFailed(const std::string& utf8) {
  std::fprintf(stderr, "ECOTERM_KEYS: %s\n", utf8.c_str());
  console::EndProgram(4);
}

void StartStep(int limitMs) {
  ConsoleState& s = S();
  if (s.stepStarted) return;
  s.stepStarted = true;
  s.stepDeadline = Clock::now() + std::chrono::milliseconds(limitMs);
  s.quietBytes = s.hostBytes;
  s.quietSince = Clock::now();
}

// Feeds the script as far as it can go now: one key at a time, and only into
// an empty queue, the pace at which a program reads what a person types.
void FeedScript() {
  ConsoleState& s = S();
  while (!ScriptDone()) {
    const ScriptStep& step = s.script[s.scriptPos];
    switch (step.kind) {
      case ScriptStep::kKey:
        if (s.keyboard.Count() > 0) return;
        AdvanceScript();
        ForgetHeard();
        if (step.key.vk == Vk::Break && s.hotKeyRegistered)
          PostMessage({kMsgHotKey, s.hotKeyId, 0});
        else
          s.keyboard.Press(step.key, step.ch);
        return;
      case ScriptStep::kPaste:
        // All at once, as a paste arrives: what does not fit the queue is
        // held behind it.
        if (s.keyboard.Count() > 0) return;
        AdvanceScript();
        ForgetHeard();
        for (const ScriptKey& key : step.keys) s.keyboard.Press(key.key, key.ch);
        return;
      case ScriptStep::kWait:
        if (!s.stepStarted) {
          s.stepStarted = true;
          s.stepDeadline = Clock::now() + std::chrono::milliseconds(step.milliseconds);
        }
        if (Clock::now() < s.stepDeadline) return;
        AdvanceScript();
        break;
      case ScriptStep::kWaitFor:
        StartStep(kWaitForLimitMs);
        if (ScreenHolds(step.text)) {
          AdvanceScript();
          break;
        }
        if (Clock::now() >= s.stepDeadline)
          WaitFailed("o texto \"" + codepage::ToUtf8(step.text) + "\" não apareceu na tela em 10 s");
        return;
      case ScriptStep::kWaitSpeech:
        StartStep(kWaitForLimitMs);
        if (Heard(step.text)) {
          AdvanceScript();
          break;
        }
        if (Clock::now() >= s.stepDeadline)
          WaitFailed("o texto \"" + codepage::ToUtf8(step.text) + "\" não foi dito em 10 s");
        return;
      case ScriptStep::kWaitQuiet: {
        // The limit is for the quiet to begin.
        StartStep(kWaitForLimitMs + step.milliseconds);
        const Clock::time_point now = Clock::now();
        if (s.hostBytes != s.quietBytes) {
          s.quietBytes = s.hostBytes;
          s.quietSince = now;
        }
        if (now - s.quietSince >= std::chrono::milliseconds(step.milliseconds)) {
          AdvanceScript();
          break;
        }
        if (now >= s.stepDeadline)
          WaitFailed("o computador remoto não ficou " + std::to_string(step.milliseconds) +
                     " ms sem enviar nada em 10 s");
        return;
      }
      case ScriptStep::kDump:
        // Taken when the program has read every key before it and waits
        // again, so the screen shows what those keys did.
        if (!s.idle || s.keyboard.Count() > 0) return;
        AdvanceScript();
        DumpScreen();
        break;
    }
  }
}

// How long a wait may last before the script needs attention again.
int ScriptTimeoutMs() {
  ConsoleState& s = S();
  if (ScriptDone()) return -1;
  const ScriptStep& step = s.script[s.scriptPos];
  if (step.kind == ScriptStep::kKey || step.kind == ScriptStep::kPaste)
    return s.keyboard.Count() > 0 ? -1 : 0;
  if (step.kind == ScriptStep::kDump) return s.keyboard.Count() > 0 ? -1 : 0;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(s.stepDeadline - Clock::now());
  int ms = (int)std::max<long long>(0, left.count()) + 1;
  if (step.kind == ScriptStep::kWait) return ms;
  if (step.kind == ScriptStep::kWaitQuiet) {
    auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(
        s.quietSince + std::chrono::milliseconds(step.milliseconds) - Clock::now());
    ms = std::min(ms, (int)std::max<long long>(0, quiet.count()) + 1);
  }
  // Waiting for an event: the screen and the host bytes only change through
  // this thread, but speech may come from another; look again now and then
  // so the time limit is kept.
  return std::min(ms, 100);
}

int MinTimeout(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

bool IsHeadless() { return S().frontend && std::string(S().frontend->Name()) == "headless"; }

// Nothing can ever come: the headless run is over.
[[noreturn]] void ScriptUsedUp() { console::EndProgram(3); }

void DispatchPosted() {
  ConsoleState& s = S();
  for (;;) {
    Message m;
    {
      std::lock_guard<std::mutex> lock(s.postedMutex);
      if (s.posted.empty()) return;
      m = s.posted.front();
      s.posted.pop_front();
    }
    if (s.messageHook && s.messageHook(m) != 0) continue;
    if (m.id == kMsgWaveDone && s.waveDoneHook) s.waveDoneHook(m.wparam, m.lparam);
  }
}

bool PostedPending() {
  std::lock_guard<std::mutex> lock(S().postedMutex);
  return !S().posted.empty();
}

void AtExitHandler() {
  ConsoleState& s = S();
  s.ending = true;
  if (std::getenv("ECOTERM_SCREEN") && s.created) DumpScreen();
  StopTone();
  if (s.frontend) {
    s.frontend->Finished();
    s.frontend->Close();
    s.screen.SetSink(nullptr);
    s.frontend.reset();
  }
}

const char* FrontendDescription(const std::string& name) {
  if (name == "window") return "a janela gráfica";
  if (name == "terminal") return "este terminal";
  return "o modo sem tela (headless)";
}

// Why the terminal cannot be drawn in; empty when it can.
std::string TerminalUnusable() {
  const bool in = isatty(0), out = isatty(1);
  if (!in && !out) return "nem a entrada nem a saída padrão são um terminal";
  if (!out)
    return "a saída padrão não é um terminal (vai para um arquivo ou um pipe, como em "
           "\"ecoterm ... | tee\")";
  if (!in) return "a entrada padrão não é um terminal";
  return "";
}

// The front end: the one ECOTERM_CONSOLE names, else the window when there
// is a display and this terminal when there is none. When another one has
// to stand in, standard error says which and why, in the user's words.
std::unique_ptr<Frontend> OpenFrontend(const FrontendConfig& config, FrontendEvents* events) {
  const char* env = std::getenv("ECOTERM_CONSOLE");
  std::string wanted = env && *env ? env : "";
  const bool named = !wanted.empty();
  bool display = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                 (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
  if (wanted.empty()) wanted = display ? "window" : "terminal";
  if (wanted != "window" && wanted != "terminal" && wanted != "headless") {
    std::fprintf(stderr, "ECOTERM_CONSOLE=%s desconhecido; use window, terminal ou headless\n",
                 wanted.c_str());
    std::exit(2);
  }
  std::vector<std::string> order{wanted};
  if (wanted == "window") order.push_back("terminal");
  if (wanted != "headless") order.push_back("headless");
  std::vector<std::string> reasons;
  for (const auto& name : order) {
    std::string error;
    if (name == "terminal") error = TerminalUnusable();
    std::unique_ptr<Frontend> fe;
    if (error.empty()) {
      fe = name == "window"     ? MakeWindowFrontend()
           : name == "terminal" ? MakeTerminalFrontend()
                                : MakeHeadlessFrontend();
      if (fe->Open(config, events, &error)) {
        if (name != wanted) {
          std::string why = named ? "ECOTERM_CONSOLE=" + wanted + " pediu " +
                                        FrontendDescription(wanted)
                                  : std::string(display ? "há uma tela gráfica (DISPLAY)"
                                                        : "não há tela gráfica (DISPLAY)") +
                                        ", então o esperado era " + FrontendDescription(wanted);
          std::string text = std::string("usando ") + FrontendDescription(name) + ": " + why + ", mas ";
          for (size_t i = 0; i < reasons.size(); ++i) text += (i ? "; e " : "") + reasons[i];
          text += ".";
          if (name == "headless")
            text += " Sem tela, nada é mostrado e só as teclas de ECOTERM_KEYS chegam ao "
                    "programa. Rode-o num terminal (a saída pode ser guardada com \"script\"), "
                    "ou use ECOTERM_CONSOLE=headless para calar este aviso.";
          // In the terminal standard error goes to the log now: it is shown
          // on the screen as well.
          if (name == "terminal") {
            text[0] = 'U';
            Notice(text);
          } else {
            std::fprintf(stderr, "ecoterm: %s\n", text.c_str());
          }
        }
        return fe;
      }
    }
    reasons.push_back(std::string(name == "window"     ? "a janela não abriu"
                                  : name == "terminal" ? "não dá para usar o terminal"
                                                       : "não dá para rodar sem tela") +
                      ": " + error);
  }
  for (const auto& reason : reasons) std::fprintf(stderr, "ecoterm: %s\n", reason.c_str());
  return nullptr;
}

}  // namespace

int ScreenRows() { return S().created ? S().screen.Rows() : S().screenRows; }
void SetScreenRows(int rows) {
  if (!S().created && rows >= 1 && rows <= 200) S().screenRows = rows;
}
bool OemFont() { return S().oemFont; }
void SetOemFont(bool oem) {
  if (!S().created) S().oemFont = oem;
}
bool Created() { return S().created; }
TextScreen& Screen() { return S().screen; }
const VideoSettings& Video() { return S().video; }
void SetTitle(const std::string& title) {
  EnsureCreated();
  if (S().frontend) S().frontend->SetTitle(codepage::ToUtf8(title, false));
}

std::string FrontendName() { return S().frontend ? S().frontend->Name() : ""; }

void EnsureCreated() {
  ConsoleState& s = S();
  if (s.created || s.ending) return;
  s.created = true;
  LoadScript();
  s.video = ReadVideoSettings(ReadVideoKey);
  int col = s.screen.cursorColumn, row = s.screen.cursorRow;
  s.screen = TextScreen(s.screenRows, s.video.InitialAttr());
  s.screen.coloursChangeable = !s.video.fixedColours;
  s.screen.MoveCursor(col + 1, row + 1);
  FrontendConfig config;
  config.screen = &s.screen;
  config.video = s.video;
  config.oemFont = s.oemFont;
  config.title = kProgramTitle;
  s.frontend = OpenFrontend(config, &s);
  if (!s.frontend) {
    std::fprintf(stderr, "ecoterm: nenhuma tela disponível\n");
    std::exit(2);
  }
  static bool atExitSet = false;
  if (!atExitSet) std::atexit(AtExitHandler);
  atExitSet = true;
  s.focused = s.frontend->HasFocus();
  s.screen.SetSink(s.frontend.get());
  s.frontend->InvalidateAll();
  if (!s.unshownNotice.empty()) s.frontend->ShowNotice(s.unshownNotice);
  s.unshownNotice.clear();
  if (s.video.brailleMode != 0) s.keyboard.SetBrailleMode(s.video.brailleMode);
}

void WriteText(const uint8_t* bytes, size_t count) {
  EnsureCreated();
  S().screen.WriteText(bytes, count);
}
void WriteText(std::string_view bytes) {
  WriteText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
void MoveCursor(int column, int row) { S().screen.MoveCursor(column, row); }
int CursorColumn() { return S().screen.CursorColumn(); }
int CursorRow() { return S().screen.CursorRow(); }
void SetRegion(int left, int top, int right, int bottom) {
  S().screen.SetRegion(left, top, right, bottom);
}
Region& RegionBounds() { return S().screen.region; }
void ClearRegion() {
  EnsureCreated();
  S().screen.ClearRegion();
}
void ClearToLineEnd() {
  EnsureCreated();
  S().screen.ClearToLineEnd();
}
void InsertLine() {
  EnsureCreated();
  S().screen.InsertLine();
}
void DeleteLine() {
  EnsureCreated();
  S().screen.DeleteLine();
}
void SetForeground(uint8_t colour) {
  EnsureCreated();
  S().screen.SetForeground(colour);
}
void SetBackground(uint8_t colour) {
  EnsureCreated();
  S().screen.SetBackground(colour);
}
uint8_t& CurrentAttr() { return S().screen.currentAttr; }
uint8_t CharAt(int column, int row) { return S().screen.CharAt(column, row); }
uint8_t AttrAt(int column, int row) { return S().screen.AttrAt(column, row); }

void ShowCursor() {
  if (S().cursorShown) return;
  S().cursorShown = true;
  UpdateCaret();
}

void HideCursor() {
  S().cursorShown = false;
  UpdateCaret();
}

void CloseConsole(int status) {
  ConsoleState& s = S();
  if (s.created) s.keyboard.Drain();
  s.pastes.clear();
  EndProgram(status);
}

void EndProgram(int status) {
  ConsoleState& s = S();
  if (s.ending) std::_Exit(status);  // a second way out while the first one runs
  s.waitingForKey = false;
  s.cursorShown = false;
  UpdateCaret();
  s.keyboard.ctrlBreakEnds = false;
  std::exit(status);
}

namespace {
void NoteEndSignal() {
  const int sig = TakeEndSignal();
  if (sig == 0) return;
  ConsoleState& s = S();
  if (s.endRunning) EndProgram(128 + sig);  // asked again: no more waiting
  s.endSignal = sig;
}
}  // namespace

void SetEndHandler(EndHandlerFn handler) { S().endHandler = std::move(handler); }

bool EndAsked() { return S().endSignal != 0 && !S().endRunning; }

void EndIfAsked() {
  NoteEndSignal();
  ConsoleState& s = S();
  if (!EndAsked()) return;
  s.endRunning = true;
  const int sig = s.endSignal;
  s.keyboard.Drain();
  s.pastes.clear();
  s.pasteInHand.reset();
  if (s.endHandler) s.endHandler(sig);
  EndProgram(128 + sig);
}

void PumpMessages() {
  ConsoleState& s = S();
  NoteEndSignal();
  EnsureCreated();
  if (!s.frontend) return;
  s.frontend->Poll();
  DispatchPosted();
  if (s.pumpHook && !s.inPumpHook) {
    s.inPumpHook = true;
    s.pumpHook();
    s.inPumpHook = false;
  }
  FeedScript();
}

bool KeysFromScript() {
  const char* path = std::getenv("ECOTERM_KEYS");
  return path && *path;
}

void SetPumpHook(std::function<void()> hook) { S().pumpHook = std::move(hook); }
void PressKey(const KeyEvent& key, std::optional<uint8_t> ch) { S().keyboard.Press(key, ch); }

bool KeyWaiting() {
  PumpMessages();
  return S().keyboard.KeyWaiting() || EndAsked();
}

namespace {
bool Readable(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}
}  // namespace

void WaitForEvents(int timeoutMs, int fd) {
  ConsoleState& s = S();
  s.idle = true;
  PumpMessages();
  if (s.frontend && !s.keyboard.KeyWaiting() && !PostedPending()) {
    int timeout = MinTimeout(InstantPauses() && timeoutMs > 0 ? 0 : timeoutMs, ScriptTimeoutMs());
    if (timeout < 0 && fd < 0 && IsHeadless() && ScriptDone()) ScriptUsedUp();
    s.frontend->Wait(timeout, fd);
    PumpMessages();
  }
  s.idle = false;
}

uint8_t NextKey() {
  ConsoleState& s = S();
  EnsureCreated();
  if (s.cursorShown) {
    s.cursorShown = false;
    UpdateCaret();
  }
  if (!KeyWaiting()) {
    s.waitingForKey = true;
    UpdateCaret();
    while (!KeyWaiting()) {
      if (IsHeadless() && ScriptDone()) ScriptUsedUp();
      WaitForEvents(-1);
    }
    s.waitingForKey = false;
    UpdateCaret();
  }
  EndIfAsked();
  const uint8_t b = s.keyboard.TakeKey();
  // The text goes with the second code of its key.
  s.pasteInHand.reset();
  if (b != 0 && s.keyboard.LastKeyPasted() && !s.pastes.empty()) {
    s.pasteInHand = std::move(s.pastes.front());
    s.pastes.pop_front();
  }
  return b;
}

bool LastKeyAltHeld() { return S().keyboard.LastKeyAltHeld(); }
bool LastKeyShiftHeld() { return S().keyboard.LastKeyShiftHeld(); }

namespace {
std::atomic<bool> instantPauses{false};
}  // namespace

void SetInstantPauses(bool instant) { instantPauses = instant; }
bool InstantPauses() { return instantPauses; }

// The time passes in the front end's own wait, so that a screen it still
// owes is shown meanwhile; keys and messages are taken in as they come.
void Pause(unsigned milliseconds) {
  using Clock = std::chrono::steady_clock;
  ConsoleState& s = S();
  if (!instantPauses && milliseconds > 0) {
    if (!s.frontend) {
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    } else {
      const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
      for (;;) {
        PumpMessages();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        s.frontend->Wait((int)left, -1);
      }
    }
  }
  PumpMessages();
}

void PauseToBeSeen(unsigned milliseconds) {
  ConsoleState& s = S();
  Pause(s.frontend && !s.frontend->Watched() ? 0 : milliseconds);
}

bool PauseOrWake(unsigned milliseconds, int fd) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (KeyWaiting() || Readable(fd)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0 || instantPauses) return false;
    // Messages (a finished sound) end the event wait too: wait on.
    WaitForEvents((int)left + 1, fd);
  }
}

bool CtrlBreakEnds() { return S().keyboard.ctrlBreakEnds; }
void SetCtrlBreakEnds(bool ends) { S().keyboard.ctrlBreakEnds = ends; }
void SetAltF4Reaches(bool reaches) { S().keyboard.altF4Reaches = reaches; }
bool TakeAltF4() {
  PumpMessages();
  EndIfAsked();
  return S().keyboard.TakeTwoCodeKey(Code(KeyCode::F4), true);
}
bool TakeKeyByte(uint8_t byte) {
  PumpMessages();
  EndIfAsked();
  return S().keyboard.TakeOneByteKey(byte);
}
void DropTypedKeys() {
  ConsoleState& s = S();
  EnsureCreated();
  if (s.frontend) s.frontend->Poll();
  s.keyboard.Drain();
}
int BrailleMode() { return S().keyboard.BrailleMode(); }
void SetBrailleMode(int mode) { S().keyboard.SetBrailleMode(mode); }

void SetMessageHook(MessageHookFn hook) { S().messageHook = std::move(hook); }
void ClearMessageHook() { S().messageHook = nullptr; }
void SetWaveDoneHook(WaveDoneHookFn hook) { S().waveDoneHook = std::move(hook); }
void ClearWaveDoneHook() { S().waveDoneHook = nullptr; }

void PostMessage(const Message& message) {
  ConsoleState& s = S();
  {
    std::lock_guard<std::mutex> lock(s.postedMutex);
    s.posted.push_back(message);
  }
  if (s.frontend) s.frontend->Wake();
}

void RegisterBreakHotKey(unsigned id) {
  S().hotKeyRegistered = true;
  S().hotKeyId = id;
}
void UnregisterBreakHotKey() { S().hotKeyRegistered = false; }

void Write(std::string_view bytes) {
  WriteText(bytes);
  PumpMessages();
}

void WriteLine(std::string_view bytes) {
  std::string line(bytes);
  line += "\r\n";
  Write(line);
}

std::string ReadLine(size_t bufferSize) {
  std::string line;
  size_t limit = bufferSize > 2 ? bufferSize - 2 : 0;
  for (;;) {
    uint8_t b = NextKey();
    if (b == 13) {
      Write("\r\n");
      return line;
    }
    if (b == 8) {
      if (!line.empty()) {
        line.pop_back();
        Write("\b");
      }
    } else if (b >= 32 && line.size() < limit) {
      line += (char)b;
      Write(std::string_view(reinterpret_cast<const char*>(&b), 1));
    }
  }
}

bool SuspendForProgram() {
  ConsoleState& s = S();
  return s.frontend && s.frontend->SuspendForProgram();
}

void ResumeAfterProgram() {
  ConsoleState& s = S();
  if (s.frontend) s.frontend->ResumeAfterProgram();
}

bool CopyToClipboard(const std::string& text) {
  ConsoleState& s = S();
  std::string plain = text.substr(0, text.find('\0'));
  s.clipboard = plain;
  return s.frontend && s.frontend->SetClipboard(codepage::ToUtf8(plain));
}

std::string PasteFromClipboard(size_t size, bool* available) {
  ConsoleState& s = S();
  if (s.pasteInHand) {
    std::string pasted = std::move(*s.pasteInHand);
    s.pasteInHand.reset();
    if (available) *available = true;
    if (size == 0) return "";
    if (pasted.size() > size - 1) pasted.resize(size - 1);
    return pasted;
  }
  std::string text = s.clipboard;
  std::string utf8;
  const bool answered = s.frontend && s.frontend->GetClipboard(&utf8);
  if (available) *available = answered;
  if (size == 0) return "";
  if (answered) {
    // No character takes more than four bytes: a huge clipboard is cut
    // before it is converted.
    if (utf8.size() / 4 > size) utf8.resize(size * 4);
    text = codepage::Utf8ToCp1252(utf8);
  }
  if (text.size() > size - 1) text.resize(size - 1);
  return text;
}

Date CurrentDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday};
}

Time CurrentTime() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return {tm.tm_hour, tm.tm_min, tm.tm_sec, (int)(ms / 10)};
}

std::string ScreenText() {
  ConsoleState& s = S();
  std::string out;
  for (int r = 0; r < s.screen.Rows(); ++r) {
    std::string row;
    for (int c = 0; c < kScreenColumns; ++c) row += (char)s.screen.Char(c, r);
    out += codepage::ToUtf8(row, s.oemFont);
    out += '\n';
  }
  return out;
}

void Notice(const std::string& utf8) {
  ConsoleState& s = S();
  if (utf8.empty()) return;
  std::fprintf(stderr, "ecoterm: %s\n", utf8.c_str());
  std::fflush(stderr);
  s.statusText = utf8;
  if (s.frontend && !s.ending)
    s.frontend->ShowNotice(utf8);
  else if (!s.ending)
    s.unshownNotice = utf8;  // shown once the display is open
}

void NoticeOnce(const std::string& key, const std::string& utf8) {
  if (!S().noticesGiven.insert(key).second) return;
  Notice(utf8);
}

void NoSoundDevice(const std::string& cause) {
  NoticeOnce("sem-som", "Não há dispositivo de som (" +
                            (cause.empty() ? std::string("motivo desconhecido") : cause) +
                            "): a fala não pode ser ouvida. A saída de som é escolhida com "
                            "ECOTERM_AUDIO; por exemplo, ECOTERM_AUDIO=null roda sem som e sem "
                            "este aviso.");
}

std::string StatusText() { return S().statusText; }

void DumpScreen() {
  ConsoleState& s = S();
  const char* path = std::getenv("ECOTERM_SCREEN");
  if (!path || !*path) return;
  // The first dump of a run starts the file; later ones append after a
  // line holding only a form feed.
  std::ofstream out(path, std::ios::binary | (s.dumps == 0 ? std::ios::trunc : std::ios::app));
  if (s.dumps > 0) out << "\f\n";
  out << ScreenText();
  ++s.dumps;
}

void NoteUtterance(std::string_view cp1252) {
  ConsoleState& s = S();
  if (!s.listening) return;
  std::lock_guard<std::mutex> lock(s.heardMutex);
  // Only the latest matter to a wait; a script that never waits for speech
  // keeps no more than these.
  if (s.heard.size() >= 500) s.heard.pop_front();
  s.heard.emplace_back(cp1252);
}

void NoteHostByte() { ++S().hostBytes; }

void ResetForTests() {
  ConsoleState& s = S();
  if (s.frontend) {
    s.frontend->Close();
    s.frontend.reset();
  }
  s.screen.SetSink(nullptr);
  s.screen = TextScreen();
  s.keyboard = Keyboard(&s);
  s.video = VideoSettings();
  s.created = s.ending = false;
  s.screenRows = 25;
  s.oemFont = false;
  s.cursorShown = s.waitingForKey = false;
  s.messageHook = nullptr;
  s.waveDoneHook = nullptr;
  s.posted.clear();
  s.hotKeyRegistered = false;
  s.scriptLoaded = false;
  s.script.clear();
  s.scriptPos = 0;
  s.stepStarted = false;
  s.heard.clear();
  s.listening = false;
  s.hostBytes = s.quietBytes = 0;
  s.dumps = 0;
  s.clipboard.clear();
  s.statusText.clear();
  s.unshownNotice.clear();
  s.noticesGiven.clear();
  s.endSignal = 0;
  s.endRunning = false;
  s.endHandler = nullptr;
  s.pastes.clear();
  s.pasteInHand.reset();
}

}  // namespace console
