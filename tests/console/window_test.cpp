// The SDL console window on a real X server (Xvfb): key translation and font
// choice without a display, then the front end driven in-process, then the
// console probe program seen through screenshots and typed into with xdotool.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/frontend.h"
#include "console/keyboard.h"
#include "console/loopback_host.h"
#include "console/window_sdl_internal.h"
#include "support/test_support.h"

extern char** environ;

// Every frame the window front end shows passes here on its way to SDL, so
// that the tests can count them.
namespace {
std::atomic<int> presents{0};
}
extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
  using Present = void (*)(SDL_Renderer*);
  static const Present real = reinterpret_cast<Present>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
  ++presents;
  real(renderer);
}

namespace {

using console::KeyEvent;
using console::KeyMods;
using console::Rgb;
using console::Vk;
using testsupport::TempDir;
using testsupport::WaitUntil;

// ---------------------------------------------------------------------------
// Display-free parts

TEST(WindowKeys, SdlKeysBecomeTheKeysTheKeyboardKnows) {
  using console::sdlwindow::KeyFromSdl;
  struct Case {
    SDL_Keycode sym;
    Uint16 mod;
    Vk vk;
    char letter;
  };
  const Case cases[] = {
      {SDLK_a, 0, Vk::Letter, 'A'},
      {SDLK_z, KMOD_LSHIFT, Vk::Letter, 'Z'},
      {SDLK_0, 0, Vk::Digit, '0'},
      {SDLK_9, 0, Vk::Digit, '9'},
      {SDLK_F1, 0, Vk::F1, 0},
      {SDLK_F10, 0, Vk::F10, 0},
      {SDLK_F12, 0, Vk::F12, 0},
      {SDLK_RETURN, 0, Vk::Enter, 0},
      {SDLK_KP_ENTER, 0, Vk::Enter, 0},
      {SDLK_BACKSPACE, 0, Vk::Backspace, 0},
      {SDLK_TAB, 0, Vk::Tab, 0},
      {SDLK_ESCAPE, 0, Vk::Escape, 0},
      {SDLK_SPACE, 0, Vk::Space, 0},
      {SDLK_INSERT, 0, Vk::Insert, 0},
      {SDLK_DELETE, 0, Vk::Delete, 0},
      {SDLK_HOME, 0, Vk::Home, 0},
      {SDLK_END, 0, Vk::End, 0},
      {SDLK_PAGEUP, 0, Vk::PageUp, 0},
      {SDLK_PAGEDOWN, 0, Vk::PageDown, 0},
      {SDLK_UP, 0, Vk::Up, 0},
      {SDLK_DOWN, 0, Vk::Down, 0},
      {SDLK_LEFT, 0, Vk::Left, 0},
      {SDLK_RIGHT, 0, Vk::Right, 0},
      // Ctrl+Pause is Break; Pause alone is nothing the keyboard knows.
      {SDLK_PAUSE, KMOD_LCTRL, Vk::Break, 0},
      {SDLK_CANCEL, KMOD_RCTRL, Vk::Break, 0},
      {SDLK_PAUSE, 0, Vk::Other, 0},
      // The keypad moves the cursor unless Num Lock is on.
      {SDLK_KP_8, 0, Vk::Up, 0},
      {SDLK_KP_2, 0, Vk::Down, 0},
      {SDLK_KP_4, 0, Vk::Left, 0},
      {SDLK_KP_6, 0, Vk::Right, 0},
      {SDLK_KP_7, 0, Vk::Home, 0},
      {SDLK_KP_1, 0, Vk::End, 0},
      {SDLK_KP_9, 0, Vk::PageUp, 0},
      {SDLK_KP_3, 0, Vk::PageDown, 0},
      {SDLK_KP_0, 0, Vk::Insert, 0},
      {SDLK_KP_PERIOD, 0, Vk::Delete, 0},
      {SDLK_KP_8, KMOD_NUM, Vk::Other, 0},
      {SDLK_KP_0, KMOD_NUM, Vk::Other, 0},
      {SDLK_LSHIFT, KMOD_LSHIFT, Vk::Other, 0},
      {0xE7 /* ç */, 0, Vk::Other, 0},
  };
  for (const Case& c : cases) {
    KeyEvent k = KeyFromSdl(c.sym, c.mod);
    EXPECT_EQ(k.vk, c.vk) << "SDL key " << c.sym << " mod " << c.mod;
    if (c.letter) {
      EXPECT_EQ(k.letter, c.letter) << "SDL key " << c.sym;
    }
  }
}

TEST(WindowKeys, ModifiersOfEitherHandCount) {
  using console::sdlwindow::KeyFromSdl;
  KeyEvent k = KeyFromSdl(SDLK_UP, KMOD_RCTRL | KMOD_RSHIFT);
  EXPECT_TRUE(k.mods.ctrl);
  EXPECT_TRUE(k.mods.shift);
  EXPECT_FALSE(k.mods.alt);
  k = KeyFromSdl(SDLK_x, KMOD_LALT);
  EXPECT_TRUE(k.mods.alt);
  EXPECT_FALSE(k.mods.ctrl);
  k = KeyFromSdl(SDLK_x, KMOD_CAPS | KMOD_NUM);
  EXPECT_FALSE(k.mods.ctrl || k.mods.alt || k.mods.shift);
}

TEST(WindowKeys, ControlKeysTypeTheirCharacters) {
  using console::sdlwindow::ControlCharOf;
  using console::sdlwindow::KeyFromSdl;
  auto typed = [](SDL_Keycode sym, Uint16 mod) { return ControlCharOf(KeyFromSdl(sym, mod)); };
  EXPECT_EQ(typed(SDLK_RETURN, 0), std::optional<uint8_t>(13));
  EXPECT_EQ(typed(SDLK_KP_ENTER, 0), std::optional<uint8_t>(13));
  // Ctrl travels with the character; the keyboard makes 10 and 127 of them.
  EXPECT_EQ(typed(SDLK_RETURN, KMOD_LCTRL), std::optional<uint8_t>(13));
  EXPECT_EQ(typed(SDLK_BACKSPACE, 0), std::optional<uint8_t>(8));
  EXPECT_EQ(typed(SDLK_BACKSPACE, KMOD_LCTRL), std::optional<uint8_t>(8));
  EXPECT_EQ(typed(SDLK_TAB, 0), std::optional<uint8_t>(9));
  EXPECT_EQ(typed(SDLK_TAB, KMOD_LSHIFT), std::optional<uint8_t>(9));
  EXPECT_EQ(typed(SDLK_ESCAPE, 0), std::optional<uint8_t>(27));
  EXPECT_EQ(typed(SDLK_a, KMOD_LCTRL), std::optional<uint8_t>(1));
  EXPECT_EQ(typed(SDLK_q, KMOD_RCTRL | KMOD_LSHIFT), std::optional<uint8_t>(17));
  EXPECT_EQ(typed(SDLK_z, KMOD_LCTRL), std::optional<uint8_t>(26));
  // Letters, digits and keys with ALT type nothing here.
  EXPECT_EQ(typed(SDLK_a, 0), std::nullopt);
  EXPECT_EQ(typed(SDLK_5, KMOD_LCTRL), std::nullopt);
  EXPECT_EQ(typed(SDLK_a, KMOD_LCTRL | KMOD_LALT), std::nullopt);
  EXPECT_EQ(typed(SDLK_RETURN, KMOD_LALT), std::nullopt);
  EXPECT_EQ(typed(SDLK_F1, 0), std::nullopt);
  EXPECT_EQ(typed(SDLK_UP, KMOD_LCTRL), std::nullopt);
}

TEST(WindowKeys, AltGrTypesCharactersWhileAltMakesCombinations) {
  using console::sdlwindow::IsAltGr;
  EXPECT_TRUE(IsAltGr(SDLK_q, KMOD_MODE, nullptr));
  // Right Alt typing a character of its own level is AltGr...
  EXPECT_TRUE(IsAltGr(SDLK_q, KMOD_RALT, "/"));
  EXPECT_TRUE(IsAltGr(SDLK_2, KMOD_RALT, "\xC2\xB2"));
  EXPECT_TRUE(IsAltGr(SDLK_e, KMOD_RALT, "\xE2\x82\xAC"));
  // ...and right Alt typing the key's own letter, or nothing, is ALT.
  EXPECT_FALSE(IsAltGr(SDLK_a, KMOD_RALT, "a"));
  EXPECT_FALSE(IsAltGr(SDLK_a, KMOD_RALT | KMOD_CAPS, "A"));
  EXPECT_FALSE(IsAltGr(SDLK_1, KMOD_RALT, "1"));
  EXPECT_FALSE(IsAltGr(SDLK_F4, KMOD_RALT, nullptr));
  // The left Alt key is always ALT.
  EXPECT_FALSE(IsAltGr(SDLK_q, KMOD_LALT, "q"));
  EXPECT_FALSE(IsAltGr(SDLK_q, KMOD_LALT | KMOD_RALT, "/"));
}

TEST(WindowMagnifier, SourceAreaFollowsTheMouse) {
  using console::sdlwindow::MagnifierSource;
  auto same = [](SDL_Rect a, SDL_Rect b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
  };
  EXPECT_TRUE(same(MagnifierSource(0, 0, 960, 600, 2), SDL_Rect{0, 0, 480, 300}));
  // The point under the mouse stays under the mouse.
  EXPECT_TRUE(same(MagnifierSource(480, 300, 960, 600, 2), SDL_Rect{240, 150, 480, 300}));
  EXPECT_TRUE(same(MagnifierSource(900, 90, 960, 600, 3), SDL_Rect{600, 60, 320, 200}));
  // Factor 0 acts as 2; factor 1 shows the image as it is.
  EXPECT_TRUE(same(MagnifierSource(480, 300, 960, 600, 0), SDL_Rect{240, 150, 480, 300}));
  EXPECT_TRUE(same(MagnifierSource(500, 500, 960, 600, 1), SDL_Rect{0, 0, 960, 600}));
  // A mouse beyond the image (a window larger than it) stays inside it.
  SDL_Rect r = MagnifierSource(5000, 5000, 960, 600, 2);
  EXPECT_LE(r.x + r.w, 960);
  EXPECT_LE(r.y + r.h, 600);
  EXPECT_EQ(r.w, 480);
}

std::string Basename(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

TEST(WindowFont, MissingFamilyFallsBackToAMonospaceFace) {
  using console::sdlwindow::FontCandidates;
  auto faces = FontCandidates("Lucida Console", 700);
  ASSERT_FALSE(faces.empty());
  EXPECT_NE(Basename(faces[0].file).find("Mono"), std::string::npos) << faces[0].file;
  EXPECT_NE(Basename(faces[0].file).find("Bold"), std::string::npos) << faces[0].file;

  faces = FontCandidates("No Such Family At All", 400);
  ASSERT_FALSE(faces.empty());
  EXPECT_EQ(Basename(faces[0].file), "DejaVuSansMono.ttf");
  EXPECT_FALSE(faces[0].synthesiseBold);
  // 600 is the first weight drawn bold.
  faces = FontCandidates("No Such Family At All", 599);
  EXPECT_EQ(Basename(faces[0].file), "DejaVuSansMono.ttf");
  faces = FontCandidates("No Such Family At All", 600);
  EXPECT_EQ(Basename(faces[0].file), "DejaVuSansMono-Bold.ttf");
}

TEST(WindowFont, AnInstalledFamilyIsUsedEvenWhenProportional) {
  auto faces = console::sdlwindow::FontCandidates("DejaVu Sans", 400);
  ASSERT_FALSE(faces.empty());
  EXPECT_EQ(Basename(faces[0].file), "DejaVuSans.ttf");
  // The monospace fallbacks follow it.
  ASSERT_GE(faces.size(), 2u);
  EXPECT_EQ(Basename(faces[1].file), "DejaVuSansMono.ttf");
}

TEST(WindowFont, OpensTheFirstLoadableFaceSizedToTheCell) {
  using console::sdlwindow::FontFace;
  using console::sdlwindow::OpenCellFont;
  ASSERT_EQ(TTF_Init(), 0);
  TempDir dir;
  testsupport::WriteFile(dir / "broken.ttf", "not a font");
  std::vector<FontFace> faces = {{dir / "missing.ttf", 0, false},
                                 {dir / "broken.ttf", 0, false},
                                 {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 0, false}};
  for (int cell : {12, 24, 39, 60}) {
    TTF_Font* font = OpenCellFont(faces, cell);
    ASSERT_NE(font, nullptr) << "cell height " << cell;
    EXPECT_LE(TTF_FontHeight(font), cell);
    EXPECT_GE(TTF_FontHeight(font), cell * 8 / 10) << "cell height " << cell;
    TTF_CloseFont(font);
  }
  EXPECT_EQ(OpenCellFont({faces[0], faces[1]}, 24), nullptr);
  TTF_Quit();
}

// ---------------------------------------------------------------------------
// A private X server and the tools that look at it

std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq == std::string::npos) continue;
    std::string name = kv.substr(0, eq);
    // Automation left in the environment would drive the probe.
    if (name.rfind("ECOTERM_", 0) == 0 || name.rfind("PROBE_", 0) == 0) continue;
    merged[name] = kv.substr(eq + 1);
  }
  for (auto& [k, v] : extra) merged[k] = v;
  std::vector<std::string> out;
  for (auto& [k, v] : merged) out.push_back(k + "=" + v);
  return out;
}

