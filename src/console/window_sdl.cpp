// The console window: the cell grid painted with SDL2 and SDL2_ttf, keys and
// the right-button magnifier from SDL events, the SDL clipboard.
//
// Cell (c, r) occupies x = m + c * cellWidth, y = m + r * cellHeight of the
// window, 1:1 whatever the window's size, where m is the margin round the
// text (WindowMargin). The caret is drawn over the cells as CURSOR asks;
// notices of the program's own stand over the bottom rows until a key.
//
// The cells live in one image (a render-target texture) that the window
// shows once a frame, and only when something changed. Changes are only
// noted as they come; when the frame is drawn, the region's scrolls since
// the last one become one move of the image's own pixels, and the cells
// that then differ from what the image shows are copied from an atlas in
// which each letter in each pair of colours is drawn once.
#include <dlfcn.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <poll.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdio>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "console/end_signals.h"
#include "console/frontend.h"
#include "console/keyboard.h"
#include "console/quiet_libraries.h"
#include "console/tone_sdl.h"
#include "console/window_sdl_internal.h"
#include "base/codepage.h"

namespace console {
namespace sdlwindow {

KeyEvent KeyFromSdl(SDL_Keycode sym, Uint16 mod) {
  KeyEvent key;
  key.mods.ctrl = (mod & KMOD_CTRL) != 0;
  key.mods.alt = (mod & KMOD_ALT) != 0;
  key.mods.shift = (mod & KMOD_SHIFT) != 0;
  bool numLock = (mod & KMOD_NUM) != 0;
  if (sym >= SDLK_a && sym <= SDLK_z) {
    key.vk = Vk::Letter;
    key.letter = (char)('A' + (sym - SDLK_a));
    return key;
  }
  if (sym >= SDLK_0 && sym <= SDLK_9) {
    key.vk = Vk::Digit;
    key.letter = (char)sym;
    return key;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F12) {
    key.vk = (Vk)((int)Vk::F1 + (sym - SDLK_F1));
    return key;
  }
  Vk vk = Vk::Other;
  switch (sym) {
    case SDLK_SPACE: vk = Vk::Space; break;
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: vk = Vk::Enter; break;
    case SDLK_BACKSPACE: vk = Vk::Backspace; break;
    case SDLK_TAB: vk = Vk::Tab; break;
    case SDLK_ESCAPE: vk = Vk::Escape; break;
    case SDLK_INSERT: vk = Vk::Insert; break;
    case SDLK_DELETE: vk = Vk::Delete; break;
    case SDLK_HOME: vk = Vk::Home; break;
    case SDLK_END: vk = Vk::End; break;
    case SDLK_PAGEUP: vk = Vk::PageUp; break;
    case SDLK_PAGEDOWN: vk = Vk::PageDown; break;
    case SDLK_UP: vk = Vk::Up; break;
    case SDLK_DOWN: vk = Vk::Down; break;
    case SDLK_LEFT: vk = Vk::Left; break;
    case SDLK_RIGHT: vk = Vk::Right; break;
    // X gives Pause; SDL on other systems reports Ctrl+Pause as Cancel.
    case SDLK_PAUSE:
    case SDLK_CANCEL: vk = key.mods.ctrl ? Vk::Break : Vk::Other; break;
    case SDLK_KP_0: vk = numLock ? Vk::Other : Vk::Insert; break;
    case SDLK_KP_PERIOD: vk = numLock ? Vk::Other : Vk::Delete; break;
    case SDLK_KP_1: vk = numLock ? Vk::Other : Vk::End; break;
    case SDLK_KP_2: vk = numLock ? Vk::Other : Vk::Down; break;
    case SDLK_KP_3: vk = numLock ? Vk::Other : Vk::PageDown; break;
    case SDLK_KP_4: vk = numLock ? Vk::Other : Vk::Left; break;
    case SDLK_KP_6: vk = numLock ? Vk::Other : Vk::Right; break;
    case SDLK_KP_7: vk = numLock ? Vk::Other : Vk::Home; break;
    case SDLK_KP_8: vk = numLock ? Vk::Other : Vk::Up; break;
    case SDLK_KP_9: vk = numLock ? Vk::Other : Vk::PageUp; break;
    default: break;
  }
  key.vk = vk;
  return key;
}

std::optional<uint8_t> ControlCharOf(const KeyEvent& key) {
  if (key.mods.alt) return std::nullopt;
  switch (key.vk) {
    case Vk::Enter: return 13;  // the keyboard makes it 10 when Ctrl is held
    case Vk::Backspace: return 8;  // and this 127
    case Vk::Tab: return key.mods.ctrl ? std::nullopt : std::optional<uint8_t>(9);
    case Vk::Escape: return 27;
    case Vk::Letter:
      if (key.mods.ctrl) return (uint8_t)(key.letter - 'A' + 1);
      return std::nullopt;
    default: return std::nullopt;
  }
}

bool IsAltGr(SDL_Keycode sym, Uint16 mod, const char* nextText) {
  if (mod & KMOD_MODE) return true;
  if (!(mod & KMOD_RALT) || (mod & KMOD_LALT) || !nextText || !*nextText) return false;
  // Right Alt is plain ALT on layouts without AltGr, and X still types the
  // key's own character then; a different character is a third-level one.
  std::string text = nextText;
  size_t pos = 0;
  long c = codepage::DecodeUtf8(text, pos);
  if (c < 0) return false;
  if (c == sym) return false;
  if (c >= 'A' && c <= 'Z' && c - 'A' + 'a' == sym) return false;
  return true;
}

int WindowMargin(int cellWidth) { return std::clamp(cellWidth / 2, 4, 12); }

int LargestFittingCell(int area, int cells, int asked) {
  int size = std::max(1, std::min(asked, area / std::max(1, cells)));
  while (size > 1 && cells * size + 2 * WindowMargin(size) > area) --size;
  return size;
}

SDL_Rect MagnifierSource(int x, int y, int imageW, int imageH, int factor) {
  int f = factor <= 0 ? 2 : factor;
  x = std::clamp(x, 0, std::max(0, imageW - 1));
  y = std::clamp(y, 0, std::max(0, imageH - 1));
  SDL_Rect r{std::max(0, x - x / f), std::max(0, y - y / f), imageW / f, imageH / f};
  r.x = std::min(r.x, imageW - r.w);
  r.y = std::min(r.y, imageH - r.h);
  return r;
}

namespace {

bool SameName(const std::string& a, const char* b) {
  return b && strcasecmp(a.c_str(), b) == 0;
}

// fontconfig's best face for a pattern, or nothing when it names no file.
std::optional<FontFace> Match(const std::string& family, bool bold, bool acceptSubstitute) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)family.c_str());
  FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;

