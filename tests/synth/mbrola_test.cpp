// The MBROLA calls against the real mbrola program and its br4 voice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "synth/mbrola.h"

namespace {

using testsupport::TempDir;

const std::string kBr4 = "/usr/share/mbrola/br4/br4";

class MbrolaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::HaveProgram("mbrola")) << "needs the Debian package mbrola (contrib)";
    ASSERT_TRUE(testsupport::FileExists(kBr4)) << "needs the Debian package mbrola-br4 (non-free)";
    synth::SetMbrolaProgram("mbrola");
  }
  void TearDown() override {
    synth::close_MBR();
    synth::SetMbrolaProgram("mbrola");
  }

  // Everything read_MBR gives now, in calls of at most `chunk` samples.
  static std::vector<short> ReadAll(int chunk = 16000) {
    std::vector<short> all, buffer(chunk);
    for (;;) {
      int n = synth::read_MBR(buffer.data(), chunk);
      if (n <= 0) break;
      EXPECT_LE(n, chunk);
      all.insert(all.end(), buffer.begin(), buffer.begin() + n);
    }
    return all;
  }

  static double Rms(const std::vector<short>& s) {
    double sum = 0;
    for (short v : s) sum += static_cast<double>(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / s.size());
  }

  // What the program itself writes for a .pho file, in samples.
  static size_t SamplesOfProgram(const std::string& pho) {
    TempDir dir;
    testsupport::WriteFile(dir / "in.pho", pho);
    auto r = testsupport::Run({"mbrola", "-e", kBr4, dir / "in.pho", dir / "out.raw"});
    EXPECT_EQ(r.status, 0) << r.out;
    return testsupport::ReadFile(dir / "out.raw").size() / 2;
  }
};

const char kSentence[] =
    "_ 100\n"
    "b 60 50 200\no 120 80 230\nn 60\nd 60\ny 70 50 180\n_ 50\n"
    "t 70 50 200\nu 80\nd 60\nw 90 80 210\n_ 50\n"
    "b 60\nen 180 50 190\n_ 200\n";
constexpr int kSentenceMs = 100 + 60 + 120 + 60 + 60 + 70 + 50 + 70 + 80 + 60 + 90 + 50 + 60 + 180 + 200;