std::string FindOnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return name;
}

// A background process, killed when the object goes, or with this process.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::string& logPath, int extraFd = -1) {
    std::vector<std::string> envStrings = MergedEnvironment(env);
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    argCopy[0] = FindOnPath(argCopy[0]);
    for (auto& s : argCopy) args.push_back(s.data());
    args.push_back(nullptr);
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      if (extraFd >= 0) dup2(extraFd, 3);
      int in = open("/dev/null", O_RDONLY);
      int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (in >= 0) dup2(in, 0);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int sig) {
    if (Running()) kill(pid_, sig);
  }
  bool Running() {
    if (pid_ <= 0 || status_) return false;
    int st;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return false;
    }
    return true;
  }
  // The exit status once the process has ended within timeoutMs.
  std::optional<int> WaitExit(int timeoutMs) {
    WaitUntil([&] { return !Running(); }, timeoutMs);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

class XServer {
 public:
  XServer() {
    const std::pair<const char*, const char*> tools[] = {
        {"Xvfb", "xvfb"}, {"xdotool", "xdotool"}, {"import", "imagemagick"},
        {"xprop", "x11-utils"}, {"xwininfo", "x11-utils"}};
    for (auto [program, package] : tools) {
      if (!testsupport::HaveProgram(program)) {
        problem_ = std::string(program) + " is missing: install the " + package + " package";
        return;
      }
    }
    int fds[2];
    if (pipe(fds) != 0) {
      problem_ = "pipe failed";
      return;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    server_ = std::make_unique<Child>(
        // Without -noreset the server restarts when its last client leaves,
        // and refuses the next one meanwhile. -bs: no backing store, so an
        // uncovered window must paint itself again.
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp", "-noreset", "-bs"},
        std::map<std::string, std::string>{}, "/dev/null", fds[1]);
    close(fds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[32];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, (size_t)n);
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) {
      problem_ = "Xvfb did not report a display number";
      return;
    }
    display_ = ":" + number;
  }
  const std::string& display() const { return display_; }
  const std::string& problem() const { return problem_; }
  // Shuts the server down the way a session ends.
  void Stop() {
    if (!server_) return;
    server_->Signal(SIGTERM);
    server_->WaitExit(10000);
    server_.reset();
  }

 private:
  std::unique_ptr<Child> server_;
  std::string display_, problem_;
};

XServer* server = nullptr;

void StartServer() {
  if (!server) server = new XServer;
}
void StopServer() {
  delete server;
  server = nullptr;
}

testsupport::RunResult X(const std::vector<std::string>& argv, int timeoutMs = 10000) {
  return testsupport::Run(argv, {{"DISPLAY", server->display()}}, timeoutMs);
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// The window of a process, once it is mapped.
std::string WindowOf(pid_t pid) {
  std::string id;
  WaitUntil(
      [&] {
        auto r = X({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
        std::istringstream lines(r.out);
        std::getline(lines, id);
        id = Trim(id);
        return r.status == 0 && !id.empty() &&
               id.find_first_not_of("0123456789") == std::string::npos;
      },
      10000);
  return id;
}

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const {
    size_t i = ((size_t)y * (size_t)w + (size_t)x) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  bool operator==(const Image&) const = default;
};

std::string Describe(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Reads binary PPM (P6) of 8 or 16 bits a sample.
std::optional<Image> ParsePpm(const std::string& data) {
  size_t pos = 0;
  auto token = [&]() -> std::string {
    for (;;) {
      while (pos < data.size() && isspace((unsigned char)data[pos])) ++pos;
      if (pos < data.size() && data[pos] == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
        continue;
      }
      break;
    }
    size_t start = pos;
    while (pos < data.size() && !isspace((unsigned char)data[pos])) ++pos;
    return data.substr(start, pos - start);
  };
  if (token() != "P6") return std::nullopt;
  Image img;
  img.w = atoi(token().c_str());
  img.h = atoi(token().c_str());
  std::string maxval = token();
  if (maxval != "255" && maxval != "65535") return std::nullopt;
  size_t bytes = maxval == "255" ? 1 : 2;
  ++pos;  // the single white space before the samples
  size_t samples = (size_t)img.w * (size_t)img.h * 3;
  if (img.w <= 0 || img.h <= 0 || data.size() - pos < samples * bytes) return std::nullopt;
  img.rgb.resize(samples);
  for (size_t i = 0; i < samples; ++i) img.rgb[i] = (uint8_t)data[pos + i * bytes];  // high byte
  return img;
}

std::optional<Image> Screenshot(const std::string& window) {
  TempDir dir;
  std::string file = dir / "shot.ppm";
  auto r = X({"import", "-window", window, "-depth", "8", "ppm:" + file});
  if (r.status != 0) {
    ADD_FAILURE() << "import: " << r.out;
    return std::nullopt;
  }
  return ParsePpm(testsupport::ReadFile(file));
}

// Cells are drawn 1:1 from the window's top-left corner, inside the margin.
struct Cells {
  int w = 12, h = 24;
  int Margin() const { return console::sdlwindow::WindowMargin(w); }
  int X(int col) const { return Margin() + col * w; }
  int Y(int row) const { return Margin() + row * h; }
};

bool CellIs(const Image& img, const Cells& cells, int col, int row, Rgb colour) {
  for (int y = cells.Y(row); y < cells.Y(row) + cells.h; ++y)
    for (int x = cells.X(col); x < cells.X(col) + cells.w; ++x)
      if (!(img.At(x, y) == colour)) return false;
  return true;
}

int PixelsNot(const Image& img, const Cells& cells, int col, int row, Rgb colour) {
  int n = 0;
  for (int y = cells.Y(row); y < cells.Y(row) + cells.h; ++y)
    for (int x = cells.X(col); x < cells.X(col) + cells.w; ++x) n += !(img.At(x, y) == colour);
  return n;
}

// Empty when the images are alike; else how many pixels differ and the
// cell of the first.
std::string Difference(const Image& a, const Image& b, const Cells& cells) {
  if (a.w != b.w || a.h != b.h)
    return "sizes " + std::to_string(a.w) + "x" + std::to_string(a.h) + " and " +
           std::to_string(b.w) + "x" + std::to_string(b.h);
  int count = 0;
  std::string first;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      if (a.At(x, y) == b.At(x, y)) continue;
      if (count++ == 0)
        first = "first at pixel " + std::to_string(x) + "," + std::to_string(y) + " (cell " +
                std::to_string((x - cells.Margin()) / cells.w) + "," +
                std::to_string((y - cells.Margin()) / cells.h) + "): " + Describe(a.At(x, y)) +
                " against " + Describe(b.At(x, y));
    }
  return count ? std::to_string(count) + " pixels differ, " + first : "";
}

bool Bright(Rgb c) { return c.r >= 160 && c.g >= 160 && c.b >= 160; }

// A pixel row of the cell where at least `share` of the pixels are bright.
bool HasBrightRun(const Image& img, const Cells& cells, int col, int row, double share) {
  for (int y = cells.Y(row); y < cells.Y(row) + cells.h; ++y) {
    int n = 0;
    for (int x = cells.X(col); x < cells.X(col) + cells.w; ++x) n += Bright(img.At(x, y));
    if (n >= share * cells.w) return true;
  }
  return false;
}

// The y of a bar of `colour` exactly two pixels high across the whole cell
// on a background of `bg`, or -1.
int CaretBarY(const Image& img, const Cells& cells, int col, int row, Rgb colour, Rgb bg) {
  auto full = [&](int y, Rgb c) {
    for (int x = cells.X(col); x < cells.X(col) + cells.w; ++x)
      if (!(img.At(x, y) == c)) return false;
    return true;
  };
  int found = -1;
  for (int y = cells.Y(row); y < cells.Y(row) + cells.h; ++y) {
    if (full(y, colour)) {
      if (found < 0) found = y;
    } else if (!full(y, bg)) {
      return -1;
    }
  }
  if (found < 0 || found + 1 >= cells.Y(row) + cells.h || !full(found + 1, colour)) return -1;
  if (found + 2 < cells.Y(row) + cells.h && full(found + 2, colour)) return -1;
  return found;
}

const Rgb kPalette[16] = {
    {0, 0, 0},       {0, 0, 255},     {0, 255, 0},     {0, 255, 255},
    {255, 0, 0},     {142, 0, 142},   {68, 34, 34},    {192, 192, 192},
    {128, 128, 128}, {128, 128, 255}, {128, 255, 128}, {128, 255, 255},
    {255, 128, 128}, {255, 128, 255}, {255, 255, 0},   {255, 255, 255},
};
const Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};

// ---------------------------------------------------------------------------
// The front end in this process

struct Recorder : console::FrontendEvents {
  std::vector<std::string> log;
  bool closed = false;
  std::vector<bool> focus;
  static std::string Mods(KeyMods m) {
    return std::string(m.ctrl ? "c" : "") + (m.alt ? "a" : "") + (m.shift ? "s" : "");
  }
  static std::string Name(const KeyEvent& k) {
    switch (k.vk) {
      case Vk::Letter:
      case Vk::Digit: return std::string(1, k.letter);
      case Vk::Enter: return "Enter";
      case Vk::Backspace: return "Backspace";
      case Vk::F1: return "F1";
      case Vk::F12: return "F12";
      case Vk::Up: return "Up";
      case Vk::Insert: return "Insert";
      case Vk::Break: return "Break";
      case Vk::Escape: return "Escape";
      case Vk::Space: return "Space";
      default: return "vk" + std::to_string((int)k.vk);
    }
  }
  void OnKeyDown(const KeyEvent& k) override {
    if (k.vk != Vk::Other) log.push_back("down " + Name(k) + " " + Mods(k.mods));
  }
  void OnChar(uint8_t ch, KeyMods m) override {
    log.push_back("char " + std::to_string(ch) + " " + Mods(m));
  }
  void OnKeyUp(const KeyEvent& k) override {
    if (k.vk != Vk::Other) log.push_back("up " + Name(k));
  }
  void OnClose() override { closed = true; }
  void OnFocus(bool gained) override { focus.push_back(gained); }
};

class WindowFrontend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartServer(); }
  static void TearDownTestSuite() { StopServer(); }

  void SetUp() override {
    ASSERT_TRUE(server->problem().empty()) << server->problem();
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("DISPLAY", server->display().c_str()));
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("SDL_RENDER_DRIVER", "software"));
    video_.charWidth = 12;
    video_.charHeight = 24;
  }
  void TearDown() override {
    if (fe_) fe_->Close();
    screen_.SetSink(nullptr);
  }

  bool Open(bool oem = false) {
    console::FrontendConfig config;
    config.screen = &screen_;
    config.video = video_;
    config.oemFont = oem;
    config.title = "Ecoterm teste";
    fe_ = console::MakeWindowFrontend();
    std::string error;
    if (!fe_->Open(config, &events_, &error)) {
      ADD_FAILURE() << "Open: " << error;
      return false;
    }
    screen_.SetSink(fe_.get());
    fe_->InvalidateAll();
    window_ = WindowOf(getpid());
    return !window_.empty();
  }

  // The front end idles a few frames, as the program does waiting for
  // keys: what it has drawn is then on the window.
  void Settle() {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(80);
    do fe_->Wait(20, -1);
    while (std::chrono::steady_clock::now() < end);
  }

  Image Shot() {
    Settle();
    auto img = Screenshot(window_);
    EXPECT_TRUE(img) << "no screenshot of window " << window_;
    return img ? *img : Image{};
  }

  // Keeps pumping until pred holds on a fresh screenshot.
  template <class Pred>
  Image ShotWhen(Pred pred) {
    Image img;
    WaitUntil(
        [&] {
          img = Shot();
          return img.w > 0 && pred(img);
        },
        5000);
    return img;
  }

  void Write(const std::string& bytes) { screen_.WriteText(bytes.data(), bytes.size()); }

  // The SDL id of the front end's window, for events queued by hand.
  static Uint32 SdlWindowId() {
    for (Uint32 i = 1; i < 10000; ++i)
      if (SDL_GetWindowFromID(i)) return i;
    return 0;
  }

  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
  console::VideoSettings video_;
  console::TextScreen screen_{25, 0x0F};
  Recorder events_;
  std::unique_ptr<console::Frontend> fe_;
  std::string window_;
  Cells cells_;
};