  std::optional<FontFace> face;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
    bool named = false;
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
      named = named || SameName(family, (const char*)name);
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(match, FC_SPACING, 0, &spacing);
    bool mono = spacing == FC_MONO || spacing == FC_CHARCELL || spacing == FC_DUAL;
    // A face fontconfig put in place of a missing family is only good
    // enough when it is monospaced.
    if (named || (acceptSubstitute && mono)) {
      face = FontFace{};
      face->file = (const char*)file;
      FcPatternGetInteger(match, FC_INDEX, 0, &face->index);
      int weight = FC_WEIGHT_REGULAR;
      FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
      face->synthesiseBold = bold && weight < FC_WEIGHT_DEMIBOLD;
    }
  }
  FcPatternDestroy(match);
  return face;
}

}  // namespace

std::vector<FontFace> FontCandidates(const std::string& family, int weight) {
  bool bold = weight >= 600;
  std::vector<FontFace> faces;
  static const bool fcReady = FcInit();
  if (fcReady && !family.empty())
    if (auto f = Match(family, bold, true)) faces.push_back(*f);
  const std::string dir = "/usr/share/fonts/truetype/dejavu/";
  if (bold) faces.push_back({dir + "DejaVuSansMono-Bold.ttf", 0, false});
  faces.push_back({dir + "DejaVuSansMono.ttf", 0, bold});
  if (fcReady)
    if (auto f = Match("monospace", bold, true)) faces.push_back(*f);
  return faces;
}

TTF_Font* OpenCellFont(const std::vector<FontFace>& candidates, int cellHeight) {
  for (const FontFace& face : candidates) {
    TTF_Font* font = TTF_OpenFontIndex(face.file.c_str(), std::max(1, cellHeight), face.index);
    if (!font) continue;
    if (face.synthesiseBold) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    // Line height grows with the size: the largest size that fits.
    int lo = 1, hi = 4 * cellHeight + 4, best = 1;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      if (TTF_SetFontSize(font, mid) == 0 && TTF_FontHeight(font) <= cellHeight) {
        best = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    if (TTF_SetFontSize(font, best) == 0) return font;
    TTF_CloseFont(font);
  }
  return nullptr;
}

}  // namespace sdlwindow

namespace {

using namespace sdlwindow;

// Turns a readable descriptor into an SDL event, so that one SDL wait
// covers both the window and the host link; the pipe of the signals that
// end the program is watched beside it.
class FdWatcher {
 public:
  explicit FdWatcher(Uint32 eventType) : eventType_(eventType) {
    if (pipe2(control_, O_CLOEXEC | O_NONBLOCK) != 0) control_[0] = control_[1] = -1;
    thread_ = std::thread([this] { Run(); });
  }
  ~FdWatcher() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    Nudge();
    cv_.notify_all();
    thread_.join();
    if (control_[0] >= 0) close(control_[0]);
    if (control_[1] >= 0) close(control_[1]);
  }
  void Watch(int fd, int endFd) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fd_ = fd;
      endFd_ = endFd;
    }
    cv_.notify_all();
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fd_ = endFd_ = -1;
    }
    Nudge();
  }

 private:
  void Nudge() {
    if (control_[1] >= 0) {
      char b = 0;
      [[maybe_unused]] ssize_t n = write(control_[1], &b, 1);
    }
  }
  void Run() {
    for (;;) {
      int fd, endFd;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return quit_ || fd_ >= 0 || endFd_ >= 0; });
        if (quit_) return;
        fd = fd_;
        endFd = endFd_;
      }
      pollfd p[3] = {{fd, POLLIN, 0}, {control_[0], POLLIN, 0}, {endFd, POLLIN, 0}};
      if (poll(p, 3, -1) < 0) continue;
      if (p[1].revents) {
        char buf[64];
        while (read(control_[0], buf, sizeof buf) > 0) {
        }
      }
      if (p[2].revents) DrainEndSignalPipe();
      if (p[0].revents || p[2].revents) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ == fd && endFd_ == endFd) {
          fd_ = endFd_ = -1;  // one event per wait: the descriptor stays readable
          SDL_Event e{};
          e.type = eventType_;
          SDL_PushEvent(&e);
        }
      }
    }
  }

  Uint32 eventType_;
  int control_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable cv_;
  int fd_ = -1, endFd_ = -1;
  bool quit_ = false;
  std::thread thread_;
};

// When the X server goes away Xlib ends the program from inside whatever
// call noticed it, and the exit handlers then close the window: through the
// dead connection SDL would spin forever. So the loss is noted first.
std::atomic<bool> displayLost{false};
using XIoErrorHandler = int (*)(void*);
XIoErrorHandler previousIoErrorHandler = nullptr;

int OnDisplayLost(void* display) {
  displayLost = true;
  return previousIoErrorHandler ? previousIoErrorHandler(display) : 0;  // Xlib exits then
}