TEST_F(MbrolaTest, InitIsNegativeWhenTheVoiceCannotBeLoaded) {
  TempDir dir;
  testsupport::WriteFile(dir / "broken", std::string(4000, 'x'));
  struct Case {
    const char* what;
    std::string program, database;
  } cases[] = {
      {"missing database", "mbrola", dir / "nothing-here"},
      {"empty path", "mbrola", ""},
      {"a file that is not a voice", "mbrola", dir / "broken"},
      {"missing program", dir / "no-mbrola", kBr4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    synth::SetMbrolaProgram(c.program);
    EXPECT_LT(synth::init_MBR(c.database.c_str()), 0);
    EXPECT_NE(synth::lastError_MBR(), 0);
    short buffer[16];
    EXPECT_LT(synth::write_MBR("a 100\n"), 0);
    EXPECT_LE(synth::read_MBR(buffer, 16), 0);
  }
  synth::SetMbrolaProgram(dir / "no-mbrola");
  synth::MbrolaLibrary library;
  EXPECT_FALSE(synth::LoadMbrolaLibrary(library));
  EXPECT_FALSE(library.Complete());
  synth::SetMbrolaProgram("mbrola");
  EXPECT_TRUE(synth::LoadMbrolaLibrary(library));
  EXPECT_TRUE(library.Complete());
  // Any one entry point missing, even one never called, rejects the table.
  library.appendf0_Phone = nullptr;
  EXPECT_FALSE(library.Complete());
}

TEST_F(MbrolaTest, AFlushedSentenceGives16BitSamplesOfItsLengthThatAreNotSilent) {
  ASSERT_EQ(synth::init_MBR(kBr4.c_str()), 0);
  synth::setNoError_MBR(1);
  EXPECT_EQ(synth::getFreq_MBR(), 16000);
  ASSERT_GE(synth::write_MBR(kSentence), 0);
  EXPECT_EQ(synth::lastError_MBR(), 0);
  ASSERT_EQ(synth::flush_MBR(), 0);
  std::vector<short> samples = ReadAll();
  // 16 samples per millisecond; MBROLA cuts the last half-phone short.
  EXPECT_GT(samples.size(), kSentenceMs * 16 * 85 / 100);
  EXPECT_LT(samples.size(), kSentenceMs * 16 * 110 / 100);
  EXPECT_GT(Rms(samples), 300.0);
  // All of them: the same count the program writes for the same input.
  EXPECT_EQ(samples.size(), SamplesOfProgram(kSentence));
}

TEST_F(MbrolaTest, FlushMakesEverySampleReadableWhateverTheReadSize) {
  ASSERT_EQ(synth::init_MBR(kBr4.c_str()), 0);
  synth::setNoError_MBR(1);
  // Long enough to overfill the pipe between the program and us.
  std::string pho;
  for (int i = 0; i < 40; ++i) pho += "a 150 50 220\nl 60\nee 150 50 200\nm 70\n";
  pho += "_ 100\n";
  // Line by line, as the engine writes, with CR LF line ends.
  for (size_t start = 0; start < pho.size();) {
    size_t end = pho.find('\n', start);
    std::string line = pho.substr(start, end - start) + "\r\n";
    ASSERT_GE(synth::write_MBR(line.c_str()), 0);
    start = end + 1;
  }
  ASSERT_EQ(synth::flush_MBR(), 0);
  std::vector<short> samples = ReadAll(333);
  EXPECT_EQ(samples.size(), SamplesOfProgram(pho));
  // A second utterance: the program gives the whole input the same count
  // (a few samples apart: MBROLA's start after a flush depends on what came
  // before it).
  const std::string second = "_ 50\na 100 50 200\n_ 50\n";
  ASSERT_GE(synth::write_MBR(second.c_str()), 0);
  ASSERT_EQ(synth::flush_MBR(), 0);
  size_t total = samples.size() + ReadAll().size();
  EXPECT_NEAR(static_cast<double>(total), SamplesOfProgram(pho + "#\n" + second), 32.0);
  short buffer[64];
  EXPECT_EQ(synth::read_MBR(buffer, 64), 0);
}

TEST_F(MbrolaTest, ARefusedLineSetsLastErrorAndResetRecovers) {
  ASSERT_EQ(synth::init_MBR(kBr4.c_str()), 0);
  synth::setNoError_MBR(1);
  const char* refused[] = {
      "a\n",                 // no duration
      "a 100 50\n",          // half a pitch point
      "a cem\n",             // duration not a number
      "a 100 50 200 x\n",    // pitch point not a number
      "a 100 50 100000\n",   // a pitch the program would abort on
      "a 99999999\n",        // a duration the program would abort on
      "a nan\n",
  };
  for (const char* line : refused) {
    SCOPED_TRACE(line);
    ASSERT_EQ(synth::reset_MBR(), 0);
    EXPECT_EQ(synth::lastError_MBR(), 0);
    synth::write_MBR(line);
    EXPECT_NE(synth::lastError_MBR(), 0);
    char text[200];
    EXPECT_GT(synth::lastErrorStr_MBR(text, sizeof text), 0);
  }
  // After the reset the following lines are still spoken.
  ASSERT_EQ(synth::reset_MBR(), 0);
  ASSERT_GE(synth::write_MBR("_ 50\na 100 50 200\n_ 50\n"), 0);
  EXPECT_EQ(synth::lastError_MBR(), 0);
  ASSERT_EQ(synth::flush_MBR(), 0);
  EXPECT_GT(Rms(ReadAll()), 300.0);
}

TEST_F(MbrolaTest, UnknownDiphonesAreSilenceOrAnErrorByTheNoErrorSwitch) {
  ASSERT_EQ(synth::init_MBR(kBr4.c_str()), 0);
  synth::setNoError_MBR(1);
  ASSERT_GE(synth::write_MBR("_ 50\nqq 100\na 100\n_ 50\n"), 0);
  ASSERT_EQ(synth::flush_MBR(), 0);
  EXPECT_EQ(synth::lastError_MBR(), 0);
  EXPECT_FALSE(ReadAll().empty());

  synth::setNoError_MBR(0);
  ASSERT_EQ(synth::reset_MBR(), 0);
  synth::write_MBR("_ 50\nqq 100\na 100\n_ 50\n");
  synth::flush_MBR();
  EXPECT_EQ(synth::lastError_MBR(), synth::kMbrUnknownDiphone);
}

TEST_F(MbrolaTest, ResetDropsWhatWasNotFlushedAndRestartsAStoppedProgram) {
  ASSERT_EQ(synth::init_MBR(kBr4.c_str()), 0);
  synth::setNoError_MBR(1);
  ASSERT_GE(synth::write_MBR("a 300 50 200\nee 300\n"), 0);
  ASSERT_EQ(synth::reset_MBR(), 0);
  ASSERT_GE(synth::write_MBR("_ 50\na 100 50 200\n_ 50\n"), 0);
  ASSERT_EQ(synth::flush_MBR(), 0);
  // Only the short utterance: 200 ms, not the 600 ms dropped before it.
  EXPECT_NEAR(static_cast<double>(ReadAll().size()), 200 * 16, 200.0);

  // A long vowel at a high pitch makes the program abort: the flush reports
  // it, and the next reset starts the program again.
  synth::write_MBR("_ 50\na 9000 50 3000\n_ 50\n");
  EXPECT_NE(synth::flush_MBR(), 0);
  EXPECT_NE(synth::lastError_MBR(), 0);
  ASSERT_EQ(synth::reset_MBR(), 0);
  ASSERT_GE(synth::write_MBR("_ 50\na 100 50 200\n_ 50\n"), 0);
  ASSERT_EQ(synth::flush_MBR(), 0);
  EXPECT_GT(Rms(ReadAll()), 300.0);
}

TEST_F(MbrolaTest, DatabasePathFromTheSetting) {
  EXPECT_EQ(synth::MbrolaDatabasePath(""), "/usr/share/mbrola/br4/br4");
  EXPECT_EQ(synth::MbrolaDatabasePath("br4"), "/usr/share/mbrola/br4/br4");
  EXPECT_EQ(synth::MbrolaDatabasePath(" pt1 "), "/usr/share/mbrola/pt1/pt1");
  EXPECT_EQ(synth::MbrolaDatabasePath("/opt/voices/br4"), "/opt/voices/br4");
  EXPECT_EQ(synth::MbrolaDatabasePath("c:\\mbrola\\br4"), "c:/mbrola/br4");
}

TEST_F(MbrolaTest, ReadTypeConvertsTheSamples) {
  ASSERT_EQ(synth::init_MBR(kBr4.c_str()), 0);
  ASSERT_GE(synth::write_MBR("_ 20\na 100 50 200\n_ 20\n"), 0);
  ASSERT_EQ(synth::flush_MBR(), 0);
  std::vector<short> lin16(200);
  ASSERT_EQ(synth::readtype_MBR(lin16.data(), 200, synth::kMbrLin16), 200);
  std::vector<unsigned char> lin8(200);
  ASSERT_EQ(synth::readtype_MBR(lin8.data(), 200, synth::kMbrLin8), 200);
  // 8-bit samples are unsigned around 128.
  int low = 255, high = 0;
  for (unsigned char v : lin8) low = std::min<int>(low, v), high = std::max<int>(high, v);
  EXPECT_LE(low, 128);
  EXPECT_GE(high, 128);
}

}  // namespace
