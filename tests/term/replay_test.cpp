// Recorded sessions of real full-screen programs (less, vim, top, dialog,
// lynx, reached through telnetd with TERM=vt100; see tools/record-session)
// replayed by the real program, compared row by row with a reference VT100
// (python3-pyte) given the same bytes.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/host_profile.h"
#include "console/console.h"
#include "core/program.h"
#include "reading/speaking_rules.h"
#include "support/test_support.h"
#include "core/emulator_host.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kRows = 24;

const std::string kFixtures = testsupport::SourceDir() + "/tests/fixtures/";
const std::string kScreenTool = testsupport::SourceDir() + "/tools/record-session-screen";

struct Session {
  const char* name;
  // Rows (1-24) allowed to differ from the reference at every cut, each with
  // its reason. None so far: every difference seen was a fault and mended.
  std::set<int> knownDifferences;
};

const Session kSessions[] = {
    {"less", {}}, {"vim", {}}, {"top", {}}, {"dialog", {}}, {"lynx", {}},
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<size_t> Cuts(const std::string& name) {
  std::vector<size_t> cuts;
  for (const auto& line : Lines(ReadFile(kFixtures + name + ".cuts")))
    cuts.push_back(std::stoul(line));
  return cuts;
}

bool Blank(const std::string& row) { return row.find_first_not_of(' ') == std::string::npos; }

struct Comparison {
  std::string what;  // fixture and cut, for messages
  std::vector<std::string> ours, reference;
  std::string failure;  // a run that went wrong
};

// Replays the first `bytes` bytes of a fixture with ecoterm and asks pyte for
// the same screen. oem: the console in the OEM character set, whose line
// drawing is the box characters pyte shows; otherwise lines are "+-|".
Comparison Compare(const std::string& name, size_t bytes, bool oem, const std::string& folder) {
  Comparison c;
  c.what = name + " up to byte " + std::to_string(bytes) + (oem ? " (OEM)" : "");
  const std::string tag = name + "-" + std::to_string(bytes) + (oem ? "-oem" : "");
  const std::string home = folder + "/home-" + tag;
  const std::string session = folder + "/" + tag + ".bin";
  const std::string screen = folder + "/" + tag + ".screen";
  const std::string keys = folder + "/" + tag + ".keys";
  testsupport::Run({"mkdir", "-p", home});
  if (oem) testsupport::WriteFamilySettings(home + "/QUIRVA.INI", "[ECOTERM]\nUSAACENTOS=NAO\n");
  WriteFile(session, ReadFile(kFixtures + name + ".bin").substr(0, bytes));
  WriteFile(keys, "{Enter}");

  auto run = testsupport::Run({testsupport::EcotermBinary(), session, "-d"},
                              {{"ECOTERM_CONSOLE", "headless"},
                               {"ECOTERM_KEYS", keys},
                               {"ECOTERM_SCREEN", screen},
                               {"ECOTERM_AUDIO", "null"},
                               {"ECOTERM_SPEECH_LOG", ""},
                               {"QUIRVA_HOME", home}},
                              60000);
  if (run.status != 0 || !testsupport::FileExists(screen)) {
    c.failure = "ecoterm ended with " + std::to_string(run.status) + ": " + run.out;
    return c;
  }
  c.ours = Lines(ReadFile(screen));

  std::vector<std::string> tool{kPython, kScreenTool, session};
  if (!oem) tool.push_back("--ascii-lines");
  auto ref = testsupport::Run(tool, {}, 60000);
  if (ref.status != 0) {
    c.failure = "record-session-screen ended with " + std::to_string(ref.status) + ": " + ref.out;
    return c;
  }
  c.reference = Lines(ref.out);
  if (c.ours.size() < (size_t)kRows || c.reference.size() != (size_t)kRows)
    c.failure = "screens of " + std::to_string(c.ours.size()) + " and " +
                std::to_string(c.reference.size()) + " rows";
  return c;
}

void Check(const Comparison& c, const std::set<int>& known) {
  SCOPED_TRACE(c.what);
  ASSERT_TRUE(c.failure.empty()) << c.failure;
  std::set<int> differing;
  std::string report;
  int filled = 0;
  for (int row = 1; row <= kRows; ++row) {
    const std::string& ours = c.ours[row - 1];
    const std::string& ref = c.reference[row - 1];
    if (!Blank(ref)) ++filled;
    if (ours == ref) continue;
    differing.insert(row);
    report +=
        "row " + std::to_string(row) + "\n  ecoterm |" + ours + "|\n  pyte    |" + ref + "|\n";
  }
  EXPECT_EQ(differing, known) << report;
  // A screen the program had drawn, not an empty one on both sides.
  EXPECT_GE(filled, 3);
}

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto probe = testsupport::Run({kPython, "-c", "import pyte"}, {}, 30000);
    ASSERT_EQ(probe.status, 0) << "the reference emulator needs Debian's python3-pyte: "
                               << probe.out;
  }

  // Every cut of the named sessions, the runs side by side.
  void CompareSessions(const std::vector<Session>& sessions, bool oem) {
    std::vector<std::future<Comparison>> runs;
    std::vector<const Session*> of;
    for (const Session& s : sessions) {
      for (size_t cut : Cuts(s.name)) {
        runs.push_back(
            std::async(std::launch::async, Compare, std::string(s.name), cut, oem, dir.path()));
        of.push_back(&s);
      }
    }
    ASSERT_FALSE(runs.empty());
    for (size_t i = 0; i < runs.size(); ++i) Check(runs[i].get(), of[i]->knownDifferences);
  }

  TempDir dir;
};