// SDL loads Xlib itself; the handler is set through the library it loaded.
void WatchForLostDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || strcmp(driver, "x11") != 0) return;
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return;
  using Setter = XIoErrorHandler (*)(XIoErrorHandler);
  if (auto set = reinterpret_cast<Setter>(dlsym(xlib, "XSetIOErrorHandler"))) {
    XIoErrorHandler previous = set(OnDisplayLost);
    if (previous != OnDisplayLost) previousIoErrorHandler = previous;
  }
  dlclose(xlib);
}

// Whether the renderer is OpenGL done in software (Mesa's llvmpipe,
// softpipe or swrast).
bool SoftwareOpenGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name ||
      strncmp(info.name, "opengl", 6) != 0)
    return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const char* name = getString ? (const char*)getString(0x1F01 /* GL_RENDERER */) : nullptr;
  if (!name) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (strstr(name, soft)) return true;
  return false;
}

struct Glyph {
  bool made = false;
  SDL_Texture* texture = nullptr;  // white on transparent; null for blanks
  int w = 0, h = 0;
  int left = 0;     // the image's left edge from the pen position (ink left of it)
  int advance = 0;
};

using Clock = std::chrono::steady_clock;

constexpr auto kPumpInterval = std::chrono::milliseconds(4);

// What the image holds in a cell: (attr << 8) | char, or nothing known.
constexpr uint32_t kUnknown = 0xFFFFFFFFu;
uint32_t CellCode(uint8_t ch, uint8_t attr) { return (uint32_t)attr << 8 | ch; }

bool SameRegion(const Region& a, const Region& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class WindowFrontend : public Frontend {
 public:
  ~WindowFrontend() override { Close(); }

  bool Open(const FrontendConfig& config, FrontendEvents* events, std::string* error) override;
  void PaintSpan(int row, int first, int last) override;
  void InvalidateAll() override;
  void RegionScrolled(const Region& region) override;
  // The host's BEL: a short beep of our own, as the desktop has no bell
  // that every session hears.
  void Bell() override { PlayToneOnce(MakeBellWave()); }
  void SetCaret(bool visible, int column, int row) override;
  bool HasFocus() const override { return focused_; }
  void Poll() override;
  void Wait(int timeoutMs, int fd) override;
  void Wake() override;
  void SetTitle(const std::string& utf8Title) override;
  bool SetClipboard(const std::string& utf8) override;
  bool GetClipboard(std::string* utf8) override;
  void Finished() override;
  void Close() override;
  void ShowNotice(const std::string& utf8) override;
  const char* Name() const override { return "window"; }

 private:
  bool Fail(std::string* error, const std::string& what);
  bool MakeTextures();
  void DropTextures();
  const Glyph& GlyphOf(uint8_t byte);
  void PaintCell(int x, int y, uint8_t byte, Rgb fg, Rgb bg);
  int AtlasSlot(uint8_t byte, Rgb fg, Rgb bg);
  SDL_Rect SlotRect(int slot) const;
  void DrawCell(int x, int y, uint8_t byte, Rgb fg, Rgb bg);
  void Fill(const SDL_Rect& rect, Rgb colour);
  void DrawStaleCells(int row);
  void MarkStale(int top, int bottom);
  void ApplyScroll();
  void Flush();
  void RepaintAll();
  void DrawCaret();
  void DrawNotice();
  void Changed();
  bool FrameDue() const { return Clock::now() - lastPresent_ >= frame_; }
  int MsUntilDue() const;
  void PresentIfDue() {
    if (dirty_ && FrameDue()) Present();
  }
  void Present();
  void Handle(const SDL_Event& e);
  void HandleKeyDown(const SDL_KeyboardEvent& k);
  void HandleText(const char* text);
  void HandleWindowEvent(const SDL_WindowEvent& w);
  void DrainEvents(bool pump = true);
  bool Usable() const {
    return window_ && renderer_ && screen_ && config_.screen && !displayLost;
  }

  FrontendConfig config_;
  FrontendEvents* events_ = nullptr;
  bool videoUp_ = false, ttfUp_ = false;
  SDL_Window* window_ = nullptr;
  Uint32 windowId_ = 0;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* screen_ = nullptr;   // the whole cell image
  SDL_Texture* scratch_ = nullptr;  // for moving pixels within screen_
  TTF_Font* font_ = nullptr;
  std::array<Glyph, 256> glyphs_{};
  int cellW_ = 0, cellH_ = 0, rows_ = 0, imageW_ = 0, imageH_ = 0;
  int margin_ = 0;  // blank pixels round the cells
  std::string notice_;  // in the cells' code page
  int ascent_ = 0;
  double glyphScale_ = 1.0;  // horizontal: the font's advance to the cell width

  // Every cell drawn once in its colours, kept in slots of atlas_ and copied
  // from there; full, it starts over (the image keeps what it has).
  SDL_Texture* atlas_ = nullptr;
  int atlasColumns_ = 0, atlasSlots_ = 0;
  std::unordered_map<uint64_t, int> atlasSlot_;  // char | fg << 8 | bg << 32

  // What screen_ shows, cell by cell, and the rows whose cells may have
  // changed since: drawing waits for the next frame, and then only what
  // differs is drawn.
  std::vector<uint32_t> shown_;
  std::vector<uint8_t> rowStale_;
  bool anyStale_ = false;
  // Scrolls of one region not yet made in screen_: they are made at once,
  // as one move, when the frame is drawn or another region scrolls.
  Region scrollRegion_;
  int scrollCount_ = 0;

  bool caretVisible_ = false;
  int caretCol_ = 0, caretRow_ = 0;
  bool focused_ = false;
  bool magnifying_ = false;
  int magX_ = 0, magY_ = 0;

  bool dirty_ = false;  // the window no longer shows what it should
  Clock::time_point lastPresent_{};
  Clock::duration frame_ = std::chrono::microseconds(16667);
  Clock::time_point lastPump_{};  // when the display was last asked for events

  KeyMods textMods_;
  bool suppressText_ = false;

  Uint32 wakeType_ = 0;
  std::mutex wakeMutex_;  // keeps Wake away from a closing event system
  bool wakeOpen_ = false;
  std::unique_ptr<FdWatcher> watcher_;
};

bool WindowFrontend::Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  Close();
  return false;
}

