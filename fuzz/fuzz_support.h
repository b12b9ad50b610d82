// What every fuzz target shares: a headless console in a scratch settings
// folder, and a console set up as the main loop sets it up for a host.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/host_profile.h"
#include "console/console.h"
#include "base/session.h"
#include "link/host_link.h"
#include "reading/screen_reading.h"
#include "reading/speaking_rules.h"
#include "core/emulator_host.h"

namespace fuzzsupport {

// Call once from LLVMFuzzerInitialize: no display, no sound, no files
// outside a temporary folder, no speech log, no key script.
inline void InitHeadless() {
  setenv("ECOTERM_CONSOLE", "headless", 1);
  setenv("ECOTERM_AUDIO", "null", 1);
  unsetenv("ECOTERM_SPEECH_LOG");
  unsetenv("ECOTERM_KEYS");
  unsetenv("ECOTERM_SCREEN");
  static char home[] = "/tmp/ecoterm-fuzz-XXXXXX";
  if (!mkdtemp(home)) {
    std::perror("mkdtemp");
    std::abort();
  }
  setenv("QUIRVA_HOME", home, 1);
  // Whatever a key would send goes nowhere.
  hostlink::SetSendSink([](std::string_view) {});
  // Speech pauses, clicks and tone gaps take no time here.
  console::SetInstantPauses(true);
}

// A blank console of lines + extra rows (the StatusLine and, for HP, the
// label rows), the region on the emulated rows, default colours; the
// profile, session, batch and speaking rules back to their start. The
// console is only created again when its size or character set changes:
// creating it reads the settings file, which would slow the fuzzer down.
inline void StartScreen(int lines, int extraRows, bool oem,
                        config::SpeechMode mode = config::SpeechMode::Normal) {
  static int createdRows = -1;
  static bool createdOem = false;
  const int rows = lines + extraRows;
  if (rows != createdRows || oem != createdOem || !console::Created()) {
    console::ResetForTests();
    console::SetScreenRows(rows);
    console::SetOemFont(oem);
    console::EnsureCreated();
    createdRows = rows;
    createdOem = oem;
  }
  config::Profile() = config::HostProfile();
  config::Profile().lines = lines;
  config::Profile().speechMode = mode;
  base::CurrentSession() = base::Session();
  core::DiscardActiveEmulator();
  reading::ResetScreenReading();
  reading::ResetSpeakingRules();
  console::SetRegion(1, 1, 80, rows);
  console::CurrentAttr() = 7;
  console::ClearRegion();
  console::SetRegion(1, 1, 80, lines);
}

// Takes the first byte of the input as settings for the run; the rest is
// the host's byte stream.
struct Options {
  int lines = 24;
  bool oem = false;
  config::SpeechMode mode = config::SpeechMode::Normal;
};
inline Options TakeOptions(const uint8_t*& data, size_t& size) {
  Options options;
  if (size == 0) return options;
  uint8_t b = *data++;
  --size;
  static constexpr int kLines[4] = {24, 24, 10, 30};
  options.lines = kLines[b & 3];
  options.oem = (b & 4) != 0;
  options.mode = static_cast<config::SpeechMode>((b >> 3) % 6);  // the six speech modes
  return options;
}

}  // namespace fuzzsupport

// Files that targets write on every input: a folder in memory, and a whole
// new file put in place at once.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fuzzsupport {

// A new folder named after the target, in /dev/shm when it can be made
// there (settings writes fsync every file: in memory that costs nothing),
// else in /tmp; it goes, with what it holds, when the process exits.
inline std::string ScratchFolder(const char* name) {
  static std::vector<std::string> made;
  std::string folder;
  for (const char* base : {"/dev/shm", "/tmp"}) {
    std::string pattern = std::string(base) + "/ecoterm-" + name + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) {
      folder = buffer.data();
      break;
    }
  }
  if (folder.empty()) {
    std::perror("mkdtemp");
    std::abort();
  }
  if (made.empty())
    std::atexit([] {
      std::error_code ec;
      for (const std::string& f : made) std::filesystem::remove_all(f, ec);
    });
  made.push_back(folder);
  return folder;
}

// Settings files in memory: QUIRVA_HOME moves from the folder InitHeadless
// made (still empty, so it is removed) to a ScratchFolder. Returns it.
inline std::string SettingsFolderInMemory(const char* name) {
  const char* old = getenv("QUIRVA_HOME");
  if (old && std::strncmp(old, "/tmp/ecoterm-fuzz-", 18) == 0) rmdir(old);
  std::string folder = ScratchFolder(name);
  setenv("QUIRVA_HOME", folder.c_str(), 1);
  return folder;
}

// Puts content at path as a new file: written beside it, then renamed over
// it. The INI reader knows a file by device, inode, size and modification
// time; a file rewritten in place within one clock tick with the same size
// would look unchanged, while a new file made before the old one goes
// always has another inode.
inline void ReplaceFileWith(const std::string& path, const std::string& content) {
  const std::string temporary = path + ".new";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror(temporary.c_str());
    std::abort();
  }
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n <= 0) {
      std::perror(temporary.c_str());
      std::abort();
    }
    done += size_t(n);
  }
  close(fd);
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

// The whole content of a file, or "\x01missing" when it cannot be read.
inline std::string FileContent(const std::string& path) {
  std::string content;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "\x01missing";
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, size_t(n));
  close(fd);
  return content;
}

}  // namespace fuzzsupport
