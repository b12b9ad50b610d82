// A headless console for in-process tests of the host-screen modules: a
// scratch settings folder, a speech log to read back, and every shared
// module state reset before and after each case.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/host_profile.h"
#include "console/console.h"
#include "base/session.h"
#include "core/link_reports.h"
#include "link/host_link.h"
#include "reading/screen_reading.h"
#include "reading/speaking_rules.h"
#include "speech/speech.h"
#include "support/test_support.h"
#include "core/emulator_host.h"

namespace testsupport {

class HeadlessConsoleTest : public ::testing::Test {
 protected:
  HeadlessConsoleTest()
      : console_("ECOTERM_CONSOLE", "headless"),
        home_("QUIRVA_HOME", dir_.path().c_str()),
        log_("ECOTERM_SPEECH_LOG", (dir_ / "speech.log").c_str()),
        keys_("ECOTERM_KEYS", nullptr) {
    WriteFamilySettings(dir_ / "QUIRVA.INI");
    ResetAll();
  }
  ~HeadlessConsoleTest() override {
    hostlink::SetSendSink(nullptr);
    ResetAll();
  }

  static void ResetAll() {
    console::ResetForTests();
    core::DiscardActiveEmulator();
    reading::ResetScreenReading();
    reading::ResetSpeakingRules();
    base::CurrentSession() = base::Session();
    config::Profile() = config::HostProfile();
    speech::SetSpeechServerActive(false);
    speech::ResetSpeechForTests();
    core::InstallLinkReports();
  }

  // The console as a connection sets it up: `lines` emulated rows as the
  // region and `extraRows` below them (the StatusLine and, for HP, the
  // message and label rows), all blank in light grey on black.
  static void StartConsole(int lines, int extraRows) {
    console::SetScreenRows(lines + extraRows);
    console::EnsureCreated();
    console::CurrentAttr() = 7;
    console::SetRegion(1, 1, 80, lines + extraRows);
    console::ClearRegion();
    console::SetRegion(1, 1, 80, lines);
  }

  // A fresh console fed from a key script, dumping to screen.txt in dir_,
  // with the ALT keys free as in the running program.
  void StartScripted(const std::string& script) {
    WriteFile(dir_ / "keys.txt", script);
    // The old values go back before the new ones are set.
    keysEnv_.reset();
    screenEnv_.reset();
    keysEnv_ = std::make_unique<ScopedEnv>("ECOTERM_KEYS", (dir_ / "keys.txt").c_str());
    screenEnv_ = std::make_unique<ScopedEnv>("ECOTERM_SCREEN", (dir_ / "screen.txt").c_str());
    console::ResetForTests();
    StartConsole(24, 1);
    console::SetCtrlBreakEnds(false);
  }

  // What was said since the last call, one utterance a line.
  std::vector<std::string> Spoken() {
    std::vector<std::string> lines;
    std::string path = dir_ / "speech.log";
    if (!FileExists(path)) return lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::filesystem::remove(path);
    return lines;
  }

  // Cells of a console row; rows below the region are read all the same.
  static std::string Row(int row, int first = 1, int last = 80) {
    std::string text;
    for (int c = first; c <= last; ++c) text += static_cast<char>(console::CharAt(c, row));
    return text;
  }
  static std::pair<int, int> Cursor() { return {console::CursorColumn(), console::CursorRow()}; }

  TempDir dir_;
  ScopedEnv console_, home_, log_, keys_;
  std::unique_ptr<ScopedEnv> keysEnv_, screenEnv_;
};

}  // namespace testsupport