bool WindowFrontend::Open(const FrontendConfig& config, FrontendEvents* events,
                          std::string* error) {
  config_ = config;
  events_ = events;
  if (!config_.screen) return Fail(error, "sem tela de células");
  // The program decides how signals end it, and an idle terminal should
  // not keep the screen saver away.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Asked for the software renderer, SDL would still present its window
  // surface through OpenGL, recreating the window on the way.
  const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (driver && strcasecmp(driver, "software") == 0)
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  QuietLibraries();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return Fail(error, std::string("não foi possível abrir a janela: ") + SDL_GetError());
  videoUp_ = true;
  // Without a display SDL settles for drawing into memory; nobody would
  // see that window.
  const char* chosen = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (chosen && (!strcmp(chosen, "offscreen") || !strcmp(chosen, "dummy")) &&
      !(asked && strcasestr(asked, chosen)))
    return Fail(error, "não há tela gráfica");
  WatchForLostDisplay();
  if (TTF_Init() != 0) return Fail(error, std::string("SDL_ttf: ") + TTF_GetError());
  ttfUp_ = true;

  SDL_Rect area{0, 0, 1024, 734};
  if (SDL_GetDisplayUsableBounds(0, &area) != 0 || area.w <= 0 || area.h <= 0) {
    if (SDL_GetDisplayBounds(0, &area) != 0 || area.w <= 0 || area.h <= 0)
      area = SDL_Rect{0, 0, 1024, 734};
  }
  const VideoSettings& video = config_.video;
  rows_ = config_.screen->Rows();
  // A cell size that would not fit the display is cut to what fits, and
  // the user is told (the image would otherwise overflow or not be made).
  // The margin counts: the cells and the margin round them fit the area.
  const int widest = LargestFittingCell(area.w, kScreenColumns, area.w);
  auto fitted = [](const char* key, int asked, int computed, int low, int high) {
    if (asked <= 0) return std::clamp(computed, low, std::max(low, high));
    if (asked <= high) return std::max(low, asked);
    std::fprintf(stderr, "ecoterm: %s=%d não cabe na tela; usando %d\n", key, asked, high);
    return high;
  };
  cellW_ = fitted("LARGURALETRA", video.charWidth, ComputedCharWidth(area.w), 1, widest);
  margin_ = WindowMargin(cellW_);
  const int tallest =
      std::max(2, (area.h - 2 * margin_) / std::max(1, rows_));
  cellH_ = fitted("ALTURALETRA", video.charHeight, ComputedCharHeight(area.h), 2, tallest);

  font_ = OpenCellFont(FontCandidates(video.fontName, video.weight), cellH_);
  if (!font_) return Fail(error, "nenhuma fonte monoespaçada encontrada");
  ascent_ = std::clamp(TTF_FontAscent(font_), 0, cellH_ - 2);
  int minx, maxx, miny, maxy, advance = 0;
  if (TTF_GlyphMetrics32(font_, 'M', &minx, &maxx, &miny, &maxy, &advance) == 0 && advance > 0)
    glyphScale_ = (double)cellW_ / advance;

  imageW_ = kScreenColumns * cellW_;
  imageH_ = rows_ * cellH_;
  // Hidden until the renderer exists: an OpenGL renderer recreates the window.
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
  if (!video.normalSize) flags |= SDL_WINDOW_MAXIMIZED;
  window_ = SDL_CreateWindow(config_.title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                             SDL_WINDOWPOS_UNDEFINED, std::min(imageW_ + 2 * margin_, area.w),
                             std::min(imageH_ + 2 * margin_, area.h), flags);
  if (!window_) return Fail(error, std::string("não foi possível abrir a janela: ") + SDL_GetError());
  windowId_ = SDL_GetWindowID(window_);
  SDL_SetWindowMinimumSize(window_, 16 * cellW_ + 2 * margin_, 4 * cellH_ + 2 * margin_);
  SDL_SetWindowMaximumSize(window_, imageW_ + 2 * margin_, imageH_ + 2 * margin_);

  // No flags: SDL picks the driver, and SDL_RENDER_DRIVER is obeyed.
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ && !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && SoftwareOpenGl(renderer_)) {
    // OpenGL drawn by the processor (no graphics card) moves the image
    // about far more slowly than SDL's own software renderer does.
    SDL_DestroyRenderer(renderer_);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = nullptr;
  }
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) return Fail(error, std::string("SDL: ") + SDL_GetError());
  if (!MakeTextures()) return Fail(error, std::string("SDL: ") + SDL_GetError());
  shown_.assign((size_t)kScreenColumns * rows_, kUnknown);
  rowStale_.assign(rows_, 0);
  scrollCount_ = 0;
  // A frame of the display, but never more than 60 a second.
  SDL_DisplayMode mode;
  int hz = 60;
  if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window_)), &mode) == 0 &&
      mode.refresh_rate > 0)
    hz = std::clamp(mode.refresh_rate, 30, 60);
  frame_ = std::chrono::microseconds((1000000 + hz - 1) / hz);

  wakeType_ = SDL_RegisterEvents(1);
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    wakeOpen_ = wakeType_ != (Uint32)-1;
  }
  SDL_StartTextInput();
  RepaintAll();
  SDL_ShowWindow(window_);
  Present();
  focused_ = (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
  return true;
}

