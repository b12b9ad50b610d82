// The console window: the cell grid painted with SDL2 and SDL2_ttf, keys and
// the right-button magnifier from SDL events, the SDL clipboard.
//
// Cell (c, r) occupies x = m + c * cellWidth, y = m + r * cellHeight of the
// window, 1:1 whatever the window's size, where m is the margin round the
// text (WindowMargin). The caret is drawn over the cells as CURSOR asks;
// notices of the program's own stand over the bottom rows until a key.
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
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "console/frontend.h"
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
// covers both the window and the host link.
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
  void Watch(int fd) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fd_ = fd;
    }
    cv_.notify_all();
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fd_ = -1;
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
      int fd;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return quit_ || fd_ >= 0; });
        if (quit_) return;
        fd = fd_;
      }
      pollfd p[2] = {{fd, POLLIN, 0}, {control_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[1].revents) {
        char buf[64];
        while (read(control_[0], buf, sizeof buf) > 0) {
        }
      }
      if (p[0].revents) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ == fd) {
          fd_ = -1;  // one event per wait: the descriptor stays readable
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
  int fd_ = -1;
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

struct Glyph {
  bool made = false;
  SDL_Texture* texture = nullptr;  // white on transparent; null for blanks
  int w = 0, h = 0;
  int left = 0;     // the image's left edge from the pen position (ink left of it)
  int advance = 0;
};

class WindowFrontend : public Frontend {
 public:
  ~WindowFrontend() override { Close(); }

  bool Open(const FrontendConfig& config, FrontendEvents* events, std::string* error) override;
  void PaintSpan(int row, int first, int last) override;
  void InvalidateAll() override;
  void RegionScrolled(const Region& region) override;
  void Bell() override {}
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
  bool MakeScreenTexture();
  void DropTextures();
  const Glyph& GlyphOf(uint8_t byte);
  void DrawSpan(int row, int first, int last);
  void DrawRun(int row, int first, int last, uint8_t attr);
  void PaintCells(int x, int y, const uint8_t* chars, int count, Rgb fg, Rgb bg);
  void DrawCaret();
  void DrawNotice();
  void RepaintAll();
  void Changed();
  void Present();
  void Handle(const SDL_Event& e);
  void HandleKeyDown(const SDL_KeyboardEvent& k);
  void HandleText(const char* text);
  void HandleWindowEvent(const SDL_WindowEvent& w);
  void DrainEvents();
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

  bool caretVisible_ = false;
  int caretCol_ = 0, caretRow_ = 0;
  bool focused_ = false;
  bool magnifying_ = false;
  int magX_ = 0, magY_ = 0;

  bool dirty_ = false;
  Uint64 lastPresent_ = 0;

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
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) return Fail(error, std::string("SDL: ") + SDL_GetError());
  if (!MakeScreenTexture()) return Fail(error, std::string("SDL: ") + SDL_GetError());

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

bool WindowFrontend::MakeScreenTexture() {
  screen_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                              imageW_, imageH_);
  if (!screen_) return false;
  SDL_SetTextureBlendMode(screen_, SDL_BLENDMODE_NONE);
  return true;
}

void WindowFrontend::DropTextures() {
  for (Glyph& g : glyphs_) {
    if (g.texture) SDL_DestroyTexture(g.texture);
    g = Glyph{};
  }
  if (scratch_) SDL_DestroyTexture(scratch_);
  if (screen_) SDL_DestroyTexture(screen_);
  scratch_ = screen_ = nullptr;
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

// Paints count cells of characters from pixel (x, y) of the current target.
void WindowFrontend::PaintCells(int x, int y, const uint8_t* chars, int count, Rgb fg, Rgb bg) {
  SDL_Rect run{x, y, count * cellW_, cellH_};
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, bg.r, bg.g, bg.b, 255);
  SDL_RenderFillRect(renderer_, &run);
  for (int i = 0; i < count; ++i) {
    const Glyph& g = GlyphOf(chars[i]);
    if (!g.texture) continue;
    SDL_SetTextureColorMod(g.texture, fg.r, fg.g, fg.b);
    SDL_Rect cell{x + i * cellW_, y, cellW_, cellH_};
    // The advance is scaled to the cell width; a narrower glyph is centred.
    int pen = cell.x + (int)std::lround((cellW_ - g.advance * glyphScale_) / 2);
    SDL_Rect dst{pen + (int)std::lround(g.left * glyphScale_), cell.y,
                 std::max(1, (int)std::lround(g.w * glyphScale_)), std::min(g.h, cellH_)};
    SDL_Rect src{0, 0, g.w, dst.h};
    // A glyph never reaches into its neighbours.
    SDL_RenderSetClipRect(renderer_, &cell);
    SDL_RenderCopy(renderer_, g.texture, &src, &dst);
  }
  SDL_RenderSetClipRect(renderer_, nullptr);
}

void WindowFrontend::DrawRun(int row, int first, int last, uint8_t attr) {
  uint8_t chars[kScreenColumns];
  for (int c = first; c <= last; ++c) chars[c - first] = config_.screen->Char(c, row);
  PaintCells(first * cellW_, row * cellH_, chars, last - first + 1,
             LetterColour(config_.video, attr), BackgroundColour(config_.video, attr));
}

