// The click count (ecoterm-find-clicks): what it calls a click in WAV
// files, and the diphone voice of the build saying sentences without any.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

const std::string kFinder = testsupport::TestBinDir() + "/../tools/voicegen/ecoterm-find-clicks";

void Put(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
}

// A mono PCM WAV image of samples in -1..1, 8-bit at 11,025 Hz or 16-bit
// at 16,000 Hz.
std::string Wave(const std::vector<double>& x, int bits) {
  const uint32_t rate = bits == 8 ? 11025 : 16000, bytes = static_cast<uint32_t>(x.size()) * bits / 8;
  std::string w = "RIFF";
  Put(w, 36 + bytes, 4);
  w += "WAVEfmt ";
  Put(w, 16, 4);
  Put(w, 1, 2);
  Put(w, 1, 2);
  Put(w, rate, 4);
  Put(w, rate * bits / 8, 4);
  Put(w, bits / 8, 2);
  Put(w, bits, 2);
  w += "data";
  Put(w, bytes, 4);
  for (double v : x) {
    if (bits == 8)
      Put(w, static_cast<uint32_t>(std::lround(128 + 127 * v)), 1);
    else
      Put(w, static_cast<uint32_t>(static_cast<int16_t>(std::lround(32767 * v))), 2);
  }
  return w;
}

struct Counts {
  int cuts = -1, starts = -1, steps = -1, inner = -1;
};

Counts Parse(const std::string& out) {
  std::smatch m;
  Counts c;
  if (std::regex_search(out, m, std::regex(R"((\d+) abrupt cuts, (\d+) abrupt starts, (\d+) join steps, (\d+) inner steps)")))
    c = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
  return c;
}

// Pieces of sound: n samples of a 300 Hz sine at amplitude a (0 is digital
// silence), with an optional fade-in and fade-out of its own length.
struct Piece {
  size_t n;
  double a;
  size_t fadeIn = 0, fadeOut = 0;
};

std::vector<double> Build(const std::vector<Piece>& pieces, int bits) {
  const double rate = bits == 8 ? 11025 : 16000;
  std::vector<double> x;
  size_t t = 0;
  for (const Piece& p : pieces) {
    for (size_t i = 0; i < p.n; ++i, ++t) {
      double g = 1;
      if (i < p.fadeIn) g = static_cast<double>(i) / p.fadeIn;
      if (p.n - 1 - i < p.fadeOut) g = std::min(g, static_cast<double>(p.n - 1 - i) / p.fadeOut);
      // The phase runs on through silences, so a piece can start mid-swing.
      x.push_back(p.a * g * std::sin(2 * M_PI * 300 * (static_cast<double>(t) / rate) + 0.7));
    }
  }
  return x;
}

TEST(FindClicks, CountsCutsAndStartsAtDigitalSilence) {
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    int bits;
    int cuts, starts;
  } cases[] = {
      {"stopped mid-swing", {{1000, 0.5, 40, 0}, {500, 0}}, 8, 1, 0},
      {"faded out", {{1000, 0.5, 40, 40}, {500, 0}}, 8, 0, 0},
      {"started mid-swing", {{500, 0}, {1000, 0.5, 0, 40}}, 8, 0, 1},
      {"both, 16-bit", {{1600, 0.5}, {800, 0}, {1600, 0.5}}, 16, 1, 1},
      {"quiet wave cut", {{1000, 0.03}, {500, 0}}, 8, 0, 0},
      // Less than 1 ms of zeros is the wave itself, not silence.
      {"zeros shorter than 1 ms", {{1000, 0.5, 40, 0}, {8, 0}, {1000, 0.5, 0, 40}}, 8, 0, 0},
      {"two words", {{1000, 0.5, 40, 0}, {325, 0}, {1000, 0.5, 0, 0}, {300, 0}}, 8, 2, 1},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / "sound.wav";
    testsupport::WriteFile(file, Wave(Build(c.pieces, c.bits), c.bits));
    auto r = testsupport::Run({kFinder, "--list", file});
    ASSERT_EQ(r.status, 0) << r.out;
    const Counts n = Parse(r.out);
    EXPECT_EQ(n.cuts, c.cuts) << r.out;
    EXPECT_EQ(n.starts, c.starts) << r.out;
    EXPECT_EQ(n.steps, 0) << r.out;
  }
}