bool WindowFrontend::MakeTextures() {
  screen_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                              imageW_, imageH_);
  if (!screen_) return false;
  SDL_SetTextureBlendMode(screen_, SDL_BLENDMODE_NONE);
  // Room for two screens of different cells; without an atlas the cells
  // are composed where they go, only more slowly.
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  const int maxW = std::min(info.max_texture_width > 0 ? info.max_texture_width : 4096, 4096);
  const int maxH = std::min(info.max_texture_height > 0 ? info.max_texture_height : 4096, 4096);
  const int columns = std::clamp(maxW / cellW_, 0, 64);
  const int wanted = std::max(1024, 2 * kScreenColumns * rows_);
  const int rows = columns > 0 ? std::min((wanted + columns - 1) / columns, maxH / cellH_) : 0;
  atlasSlot_.clear();
  atlasColumns_ = atlasSlots_ = 0;
  if (columns > 0 && rows > 0)
    atlas_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                               columns * cellW_, rows * cellH_);
  if (atlas_) {
    SDL_SetTextureBlendMode(atlas_, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(atlas_, SDL_ScaleModeNearest);
    atlasColumns_ = columns;
    atlasSlots_ = columns * rows;
  }
  return true;
}

void WindowFrontend::DropTextures() {
  for (Glyph& g : glyphs_) {
    if (g.texture) SDL_DestroyTexture(g.texture);
    g = Glyph{};
  }
  if (atlas_) SDL_DestroyTexture(atlas_);
  if (scratch_) SDL_DestroyTexture(scratch_);
  if (screen_) SDL_DestroyTexture(screen_);
  atlas_ = scratch_ = screen_ = nullptr;
  atlasSlot_.clear();
}

const Glyph& WindowFrontend::GlyphOf(uint8_t byte) {
  Glyph& g = glyphs_[byte];
  if (g.made) return g;
  g.made = true;
  char32_t u = config_.oemFont ? codepage::Cp850ToUnicode(byte) : codepage::Cp1252ToUnicode(byte);
  if (u <= 0x20 || (u >= 0x7F && u <= 0xA0)) return g;  // blanks and controls
  SDL_Surface* s = TTF_RenderGlyph32_Blended(font_, (Uint32)u, SDL_Color{255, 255, 255, 255});
  if (!s) return g;
  int minx, maxx, miny, maxy;
  if (TTF_GlyphMetrics32(font_, (Uint32)u, &minx, &maxx, &miny, &maxy, &g.advance) == 0)
    g.left = std::min(0, minx);
  g.texture = SDL_CreateTextureFromSurface(renderer_, s);
  g.w = s->w;
  g.h = s->h;
  SDL_FreeSurface(s);
  if (g.texture) {
    SDL_SetTextureBlendMode(g.texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(g.texture, SDL_ScaleModeLinear);
  }
  return g;
}

void WindowFrontend::Fill(const SDL_Rect& rect, Rgb colour) {
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, colour.r, colour.g, colour.b, 255);
  SDL_RenderFillRect(renderer_, &rect);
}

// Composes one cell at pixel (x, y) of the current target: the ground,
// then the letter scaled to the cell.
void WindowFrontend::PaintCell(int x, int y, uint8_t byte, Rgb fg, Rgb bg) {
  SDL_Rect cell{x, y, cellW_, cellH_};
  Fill(cell, bg);
  const Glyph& g = GlyphOf(byte);
  if (!g.texture) return;
  SDL_SetTextureColorMod(g.texture, fg.r, fg.g, fg.b);
  // The advance is scaled to the cell width; a narrower glyph is centred.
  int pen = cell.x + (int)std::lround((cellW_ - g.advance * glyphScale_) / 2);
  SDL_Rect dst{pen + (int)std::lround(g.left * glyphScale_), cell.y,
               std::max(1, (int)std::lround(g.w * glyphScale_)), std::min(g.h, cellH_)};
  SDL_Rect src{0, 0, g.w, dst.h};
  // A glyph never reaches into its neighbours.
  SDL_RenderSetClipRect(renderer_, &cell);
  SDL_RenderCopy(renderer_, g.texture, &src, &dst);
  SDL_RenderSetClipRect(renderer_, nullptr);
}

SDL_Rect WindowFrontend::SlotRect(int slot) const {
  return SDL_Rect{slot % atlasColumns_ * cellW_, slot / atlasColumns_ * cellH_, cellW_, cellH_};
}

// The atlas slot holding the cell, composed there the first time it is
// asked for; -1 without an atlas.
int WindowFrontend::AtlasSlot(uint8_t byte, Rgb fg, Rgb bg) {
  if (!atlas_) return -1;
  auto packed = [](Rgb c) { return (uint64_t)c.r << 16 | (uint64_t)c.g << 8 | c.b; };
  const uint64_t key = byte | packed(fg) << 8 | packed(bg) << 32;
  auto found = atlasSlot_.find(key);
  if (found != atlasSlot_.end()) return found->second;
  if ((int)atlasSlot_.size() >= atlasSlots_) atlasSlot_.clear();
  const int slot = (int)atlasSlot_.size();
  SDL_Texture* target = SDL_GetRenderTarget(renderer_);
  SDL_SetRenderTarget(renderer_, atlas_);
  const SDL_Rect r = SlotRect(slot);
  PaintCell(r.x, r.y, byte, fg, bg);
  SDL_SetRenderTarget(renderer_, target);
  atlasSlot_.emplace(key, slot);
  return slot;
}

// One cell at pixel (x, y) of the current target.
void WindowFrontend::DrawCell(int x, int y, uint8_t byte, Rgb fg, Rgb bg) {
  const SDL_Rect cell{x, y, cellW_, cellH_};
  if (!GlyphOf(byte).texture) {
    Fill(cell, bg);
    return;
  }
  const int slot = AtlasSlot(byte, fg, bg);
  if (slot < 0) {
    PaintCell(x, y, byte, fg, bg);
    return;
  }
  const SDL_Rect src = SlotRect(slot);
  SDL_RenderCopy(renderer_, atlas_, &src, &cell);
}