void WindowFrontend::DrawSpan(int row, int first, int last) {
  if (row < 0 || row >= rows_) return;
  first = std::max(first, 0);
  last = std::min(last, kScreenColumns - 1);
  int start = first;
  while (start <= last) {
    uint8_t attr = config_.screen->Attr(start, row);
    int end = start;
    while (end + 1 <= last && config_.screen->Attr(end + 1, row) == attr) ++end;
    DrawRun(row, start, end, attr);
    start = end + 1;
  }
}

void WindowFrontend::PaintSpan(int row, int first, int last) {
  if (!Usable()) return;
  SDL_SetRenderTarget(renderer_, screen_);
  DrawSpan(row, first, last);
  SDL_SetRenderTarget(renderer_, nullptr);
  Changed();
}

void WindowFrontend::RepaintAll() {
  SDL_SetRenderTarget(renderer_, screen_);
  for (int r = 0; r < rows_; ++r) DrawSpan(r, 0, kScreenColumns - 1);
  SDL_SetRenderTarget(renderer_, nullptr);
}

void WindowFrontend::InvalidateAll() {
  if (!Usable()) return;
  RepaintAll();
  Changed();
}

void WindowFrontend::RegionScrolled(const Region& region) {
  if (!Usable()) return;
  if (!config_.video.smoothScroll) {
    InvalidateAll();
    return;
  }
  int left = std::max(region.left, 0), right = std::min(region.right, kScreenColumns - 1);
  int top = std::max(region.top, 0), bottom = std::min(region.bottom, rows_ - 1);
  if (left > right || top > bottom) return;
  if (bottom > top) {
    if (!scratch_) {
      scratch_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                   imageW_, imageH_);
      if (scratch_) SDL_SetTextureBlendMode(scratch_, SDL_BLENDMODE_NONE);
    }
    if (!scratch_) {
      InvalidateAll();
      return;
    }
    // A texture cannot be drawn onto itself: the rows go through scratch_.
    SDL_Rect from{left * cellW_, (top + 1) * cellH_, (right - left + 1) * cellW_,
                  (bottom - top) * cellH_};
    SDL_Rect to = from;
    to.y -= cellH_;
    SDL_SetRenderTarget(renderer_, scratch_);
    SDL_RenderCopy(renderer_, screen_, &from, &from);
    SDL_SetRenderTarget(renderer_, screen_);
    SDL_RenderCopy(renderer_, scratch_, &from, &to);
  }
  SDL_SetRenderTarget(renderer_, screen_);
  Rgb bg = BackgroundColour(config_.video, config_.screen->currentAttr);
  SDL_Rect newRow{left * cellW_, bottom * cellH_, (right - left + 1) * cellW_, cellH_};
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, bg.r, bg.g, bg.b, 255);
  SDL_RenderFillRect(renderer_, &newRow);
  DrawSpan(bottom, left, right);
  SDL_SetRenderTarget(renderer_, nullptr);
  Changed();
}

void WindowFrontend::SetCaret(bool visible, int column, int row) {
  if (visible == caretVisible_ && (!visible || (column == caretCol_ && row == caretRow_))) return;
  caretVisible_ = visible;
  caretCol_ = column;
  caretRow_ = row;
  if (Usable()) Changed();
}

// Presenting copies the whole image to the window: when changes come faster
// than the eye follows, the next one waits for the coming pump instead.
void WindowFrontend::Changed() {
  dirty_ = true;
  if (SDL_GetTicks64() - lastPresent_ >= 10) Present();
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
    case CursorShape::Block: {
      const uint8_t ch = config_.screen->Char(caretCol_, caretRow_);
      PaintCells(x, y, &ch, 1, bg, fg);
      return;
    }
    case CursorShape::Bar:
      mark = SDL_Rect{x, y, std::max(2, cellW_ / 4), cellH_};
      break;
    case CursorShape::Underline:
      break;
  }
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, fg.r, fg.g, fg.b, 255);
  SDL_RenderFillRect(renderer_, &mark);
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
    PaintCells(margin_, margin_ + (top + (int)i) * cellH_,
               reinterpret_cast<const uint8_t*>(line.data()), kScreenColumns, fg, bg);
  }
}

void WindowFrontend::Present() {
  if (!Usable()) return;
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  const Rgb edge = PaletteColour(config_.video, config_.video.background & 0x0F);
  SDL_SetRenderDrawColor(renderer_, edge.r, edge.g, edge.b, 255);
  SDL_RenderClear(renderer_);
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
  lastPresent_ = SDL_GetTicks64();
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
        dirty_ = true;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
      RepaintAll();
      dirty_ = true;
      break;
    case SDL_RENDER_DEVICE_RESET:
      DropTextures();
      if (MakeScreenTexture()) {
        RepaintAll();
        dirty_ = true;
      }
      break;
    default: break;  // the wake-up event and everything else
  }
}

void WindowFrontend::DrainEvents() {
  SDL_Event e;
  while (Usable() && SDL_PollEvent(&e)) Handle(e);
  if (dirty_) Present();
}

void WindowFrontend::Poll() {
  if (!Usable()) return;
  DrainEvents();
}

void WindowFrontend::Wait(int timeoutMs, int fd) {
  if (!Usable()) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, fd >= 0 ? 1 : 0, timeoutMs);
    return;
  }
  if (dirty_) Present();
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
  if (fd >= 0) {
    if (!watcher_) watcher_ = std::make_unique<FdWatcher>(wakeType_);
    watcher_->Watch(fd);
  }
  int got = timeoutMs < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeoutMs);
  if (fd >= 0) watcher_->Stop();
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
    screen_ = scratch_ = nullptr;
    glyphs_ = {};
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