TEST_F(WindowFrontend, GlyphsStayInsideTheirCells) {
  // The natural glyph fits the 12 x 24 cell; in 6 x 40 it is squeezed.
  for (auto [w, h] : {std::pair{12, 24}, std::pair{6, 40}}) {
    SCOPED_TRACE("cell " + std::to_string(w) + "x" + std::to_string(h));
    video_.charWidth = w;
    video_.charHeight = h;
    cells_ = Cells{w, h};
    screen_ = console::TextScreen(25, 0x0F);
    ASSERT_TRUE(Open(true));
    screen_.MoveCursor(4, 3);
    Write("\xDB\xC4");  // CP850 full block and horizontal line
    screen_.currentAttr = 0x40;
    Write(" ");
    Image img = ShotWhen([&](const Image& i) { return !CellIs(i, cells_, 3, 2, kBlack); });
    ASSERT_GT(img.w, 0);
    // The block covers its cell, and the cells around keep their colours.
    EXPECT_GE(PixelsNot(img, cells_, 3, 2, kBlack), cells_.w * cells_.h / 2);
    EXPECT_TRUE(HasBrightRun(img, cells_, 3, 2, 1.0));
    EXPECT_TRUE(CellIs(img, cells_, 2, 2, kBlack));
    EXPECT_TRUE(CellIs(img, cells_, 3, 1, kBlack));
    EXPECT_TRUE(CellIs(img, cells_, 3, 3, kBlack));
    EXPECT_TRUE(HasBrightRun(img, cells_, 4, 2, 1.0)) << "line glyph spans its cell";
    EXPECT_TRUE(CellIs(img, cells_, 5, 2, kPalette[4]));
    fe_->Close();
    fe_.reset();
  }
}

TEST_F(WindowFrontend, WritingChangesOnlyTheWrittenCells) {
  ASSERT_TRUE(Open());
  screen_.currentAttr = 0x1E;  // yellow on blue
  screen_.ClearRegion();
  Image before = ShotWhen([&](const Image& i) { return i.At(6, 12) == kPalette[1]; });
  screen_.MoveCursor(10, 5);
  screen_.currentAttr = 0x2F;
  Write("XY");
  Image after =
      ShotWhen([&](const Image& i) { return i.At(cells_.X(9) + 1, cells_.Y(4) + 1) == kPalette[2]; });
  ASSERT_EQ(before.w, after.w);
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 80; ++col) {
      bool changed = PixelsNot(after, cells_, col, row, kPalette[1]) > 0;
      bool written = row == 4 && (col == 9 || col == 10);
      EXPECT_EQ(changed, written) << "cell " << col << "," << row;
    }
  EXPECT_GT(PixelsNot(after, cells_, 9, 4, kPalette[2]), 0) << "letter drawn";
}