// Draws into screen_ (the current target) the cells of a row that differ
// from what it shows; neighbouring blanks of one ground are one rectangle.
void WindowFrontend::DrawStaleCells(int row) {
  const TextScreen& screen = *config_.screen;
  uint32_t* shown = &shown_[(size_t)row * kScreenColumns];
  int c = 0;
  while (c < kScreenColumns) {
    const uint8_t ch = screen.Char(c, row), attr = screen.Attr(c, row);
    if (shown[c] == CellCode(ch, attr)) {
      ++c;
      continue;
    }
    shown[c] = CellCode(ch, attr);
    const Rgb bg = BackgroundColour(config_.video, attr);
    if (GlyphOf(ch).texture) {
      DrawCell(c * cellW_, row * cellH_, ch, LetterColour(config_.video, attr), bg);
      ++c;
      continue;
    }
    int end = c;
    while (end + 1 < kScreenColumns) {
      const uint8_t nextCh = screen.Char(end + 1, row), nextAttr = screen.Attr(end + 1, row);
      if (shown[end + 1] == CellCode(nextCh, nextAttr) || GlyphOf(nextCh).texture ||
          !(BackgroundColour(config_.video, nextAttr) == bg))
        break;
      shown[++end] = CellCode(nextCh, nextAttr);
    }
    Fill(SDL_Rect{c * cellW_, row * cellH_, (end - c + 1) * cellW_, cellH_}, bg);
    c = end + 1;
  }
}

void WindowFrontend::MarkStale(int top, int bottom) {
  top = std::max(top, 0);
  bottom = std::min(bottom, rows_ - 1);
  for (int row = top; row <= bottom; ++row) rowStale_[row] = 1;
  anyStale_ = anyStale_ || top <= bottom;
}

// Makes the pending scrolls in screen_: the rows that stay move up at once;
// what scrolled in is left for the cells to draw.
void WindowFrontend::ApplyScroll() {
  const int n = scrollCount_;
  scrollCount_ = 0;
  if (n <= 0) return;
  const Region& r = scrollRegion_;
  const int width = r.right - r.left + 1, height = r.bottom - r.top + 1;
  bool moved = false;
  if (n < height) {
    if (!scratch_) {
      scratch_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                   imageW_, imageH_);
      if (scratch_) SDL_SetTextureBlendMode(scratch_, SDL_BLENDMODE_NONE);
    }
    if (scratch_) {
      // A texture cannot be drawn onto itself: the rows go through scratch_.
      SDL_Rect from{r.left * cellW_, (r.top + n) * cellH_, width * cellW_, (height - n) * cellH_};
      SDL_Rect to = from;
      to.y = r.top * cellH_;
      SDL_SetRenderTarget(renderer_, scratch_);
      SDL_RenderCopy(renderer_, screen_, &from, &from);
      SDL_SetRenderTarget(renderer_, screen_);
      SDL_RenderCopy(renderer_, scratch_, &from, &to);
      SDL_SetRenderTarget(renderer_, nullptr);
      moved = true;
    }
  }
  for (int row = r.top; row <= r.bottom; ++row) {
    uint32_t* to = &shown_[(size_t)row * kScreenColumns + r.left];
    if (moved && row + n <= r.bottom)
      std::copy_n(&shown_[(size_t)(row + n) * kScreenColumns + r.left], width, to);
    else
      std::fill_n(to, width, kUnknown);
  }
}

// Brings screen_ up to the cells.
void WindowFrontend::Flush() {
  ApplyScroll();
  if (!anyStale_) return;
  SDL_SetRenderTarget(renderer_, screen_);
  for (int row = 0; row < rows_; ++row) {
    if (!rowStale_[row]) continue;
    rowStale_[row] = 0;
    DrawStaleCells(row);
  }
  anyStale_ = false;
  SDL_SetRenderTarget(renderer_, nullptr);
}

// Forgets what screen_ shows: the next frame draws every cell.
void WindowFrontend::RepaintAll() {
  std::fill(shown_.begin(), shown_.end(), kUnknown);
  scrollCount_ = 0;
  MarkStale(0, rows_ - 1);
  dirty_ = true;
}

void WindowFrontend::PaintSpan(int row, int first, int last) {
  (void)first;
  (void)last;
  if (!Usable() || row < 0 || row >= rows_) return;
  MarkStale(row, row);
  Changed();
}

void WindowFrontend::InvalidateAll() {
  if (!Usable()) return;
  RepaintAll();
  Changed();
}

void WindowFrontend::RegionScrolled(const Region& region) {
  if (!Usable()) return;
  Region r;
  r.left = std::max(region.left, 0);
  r.right = std::min(region.right, kScreenColumns - 1);
  r.top = std::max(region.top, 0);
  r.bottom = std::min(region.bottom, rows_ - 1);
  if (r.left > r.right || r.top > r.bottom) return;
  if (scrollCount_ > 0 && !SameRegion(scrollRegion_, r)) ApplyScroll();
  scrollRegion_ = r;
  scrollCount_ = std::min(scrollCount_ + 1, r.Height());
  MarkStale(r.top, r.bottom);
  if (config_.video.smoothScroll) {
    // LENTO: every scroll is made in the image as it comes, its new row
    // painted with it.
    ApplyScroll();
    SDL_SetRenderTarget(renderer_, screen_);
    DrawStaleCells(r.bottom);
    SDL_SetRenderTarget(renderer_, nullptr);
  }
  Changed();
}

void WindowFrontend::SetCaret(bool visible, int column, int row) {
  if (visible == caretVisible_ && (!visible || (column == caretCol_ && row == caretRow_))) return;
  caretVisible_ = visible;
  caretCol_ = column;
  caretRow_ = row;
  if (Usable()) Changed();
}

// A change shows with the next frame: at once when the last one is a frame
// period old, otherwise when the program next pumps or waits.
void WindowFrontend::Changed() {
  dirty_ = true;
  PresentIfDue();
}

int WindowFrontend::MsUntilDue() const {
  auto left = lastPresent_ + frame_ - Clock::now();
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return (int)std::clamp<long long>(ms, 1, 1000);
}

