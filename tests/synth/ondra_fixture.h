// The Ondra engine's test fixture: settings in a scratch folder, the real
// mbrola with br4, the prosody loader's messages caught.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "synth/mbrola.h"
#include "synth/ondra_prosody.h"
#include "synth/ondra_tts.h"

namespace testsupport {

// Gives each test a scratch folder as its home and the source tree's data, with the synthesiser
// program set back to its default before and after.
inline const std::string kSourceDataDir = testsupport::SourceDir() + "/data";

// Milliseconds the phoneme lines ask for.
inline int LinesMs(const synth::TextList& lines) {
  int ms = 0;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == ';') continue;
    size_t blank = line.find(' ');
    // atoi stops at the next blank, so "a 100 50 200" adds 100 and its pitch point is ignored.
    if (blank != std::string::npos) ms += std::atoi(line.c_str() + blank + 1);
  }
  return ms;
}

class OndraFixture : public ::testing::Test {
 protected:
  OndraFixture()
      : home_("QUIRVA_HOME", dir_.path().c_str()), data_("ECOTERM_DATA", kSourceDataDir.c_str()) {
    std::filesystem::create_directories(dir_ / "out");
    synth::SetMbrolaProgram("mbrola");
  }
  // Runs before the members are destroyed, so the voice closes while the folder and variables
  // still exist.
  ~OndraFixture() override {
    synth::close_MBR();
    synth::SetMbrolaProgram("mbrola");
  }
  // ASSERT needs a void function, so these checks can't sit in the constructor; a failure here
  // skips the test body.
  void SetUp() override {
    ASSERT_TRUE(HaveProgram("mbrola")) << "needs the Debian package mbrola (contrib)";
    ASSERT_TRUE(FileExists("/usr/share/mbrola/br4/br4"))
        << "needs the Debian package mbrola-br4 (non-free)";
  }
  void Settings(const std::string& ondratts) {
    WriteFile(dir_ / "QUIRVA.INI", "[ONDRATTS]\n" + ondratts);
  }
  bool Start(int speed = 0, int pitch = 0) {
    // The callback holds this fixture's pointer, and messages pile up over repeated starts.
    return synth::OndraTts::Start("", speed, pitch,
                                  [this](const std::string& m) { messages.push_back(m); });
  }

  // Must stay declared before home_, whose initialiser reads its path.
  TempDir dir_;
  ScopedEnv home_, data_;
  std::vector<std::string> messages;
};

}  // namespace testsupport