TEST_F(WindowFrontend, ScrolledRegionLooksLikeAFreshPaint) {
  for (bool smooth : {true, false}) {
    SCOPED_TRACE(smooth ? "LENTO" : "repaint");
    video_.smoothScroll = smooth;
    ASSERT_TRUE(Open());
    screen_.ClearRegion();
    for (int row = 1; row <= 25; ++row) {
      screen_.MoveCursor(1, row);
      screen_.currentAttr = (uint8_t)(((row % 8) << 4) | (15 - row % 8));
      std::string line = "linha " + std::to_string(row) + " ";
      while (line.size() < 80) line += (char)('A' + (line.size() + row) % 26);
      Write(line);
    }
    Image before = Shot();
    screen_.SetRegion(5, 3, 30, 10);
    screen_.MoveCursor(1, 8);
    screen_.currentAttr = 0x4E;
    Write("\r\nnova\r\noutra");
    Image scrolled = Shot();
    EXPECT_FALSE(scrolled == before);
    // Outside the region nothing moved.
    for (int col : {3, 40}) {
      const int x = cells_.X(col) + 5, y = cells_.Y(5) + 5;
      EXPECT_TRUE(scrolled.At(x, y) == before.At(x, y)) << "column " << col;
    }
    fe_->InvalidateAll();
    Image repainted = Shot();
    EXPECT_TRUE(scrolled == repainted) << "the scrolled image differs from the cells";
    fe_->Close();
    fe_.reset();
    screen_ = console::TextScreen(25, 0x0F);
  }
}

// A line of text `width` long, different for every i.
std::string TextLine(int i, int width) {
  std::string line = "linha " + std::to_string(i) + ":";
  while ((int)line.size() < width) line += (char)('!' + (line.size() * 7 + i * 13) % 94);
  return line.substr(0, width);
}

// Output in bursts, the frames drawn only now and then in between: lines
// in changing colours scroll the whole screen, a region inside it (its
// lines wrapping at its edge), and two regions in turn; a line is cleared
// to its end midway. At the end the window shows just what a window opened
// afresh on the same cells shows, caret included.
TEST_F(WindowFrontend, BurstOfOutputEndsAsAFreshPaintOfTheCells) {
  const struct {
    bool smooth;
    int pumpEvery;  // lines between pumps; 0: none until the end
  } cases[] = {{false, 0}, {false, 1}, {false, 7}, {true, 0}, {true, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.smooth ? "LENTO" : "") + " pumped every " +
                 std::to_string(c.pumpEvery) + " lines");
    video_.smoothScroll = c.smooth;
    screen_ = console::TextScreen(25, 0x0F);
    ASSERT_TRUE(Open());
    Settle();
    int lines = 0;
    auto line = [&](int i, int width, uint8_t attr) {
      screen_.currentAttr = attr;
      Write(TextLine(i, width) + "\r\n");
      if (c.pumpEvery && ++lines % c.pumpEvery == 0) fe_->Poll();
    };
    screen_.InsertLine();
    screen_.DeleteLine();
    for (int i = 0; i < 60; ++i) line(i, 20 + i * 7 % 60, (uint8_t)((i % 5) << 4 | (15 - i % 7)));
    screen_.SetRegion(11, 6, 50, 15);
    for (int i = 0; i < 30; ++i) line(i, 30 + i % 25, (uint8_t)((i % 3) << 4 | (14 - i % 5)));
    screen_.SetRegion(1, 1, 80, 25);
    screen_.MoveCursor(5, 3);
    screen_.currentAttr = 0x2E;
    screen_.ClearToLineEnd();
    for (int i = 0; i < 30; ++i) {
      screen_.SetRegion(1, 18 + i % 2, 80, 23);
      screen_.MoveCursor(1, 6 - i % 2);  // the region's bottom row
      line(i, 50 + i % 30, (uint8_t)((6 + i % 2) << 4 | 15));
    }
    screen_.SetRegion(1, 1, 80, 25);
    screen_.MoveCursor(1, 25);
    for (int i = 0; i < 5; ++i) line(100 + i, 70, 0x1F);
    fe_->SetCaret(true, screen_.cursorColumn, 24);
    Image burst = Shot();
    // Something to compare: the last lines are there.
    ASSERT_GT(PixelsNot(burst, cells_, 1, 23, kPalette[1]), 10);
    fe_->Close();
    fe_.reset();
    ASSERT_TRUE(Open());
    fe_->SetCaret(true, screen_.cursorColumn, 24);
    Image fresh = Shot();
    EXPECT_EQ(Difference(burst, fresh, cells_), "");
    fe_->Close();
    fe_.reset();
  }
}

// The caret stands over the image, not in it: the lines scrolling under it
// do not carry it away.
TEST_F(WindowFrontend, CaretStaysInItsCellWhileLinesScrollUnderIt) {
  const Rgb yellow = kPalette[14], blue = kPalette[1];
  for (bool smooth : {false, true}) {
    SCOPED_TRACE(smooth ? "LENTO" : "moved by frames");
    video_.smoothScroll = smooth;
    screen_ = console::TextScreen(25, 0x1E);
    ASSERT_TRUE(Open());
    screen_.MoveCursor(1, 25);
    fe_->SetCaret(true, 5, 24);
    Image before = ShotWhen([&](const Image& i) { return CellIs(i, cells_, 5, 24, yellow); });
    ASSERT_TRUE(CellIs(before, cells_, 5, 24, yellow)) << "no block caret";
    for (int i = 0; i < 3; ++i) {
      Write("ab\r\n");
      fe_->Poll();
    }
    Image after = Shot();
    EXPECT_TRUE(CellIs(after, cells_, 5, 24, yellow)) << "the caret left its cell";
    for (int row = 21; row < 24; ++row) {
      EXPECT_GT(PixelsNot(after, cells_, 0, row, blue), 10) << "no line on row " << row;
      EXPECT_TRUE(CellIs(after, cells_, 5, row, blue)) << "caret carried to row " << row;
    }
    fe_->SetCaret(true, 2, 24);
    after = Shot();
    EXPECT_TRUE(CellIs(after, cells_, 5, 24, blue));
    EXPECT_TRUE(CellIs(after, cells_, 2, 24, yellow));
    fe_->Close();
    fe_.reset();
  }
}

// The window shows at most one frame per display frame (no more than 60 a
// second) however fast the output comes, none while nothing changes, and
// the last change as soon as the program waits.
TEST_F(WindowFrontend, FramesFollowChangesAtMostSixtyASecond) {
  ASSERT_TRUE(Open());
  Settle();
  int counted = presents;
  for (int i = 0; i < 5; ++i) fe_->Wait(30, -1);
  fe_->SetCaret(false, 0, 0);
  fe_->Poll();
  EXPECT_EQ(presents - counted, 0) << "frames while nothing changed";

  counted = presents;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) {
    screen_.currentAttr = (uint8_t)(0x10 * (i % 4) + 15);
    Write(TextLine(i, 40 + i % 40) + "\r\n");
    fe_->Poll();
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const int shown = presents - counted;
  // Twice the allowance still tells a limited window from one frame a
  // write, and a loaded machine only widens it (bench/frontends measures
  // what the window costs).
  EXPECT_LE(shown, ms * 60 / 1000 * 2 + 2) << "over " << ms << " ms";
  if (ms > 100) {
    EXPECT_GE(shown, 1) << "nothing shown during " << ms << " ms of output";
  }

  // After a pause a change shows at once; the next one, coming right after
  // that frame, shows while the program waits (a wake ends the wait once it
  // has), and nothing comes after it.
  Settle();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  counted = presents;
  Write("fim");
  EXPECT_GE(presents - counted, 1) << "a change after a pause waits for no frame";
  counted = presents;
  Write("!");
  std::atomic<bool> shownWhileWaiting{false};
  std::thread waker([&] {
    shownWhileWaiting = WaitUntil([&] { return presents - counted >= 1; }, 5000);
    fe_->Wake();
  });
  fe_->Wait(-1, -1);
  waker.join();
  EXPECT_TRUE(shownWhileWaiting) << "the last change was not shown while the program waited";
  counted = presents;
  fe_->Wait(100, -1);
  EXPECT_EQ(presents - counted, 0) << "frames after the last change";
  auto waited = Screenshot(window_);
  ASSERT_TRUE(waited);
  fe_->InvalidateAll();
  Image repainted = Shot();
  EXPECT_EQ(Difference(*waited, repainted, cells_), "") << "the wait did not show the last change";
}

// Left to choose, SDL takes OpenGL, which on a machine without a graphics
// card (this X server) is drawn by the processor, far more slowly than by
// SDL's own software renderer: that one is used then, and draws the same.
TEST_F(WindowFrontend, OpenGlDrawnInSoftwareGivesWayToTheSoftwareRenderer) {
  testsupport::ScopedEnv anyDriver("SDL_RENDER_DRIVER", nullptr);
  ASSERT_TRUE(Open());
  SDL_Renderer* renderer = SDL_GetRenderer(SDL_GetWindowFromID(SdlWindowId()));
  ASSERT_NE(renderer, nullptr);
  SDL_RendererInfo info{};
  ASSERT_EQ(SDL_GetRendererInfo(renderer, &info), 0);
  const std::string name = info.name;
  if (name.rfind("opengl", 0) == 0) {
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    ASSERT_NE(getString, nullptr);
    const char* gl = (const char*)getString(0x1F01 /* GL_RENDERER */);
    ASSERT_NE(gl, nullptr);
    for (const char* soft : {"llvmpipe", "softpipe", "swrast"})
      EXPECT_EQ(std::string(gl).find(soft), std::string::npos) << name << " on " << gl;
  }
  screen_.currentAttr = 0x1E;
  screen_.ClearRegion();
  screen_.MoveCursor(3, 2);
  Write("ok");
  Image img =
      ShotWhen([&](const Image& i) { return PixelsNot(i, cells_, 2, 1, kPalette[1]) > 10; });
  EXPECT_GT(PixelsNot(img, cells_, 2, 1, kPalette[1]), 10) << "renderer " << name;
  EXPECT_TRUE(CellIs(img, cells_, 40, 12, kPalette[1])) << "renderer " << name;
}