namespace {

int Lightness(Rgb c) { return c.r * 3 + c.g * 6 + c.b; }

// A colour that stands out on bg: black on light colours, white on dark ones.
Rgb Contrasting(Rgb bg) { return Lightness(bg) > 1275 ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; }

}  // namespace

// The caret over its cell, on the window: the cell in inverted colours
// (its letter stays readable), a thick bar at its left, or the thin line
// under the letter. A cell whose letters cannot be seen (same colour as
// the background) gets a colour that can.
void WindowFrontend::DrawCaret() {
  if (!caretVisible_ || caretCol_ < 0 || caretCol_ >= kScreenColumns || caretRow_ < 0 ||
      caretRow_ >= rows_)
    return;
  const uint8_t attr = config_.screen->Attr(caretCol_, caretRow_);
  Rgb fg = LetterColour(config_.video, attr), bg = BackgroundColour(config_.video, attr);
  if (fg == bg) fg = Contrasting(bg);
  const int x = margin_ + caretCol_ * cellW_, y = margin_ + caretRow_ * cellH_;
  SDL_Rect mark{x, y + ascent_, cellW_, 2};
  switch (config_.video.cursorShape) {
    case CursorShape::Block:
      DrawCell(x, y, config_.screen->Char(caretCol_, caretRow_), bg, fg);
      return;
    case CursorShape::Bar:
      mark = SDL_Rect{x, y, std::max(2, cellW_ / 4), cellH_};
      break;
    case CursorShape::Underline:
      break;
  }
  Fill(mark, fg);
}

// The notice over the bottom rows, in the user's colours inverted, cut at
// blanks into lines of the screen's width.
void WindowFrontend::DrawNotice() {
  if (notice_.empty()) return;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < notice_.size() && (int)lines.size() < std::max(1, rows_ / 2)) {
    while (start < notice_.size() && notice_[start] == ' ') ++start;
    if (start >= notice_.size()) break;
    size_t end = std::min(notice_.size(), start + kScreenColumns);
    if (end < notice_.size()) {
      size_t blank = notice_.rfind(' ', end);
      if (blank != std::string::npos && blank > start) end = blank;
    }
    lines.push_back(notice_.substr(start, end - start));
    start = end;
  }
  const Rgb fg = PaletteColour(config_.video, config_.video.background & 0x0F);
  Rgb bg = PaletteColour(config_.video, config_.video.foreground & 0x0F);
  if (fg == bg) bg = Contrasting(fg);
  const int top = rows_ - (int)lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    line.resize(kScreenColumns, ' ');
    for (int c = 0; c < kScreenColumns; ++c)
      DrawCell(margin_ + c * cellW_, margin_ + (top + (int)i) * cellH_, (uint8_t)line[c], fg, bg);
  }
}

void WindowFrontend::Present() {
  if (!Usable()) return;
  Flush();
  SDL_SetRenderTarget(renderer_, nullptr);
  // The margin round the image, in the background colour.
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  const Rgb edge = PaletteColour(config_.video, config_.video.background & 0x0F);
  const int right = margin_ + imageW_, bottom = margin_ + imageH_;
  const SDL_Rect bands[] = {{0, 0, w, margin_},
                            {0, bottom, w, h - bottom},
                            {0, margin_, margin_, imageH_},
                            {right, margin_, w - right, imageH_}};
  for (const SDL_Rect& band : bands)
    if (band.w > 0 && band.h > 0) Fill(band, edge);
  SDL_Rect whole{margin_, margin_, imageW_, imageH_};
  if (magnifying_) {
    // Grown round the point under the mouse, inside the margin.
    SDL_Rect src = MagnifierSource(magX_ - margin_, magY_ - margin_, imageW_, imageH_,
                                   config_.video.magnifierFactor);
    SDL_RenderCopy(renderer_, screen_, &src, &whole);
  } else {
    SDL_RenderCopy(renderer_, screen_, nullptr, &whole);
    DrawCaret();
    DrawNotice();
  }
  SDL_RenderPresent(renderer_);
  dirty_ = false;
  lastPresent_ = Clock::now();
}

void WindowFrontend::ShowNotice(const std::string& utf8) {
  std::string text = codepage::Utf8ToCp1252(utf8);
  if (config_.oemFont) text = codepage::AnsiToOem(text);
  for (char& c : text)
    if ((uint8_t)c < 0x20) c = ' ';
  if (text == notice_) return;
  notice_ = text;
  if (Usable()) Changed();
}

void WindowFrontend::HandleKeyDown(const SDL_KeyboardEvent& k) {
  KeyEvent key = KeyFromSdl(k.keysym.sym, k.keysym.mod);
  if (key.mods.alt) {
    SDL_Event next;
    const char* text = nullptr;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
        next.type == SDL_TEXTINPUT)
      text = next.text.text;
    if (IsAltGr(k.keysym.sym, k.keysym.mod, text)) key.mods.alt = false;
  }
  textMods_ = key.mods;
  // X types Alt+letter as the letter; an ALT combination types nothing.
  suppressText_ = key.mods.alt && !key.mods.ctrl;
  // A key takes a notice away; the key itself still counts.
  if (!notice_.empty()) ShowNotice("");
  events_->OnKeyDown(key);
  if (auto ch = ControlCharOf(key)) events_->OnChar(*ch, key.mods);
}

void WindowFrontend::HandleText(const char* text) {
  if (suppressText_) return;
  std::string s = text;
  size_t pos = 0;
  while (pos < s.size()) {
    long c = codepage::DecodeUtf8(s, pos);
    if (c < 0x20 || c == 0x7F) continue;
    int b = codepage::UnicodeToCp1252((char32_t)c);
    if (b >= 0) events_->OnChar((uint8_t)b, textMods_);
  }
}

