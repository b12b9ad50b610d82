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
  options.mode = static_cast<config::SpeechMode>((b >> 3) % 5);
  return options;
}

}  // namespace fuzzsupport