// A sudden step inside the sound: a quarter of full scale or more, and over
// three times every step among the 8 samples on either side.
TEST(FindClicks, CountsStepsInsideTheSound) {
  struct Case {
    const char* name;
    double jump;       // added to samples [from, from + width)
    size_t width;
    double amplitude;  // of the 300 Hz sine under it
    double hertz;
    int bits;
    int inner;
  } cases[] = {
      {"a 10-sample shape of 0.3", 0.3, 10, 0.1, 300, 8, 2},
      {"a 10-sample shape of 0.5, 16-bit", 0.5, 10, 0.1, 300, 16, 2},
      {"a jump of 0.2", 0.2, 10, 0.1, 300, 8, 0},
      {"a steep loud wave", 0.0, 0, 0.9, 3000, 8, 0},
      {"a jump inside a steep wave", 0.3, 10, 0.5, 2500, 8, 0},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double rate = c.bits == 8 ? 11025 : 16000;
    std::vector<double> x(4000);
    for (size_t i = 0; i < x.size(); ++i)
      x[i] = c.amplitude * std::sin(2 * M_PI * c.hertz * (static_cast<double>(i) / rate) + 0.7) +
             (i >= 2000 && i < 2000 + c.width ? c.jump : 0);
    const std::string file = dir / "sound.wav";
    testsupport::WriteFile(file, Wave(x, c.bits));
    auto r = testsupport::Run({kFinder, "--list", file});
    ASSERT_EQ(r.status, 0) << r.out;
    const Counts n = Parse(r.out);
    EXPECT_EQ(n.inner, c.inner) << r.out;
    EXPECT_EQ(n.steps, 0) << r.out;
  }
}

// Every unit of the build's diphone voice, as the generator mended them.
TEST(FindClicks, NoUnitOfTheDiphoneVoiceHasAStepInside) {
  testsupport::TempDir home;
  auto r = testsupport::Run({kFinder, "--list", "--units"}, {{"QUIRVA_HOME", home.path()}});
  ASSERT_EQ(r.status, 0) << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"((\d+) units, (\d+) inner steps)"))) << r.out;
  EXPECT_GT(std::stoi(m[1]), 300) << r.out;
  EXPECT_EQ(std::stoi(m[2]), 0) << r.out;
}

TEST(FindClicks, RefusesWhatItCannotRead) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "text.wav", "not a sound");
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{dir / "text.wav"}, 1},
      {{dir / "missing.wav"}, 1},
      {{}, 2},
      {{"--diphone"}, 2},
      {{"--speed", "9", "--diphone", "casa"}, 2},
      {{"--units", dir / "missing"}, 1},
      {{"--units", dir / "a", dir / "b"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kFinder};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = testsupport::Run(argv);
    EXPECT_EQ(r.status, c.status) << r.out;
  }
}

// The diphone voice of the build, at every speed level (each cuts its
// units differently), says a few sentences without a click at any word end
// or unit join.
TEST(FindClicks, TheDiphoneVoiceSaysSentencesWithoutClicks) {
  testsupport::TempDir home;
  const std::string text =
      "Quando a conexão cai, o programa avisa com uma frase curta. Os alunos aprenderam depressa "
      "a ler o correio eletrônico, e uma senhora de setenta anos leu sozinha as notícias do "
      "jornal; ninguém ouviu estalos no fim das palavras. Copiando: operação possível; o arquivo "
      "foi apagado. Faltam dois. Falha na linha.";
  for (const char* level : {"1", "2", "3", "4", "5"}) {
    SCOPED_TRACE(level);
    auto r = testsupport::Run({kFinder, "--speed", level, "--diphone", text},
                              {{"QUIRVA_HOME", home.path()}});
    ASSERT_EQ(r.status, 0) << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(: ([0-9.]+) s,)"))) << r.out;
    EXPECT_GT(std::stod(m[1]), 5.0) << "the sentences were said";
    const Counts n = Parse(r.out);
    EXPECT_EQ(n.cuts, 0) << r.out;
    EXPECT_EQ(n.starts, 0) << r.out;
    EXPECT_EQ(n.steps, 0) << r.out;
    EXPECT_EQ(n.inner, 0) << r.out;
  }
}

}  // namespace