void WindowFrontend::HandleWindowEvent(const SDL_WindowEvent& w) {
  switch (w.event) {
    case SDL_WINDOWEVENT_CLOSE: events_->OnClose(); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      focused_ = true;
      events_->OnFocus(true);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      focused_ = false;
      events_->OnFocus(false);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: dirty_ = true; break;
    default: break;
  }
}

void WindowFrontend::Handle(const SDL_Event& e) {
  if (!events_ || !Usable()) return;
  switch (e.type) {
    case SDL_KEYDOWN:
      if (e.key.windowID == windowId_) HandleKeyDown(e.key);
      break;
    case SDL_TEXTINPUT:
      if (e.text.windowID == windowId_) HandleText(e.text.text);
      break;
    case SDL_KEYUP:
      if (e.key.windowID == windowId_) {
        KeyEvent key = KeyFromSdl(e.key.keysym.sym, e.key.keysym.mod);
        suppressText_ = key.mods.alt && !key.mods.ctrl;
        events_->OnKeyUp(key);
      }
      break;
    case SDL_WINDOWEVENT:
      if (e.window.windowID == windowId_) HandleWindowEvent(e.window);
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.windowID == windowId_ && e.button.button == SDL_BUTTON_RIGHT) {
        magnifying_ = true;
        magX_ = e.button.x;
        magY_ = e.button.y;
        dirty_ = true;
      }
      break;
    case SDL_MOUSEMOTION:
      if (magnifying_ && e.motion.windowID == windowId_) {
        magX_ = e.motion.x;
        magY_ = e.motion.y;
        dirty_ = true;
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (magnifying_ && e.button.button == SDL_BUTTON_RIGHT) {
        magnifying_ = false;
        RepaintAll();
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
      // The textures drawn into lost what they held.
      atlasSlot_.clear();
      RepaintAll();
      break;
    case SDL_RENDER_DEVICE_RESET:
      DropTextures();
      if (MakeTextures()) RepaintAll();
      break;
    default: break;  // the wake-up event and everything else
  }
}

void WindowFrontend::DrainEvents(bool pump) {
  if (pump) {
    SDL_PumpEvents();
    lastPump_ = Clock::now();
  }
  SDL_Event e;
  while (Usable() && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
    Handle(e);
  PresentIfDue();
}

// The program polls after every line it writes: asking the display each
// time would cost more than drawing, so it is asked only every few
// milliseconds (a key waits that long at most). What is already in SDL's
// queue, such as a Wake, is delivered at once.
void WindowFrontend::Poll() {
  if (!Usable()) return;
  DrainEvents(Clock::now() - lastPump_ >= kPumpInterval);
}

void WindowFrontend::Wait(int timeoutMs, int fd) {
  ReleaseFinishedTone();
  if (!Usable()) {
    pollfd p[2] = {{fd, POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
    if (poll(p, 2, timeoutMs) > 0 && p[1].revents) DrainEndSignalPipe();
    return;
  }
  PresentIfDue();
  SDL_Event e;
  if (SDL_PollEvent(&e)) {
    Handle(e);
    DrainEvents();
    return;
  }
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) return;
  }
  if (timeoutMs == 0) return;
  const int endFd = EndSignalFd();
  const bool watching = fd >= 0 || endFd >= 0;
  if (watching) {
    if (!watcher_) watcher_ = std::make_unique<FdWatcher>(wakeType_);
    watcher_->Watch(fd, endFd);
  }
  // Idle now: a frame still owed is shown when it is due, and the wait
  // goes on after it.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  int got = 0;
  for (;;) {
    int ms = -1;
    if (timeoutMs > 0) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) break;
      ms = (int)left;
    }
    if (dirty_) ms = ms < 0 ? MsUntilDue() : std::min(ms, MsUntilDue());
    got = ms < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, ms);
    if (got || !Usable()) break;
    PresentIfDue();
  }
  if (watching) watcher_->Stop();
  if (got) Handle(e);
  DrainEvents();
}

void WindowFrontend::Wake() {
  std::lock_guard<std::mutex> lock(wakeMutex_);
  if (!wakeOpen_ || displayLost) return;
  SDL_Event e{};
  e.type = wakeType_;
  SDL_PushEvent(&e);
}

void WindowFrontend::SetTitle(const std::string& utf8Title) {
  if (window_ && !displayLost) SDL_SetWindowTitle(window_, utf8Title.c_str());
}

bool WindowFrontend::SetClipboard(const std::string& utf8) {
  return videoUp_ && !displayLost && SDL_SetClipboardText(utf8.c_str()) == 0;
}

bool WindowFrontend::GetClipboard(std::string* utf8) {
  if (!videoUp_ || displayLost) return false;
  char* text = SDL_GetClipboardText();
  if (!text) return false;
  *utf8 = text;
  SDL_free(text);
  return true;
}

void WindowFrontend::Finished() {
  if (!Usable()) return;
  SetTitle("Programa terminado");
  caretVisible_ = false;
  notice_.clear();
  magnifying_ = false;
  RepaintAll();
  Present();
}

void WindowFrontend::Close() {
  watcher_.reset();
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    wakeOpen_ = false;
  }
  if (displayLost) {
    // Nothing can be released through a dead connection; the process ends.
    window_ = nullptr;
    renderer_ = nullptr;
    screen_ = scratch_ = atlas_ = nullptr;
    glyphs_ = {};
    atlasSlot_.clear();
    videoUp_ = false;
    events_ = nullptr;
    return;
  }
  DropTextures();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  renderer_ = nullptr;
  window_ = nullptr;
  if (font_) TTF_CloseFont(font_);
  font_ = nullptr;
  if (ttfUp_) TTF_Quit();
  ttfUp_ = false;
  if (videoUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  videoUp_ = false;
  events_ = nullptr;
}

}  // namespace

std::unique_ptr<Frontend> MakeWindowFrontend() { return std::make_unique<WindowFrontend>(); }

}  // namespace console
