// The diphone voice's sound assembly over small databases and letter files
// built here: start codes, token splitting, cuts, fallbacks, silences, the
// sound buffer's blocks, the stop check, and damaged files.
#include "synth/diphone_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/family_settings.h"
#include "support/test_support.h"
#include "synth/diphone_test_database.h"

namespace {

namespace ds = synth::DiphoneSynth;
using Bytes = std::vector<uint8_t>;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;
using diphonetest::Backslashed;
using diphonetest::Put;
using diphonetest::U;
using diphonetest::Unit;
using diphonetest::WriteDatabase;

struct Chunk {
  std::string id;
  Bytes body;
  uint32_t claimed = 0xFFFFFFFF;  // the body's size unless set
};

// A RIFF image: "fmt " for 8-bit mono 11,025 Hz, then the chunks (padded).
std::string Riff(const std::vector<Chunk>& chunks, const char* magic = "RIFF") {
  std::string b = magic;
  Put(b, 0, 4);
  b += "WAVEfmt ";
  Put(b, 16, 4);
  Put(b, 1, 2);
  Put(b, 1, 2);
  Put(b, 11025, 4);
  Put(b, 11025, 4);
  Put(b, 1, 2);
  Put(b, 8, 2);
  for (const Chunk& c : chunks) {
    b += c.id;
    Put(b, c.claimed != 0xFFFFFFFF ? c.claimed : (uint32_t)c.body.size(), 4);
    b.append(c.body.begin(), c.body.end());
    if (c.body.size() % 2) b += '\0';
  }
  return b;
}

using Piece = std::pair<std::string, size_t>;
using Pieces = std::vector<Piece>;

// The usual scratch settings folder: QUIRVA.INI naming the letters and
// diphone folders (with backslashes, as the settings file writes them), a
// tiny rule and exception file, database TESTE, and blocks and pieces
// caught instead of played. Tuning without cuts unless a case sets it.
class DiphoneSynthTest : public ::testing::Test {
 protected:
  DiphoneSynthTest() : home_("QUIRVA_HOME", dir_.path().c_str()) {
    diphonetest::WriteVoiceSettings(dir_.path());
    ds::SetDatabaseName("TESTE");
    ds::SetTuning(0, 0, 100);
    ds::SetUnitTrace([this](const std::string& piece, size_t bytes) { pieces_.emplace_back(piece, bytes); });
    ds::ResetStats();
  }
  ~DiphoneSynthTest() override {
    ds::Finish();
    ds::SetUnitTrace(nullptr);
    ds::SetTuning(400, 0, 100);
    ds::ResetStats();
  }

  std::string Letters() { return dir_ / "letras"; }
  std::string Diphones() { return dir_ / "difones"; }
  void Database(std::vector<Unit> units, size_t difCut = 0, const std::string& indTail = "") {
    WriteDatabase(Diphones(), "TESTE", std::move(units), difCut, indTail);
  }
  void Letter(const std::string& name, const std::string& image) { WriteFile(Letters() + "/" + name, image); }
  void StartOk() { ASSERT_EQ(ds::Start(), 0); }

  // Speaks and returns the pieces appended; blocks_ holds the blocks.
  Pieces Say(const std::string& phonemes, bool noPauses = false) {
    pieces_.clear();
    blocks_.clear();
    ds::SpeakPhonemes(phonemes, noPauses, [this](const uint8_t* image, size_t size) {
      blocks_.emplace_back(image, image + size);
    });
    return pieces_;
  }
  // The samples of all blocks, in order.
  Bytes Samples() {
    Bytes all;
    for (const Bytes& b : blocks_) all.insert(all.end(), b.begin() + 44, b.end());
    return all;
  }