TEST_F(WindowFrontend, UnderlineCaretIsATwoPixelBarInTheLetterColour) {
  video_.cursorShape = console::CursorShape::Underline;
  ASSERT_TRUE(Open());
  screen_.currentAttr = 0x1E;
  screen_.ClearRegion();
  fe_->SetCaret(true, 9, 5);
  Image img = ShotWhen([&](const Image& i) {
    return CaretBarY(i, cells_, 9, 5, kPalette[14], kPalette[1]) >= 0;
  });
  int y = CaretBarY(img, cells_, 9, 5, kPalette[14], kPalette[1]);
  ASSERT_GE(y, 0) << "no caret bar";
  // On the baseline: below the middle of the cell, above its bottom.
  EXPECT_GT(y, cells_.Y(5) + 12);
  EXPECT_TRUE(CellIs(img, cells_, 8, 5, kPalette[1]));
  EXPECT_TRUE(CellIs(img, cells_, 10, 5, kPalette[1]));
  fe_->SetCaret(true, 20, 7);
  img = ShotWhen([&](const Image& i) { return CellIs(i, cells_, 9, 5, kPalette[1]); });
  EXPECT_TRUE(CellIs(img, cells_, 9, 5, kPalette[1])) << "old caret left behind";
  EXPECT_EQ(CaretBarY(img, cells_, 20, 7, kPalette[14], kPalette[1]), y - 5 * 24 + 7 * 24);
  fe_->SetCaret(false, 20, 7);
  img = ShotWhen([&](const Image& i) { return CellIs(i, cells_, 20, 7, kPalette[1]); });
  EXPECT_TRUE(CellIs(img, cells_, 20, 7, kPalette[1])) << "hidden caret still drawn";
}