TEST_F(ReplayTest, SessionsShowWhatAVt100Shows) {
  CompareSessions({std::begin(kSessions), std::end(kSessions)}, false);
}

// dialog and lynx draw boxes with DEC line drawing; in the OEM character set
// those are the CP850 box characters, the same pyte shows.
TEST_F(ReplayTest, LineDrawingInTheOemCharacterSet) {
  CompareSessions({kSessions[3], kSessions[4]}, true);
}

// The cells a colour terminal shows on a background other than black are
// the ones the speaking rules take for highlighted fields and menu bars.
TEST_F(ReplayTest, HighlightedCellsAreTheOnesAVt100Highlights) {
  ScopedEnv home("QUIRVA_HOME", dir.path().c_str());
  ScopedEnv headless("ECOTERM_CONSOLE", "headless");
  ScopedEnv keys("ECOTERM_KEYS", nullptr);
  ScopedEnv log("ECOTERM_SPEECH_LOG", nullptr);
  for (const Session& s : kSessions) {
    const std::string bytes = ReadFile(kFixtures + s.name + ".bin");
    for (size_t cut : Cuts(s.name)) {
      SCOPED_TRACE(std::string(s.name) + " up to byte " + std::to_string(cut));
      console::ResetForTests();
      config::Profile() = config::HostProfile{};
      reading::ResetSpeakingRules();
      core::ResetTerminal();
      for (size_t i = 0; i < cut; ++i) core::ActiveEmulator().Feed((uint8_t)bytes[i]);
      core::ActiveEmulator().FlushOutput();

      WriteFile(dir / "cut.bin", bytes.substr(0, cut));
      auto ref =
          testsupport::Run({kPython, kScreenTool, dir / "cut.bin", "--highlight"}, {}, 60000);
      ASSERT_EQ(ref.status, 0) << ref.out;
      const std::vector<std::string> expected = Lines(ref.out);
      ASSERT_EQ(expected.size(), (size_t)kRows);
      for (int row = 1; row <= kRows; ++row) {
        std::string ours;
        for (int column = 1; column <= 80; ++column)
          ours += (console::AttrAt(column, row) & 0xF0) ? '#' : '.';
        EXPECT_EQ(ours, expected[row - 1]) << "row " << row;
      }
    }
  }
  console::ResetForTests();
  config::Profile() = config::HostProfile{};
}

TEST_F(ReplayTest, CutsFallInsideTheirSessions) {
  for (const Session& s : kSessions) {
    SCOPED_TRACE(s.name);
    const std::string bytes = ReadFile(kFixtures + std::string(s.name) + ".bin");
    std::vector<size_t> cuts = Cuts(s.name);
    ASSERT_GE(cuts.size(), 2u);
    EXPECT_EQ(cuts.back(), bytes.size());
    for (size_t i = 1; i < cuts.size(); ++i) EXPECT_LT(cuts[i - 1], cuts[i]);
  }
}

}  // namespace
