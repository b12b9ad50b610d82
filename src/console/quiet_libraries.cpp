// Keeps the sound and screen libraries' own lines off the user's terminal.
#include "console/quiet_libraries.h"

#include <SDL.h>
#include <dlfcn.h>

namespace console {
namespace {

void NoAlsaLine(const char*, int, const char*, int, const char*, ...) {}

void NoSdlLine(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

void QuietLibraries() {
  static bool done = false;
  if (done) return;
  done = true;
  SDL_LogSetOutputFunction(NoSdlLine, nullptr);
  // SDL loads ALSA itself, later; the library stays loaded from here on, so
  // SDL gets this very copy with the handler in place. No ALSA, no lines.
  if (void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
      set(NoAlsaLine);
  }
}

}  // namespace console