// The caret as CURSOR asks, over a yellow-on-blue field where the thin
// underline was hard to see: the block shows its cell inverted, the letter
// still readable in the field's colour; the bar stands at the cell's left,
// a quarter of a cell wide; the underline is the old two-pixel line.
TEST_F(WindowFrontend, CaretShapesStandOutInColouredFields) {
  const Rgb yellow = kPalette[14], blue = kPalette[1];
  auto fullRows = [&](const Image& img, Rgb colour) {
    int n = 0;
    for (int y = cells_.Y(5); y < cells_.Y(6); ++y) {
      bool full = true;
      for (int x = cells_.X(9); x < cells_.X(10); ++x) full = full && img.At(x, y) == colour;
      n += full;
    }
    return n;
  };
  auto leftColumnsAre = [&](const Image& img, int width, Rgb colour) {
    for (int y = cells_.Y(5); y < cells_.Y(6); ++y)
      for (int x = cells_.X(9); x < cells_.X(9) + width; ++x)
        if (!(img.At(x, y) == colour)) return false;
    return true;
  };
  const struct {
    console::CursorShape shape;
    const char* name;
  } cases[] = {{console::CursorShape::Block, "BLOCO"},
               {console::CursorShape::Bar, "BARRA"},
               {console::CursorShape::Underline, "SUBLINHADO"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    video_.cursorShape = c.shape;
    screen_ = console::TextScreen(25, 0x0F);
    ASSERT_TRUE(Open());
    screen_.currentAttr = 0x1E;
    screen_.ClearRegion();
    screen_.MoveCursor(10, 6);
    Write("M");
    Image plain = ShotWhen([&](const Image& i) { return PixelsNot(i, cells_, 9, 5, blue) > 10; });
    fe_->SetCaret(true, 9, 5);
    Image img = ShotWhen([&](const Image& i) { return !(i == plain); });
    switch (c.shape) {
      case console::CursorShape::Block:
        // Yellow ground above and below the letter, the letter in blue.
        EXPECT_GE(fullRows(img, yellow), 4);
        EXPECT_GT(cells_.w * cells_.h - PixelsNot(img, cells_, 9, 5, blue), 10)
            << "the letter is still there, in the field's colour";
        break;
      case console::CursorShape::Bar:
        EXPECT_TRUE(leftColumnsAre(img, 3, yellow));
        EXPECT_EQ(fullRows(img, yellow), 0);
        break;
      case console::CursorShape::Underline:
        EXPECT_EQ(fullRows(img, yellow), 2);
        EXPECT_FALSE(leftColumnsAre(img, 1, yellow));
        break;
    }
    EXPECT_TRUE(CellIs(img, cells_, 8, 5, blue));
    EXPECT_TRUE(CellIs(img, cells_, 10, 5, blue));
    fe_->SetCaret(false, 9, 5);
    Image hidden = ShotWhen([&](const Image& i) { return i == plain; });
    EXPECT_TRUE(hidden == plain) << "the hidden caret leaves the cell as it was";
    fe_->Close();
    fe_.reset();
  }
}

// A field whose letters are the colour of its ground still shows the
// block caret, in a colour that stands out on it.
TEST_F(WindowFrontend, BlockCaretShowsOnAFieldOfOneColour) {
  ASSERT_TRUE(Open());
  screen_.currentAttr = 0x11;
  screen_.ClearRegion();
  fe_->SetCaret(true, 30, 10);
  Image img = ShotWhen([&](const Image& i) { return CellIs(i, cells_, 30, 10, kWhite); });
  EXPECT_TRUE(CellIs(img, cells_, 30, 10, kWhite));
  EXPECT_TRUE(CellIs(img, cells_, 31, 10, kPalette[1]));
}

// The text keeps a margin from the window's edges, painted in the
// background colour (CORFUNDO).
TEST_F(WindowFrontend, TextHasAMarginInTheBackgroundColour) {
  for (int background : {0, 4}) {
    SCOPED_TRACE("CORFUNDO=" + std::to_string(background));
    video_.background = background;
    screen_ = console::TextScreen(25, 0x2F);
    ASSERT_TRUE(Open());
    screen_.currentAttr = 0x2F;
    screen_.ClearRegion();
    Image img = ShotWhen([&](const Image& i) {
      return i.w >= cells_.X(80) && CellIs(i, cells_, 0, 0, kPalette[2]) &&
             CellIs(i, cells_, 79, 24, kPalette[2]);
    });
    const int m = cells_.Margin();
    ASSERT_EQ(m, 6);
    ASSERT_EQ(img.w, 80 * 12 + 2 * m);
    ASSERT_EQ(img.h, 25 * 24 + 2 * m);
    const Rgb edge = kPalette[background];
    int wrong = 0;
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x) {
        bool inMargin = x < m || y < m || x >= img.w - m || y >= img.h - m;
        if (inMargin) wrong += !(img.At(x, y) == edge);
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(CellIs(img, cells_, 0, 0, kPalette[2]));
    EXPECT_TRUE(CellIs(img, cells_, 79, 24, kPalette[2]));
    fe_->Close();
    fe_.reset();
  }
}

// A notice of the program's own covers the bottom row, in the user's
// colours inverted, without changing any cell; the next key takes it away
// and still arrives.
TEST_F(WindowFrontend, NoticeStandsOverTheBottomRowUntilAKey) {
  ASSERT_TRUE(Open());
  screen_.ClearRegion();
  screen_.MoveCursor(1, 25);
  Write("linha de baixo");
  Image plain = ShotWhen([&](const Image& i) { return PixelsNot(i, cells_, 0, 24, kBlack) > 10; });
  fe_->ShowNotice("Não há dispositivo de som");
  Image shown = ShotWhen([&](const Image& i) { return CellIs(i, cells_, 79, 24, kWhite); });
  EXPECT_TRUE(CellIs(shown, cells_, 79, 24, kWhite)) << "the notice fills its row";
  EXPECT_GT(PixelsNot(shown, cells_, 0, 24, kWhite), 10) << "its letters are dark";
  for (int row = 0; row < 24; ++row)
    for (int col = 0; col < 80; col += 7)
      ASSERT_EQ(PixelsNot(shown, cells_, col, row, kBlack), PixelsNot(plain, cells_, col, row, kBlack))
          << "cell " << col << "," << row;
  EXPECT_EQ(screen_.Char(0, 24), 'l') << "the cells are untouched";

  fe_->Poll();
  events_.log.clear();
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = SdlWindowId();
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = SDLK_F1;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  Image after = ShotWhen([&](const Image& i) { return i == plain; });
  EXPECT_TRUE(after == plain);
  EXPECT_EQ(events_.log, std::vector<std::string>{"down F1 "});
}

TEST_F(WindowFrontend, RightButtonMagnifiesAroundTheMouse) {
  for (int factor : {2, 3}) {
    SCOPED_TRACE("factor " + std::to_string(factor));
    video_.magnifierFactor = factor;
    screen_ = console::TextScreen(25, 0x0F);
    ASSERT_TRUE(Open());
    screen_.ClearRegion();
    screen_.MoveCursor(41, 13);
    screen_.currentAttr = 0x40;
    Write(" ");
    Image plain = Shot();
    ASSERT_TRUE(CellIs(plain, cells_, 40, 12, kPalette[4]));
    // With the mouse on the red cell, it grows around the mouse.
    const int m = cells_.Margin();
    int mx = cells_.X(40) + 6, my = cells_.Y(12) + 12;
    ASSERT_EQ(X({"xdotool", "mousemove", "--window", window_, std::to_string(mx),
                 std::to_string(my), "mousedown", "3"})
                  .status,
              0);
    // The left edge of the grown cell: the image inside the margin grows
    // round the point under the mouse.
    int px = mx - m;
    int edge = m + (40 * 12 - (px - px / factor)) * factor;
    Image big = ShotWhen([&](const Image& i) { return i.At(edge + 2, my) == kPalette[4]; });
    EXPECT_TRUE(big.At(edge + 2, my) == kPalette[4]);
    EXPECT_TRUE(big.At(edge + 12 * factor - 3, my) == kPalette[4]);
    EXPECT_TRUE(big.At(edge - 3, my) == kBlack);
    EXPECT_TRUE(big.At(edge + 12 * factor + 2, my) == kBlack);
    // Moving the mouse moves the view: at the top-left corner the image's
    // corner fills the window, and the cell is far off to the right.
    X({"xdotool", "mousemove", "--window", window_, "0", "0"});
    Image corner = ShotWhen([&](const Image& i) { return i.At(edge + 2, my) == kBlack; });
    EXPECT_TRUE(corner.At(edge + 2, my) == kBlack);
    X({"xdotool", "mouseup", "3"});
    Image back = ShotWhen([&](const Image& i) { return i == plain; });
    EXPECT_TRUE(back == plain) << "button up leaves the magnified view";
    fe_->Close();
    fe_.reset();
  }
}

TEST_F(WindowFrontend, UncoveredWindowIsPaintedAgain) {
  ASSERT_TRUE(Open());
  screen_.currentAttr = 0x2E;
  screen_.ClearRegion();
  Write("Ecoterm");
  Image before = ShotWhen([&](const Image& i) { return i.At(900, 500) == kPalette[2]; });
  ASSERT_TRUE(before.At(900, 500) == kPalette[2]);
  ASSERT_EQ(X({"xdotool", "windowunmap", "--sync", window_}).status, 0);
  ASSERT_EQ(X({"xdotool", "windowmap", "--sync", window_}).status, 0);
  Image after = ShotWhen([&](const Image& i) { return i == before; });
  EXPECT_TRUE(after == before);
}

TEST_F(WindowFrontend, SizeLimitsAreWholeCells) {
  ASSERT_TRUE(Open());
  std::string hints = X({"xprop", "-id", window_, "WM_NORMAL_HINTS"}).out;
  // At least 16 x 4 cells, at most the 80 x 25 of the screen, with the
  // 6-pixel margin on every side.
  EXPECT_NE(hints.find("minimum size: 204 by 108"), std::string::npos) << hints;
  EXPECT_NE(hints.find("maximum size: 972 by 612"), std::string::npos) << hints;
  EXPECT_NE(X({"xdotool", "getwindowgeometry", window_}).out.find("972x612"), std::string::npos);
}

TEST_F(WindowFrontend, KeysArriveAsKeyDownCharacterAndKeyUp) {
  ASSERT_TRUE(Open());
  ASSERT_EQ(X({"xdotool", "windowfocus", "--sync", window_}).status, 0);
  auto type = [&](std::vector<std::string> keys) {
    std::vector<std::string> argv{"xdotool", "key", "--delay", "20"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    ASSERT_EQ(X(argv).status, 0);
  };
  type({"a", "shift+a", "Return", "ctrl+Return",
        "BackSpace", "ctrl+a", "alt+a", "ctrl+Pause", "KP_Up", "ctrl+Up", "shift+Insert", "F12",
        "Escape", "space", "z"});
  auto done = [&] {
    for (auto& line : events_.log)
      if (line == "up Z") return true;
    return false;
  };
  for (int i = 0; i < 100 && !done(); ++i) fe_->Wait(100, -1);
  ASSERT_TRUE(done()) << "the last key never arrived";
  std::vector<std::string> expected = {
      "down A ",      "char 97 ",   "up A",           // a
      "down A s",     "char 65 s",  "up A",           // A
      "down Enter ",  "char 13 ",   "up Enter",       //
      "down Enter c", "char 13 c",  "up Enter",       // the keyboard makes it 10
      "down Backspace ", "char 8 ", "up Backspace",   //
      "down A c",     "char 1 c",   "up A",           //
      "down A a",     "up A",                         // ALT+A types nothing
      "down Break c",                                 // its key-up comes without Ctrl
      "down Up ",     "up Up",                        // keypad 8
      "down Up c",    "up Up",                        //
      "down Insert s", "up Insert",                   //
      "down F12 ",    "up F12",                       //
      "down Escape ", "char 27 ",   "up Escape",      //
      "down Space ",  "char 32 ",   "up Space",       //
      "down Z ",      "char 122 ",  "up Z",
  };
  EXPECT_EQ(events_.log, expected);
}

// Text as SDL hands it over. The test server's keymap has no accented keys,
// so these events go straight into SDL's queue.
TEST_F(WindowFrontend, TextBecomesCp1252CharactersUnlessAltIsHeld) {
  ASSERT_TRUE(Open());
  fe_->Poll();
  events_.log.clear();
  Uint32 id = SdlWindowId();
  ASSERT_NE(id, 0u);
  auto key = [&](SDL_Keycode sym, Uint16 mod, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  };
  auto text = [&](const char* t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    strncpy(e.text.text, t, sizeof e.text.text - 1);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  };
  text("á€α ç");  // α has no CP1252 byte
  key(SDLK_q, KMOD_RALT, true);  // AltGr+Q on a Brazilian keyboard
  text("/");
  key(SDLK_q, KMOD_RALT, false);
  key(SDLK_a, KMOD_LALT, true);  // ALT+A: X types the letter anyway
  text("a");
  key(SDLK_a, KMOD_LALT, false);
  key(SDLK_a, KMOD_RALT, true);  // right Alt without AltGr: ALT+A too
  text("a");
  key(SDLK_a, 0, false);
  key(SDLK_e, KMOD_LCTRL | KMOD_LALT, true);  // Ctrl+Alt types what it types
  text("€");
  key(SDLK_e, 0, false);
  key(SDLK_b, KMOD_LSHIFT, true);
  text("B");
  fe_->Poll();
  std::vector<std::string> expected = {
      "char 225 ", "char 128 ", "char 32 ", "char 231 ",  //
      "down Q ",   "char 47 ",  "up Q",                    //
      "down A a",  "up A",                                 //
      "down A a",  "up A",                                 //
      "down E ca", "char 128 ca", "up E",                  //
      "down B s",  "char 66 s",
  };
  EXPECT_EQ(events_.log, expected);
}

TEST_F(WindowFrontend, CloseBoxAsksTheProgramToEnd) {
  ASSERT_TRUE(Open());
  fe_->Poll();
  EXPECT_FALSE(events_.closed);
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = SdlWindowId();
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  fe_->Poll();
  EXPECT_TRUE(events_.closed);
}

TEST_F(WindowFrontend, FocusComesAndGoes) {
  ASSERT_TRUE(Open());
  std::string root;
  {
    auto r = X({"xwininfo", "-root"});
    auto at = r.out.find("Window id: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    root = r.out.substr(at + 11, r.out.find(' ', at + 11) - (at + 11));
  }
  ASSERT_EQ(X({"xdotool", "windowfocus", "--sync", window_}).status, 0);
  for (int i = 0; i < 50 && !fe_->HasFocus(); ++i) fe_->Wait(100, -1);
  EXPECT_TRUE(fe_->HasFocus());
  ASSERT_FALSE(events_.focus.empty());
  EXPECT_TRUE(events_.focus.back());
  X({"xdotool", "windowfocus", std::to_string(std::stoul(root, nullptr, 16))});
  for (int i = 0; i < 50 && fe_->HasFocus(); ++i) fe_->Wait(100, -1);
  EXPECT_FALSE(fe_->HasFocus());
  EXPECT_FALSE(events_.focus.back());
}

TEST_F(WindowFrontend, WaitEndsForTheDescriptorOrAWake) {
  ASSERT_TRUE(Open());
  fe_->Poll();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A guard against hanging: if a wait never ends, this ends it and says so.
  std::atomic<bool> finished{false}, rescued{false};
  auto guard = [&](auto rescue) {
    return std::thread([&, rescue] {
      for (int i = 0; i < 300 && !finished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!finished) {
        rescued = true;
        rescue();
      }
    });
  };

  // Data on the descriptor.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    [[maybe_unused]] ssize_t n = write(fds[1], "x", 1);
  });
  std::thread g1 = guard([&] { fe_->Wake(); });
  fe_->Wait(-1, fds[0]);
  finished = true;
  writer.join();
  g1.join();
  EXPECT_FALSE(rescued) << "Wait did not end when the descriptor became readable";
  pollfd p{fds[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 1);

  // Already readable: the wait ends at once, again and again.
  for (int i = 0; i < 3; ++i) {
    finished = false;
    std::thread g = guard([&] { fe_->Wake(); });
    fe_->Wait(-1, fds[0]);
    finished = true;
    g.join();
    EXPECT_FALSE(rescued);
  }
  char c;
  ASSERT_EQ(read(fds[0], &c, 1), 1);

  // A wake from another thread, with and without a descriptor to watch.
  for (int fd : {-1, fds[0]}) {
    finished = false;
    std::thread waker([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      fe_->Wake();
    });
    std::thread g = guard([&] { [[maybe_unused]] ssize_t n = write(fds[1], "y", 1); });
    fe_->Wait(-1, fd);
    finished = true;
    waker.join();
    g.join();
    EXPECT_FALSE(rescued) << "Wake did not end the wait (fd " << fd << ")";
  }
  close(fds[0]);
  close(fds[1]);
}

TEST_F(WindowFrontend, TitleAndClipboardSpeakUtf8) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(Trim(X({"xdotool", "getwindowname", window_}).out), "Ecoterm teste");
  fe_->SetTitle("Conexão à máquina");
  fe_->Poll();
  EXPECT_EQ(Trim(X({"xdotool", "getwindowname", window_}).out), "Conexão à máquina");
  fe_->Finished();
  fe_->Poll();
  EXPECT_EQ(Trim(X({"xdotool", "getwindowname", window_}).out), "Programa terminado");

  ASSERT_TRUE(fe_->SetClipboard("Olá, € ç"));
  std::string text;
  ASSERT_TRUE(fe_->GetClipboard(&text));
  EXPECT_EQ(text, "Olá, € ç");
}

TEST_F(WindowFrontend, OpenFailsCleanlyWithoutADisplay) {
  testsupport::ScopedEnv noDisplay("DISPLAY", nullptr), noWayland("WAYLAND_DISPLAY", nullptr);
  console::FrontendConfig config;
  config.screen = &screen_;
  config.video = video_;
  auto fe = console::MakeWindowFrontend();
  std::string error;
  EXPECT_FALSE(fe->Open(config, &events_, &error));
  EXPECT_FALSE(error.empty());
  std::string text;
  EXPECT_FALSE(fe->GetClipboard(&text));
  fe->Wake();
  fe->Close();
}

// ---------------------------------------------------------------------------
// The console probe program in the window

class WindowProbe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartServer(); }
  static void TearDownTestSuite() { StopServer(); }

  void SetUp() override { ASSERT_TRUE(server->problem().empty()) << server->problem(); }

  // Starts the probe with a QUIRVA.INI holding these [VIDEO] lines and waits
  // for its window.
  bool Start(const std::string& videoLines, bool oem = false) {
    testsupport::WriteFile(dir_ / "QUIRVA.INI", "[VIDEO]\n" + videoLines);
    std::map<std::string, std::string> env = {
        {"DISPLAY", server->display()},    {"ECOTERM_CONSOLE", "window"},
        {"SDL_RENDER_DRIVER", "software"}, {"SDL_AUDIODRIVER", "dummy"},
        {"QUIRVA_HOME", dir_.path()},      {"PROBE_KEYS_LOG", dir_ / "keys.log"},
    };
    if (oem) env["PROBE_OEM"] = "1";
    probe_ = std::make_unique<Child>(std::vector<std::string>{(testsupport::TestBinDir() + "/console_probe")},
                                     env, dir_ / "probe.out");
    window_ = WindowOf(probe_->pid());
    if (window_.empty()) {
      auto status = probe_->WaitExit(0);
      ADD_FAILURE() << "no window; the probe "
                    << (status ? "ended with status " + std::to_string(*status) : "runs")
                    << " and said: " << testsupport::ReadFile(dir_ / "probe.out");
      return false;
    }
    return X({"xdotool", "windowfocus", "--sync", window_}).status == 0;
  }

  // A screenshot once the pattern is painted and the caret waits for keys:
  // the blank cell at column 10, row 6 is a block in the letter colour.
  Image Painted(const Cells& cells, Rgb caretColour = kWhite) {
    Image img;
    WaitUntil(
        [&] {
          auto shot = Screenshot(window_);
          if (!shot) return false;
          img = *shot;
          return img.w >= cells.X(80) && img.h >= cells.Y(25) &&
                 CellIs(img, cells, 9, 5, caretColour);
        },
        8000);
    return img;
  }

  std::string Keys() { return testsupport::ReadFile(dir_ / "keys.log"); }

  void TearDown() override {
    if (HasFailure() && probe_) {
      auto status = probe_->WaitExit(0);
      ADD_FAILURE() << "the probe " << (status ? "ended with status " + std::to_string(*status) : "runs")
                    << " and said: " << testsupport::ReadFile(dir_ / "probe.out")
                    << "; keys read: " << Keys();
    }
  }

  TempDir dir_;
  std::unique_ptr<Child> probe_;
  std::string window_;
};