  TempDir dir_;
  ScopedEnv home_;
  std::vector<Bytes> blocks_;
  Pieces pieces_;
};

// ---- start ----

// The start's codes and causes; a configured folder that is missing, or a
// diphone folder that lacks the database, gives way to the bundled folder
// (the program folder's QUIRVA.INI) when that one has what is needed.
TEST_F(DiphoneSynthTest, StartCodesCausesAndBundledFallbacks) {
  using P = ds::StartProblem;
  const std::string oldProgram = settings::ProgramFolder();
  const std::string prog = dir_ / "prog";
  settings::SetProgramFolder(prog);
  const std::string bundledLetters = prog + "/som/letras/", bundledDiphones = prog + "/som/difones/";
  const std::string letters = Letters() + "/", diphones = Diphones() + "/";
  struct Case {
    const char* name;
    std::vector<std::string> remove;  // paths under the scratch folder
    bool bundled;                     // the program folder has letters and database TESTE
    const char* database;
    int expected;
    P::What what;
    std::string path;
    std::vector<std::string> fallbacks;  // "KEY missing -> used"
  } cases[] = {
      {"everything there", {}, true, "TESTE", 0, P::kNone, "", {}},
      {"database named in lower case, files in upper case", {}, false, "teste", 0, P::kNone, "", {}},
      {"no database name", {}, true, "", 1, P::kNoDatabaseName, "", {}},
      {"letters folder missing", {"letras"}, false, "TESTE", 1, P::kNoFolder, letters, {}},
      {"letters folder missing, bundled there", {"letras"}, true, "TESTE", 0, P::kNone, "",
       {"DIRLETRAS " + letters + " -> " + bundledLetters}},
      {"diphone folder missing", {"difones"}, false, "TESTE", 1, P::kNoFolder, diphones, {}},
      {"diphone folder missing, bundled there", {"difones"}, true, "TESTE", 0, P::kNone, "",
       {"DIRDIFONES " + diphones + " -> " + bundledDiphones}},
      {"index missing", {"difones/TESTE.IND"}, false, "TESTE", 1, P::kNoDatabaseFile, diphones + "TESTE.IND", {}},
      {"index missing, bundled there", {"difones/TESTE.IND"}, true, "TESTE", 0, P::kNone, "",
       {"DIRDIFONES " + diphones + "TESTE.IND -> " + bundledDiphones}},
      {"sound file missing", {"difones/TESTE.DIF"}, false, "TESTE", 1, P::kNoDatabaseFile, diphones + "TESTE.DIF",
       {}},
      {"rule file missing", {"difones/regras.rgr"}, false, "TESTE", 2, P::kNoRules, diphones + "regras.rgr", {}},
      {"exception file missing", {"difones/portug.exc"}, false, "TESTE", 2, P::kNoRules,
       diphones + "portug.exc", {}},
      {"nothing anywhere", {"letras", "difones"}, false, "TESTE", 1, P::kNoFolder, letters, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(prog);
    if (c.bundled) {
      std::filesystem::create_directories(prog);
      WriteFile(prog + "/QUIRVA.INI", "[TRADUTOR]\nDIRLETRAS=@/som/letras/\nDIRDIFONES=@/som/difones/\n");
      diphonetest::WriteVoiceSettings(prog + "/som");
      WriteDatabase(bundledDiphones, "TESTE", {U("$A", 10)});
    }
    diphonetest::WriteVoiceSettings(dir_.path());
    Database({U("$A", 10)});
    for (const std::string& r : c.remove) std::filesystem::remove_all(dir_ / r);
    ds::SetDatabaseName(c.database);
    EXPECT_EQ(ds::Start(), c.expected);
    EXPECT_EQ(ds::Started(), c.expected == 0);
    const P problem = ds::LastStartProblem();
    EXPECT_EQ(problem.what, c.what);
    EXPECT_EQ(problem.path, c.path);
    if (c.what == P::kNoFolder || c.what == P::kNoDatabaseFile) {
      EXPECT_EQ(problem.err, ENOENT);
    }
    std::vector<std::string> fallbacks;
    for (const ds::FolderFallback& f : ds::FolderFallbacks())
      fallbacks.push_back(f.key + " " + f.missing + " -> " + f.used);
    EXPECT_EQ(fallbacks, c.fallbacks);
    ds::Finish();
  }
  settings::SetProgramFolder(oldProgram);
}

TEST_F(DiphoneSynthTest, DatabaseNameKeepsEightCharacters) {
  ds::SetDatabaseName("ABCDEFGHIJ");
  EXPECT_EQ(ds::DatabaseName(), "ABCDEFGH");
}

TEST_F(DiphoneSynthTest, NothingIsPlayedBeforeStartOrAfterFinish) {
  Database({U("$A", 500)});
  EXPECT_TRUE(Say("[a]").empty());
  StartOk();
  EXPECT_EQ(Say("[a]"), (Pieces{{"$A", 500}}));
  ds::Finish();
  EXPECT_TRUE(Say("[a]").empty());
  EXPECT_TRUE(blocks_.empty());
}

// ---- cuts ----

TEST_F(DiphoneSynthTest, UnstressedUnitsAreCutStressedAndShortOnesAreNot) {
  Database({U("$KA", 300), U("$ZA", 300), U("$A", 300)});
  StartOk();
  struct Case {
    int cut, keep;
    const char* phonemes;
    Pieces expected;
  } cases[] = {
      {400, 0, "[ka]", {{"$KA", 0}}},
      {400, 200, "[ka]", {{"$KA", 200}}},
      {400, 500, "[ka]", {{"$KA", 300}}},
      {100, 0, "[ka]", {{"$KA", 200}}},
      {100, 250, "[ka]", {{"$KA", 250}}},
      {400, 0, "[kA]", {{"$KA", 300}}},
      {400, 0, "[a]", {{"$A", 300}}},
      // After the stressed unit the state falls back and the next one is cut.
      {400, 0, "[ kA/ za]", {{"$KA", 300}, {"$ZA", 0}}},
      // A cut larger than the unit, or a negative one, never reads outside it.
      {-100, 0, "[ka]", {{"$KA", 300}}},
      {400, -50, "[ka]", {{"$KA", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.phonemes) + " cut " + std::to_string(c.cut) + " keep " + std::to_string(c.keep));
    ds::SetTuning(c.cut, c.keep, 100);
    EXPECT_EQ(Say(c.phonemes), c.expected);
  }
}

// A unit played shorter than recorded (cut, kept short, or at a length
// factor) dies away over its last 44 bytes (4 ms) and ends on silence, with
// the length the cut gives; a whole unit, and whatever came before, stays as
// recorded.
TEST_F(DiphoneSynthTest, AShortenedUnitFadesOutOverItsLastBytesAndKeepsItsLength) {
  Database({U("$BA", 500, 20), U("$KA", 420, 240), U("$DA", 100, 200), U("$AY", 200, 200)});
  StartOk();
  struct Case {
    const char* name;
    int cut, keep;
    const char* phonemes;
    Pieces expected;
    std::vector<bool> faded;  // per piece
  } cases[] = {
      {"cut", 400, 0, "[ba]", {{"$BA", 100}}, {true}},
      {"kept by SOBRAFON", 400, 200, "[ba]", {{"$BA", 200}}, {true}},
      {"glide split at 0.6", 0, 0, "[bay]", {{"$BA", 300}, {"$AY", 200}}, {true, false}},
      {"stressed, whole", 400, 0, "[bA]", {{"$BA", 500}}, {false}},
      {"not cut at all", 0, 0, "[ba]", {{"$BA", 500}}, {false}},
      {"shorter than the fade, after a whole unit", 400, 0, "[dA ka]", {{"$DA", 100}, {"$KA", 20}},
       {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ds::SetTuning(c.cut, c.keep, 100);
    ASSERT_EQ(Say(c.phonemes), c.expected);
    const Bytes samples = Samples();
    size_t at = 0;
    for (size_t p = 0; p < c.expected.size(); ++p) {
      const auto& [unit, bytes] = c.expected[p];
      SCOPED_TRACE(unit);
      const uint8_t recorded = unit == "$BA" ? 20 : unit == "$KA" ? 240 : 200;
      const size_t fade = c.faded[p] ? std::min<size_t>(bytes, 44) : 0;
      ASSERT_LE(at + bytes, samples.size());
      for (size_t i = 0; i < bytes - fade; ++i) ASSERT_EQ(samples[at + i], recorded) << i;
      int previous = std::abs(recorded - 128);
      for (size_t i = bytes - fade; i < bytes; ++i) {
        const int level = std::abs(samples[at + i] - 128);
        EXPECT_LE(level, previous) << i;
        EXPECT_TRUE(samples[at + i] == 128 || (samples[at + i] > 128) == (recorded > 128))
            << "the fade never crosses silence at " << i;
        previous = level;
      }
      if (c.faded[p]) {
        EXPECT_EQ(samples[at + bytes - 1], 128) << "ends on silence";
        // A real fade, not a drop at the end.
        EXPECT_GE(std::abs(samples[at + bytes - fade / 2] - 128), 10);
        EXPECT_LE(std::abs(samples[at + bytes - 2] - 128), 3);
      }
      at += bytes;
    }
    EXPECT_EQ(at, samples.size());
  }
}

// ---- tokens and their units ----

TEST_F(DiphoneSynthTest, TokensSplitIntoUnits) {
  std::vector<Unit> units;
  for (const char* n : {"$KA", "$P", "$RA", "$MA", "$R", "$NHA", "$RRA", "$RR", "$AY", "$KECIRC", "$EYCIRC",
                        "$MACIRC", "$AWTIL", "$A", "$S", "$KATIL", "$TCHA", "$T", "$RATIL", "$KE", "$EY",
                        "$OYTIL", "$KOCIRC", "$DJA", "$KSI", "$L", "$LHU"})
    units.push_back(U(n, 1000));
  Database(units);
  Letter("_115.wav", Riff({{"data", Bytes(50, 70)}}));
  StartOk();
  const struct {
    const char* token;
    Pieces expected;
  } cases[] = {
      {"kA", {{"$KA", 1000}}},
      {"prA", {{"$P", 1000}, {"$RA", 1000}}},
      {"mAr", {{"$MA", 1000}, {"$R", 1000}}},
      {"kas", {{"$KA", 1000}, {"$S", 1000}}},
      {"stra", {{"$S", 1000}, {"$T", 1000}, {"$RA", 1000}}},
      {"nhA", {{"$NHA", 1000}}},
      {"lhu", {{"$LHU", 1000}}},
      {"rrA", {{"$RRA", 1000}}},
      {"dja", {{"$DJA", 1000}}},
      {"ksi", {{"$KSI", 1000}}},
      {"tchA", {{"$TCHA", 1000}}},
      {"kArr", {{"$KA", 1000}, {"$RR", 1000}}},
      {"kal", {{"$KA", 1000}, {"$L", 1000}}},
      {"kay", {{"$KA", 600}, {"$AY", 1000}}},
      {"ay", {{"$AY", 1000}}},
      {"key", {{"$KE", 600}, {"$EY", 1000}}},
      {"ke^y", {{"$KECIRC", 600}, {"$EYCIRC", 1000}}},
      {"ma~w", {{"$MACIRC", 600}, {"$AWTIL", 1000}}},
      {"ko~y", {{"$KOCIRC", 600}, {"$OYTIL", 1000}}},
      {"a~w", {{"$AWTIL", 1000}}},
      {"e^y", {{"$EYCIRC", 1000}}},
      {"as", {{"$A", 700}, {"$S", 1000}}},
      {"ka~", {{"$KATIL", 1000}}},
      {"pra~", {{"$P", 1000}, {"$RATIL", 1000}}},
      {"_s", {{"_115", 50}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(Say(std::string("[") + c.token + "]"), c.expected);
  }
}

TEST_F(DiphoneSynthTest, PunctuationTokensBecomeSilences) {
  Database({U("$A", 100)});
  Letter("_44.wav", Riff({{"data", Bytes(80, 90)}}));
  StartOk();
  const struct {
    const char* phonemes;
    size_t silence;
  } cases[] = {{"[ /_,]", 4000}, {"[ /_.]", 8000}, {"[ /_;]", 6000}, {"[ /_:]", 8000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phonemes);
    EXPECT_EQ(Say(c.phonemes), (Pieces{{"(silence)", c.silence}}));
    EXPECT_EQ(Samples(), Bytes(c.silence, 128));
  }
  // Without pauses the comma is a letter token: its recording.
  EXPECT_EQ(Say("[ /_,]", true), (Pieces{{"_44", 80}}));
  EXPECT_EQ(Samples(), Bytes(80, 90));
}

TEST_F(DiphoneSynthTest, WordGapsFollowWordsAndLongTokens) {
  std::vector<Unit> units;
  for (const char* n : {"$P", "$T", "$K", "$TK", "$TA", "$A", "$KA"}) units.push_back(U(n, 10));
  Database(units);
  StartOk();
  const Piece gap{"(silence)", 100};
  const struct {
    const char* phonemes;
    int wordGap;
    Pieces expected;
  } cases[] = {
      // Nine characters then "/": the token ends there, and a gap follows.
      {"[ptkptkptk/a]", 100,
       {{"$P", 10}, {"$T", 10}, {"$K", 10}, {"$P", 10}, {"$T", 10}, {"$K", 10}, {"$P", 10}, {"$TK", 10}, gap,
        {"$A", 10}}},
      // Eight: the "/" is skipped and the token goes on.
      {"[ptkptkpt/a]", 100,
       {{"$P", 10}, {"$T", 10}, {"$K", 10}, {"$P", 10}, {"$T", 10}, {"$K", 10}, {"$P", 10}, {"$TA", 10}}},
      {"[ka][ka]", 100, {{"$KA", 10}, gap, {"$KA", 10}}},
      {"[ka][ka]", 250, {{"$KA", 10}, {"(silence)", 200}, {"$KA", 10}}},
      {"[ka][ka]", 99, {{"$KA", 10}, {"$KA", 10}}},
      {"[ka ka]", 100, {{"$KA", 10}, {"$KA", 10}}},
      {"[ka]", 100, {{"$KA", 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phonemes);
    ds::SetTuning(0, 0, c.wordGap);
    EXPECT_EQ(Say(c.phonemes), c.expected);
  }
}

TEST_F(DiphoneSynthTest, DashPlaysItsRecording) {
  Database({U("$KA", 10)});
  Letter("_TRACO.wav", Riff({{"data", Bytes(30, 77)}}));
  StartOk();
  EXPECT_EQ(Say("[ka/|]"), (Pieces{{"_TRACO", 30}}));
  EXPECT_EQ(Say("[ka][ |]"), (Pieces{{"$KA", 10}, {"(silence)", 100}, {"_TRACO", 30}}));
}

// ---- fallbacks ----

TEST_F(DiphoneSynthTest, MissingUnitsFallBack) {
  Database({U("$K", 1000), U("$O", 1000), U("$KA", 1000), U("$ACIRC", 1000), U("$NN", 1000), U("$KI", 1000),
            U("$MACIRC", 1000)});
  StartOk();
  ds::SetTuning(400, 0, 100);
  const struct {
    const char* phonemes;
    Pieces expected;
  } cases[] = {
      // Ends in a vowel: the shorter unit at 90 % (a two-character name is not cut), then "$" + vowel.
      {"[ko]", {{"$K", 900}, {"$O", 1000}}},
      {"[kO]", {{"$K", 900}, {"$O", 1000}}},
      // "CIRC": the name without its last five characters, then "$" + those five.
      // ("$KA" is there but not asked for: the vowel goes with its mark.)
      {"[ka^]", {{"$K", 900}, {"$ACIRC", 600}}},
      // "TIL": the closed vowel (stressed, so never cut), then the nasal murmur at 0.9 and cut.
      {"[ma~]", {{"$MACIRC", 900}, {"$NN", 540}}},
      // ... after I or U the vowel itself, cut as the state says.
      {"[ki~]", {{"$KI", 540}, {"$NN", 540}}},
      // Chained: "$KATIL" -> "$KACIRC" (missing) -> "$K" at 0.81 and "$ACIRC" at 0.9, stressed.
      {"[ka~]", {{"$K", 810}, {"$ACIRC", 900}, {"$NN", 540}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phonemes);
    EXPECT_EQ(Say(c.phonemes), c.expected);
  }
}

TEST_F(DiphoneSynthTest, MissingShortUnitsGiveNoiseAndOthersAreGivenUp) {
  Database({U("$K", 100)});
  StartOk();
  // "$E" is missing: the noise burst, audible and inside its range.
  EXPECT_EQ(Say("[e]"), (Pieces{{"(noise)", 300}}));
  Bytes noise = Samples();
  ASSERT_EQ(noise.size(), 300u);
  EXPECT_TRUE(std::all_of(noise.begin(), noise.end(), [](uint8_t v) { return v >= 88 && v <= 167; }));
  EXPECT_GT(std::set<uint8_t>(noise.begin(), noise.end()).size(), 20u);
  // "$KE" is missing: "$K", then "$E" missing too: noise.
  EXPECT_EQ(Say("[ke]"), (Pieces{{"$K", 90}, {"(noise)", 300}}));
  // A letter without a recording ends in nothing.
  EXPECT_TRUE(Say("[ /_A]").empty());
  EXPECT_TRUE(blocks_.empty());
}

TEST_F(DiphoneSynthTest, StatsCountRequestedUnitsAndHowTheyEnded) {
  Database({U("$KA", 10), U("$K", 10), U("$O", 10), U("$ACIRC", 10), U("$NN", 10)});
  Letter("_66.wav", Riff({{"data", Bytes(4, 1)}}));
  StartOk();
  const struct {
    const char* phonemes;
    ds::UnitStats expected;  // requested, found, noise, givenUp
  } cases[] = {
      {"[ka]", {1, 1, 0, 0}},
      {"[ /_B]", {1, 1, 0, 0}},
      {"[ko]", {1, 0, 0, 0}},           // rebuilt from "$K" and "$O"
      {"[ke]", {1, 0, 1, 0}},           // "$E" made noise
      {"[ /_C]", {1, 0, 0, 1}},         // no recording
      {"[ka~]", {1, 0, 0, 0}},          // "$KACIRC" rebuilt, murmur found
      {"[ ka/ ko/ ke/ _C]", {4, 1, 1, 1}},
      {"[ /_,]", {0, 0, 0, 0}},         // a pause is not a unit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phonemes);
    ds::ResetStats();
    Say(c.phonemes);
    ds::UnitStats s = ds::Stats();
    EXPECT_EQ(s.requested, c.expected.requested);
    EXPECT_EQ(s.found, c.expected.found);
    EXPECT_EQ(s.noise, c.expected.noise);
    EXPECT_EQ(s.givenUp, c.expected.givenUp);
  }
}

// ---- recorded letters ----

TEST_F(DiphoneSynthTest, LetterFilesAreReadByTheirChunks) {
  Database({U("$A", 10)});
  StartOk();
  Bytes data(200);
  for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(i * 7);
  std::string big = Riff({{"data", Bytes(65536 + 300, 50)}});
  const struct {
    const char* name;
    std::string image;
    long played;  // bytes appended; -1: counts as missing
  } cases[] = {
      {"plain", Riff({{"data", data}}), 200},
      {"chunks before the data", Riff({{"LIST", Bytes(33, 1)}, {"fact", Bytes(4, 2)}, {"data", data}}), 200},
      {"lower-case ids", [&] {
         std::string s = Riff({{"data", data}}, "riff");
         std::memcpy(&s[12], "FMT ", 4);
         return s;
       }(), 200},
      {"data shorter than it claims", Riff({{"data", Bytes(120, 9), 500}}), 120},
      {"size taken as 16 bits", big, 300},
      {"empty data", Riff({{"data", {}}}), 0},
      {"not RIFF", Riff({{"data", data}}, "RIFX"), -1},
      {"no fmt chunk", [&] {
         std::string s = Riff({{"data", data}});
         std::memcpy(&s[12], "junk", 4);
         return s;
       }(), -1},
      {"no data chunk", Riff({{"LIST", Bytes(10, 1)}}), -1},
      {"chunk size past the end", Riff({{"LIST", Bytes(10, 1), 0xFFFFFFF0u}, {"data", data}}), -1},
      {"shorter than a header", "RIFF", -1},
      {"empty file", "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Letter("_65.wav", c.image);
    ds::ResetStats();
    Pieces got = Say("[ /_A]");
    if (c.played < 0) {
      EXPECT_TRUE(got.empty());
      EXPECT_EQ(ds::Stats().givenUp, 1);
    } else {
      EXPECT_EQ(got, (Pieces{{"_65", (size_t)c.played}}));
      if (c.played == 200) {
        EXPECT_EQ(Samples(), data);
      }
    }
  }
}

TEST_F(DiphoneSynthTest, LetterFileNamesIgnoreCaseWhenNotFoundAsWritten) {
  Database({U("$A", 10)});
  Letter("_65.WAV", Riff({{"data", Bytes(40, 3)}}));
  StartOk();
  EXPECT_EQ(Say("[ /_A]"), (Pieces{{"_65", 40}}));
  // A folder named like the file is not a recording.
  std::filesystem::create_directories(Letters() + "/_66.wav");
  EXPECT_TRUE(Say("[ /_B]").empty());
}

// ---- the sound buffer ----

TEST_F(DiphoneSynthTest, BlocksHoldAtMost64000BytesWithTheirHeader) {
  Database({U("$KA", 3000, 70), U("$A", 65535, 71), U("$E", 63956, 72), U("$O", 63957, 73),
            U("$I", 60956, 75)});
  Letter("_65.wav", Riff({{"data", Bytes(65000, 74)}}));
  StartOk();
  const struct {
    const char* name;
    std::string phonemes;
    std::vector<size_t> blocks;  // data bytes of each block
  } cases[] = {
      // 21 units fit; the 22nd would reach the end.
      {"many units", "[ ka ka ka ka ka ka ka ka ka ka ka ka ka ka ka ka ka ka ka ka ka ka ka ka ka]",
       {63000, 12000}},
      {"a unit longer than the buffer", "[ ka a ka]", {3000, 63956, 3000}},
      {"a unit that just fills it", "[ e ka]", {63956, 3000}},
      {"a unit that would just reach the end", "[ ka i]", {3000, 60956}},
      {"a unit one byte too long", "[ o]", {63956}},
      {"a letter longer than the buffer", "[ ka/ _A/ ka]", {3000, 63956, 3000}},
      {"nothing to say", "[ ]", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Say(c.phonemes);
    std::vector<size_t> sizes;
    for (const Bytes& b : blocks_) {
      ASSERT_GE(b.size(), 44u);
      EXPECT_LE(b.size(), synth::kDiphoneBufferBytes);
      auto u = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + i];
        return v;
      };
      EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
      EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
      EXPECT_EQ(u(22, 2), 1u);       // mono
      EXPECT_EQ(u(24, 4), 11025u);   // rate
      EXPECT_EQ(u(34, 2), 8u);       // bits
      EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
      EXPECT_EQ(u(40, 4), b.size() - 44);
      sizes.push_back(b.size() - 44);
    }
    EXPECT_EQ(sizes, c.blocks);
  }
}

// The stop check is asked after each block; once it says stop, nothing more
// is handed out and the rest of the string is not assembled.
TEST_F(DiphoneSynthTest, AStopCheckEndsTheUtteranceAfterItsBlock) {
  Database({U("$KA", 50000, 100)});
  StartOk();
  const struct {
    int stopAfter;  // blocks; 0 never stops
    size_t blocks;
    long requested;
  } cases[] = {{0, 8, 8}, {1, 1, 2}, {3, 3, 4}, {8, 8, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stopAfter);
    ds::ResetStats();
    int asked = 0;
    size_t handed = 0;
    ds::SpeakPhonemes(
        "[ ka ka ka ka ka ka ka ka]", false, [&handed](const uint8_t*, size_t) { ++handed; },
        [&asked, &c] { return ++asked == c.stopAfter; });
    EXPECT_EQ(handed, c.blocks);
    EXPECT_EQ(asked, static_cast<int>(c.blocks));
    EXPECT_EQ(ds::Stats().requested, c.requested);
  }
}

// ---- damaged databases ----

TEST_F(DiphoneSynthTest, DamagedDatabasesPlayWhatIsThere) {
  const struct {
    const char* name;
    size_t difCut;
    std::string indTail;
    Pieces expected;
  } cases[] = {
      {"sound file cut inside the last unit", 100, "", {{"$A", 100}, {"$E", 200}, {"$O", 100}}},
      {"sound file cut before the last unit", 250, "", {{"$A", 100}, {"$E", 150}, {"$O", 0}}},
      {"empty sound file", 500, "", {{"$A", 0}, {"$E", 0}, {"$O", 0}}},
      {"index with a partial record at its end", 0, std::string("\x02$U\0\0\0\0\0\0\x10\0\0\0\0\0", 14),
       {{"$A", 100}, {"$E", 200}, {"$O", 200}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Database({U("$A", 100), U("$E", 200), U("$O", 200)}, c.difCut, c.indTail);
    StartOk();
    EXPECT_EQ(Say("[ a e o]"), c.expected);
    ds::Finish();
  }
}

TEST_F(DiphoneSynthTest, IndexRecordsWithWildNamesOrOffsetsAreHarmless) {
  std::string ind;
  auto rec = [&](int len, const std::string& name, uint32_t length, uint32_t offset) {
    std::string r(1, (char)len);
    r += name;
    r.resize(9, 'Z');
    Put(r, length, 2);
    Put(r, offset, 4);
    ind += r;
  };
  rec(2, "$A", 100, 0);
  rec(255, "$E", 100, 0);              // a length byte past the name field
  rec(2, "$O", 65535, 0xFFFFFFF0u);    // an offset far past the end
  rec(0, "", 5, 0);
  WriteFile(Diphones() + "/TESTE.IND", ind);
  WriteFile(Diphones() + "/TESTE.DIF", std::string(150, 'x'));
  StartOk();
  Pieces got = Say("[ a e o u]");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], (Piece{"$A", 100}));
  for (const Bytes& b : blocks_) EXPECT_LE(b.size(), synth::kDiphoneBufferBytes);
}

TEST_F(DiphoneSynthTest, AnyPhonemeStringIsSafe) {
  Database({U("$A", 1000), U("$KA", 2000), U("$NN", 500)});
  Letter("_65.wav", Riff({{"data", Bytes(100, 5)}}));
  StartOk();
  std::string everyByte;
  for (int i = 0; i < 256; ++i) everyByte += (char)i;
  const std::string cases[] = {
      "", "[", "]", "[]", "/", "_", "[_", "|", "||||", "^", "~", "^y", "~y", "[~w]", "[a^^^~~~y]",
      "[" + std::string(5000, 'a') + "]", std::string(300, '/'), std::string(300, '_'),
      "[" + std::string(100, 'k') + "a]", "[k" + std::string(100, '~') + "]", everyByte,
      std::string(200, '[') + std::string(200, ']'), "[rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr]",
      "[ssssssssssssss]", "[yyyyyyyyyyyy]", "[tchtchtch]", "[AAAAAAAAA/AAAAAAAAA/AAAAAAAAA]",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.substr(0, 40)));
    Say(c);
    Say(c, true);
    for (const Bytes& b : blocks_) EXPECT_LE(b.size(), synth::kDiphoneBufferBytes);
  }
}

}  // namespace