TEST_F(WindowProbe, DrawsThePaletteLettersAndCaret) {
  ASSERT_TRUE(Start("LARGURALETRA=12\nALTURALETRA=24\nCANTOTELA=SIM\n"));
  EXPECT_NE(X({"xdotool", "getwindowgeometry", window_}).out.find("972x612"), std::string::npos);
  Cells cells;
  Image img = Painted(cells);
  ASSERT_GE(img.w, 972);
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(CellIs(img, cells, 5 * i + 1, 0, kPalette[i]))
        << "colour " << i << " drawn as " << Describe(img.At(cells.X(5 * i + 1) + 6, 12));
    EXPECT_TRUE(CellIs(img, cells, 5 * i + 4, 0, kBlack)) << "gap after colour " << i;
  }
  // "ÁÉÍÓÚÇ ãõâêô àü": letters are drawn, the blanks are not.
  for (int col : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14})
    EXPECT_GT(PixelsNot(img, cells, col, 1, kBlack), 10) << "column " << col;
  EXPECT_TRUE(CellIs(img, cells, 6, 1, kBlack));
  EXPECT_TRUE(CellIs(img, cells, 12, 1, kBlack));
  EXPECT_TRUE(CellIs(img, cells, 15, 1, kBlack));
  // In CP1252 the box bytes are letters (Ú Ä Ä ¿), not lines.
  for (int col = 0; col < 4; ++col) EXPECT_GT(PixelsNot(img, cells, col, 2, kBlack), 10);
  EXPECT_FALSE(HasBrightRun(img, cells, 1, 2, 1.0));
  EXPECT_TRUE(CellIs(img, cells, 9, 5, kWhite)) << "no block caret at column 10, row 6";
  EXPECT_TRUE(CellIs(img, cells, 10, 5, kBlack));
}

// The window is called after the program, not after its file.
TEST_F(WindowProbe, WindowTitleIsTheProgramsName) {
  ASSERT_TRUE(Start("LARGURALETRA=12\nALTURALETRA=24\n"));
  EXPECT_EQ(Trim(X({"xdotool", "getwindowname", window_}).out), "Ecoterm");
}

// CURSOR in QUIRVA.INI chooses the caret's shape.
TEST_F(WindowProbe, CursorSettingChoosesTheCaret) {
  ASSERT_TRUE(Start("LARGURALETRA=12\nALTURALETRA=24\nCURSOR=BARRA\n"));
  Cells cells;
  auto bar = [&](const Image& img) {
    for (int y = cells.Y(5); y < cells.Y(6); ++y)
      for (int x = cells.X(9); x < cells.X(10); ++x)
        if (!(img.At(x, y) == (x < cells.X(9) + 3 ? kWhite : kBlack))) return false;
    return true;
  };
  Image img;
  WaitUntil(
      [&] {
        auto shot = Screenshot(window_);
        if (shot) img = *shot;
        return shot && img.w >= cells.X(80) && bar(img);
      },
      8000);
  EXPECT_TRUE(img.w >= cells.X(80) && bar(img)) << "no bar caret at column 10, row 6";
}

TEST_F(WindowProbe, OemCellsDrawTheSameLettersAndLineGlyphs) {
  Cells cells;
  ASSERT_TRUE(Start("LARGURALETRA=12\nALTURALETRA=24\nCANTOTELA=SIM\n"));
  Image ansi = Painted(cells);
  probe_.reset();
  ASSERT_TRUE(Start("LARGURALETRA=12\nALTURALETRA=24\nCANTOTELA=SIM\n", true));
  Image oem = Painted(cells);
  ASSERT_GE(ansi.w, 972);
  ASSERT_GE(oem.w, 972);
  // The accented row went through AnsiToOem: the same letters on screen.
  for (int col = 0; col < 16; ++col)
    for (int y = cells.Y(1); y < cells.Y(2); ++y)
      for (int x = cells.X(col); x < cells.X(col + 1); ++x)
        ASSERT_TRUE(ansi.At(x, y) == oem.At(x, y)) << "cell " << col << " pixel " << x << "," << y;
  // ┌──┐: both middle cells are a line from edge to edge, joined to the corners.
  EXPECT_TRUE(HasBrightRun(oem, cells, 1, 2, 1.0));
  EXPECT_TRUE(HasBrightRun(oem, cells, 2, 2, 1.0));
  EXPECT_TRUE(HasBrightRun(oem, cells, 0, 2, 0.5));
  EXPECT_TRUE(HasBrightRun(oem, cells, 3, 2, 0.5));
  EXPECT_TRUE(CellIs(oem, cells, 4, 2, kBlack));
}

TEST_F(WindowProbe, TypedKeysReachTheProgram) {
  ASSERT_TRUE(Start("LARGURALETRA=12\nALTURALETRA=24\nCANTOTELA=SIM\n"));
  Painted(Cells{});
  auto type = [&](const std::string& key) {
    EXPECT_EQ(X({"xdotool", "key", "--window", window_, key}).status, 0) << key;
  };
  for (const char* key : {"a", "F1", "Up", "ctrl+Up", "shift+Insert", "ctrl+Return",
                          "ctrl+BackSpace", "alt+a", "Escape", "ctrl+b", "b"})
    type(key);
  const std::string expected =
      "97\n0\n59\n0\n72\n0\n113\n0\n254\n10\n127\n27\n2\n98\n";
  WaitUntil([&] { return Keys().size() >= expected.size(); }, 5000);
  // ALT+A gives no byte while Ctrl+Break still ends the program.
  EXPECT_EQ(Keys(), expected);
  // The window is gone before xdotool sends the key-ups, so it gives up and
  // its status tells nothing; keys it left held would repeat into the next
  // window, so they are let go here.
  X({"xdotool", "key", "--window", window_, "ctrl+q"});
  EXPECT_EQ(probe_->WaitExit(10000), std::optional<int>(0));
  X({"xdotool", "keyup", "ctrl+q"});
  EXPECT_EQ(Keys(), expected + "17\n");
}

TEST_F(WindowProbe, ColourTableRemapsColours) {
  ASSERT_TRUE(Start(
      "LARGURALETRA=12\nALTURALETRA=24\nCANTOTELA=SIM\n"
      "TABCORES=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,0\n"));
  Cells cells;
  // White is black now, so the caret is too: wait for the coloured row.
  Image img;
  WaitUntil(
      [&] {
        auto shot = Screenshot(window_);
        if (shot) img = *shot;
        return shot && img.w >= 972 && CellIs(img, cells, 5 * 14 + 1, 0, kPalette[14]) &&
               CellIs(img, cells, 5 * 1 + 1, 0, kPalette[1]);
      },
      8000);
  ASSERT_GE(img.w, 972);
  EXPECT_TRUE(CellIs(img, cells, 5 * 15 + 1, 0, kBlack))
      << Describe(img.At(cells.X(5 * 15 + 1) + 6, cells.Y(0) + 12));
  EXPECT_TRUE(CellIs(img, cells, 5 * 2 + 1, 0, kPalette[2]));
  // The letters of row 2 are colour 15 on 0: black on black.
  for (int col = 0; col < 16; ++col) EXPECT_TRUE(CellIs(img, cells, col, 1, kBlack)) << col;
}

TEST_F(WindowProbe, CellSizeComesFromTheDisplayWhenUnset) {
  ASSERT_TRUE(Start("CANTOTELA=SIM\n"));
  // 1280 x 1024 of usable area: 1024 * 28 / 734 = 39 high; 1280 * 13 / 1024
  // = 16 wide would not leave room for the margin (80 * 16 + 2 * 8 > 1280),
  // so 15 with its margin of 7.
  Cells cells{15, 39};
  EXPECT_NE(X({"xdotool", "getwindowgeometry", window_}).out.find("1214x989"), std::string::npos)
      << X({"xdotool", "getwindowgeometry", window_}).out;
  Image img = Painted(cells);
  ASSERT_GE(img.w, 1214);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(CellIs(img, cells, 5 * i + 1, 0, kPalette[i])) << i;
  EXPECT_TRUE(CellIs(img, cells, 9, 5, kWhite));
}

// Cell sizes beyond the display are cut to what fits with the margin
// (here 15 wide, as 80 * 16 + 2 * 8 > 1280, and (1024 - 2 * 7) / 25 = 40
// high) and the user is told; the window still opens.
TEST_F(WindowProbe, CellSizeTooLargeForTheDisplayIsCutToFit) {
  ASSERT_TRUE(Start("LARGURALETRA=99999999999\nALTURALETRA=3000\nCANTOTELA=SIM\n"));
  EXPECT_NE(X({"xdotool", "getwindowgeometry", window_}).out.find("1214x1014"), std::string::npos)
      << X({"xdotool", "getwindowgeometry", window_}).out;
  const std::string said = testsupport::ReadFile(dir_ / "probe.out");
  EXPECT_NE(said.find("LARGURALETRA=2147483647 não cabe na tela; usando 15"), std::string::npos) << said;
  EXPECT_NE(said.find("ALTURALETRA=3000 não cabe na tela; usando 40"), std::string::npos) << said;
}

// ---------------------------------------------------------------------------
// The whole program in the window, connected to a host of the test's own

// The host clears the screen and writes in its ordinary colours (7 on 0):
// the window draws them in CORLETRA on CORFUNDO, so the default CORLETRA=15
// gives white letters, not the light grey of colour 7.
class WindowProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartServer(); }
  static void TearDownTestSuite() { StopServer(); }
  void SetUp() override { ASSERT_TRUE(server->problem().empty()) << server->problem(); }
};

TEST_F(WindowProgram, HostTextIsDrawnInTheChosenLetterColour) {
  const struct {
    const char* video;
    Rgb letter, background;
  } cases[] = {
      {"", kWhite, kBlack},
      {"CORLETRA=15\n", kWhite, kBlack},
      {"CORLETRA=7\n", kPalette[7], kBlack},
      {"CORLETRA=14\nCORFUNDO=1\n", kPalette[14], kPalette[1]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[VIDEO] ") + c.video);
    testsupport::LoopbackHost host("\x1b[2J\x1b[HMMMM MMMM");
    ASSERT_NE(host.port(), 0);
    TempDir dir;
    testsupport::WriteFamilySettings(
        dir / "QUIRVA.INI", "[VIDEO]\nLARGURALETRA=12\nALTURALETRA=24\n" + std::string(c.video) +
                                "[ECOTERM]\nDIRECOTERM=\nNOMECOMPUT=127.0.0.1\nPORTA=" +
                                std::to_string(host.port()) + "\n");
    Child program({testsupport::EcotermBinary()},
                  {{"DISPLAY", server->display()},
                   {"ECOTERM_CONSOLE", "window"},
                   {"SDL_RENDER_DRIVER", "software"},
                   {"ECOTERM_AUDIO", "null"},
                   {"QUIRVA_HOME", dir.path()}},
                  dir / "program.out");
    std::string window = WindowOf(program.pid());
    ASSERT_FALSE(window.empty()) << testsupport::ReadFile(dir / "program.out");
    Cells cells;
    // Letter pixels: the core of each M stroke is the letter colour itself.
    auto lettered = [&](const Image& img, int col) {
      int n = 0;
      for (int y = cells.Y(0); y < cells.Y(1); ++y)
        for (int x = cells.X(col); x < cells.X(col + 1); ++x) n += img.At(x, y) == c.letter;
      return n;
    };
    const std::vector<int> letters = {0, 1, 2, 3, 5, 6, 7, 8};
    auto drawn = [&](const Image& img) {
      if (img.w < cells.X(80)) return false;
      for (int col : letters)
        if (lettered(img, col) <= 10 || !(img.At(cells.X(col), cells.Y(0)) == c.background))
          return false;
      return CellIs(img, cells, 4, 0, c.background);
    };
    // The program's own start screen comes first; the host's follows.
    Image img;
    WaitUntil(
        [&] {
          auto shot = Screenshot(window);
          if (shot) img = *shot;
          return shot && drawn(img);
        },
        15000);
    ASSERT_GE(img.w, cells.X(80));
    for (int col : letters) {
      EXPECT_GT(lettered(img, col), 10) << "column " << col << ": " << Describe(img.At(cells.X(col) + 2, cells.Y(0) + 12));
      EXPECT_TRUE(img.At(cells.X(col), cells.Y(0)) == c.background) << "column " << col;
    }
    EXPECT_TRUE(CellIs(img, cells, 4, 0, c.background));
    EXPECT_TRUE(CellIs(img, cells, 40, 10, c.background));
  }
}

// The host's BEL is heard: the window beeps (its sound goes where
// ECOTERM_AUDIO says, here to files).
TEST_F(WindowProgram, HostBellBeeps) {
  testsupport::LoopbackHost host("\x1b[2J\x1b[Hcampainha\a");
  ASSERT_NE(host.port(), 0);
  TempDir dir;
  std::filesystem::create_directories(dir / "sons");
  testsupport::WriteFamilySettings(dir / "QUIRVA.INI",
                                   "[VIDEO]\nLARGURALETRA=12\nALTURALETRA=24\n"
                                   "[ECOTERM]\nDIRECOTERM=\nNOMECOMPUT=127.0.0.1\nPORTA=" +
                                       std::to_string(host.port()) + "\n");
  Child program({testsupport::EcotermBinary()},
                {{"DISPLAY", server->display()},
                 {"ECOTERM_CONSOLE", "window"},
                 {"SDL_RENDER_DRIVER", "software"},
                 {"ECOTERM_AUDIO", "wav:" + (dir / "sons")},
                 {"QUIRVA_HOME", dir.path()}},
                dir / "program.out");
  const std::vector<uint8_t> bell = console::MakeBellWave();
  const std::string bellBytes(bell.begin(), bell.end());
  const bool beeped = WaitUntil(
      [&] {
        for (const auto& file : std::filesystem::directory_iterator(dir / "sons"))
          if (testsupport::ReadFile(file.path()) == bellBytes) return true;
        return false;
      },
      15000);
  EXPECT_TRUE(beeped) << testsupport::ReadFile(dir / "program.out");
}

// A separate server, so that taking it away leaves the others alone.
TEST(WindowLostDisplay, ProgramEndsWhenTheServerGoes) {
  auto own = std::make_unique<XServer>();
  ASSERT_TRUE(own->problem().empty()) << own->problem();
  TempDir dir;
  testsupport::WriteFile(dir / "QUIRVA.INI", "[VIDEO]\nLARGURALETRA=12\nALTURALETRA=24\n");
  Child probe({(testsupport::TestBinDir() + "/console_probe")},
              {{"DISPLAY", own->display()},
               {"ECOTERM_CONSOLE", "window"},
               {"SDL_RENDER_DRIVER", "software"},
               {"SDL_AUDIODRIVER", "dummy"},
               {"QUIRVA_HOME", dir.path()}},
              dir / "probe.out");
  // Wait until it idles, waiting for keys with the caret shown.
  auto x = [&](const std::vector<std::string>& argv) {
    return testsupport::Run(argv, {{"DISPLAY", own->display()}});
  };
  std::string window;
  bool waiting = WaitUntil(
      [&] {
        if (window.empty()) {
          auto r = x({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(probe.pid())});
          if (r.status != 0) return false;
          window = Trim(r.out.substr(0, r.out.find('\n')));
          x({"xdotool", "windowfocus", "--sync", window});
        }
        TempDir shots;
        if (x({"import", "-window", window, "-depth", "8", "ppm:" + shots / "s.ppm"}).status != 0)
          return false;
        auto img = ParsePpm(testsupport::ReadFile(shots / "s.ppm"));
        return img && img->w >= 972 && CellIs(*img, Cells{}, 9, 5, kWhite);
      },
      10000);
  ASSERT_TRUE(waiting) << testsupport::ReadFile(dir / "probe.out");
  own->Stop();
  // Before, the exit handlers spun on the dead connection for ever.
  auto status = probe.WaitExit(15000);
  ASSERT_TRUE(status) << "the probe still runs without its display";
  EXPECT_LT(*status, 128) << "killed by a signal";
}

}  // namespace

