// The voice data the build makes (ecoterm-voicegen): recorded letters,
// number words, named sounds, DTMF tones, message sounds and the diphone
// database, as found in the build's data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/codepage.h"
#include "base/message_catalogue.h"
#include "base/family_settings.h"
#include "speech/number_voice.h"
#include "support/test_support.h"
#include "synth/diphone_synth.h"
#include "synth/diphone_translator.h"
#include "synth/ondra_text.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FileExists;
using testsupport::ReadFile;

// Checks the generated voice files against what the program can ask for: letters, messages, number
// words, dial tones and the units of the diphone database. ReadWave8 accepts a file only in one
// exact layout, and Loudness, SpeechLevelDb and Goertzel then measure its samples. These tests
// read the finished data folder, so the build must have filled it first. The generator tests run
// the program again, into scratch folders or just to list its recordings, and compare the results
// with that folder.
std::string Som(const std::string& sub) { return settings::DataFolder() + "/som/" + sub; }

// Reads a little-endian number from its highest byte down: the bytes 11 2B (hex) give 0x2B11,
// which is 11025. The cast keeps bytes from 0x80 up from being sign-extended. The caller has to
// make sure that at + bytes lies inside the string.
uint32_t Le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// When ok is false, why holds the reason and data is empty.
struct Wave {
  bool ok = false;
  std::string why;
  std::vector<uint8_t> data;
};

// An 8-bit mono 11,025 Hz PCM WAV file with a canonical 44-byte header.
Wave ReadWave8(const std::string& path) {
  Wave w;
  const std::string f = ReadFile(path);
  // Comes first because the checks below read at fixed offsets within these 44 bytes.
  if (f.size() < 44) return {false, "shorter than a header", {}};
  if (f.compare(0, 4, "RIFF") != 0 || f.compare(8, 4, "WAVE") != 0) return {false, "not RIFF", {}};
  // A fmt chunk of exactly 16 bytes puts the data chunk at offset 36 and the first sample at 44,
  // which the rest relies on.
  if (f.compare(12, 4, "fmt ") != 0 || Le(f, 16, 4) != 16) return {false, "no 16-byte fmt", {}};
  if (Le(f, 20, 2) != 1 || Le(f, 22, 2) != 1 || Le(f, 24, 4) != 11025 || Le(f, 34, 2) != 8)
    return {false, "not PCM 8-bit mono 11025 Hz", {}};
  if (Le(f, 28, 4) != 11025 || Le(f, 32, 2) != 1) return {false, "bad byte rate", {}};
  // Both sizes must fit the file exactly: with 1,000 samples the file has 1,044 bytes, the data
  // size is 1000 and the RIFF size 1036. A further chunk or a pad byte after the samples is
  // therefore refused.
  if (f.compare(36, 4, "data") != 0 || Le(f, 40, 4) != f.size() - 44 || Le(f, 4, 4) != f.size() - 8)
    return {false, "sizes do not match the file", {}};
  w.ok = true;
  w.data.assign(f.begin() + 44, f.end());
  return w;
}

// The largest distance from 128, the silent level of 8-bit samples: 0 for silence or no data, 127
// for a byte of 255 and 128 for a byte of 0.
int Loudness(const std::vector<uint8_t>& data) {
  int peak = 0;
  for (uint8_t b : data) peak = std::max(peak, std::abs(static_cast<int>(b) - 128));
  return peak;
}

// A recording: well formed, at least 40 ms, and heard.
void ExpectSound(const std::string& path) {
  // The ASSERTs below leave only this function, so a caller's loop goes on to its next file; the
  // trace tells which file failed.
  SCOPED_TRACE(path);
  ASSERT_TRUE(FileExists(path));
  Wave w = ReadWave8(path);
  ASSERT_TRUE(w.ok) << w.why;
  // 40 ms at 11,025 samples a second are 441 samples, one byte each.
  EXPECT_GE(w.data.size(), 441u);
  EXPECT_GT(Loudness(w.data), 20);
}

TEST(VoiceData, FoldersAreInTheBuildDataFolder) {
  for (const char* sub : {"letras", "ecoterm", "difones"})
    EXPECT_TRUE(fs::is_directory(Som(sub))) << Som(sub);
}

TEST(VoiceData, EveryLettersFileIsAHeardEightBitWave) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(Som("letras"))) {
    ExpectSound(entry.path().string());
    ++count;
  }
  // Without a minimum, an empty folder would pass, as the loop would have nothing to check.
  EXPECT_GT(count, 200);
}

TEST(VoiceData, EveryNamedCharacterHasItsRecording) {
  for (int code = 1; code < 256; ++code) {
    // Characters without a name need no recording. The others are looked up by decimal code, so 65
    // leads to _65.wav.
    if (synth::CharacterName(static_cast<unsigned char>(code)).empty()) continue;
    EXPECT_TRUE(FileExists(Som("letras/_" + std::to_string(code) + ".wav"))) << code;
  }
}

TEST(VoiceData, NamedSoundsAndLetterExamplesExist) {
  std::vector<std::string> names = {"_DEL",   "_MENOS",  "_zero",   "_VELOC", "_APFCPO", "_APICPO",
                                    "_CPOAPA", "_FALACI", "_FALDLG", "_TRACO"};
  // The names carry character codes, not letters: A is _FON65 and a is _FON97, so capitals and
  // small letters have separate files.
  for (int c = 'A'; c <= 'Z'; ++c) names.push_back("_FON" + std::to_string(c));
  for (int c = 'a'; c <= 'z'; ++c) names.push_back("_FON" + std::to_string(c));
  for (const std::string& name : names) ExpectSound(Som("letras/" + name + ".wav"));
}

TEST(VoiceData, EveryCatalogueMessageHasItsSound) {
  const auto entries = messages::CatalogueEntries();
  EXPECT_GE(entries.size(), 100u);
  for (const auto& [key, text] : entries) ExpectSound(Som("ecoterm/" + key + ".wav"));
}

// Every sound the sources name with a literal: PlayNamedSound("_X") from
// the letters folder, MessageSound("KEY") from the messages folder (names
// built at run time, "_FON" + a code, are checked above).
TEST(VoiceData, EverySoundTheSourcesNameIsGenerated) {
  // The raw string needs its re delimiter because the pattern itself contains a parenthesis
  // followed by a quote. The closing parenthesis must come right after the literal, so a call that
  // joins "_FON" with a code does not match.
  const std::regex call(R"re((PlayNamedSound|MessageSound)\("([^"]+)"\))re");
  std::set<std::string> named;
  for (const auto& entry : fs::recursive_directory_iterator((testsupport::SourceDir() + "/src"))) {
    if (entry.path().extension() != ".cpp") continue;
    // Kept in a variable because the regex iterators point into it for the whole loop.
    const std::string text = ReadFile(entry.path().string());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it)
      named.insert((*it)[2].str());
  }
  EXPECT_TRUE(named.count("TNDEL")) << "the scan finds nothing: the call names changed";
  EXPECT_TRUE(named.count("_DEL"));
  // The folder follows from the leading underscore, not from which of the two functions was named
  // in the source.
  for (const std::string& name : named)
    ExpectSound(Som((name[0] == '_' ? "letras/" : "ecoterm/") + name + ".wav"));
}

// The word list the generator works from must hold every word a number can
// be said with, and each word's recording (and the feminine forms) must be
// there; the time and date names are the ones the module plays.
TEST(VoiceData, EveryNumberTimeAndDateWordHasItsRecording) {
  // Two sets of file names are built: what AllNumberWords promises, and what numbers, times and
  // dates need. The second must lie within the first, and each needed name must have a sound.
  std::set<std::string> listed;
  for (const std::string& w : speech::AllNumberWords())
    listed.insert(speech::NumberWordSound(w, false));

  std::set<std::string> needed;
  // Splits the spoken form at blanks and asks for the plain and the feminine recording of each
  // word. The set drops repeats, and the j > i test passes over empty pieces between two blanks.
  auto addWords = [&](uint64_t n) {
    const std::string words = speech::NumberToWords(n);
    size_t i = 0;
    while (i < words.size()) {
      size_t j = words.find(' ', i);
      if (j == std::string::npos) j = words.size();
      if (j > i) {
        const std::string w = words.substr(i, j - i);
        needed.insert(speech::NumberWordSound(w, false));
        needed.insert(speech::NumberWordSound(w, true));
      }
      i = j + 1;
    }
  };
  // Spells out each number below 2,000, then a few multiples of each scale from a thousand to a
  // million million. The factors 1 and 2 reach both the singular and the plural of the scale
  // words.
  for (uint64_t n = 0; n < 2000; ++n) addWords(n);
  for (uint64_t scale = 1000; scale <= 1'000'000'000'000ULL; scale *= 1000)
    for (uint64_t k : {1ULL, 2ULL, 17ULL, 999ULL}) addWords(k * scale);
  addWords(speech::kMaxSpokenNumber);
  // These names have at most eight characters including the underscore, so Fevereiro is looked up
  // as "_Feverei".
  for (const char* name :
       {"_hora", "_horas", "_minuto", "_minutos", "_primeir", "_de", "_Domingo", "_Segunda",
        "_Terca", "_Quarta", "_Quinta", "_Sexta", "_Sabado", "_Janeiro", "_Feverei", "_Marco",
        "_Abril", "_Maio", "_Junho", "_Julho", "_Agosto", "_Setembr", "_Outubro", "_Novembr",
        "_Dezembr"})
    needed.insert(name);

  for (const std::string& name : needed) {
    EXPECT_TRUE(listed.count(name)) << name << " is not among AllNumberWords";
    ExpectSound(Som("letras/" + name + ".wav"));
  }
  // Sixteen and seventeen begin alike in Portuguese: cut to eight characters, dezesseis and
  // dezessete would both be "_dezesse". Both names must appear, or two numbers would share one
  // recording.
  EXPECT_TRUE(needed.count("_dezeset") && needed.count("_dezesse"));
}

// Every unit name the sound assembly can build from the phoneme alphabet;
// closed i and u come from splitting a nasal diphthong (muito: "$MUCIRC").
std::vector<std::string> ExpectedUnits() {
  // The list comes to 337 names: 15 for the vowels alone, 16 for each of the 19 consonants (the
  // bare one, five plain, five TIL and five CIRC), "$NN" and 17 diphthongs.
  const std::vector<std::string> vowels = {"A", "E", "I", "O", "U"};
  const std::vector<std::string> closed = vowels;
  std::vector<std::string> names;
  for (const auto& v : vowels) names.push_back("$" + v + "TIL");
  for (const auto& v : vowels) names.push_back("$" + v);
  for (const auto& v : closed) names.push_back("$" + v + "CIRC");
  for (const char* c : {"B", "D", "F", "G", "J", "K", "L", "M", "N", "P", "R", "S", "T", "V", "X",
                        "Z", "RR", "LH", "NH"}) {
    names.push_back(std::string("$") + c);
    for (const auto& v : vowels) {
      names.push_back("$" + std::string(c) + v);
      names.push_back("$" + std::string(c) + v + "TIL");
    }
    for (const auto& v : closed) names.push_back("$" + std::string(c) + v + "CIRC");
  }
  names.push_back("$NN");
  for (const char* d : {"AY", "EY", "OY", "UY", "AW", "EW", "IW", "OW", "EYCIRC", "OYCIRC",
                        "EWCIRC", "OWCIRC", "AWTIL", "AYTIL", "EYTIL", "OYTIL", "UYTIL"})
    names.push_back(std::string("$") + d);
  return names;
}

TEST(VoiceData, DiphoneIndexIsSortedInsideItsSoundFileAndComplete) {
  const std::string ind = ReadFile(Som("difones/br4dif.IND"));
  const std::string dif = ReadFile(Som("difones/br4dif.DIF"));
  ASSERT_FALSE(ind.empty());
  // A record has 15 bytes: one for the length of the name, eight for the name, two for the size of
  // the sound and four for its offset in the DIF file.
  ASSERT_EQ(ind.size() % 15, 0u);
  std::set<std::string> present;
  // An empty string sorts before any name, so the first record passes. The comparison in the loop
  // is strict, so it catches a repeated name as well as a wrong order.
  std::string previous;
  for (size_t at = 0; at < ind.size(); at += 15) {
    const size_t length = static_cast<uint8_t>(ind[at]);
    ASSERT_GE(length, 1u);
    ASSERT_LE(length, 8u);
    const std::string name = ind.substr(at + 1, length);
    SCOPED_TRACE(name);
    // Byte order, a name before any longer name it begins.
    EXPECT_LT(previous, name);
    previous = name;
    const uint32_t bytes = Le(ind, at + 9, 2), offset = Le(ind, at + 11, 4);
    EXPECT_GT(bytes, 100u);
    // Widened to 64 bits so that a large offset plus the size cannot wrap around and seem to fit.
    EXPECT_LE(uint64_t{offset} + bytes, dif.size());
    // The EXPECT above does not stop the test, so the range is tested again before the bytes are
    // copied out.
    if (uint64_t{offset} + bytes <= dif.size()) {
      EXPECT_GT(Loudness(std::vector<uint8_t>(dif.begin() + offset, dif.begin() + offset + bytes)),
                3);
    }
    present.insert(name);
  }
  // Checks one direction: units beyond the expected ones are allowed.
  for (const std::string& name : ExpectedUnits()) EXPECT_TRUE(present.count(name)) << name;
}

TEST(VoiceData, DiphoneFolderHoldsTheTranslatorFiles) {
  for (const char* file : {"regras.rgr", "portug.exc"}) {
    const std::string source = testsupport::SourceDir() + "/data/difones/" + file;
    // A file that the source tree does not have is passed over; one that it has must arrive in the
    // data folder byte for byte.
    if (!FileExists(source)) continue;
    EXPECT_EQ(ReadFile(Som(std::string("difones/") + file)), ReadFile(source)) << file;
  }
}

// The Goertzel recurrence: one pass gives the squared strength of a single frequency, without a
// full transform. Samples are taken relative to 128 so that the silent level adds nothing. The
// result grows with length and loudness, so only values from the same recording can be compared.
double Goertzel(const std::vector<uint8_t>& data, double hz) {
  const double coeff = 2 * std::cos(2 * M_PI * hz / 11025);
  double s1 = 0, s2 = 0;
  for (uint8_t b : data) {
    const double s = (static_cast<int>(b) - 128) + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

TEST(VoiceData, DialTonesAreTheirRowAndColumnPair) {
  const double kFreqs[] = {697, 770, 852, 941, 1209, 1336, 1477};
  struct Case {
    const char* file;
    double row, column;
  } cases[] = {{"1", 697, 1209}, {"2", 697, 1336}, {"3", 697, 1477}, {"4", 770, 1209},
               {"5", 770, 1336}, {"6", 770, 1477}, {"7", 852, 1209}, {"8", 852, 1336},
               {"9", 852, 1477}, {"X", 941, 1209}, {"0", 941, 1336}, {"#", 941, 1477}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Wave w = ReadWave8(Som(std::string("letras/dtmf_") + c.file + ".wav"));
    ASSERT_TRUE(w.ok) << w.why;
    // 150 ms give or take 30 ms, which is about 1,654 samples with 331 to either side.
    EXPECT_NEAR(w.data.size(), 11025 * 0.15, 11025 * 0.03);
    // Power comes first in the pair because the sort compares that member first; sorting through
    // reverse iterators puts the strongest tone at the front.
    std::vector<std::pair<double, double>> power;
    for (double f : kFreqs) power.push_back({Goertzel(w.data, f), f});
    std::sort(power.rbegin(), power.rend());
    // Either tone of the pair may be the stronger. The row tones end at 941 Hz and the column
    // tones begin at 1209 Hz, so the lower of the two is the row.
    EXPECT_EQ(std::min(power[0].second, power[1].second), c.row);
    EXPECT_EQ(std::max(power[0].second, power[1].second), c.column);
    // Both tones clearly above the rest.
    EXPECT_GT(power[1].first, 20 * power[2].first);
    // Faded in and out: no click at either end.
    EXPECT_LE(std::abs(w.data.front() - 128), 2);
    EXPECT_LE(std::abs(w.data.back() - 128), 2);
  }
}

// A first start with nothing but the default settings finds the letters, the
// message sounds and, at every speed level, a diphone database that has
// every unit a sentence asks for.
TEST(VoiceData, FirstStartFindsTheVoiceWithTheDefaultSettings) {
  testsupport::TempDir home;
  // Points the settings at an empty folder before anything asks for them, so that the defaults are
  // tested and not settings a user already has.
  testsupport::ScopedEnv settingsHome("QUIRVA_HOME", home.path().c_str());
  std::string message;
  ASSERT_TRUE(settings::EnsureDefaultSettings(&message)) << message;
  const std::string letters = settings::NativePath(settings::GetFamilySetting("TRADUTOR", "DIRLETRAS"));
  // The file name is appended directly, so the folder setting has to end in a separator.
  EXPECT_TRUE(FileExists(letters + "_65.wav")) << letters;
  EXPECT_TRUE(FileExists(letters + "_FON97.wav")) << letters;
  const std::string sounds = settings::NativePath(settings::GetFamilySetting("ECOTERM", "DIRECOTERM"));
  EXPECT_TRUE(FileExists(sounds + "TNOK.wav")) << sounds;

  size_t bytes = 0;
  // Counts sound without the 44-byte header, so each block handed to the sink has to be at least
  // that long, or the subtraction would wrap.
  auto sink = [&](const uint8_t*, size_t size) { bytes += size - 44; };
  for (int level = 1; level <= 5; ++level) {
    SCOPED_TRACE(level);
    // The name is set before Start so that each round opens the database of its own level; Finish
    // closes the round before the next name is set.
    synth::DiphoneSynth::SetDatabaseName(
        settings::GetFamilySetting("SINTETIZADOR", "DIFONES" + std::to_string(level)));
    ASSERT_EQ(synth::DiphoneSynth::Start(), 0);
    synth::DiphoneSynth::ResetStats();
    bytes = 0;
    synth::DiphoneSynth::SpeakPhonemes(
        synth::PhonemeTranslator::Translate("A casa do meu pai tem um jardim muito bonito."), false,
        sink);
    const auto stats = synth::DiphoneSynth::Stats();
    // Gives the next check its meaning: found would also equal requested if nothing had been
    // requested at all.
    EXPECT_GE(stats.requested, 15);
    EXPECT_EQ(stats.found, stats.requested);
    // Some two seconds of speech.
    EXPECT_GT(bytes, 11025u);
    synth::DiphoneSynth::Finish();
  }
}

// The loudness of speech: RMS (full scale 1) of the 10 ms frames no more
// than 30 dB below the loudest frame, so that pauses do not count.
double SpeechLevelDb(const std::vector<uint8_t>& data) {
  // 110 samples are 10 ms at 11,025 Hz. A remainder shorter than a frame is left out, and a
  // recording with no whole frame gets -100.
  constexpr size_t kFrame = 110;
  std::vector<double> energy;
  for (size_t at = 0; at + kFrame <= data.size(); at += kFrame) {
    double sum = 0;
    for (size_t i = at; i < at + kFrame; ++i) sum += std::pow((data[i] - 128) / 128.0, 2);
    energy.push_back(sum);
  }
  if (energy.empty()) return -100;
  const double loudest = *std::max_element(energy.begin(), energy.end());
  double sum = 0;
  size_t frames = 0;
  // These are energies, so 30 dB below the loudest frame is a thousandth of it. In total silence
  // loudest is 0 and each frame counts, but the sum stays 0 and the result is -100 instead of the
  // logarithm of zero.
  for (double e : energy)
    if (e >= loudest / 1000) sum += e, ++frames;
  // The sum is averaged over the samples of the counted frames. Samples at half of full scale
  // throughout have a mean square of 0.25, which gives about -6 dB.
  return sum > 0 ? 10 * std::log10(sum / static_cast<double>(frames * kFrame)) : -100;
}

// Every spoken recording (letters, number words, named sounds, messages;
// not the dial tones) at one loudness, and none driven into full scale.
TEST(VoiceData, EverySpokenRecordingHasTheSameLoudness) {
  std::map<std::string, double> level;
  for (const char* folder : {"letras", "ecoterm"}) {
    for (const auto& entry : fs::directory_iterator(Som(folder))) {
      const std::string name = entry.path().filename().string();
      // With position 0, rfind looks at the beginning only, so this passes over names that start
      // with "dtmf_".
      if (name.rfind("dtmf_", 0) == 0) continue;
      Wave w = ReadWave8(entry.path().string());
      ASSERT_TRUE(w.ok) << name << ": " << w.why;
      level[std::string(folder) + "/" + name] = SpeechLevelDb(w.data);
      int run = 0;
      for (uint8_t b : w.data) {
        // Counts neighbouring samples at the extremes, 0 to 2 or 254 and 255. A single one is
        // allowed as a peak; a second right after it fails, as a sign of a flattened wave.
        run = b <= 2 || b >= 254 ? run + 1 : 0;
        ASSERT_LT(run, 2) << name << " has a run of full-scale samples";
      }
    }
  }
  // Guards against nearly empty folders and makes sure the median below has an element to read.
  ASSERT_GT(level.size(), 300u);
  std::vector<double> sorted;
  for (const auto& [name, db] : level) sorted.push_back(db);
  std::sort(sorted.begin(), sorted.end());
  // The median serves as the reference because a few recordings that are far too loud or too quiet
  // hardly move it, and so show up themselves below.
  const double median = sorted[sorted.size() / 2];
  // Loud enough for 8 bits, with room for the peaks.
  EXPECT_GT(median, -20);
  EXPECT_LT(median, -14);
  // The band is relative: with a median of -17 dB a recording may lie between -18.5 and -15.5.
  for (const auto& [name, db] : level) EXPECT_NEAR(db, median, 1.5) << name;
}

// The diphone voice's units start and stop on silence, so that joining
// whole units never clicks.
TEST(VoiceData, EveryDiphoneUnitStartsAndEndsOnSilence) {
  const std::string ind = ReadFile(Som("difones/br4dif.IND"));
  const std::string dif = ReadFile(Som("difones/br4dif.DIF"));
  ASSERT_GT(ind.size(), 15u * 100);
  for (size_t at = 0; at + 15 <= ind.size(); at += 15) {
    const std::string name = ind.substr(at + 1, static_cast<uint8_t>(ind[at]));
    const uint32_t bytes = Le(ind, at + 9, 2), offset = Le(ind, at + 11, 4);
    // These two stop the test before the first and last samples are read: the unit must lie inside
    // the file and have at least two bytes, or offset + bytes - 1 could point outside it.
    ASSERT_LE(uint64_t{offset} + bytes, dif.size()) << name;
    ASSERT_GT(bytes, 1u) << name;
    EXPECT_LE(std::abs(static_cast<uint8_t>(dif[offset]) - 128), 1) << name;
    EXPECT_LE(std::abs(static_cast<uint8_t>(dif[offset + bytes - 1]) - 128), 1) << name;
  }
}

// The generator itself, run again into scratch folders.
const std::string kGenerator = testsupport::TestBinDir() + "/../tools/voicegen/ecoterm-voicegen";

// Maps each path relative to the folder to the file's contents, so that trees under different
// roots can be compared directly.
std::map<std::string, std::string> FilesUnder(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      files[fs::relative(e.path(), folder).string()] = ReadFile(e.path().string());
  return files;
}

TEST(VoiceGenerator, SameInputGivesTheSameFiles) {
  if (!testsupport::HaveProgram("mbrola")) GTEST_SKIP() << "mbrola is not installed";
  testsupport::TempDir dir;
  const std::string data = testsupport::SourceDir() + "/data";
  for (const char* out : {"one", "two"}) {
    auto r = testsupport::Run({kGenerator, "--data", data, "--out", dir / out});
    ASSERT_EQ(r.status, 0) << r.out;
  }
  const auto one = FilesUnder(dir / "one"), two = FilesUnder(dir / "two");
  EXPECT_GT(one.size(), 400u);
  // Compares names and contents in one step. EXPECT_TRUE is used because EXPECT_EQ would print the
  // binary contents of both maps on a mismatch.
  EXPECT_TRUE(one == two);
  // And the same as what the build made.
  EXPECT_EQ(one.at("difones/br4dif.IND"), ReadFile(Som("difones/br4dif.IND")));
  EXPECT_EQ(one.at("letras/_65.wav"), ReadFile(Som("letras/_65.wav")));
}

TEST(VoiceGenerator, SaysWhatIsMissing) {
  testsupport::TempDir dir;
  const std::string data = testsupport::SourceDir() + "/data";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* says;
  } cases[] = {
      {{"--data", data, "--out", dir / "a"}, {{"PATH", dir.path()}}, "mbrola program was not found"},
      {{"--data", dir / "nothing", "--out", dir / "b"}, {}, "Ondra engine did not start"},
      {{"--out", dir / "c"}, {}, "use: ecoterm-voicegen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    // The engine message can be checked only where mbrola is installed, so that row is passed over
    // elsewhere. The first row needs no such check, as its PATH holds nothing but the scratch
    // folder.
    if (std::string(c.says).find("Ondra") != std::string::npos &&
        !testsupport::HaveProgram("mbrola"))
      continue;
    std::vector<std::string> argv = {kGenerator};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = testsupport::Run(argv, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

}  // namespace

namespace {

// Message texts whose words the catalogue writes without their tilde are
// recorded from the accented words; the catalogue's text stays as it is.
TEST(VoiceGenerator, RecordsMessagesFromTheAccentedWords) {
  auto r = testsupport::Run({kGenerator, "--data", testsupport::SourceDir() + "/data", "--list"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::map<std::string, std::string> said;  // file -> text (UTF-8)
  size_t at = 0;
  // Splits the output into lines of file name, tab and text. A last line without a newline is
  // still read, and lines without a tab are ignored.
  while (at < r.out.size()) {
    size_t end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(at, end - at);
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) said[line.substr(0, tab)] = line.substr(tab + 1);
    at = end + 1;
  }
  // Every recording the generator makes is listed, the dial tones aside.
  size_t files = 0;
  for (const char* folder : {"letras", "ecoterm"})
    for (const auto& e : fs::directory_iterator(Som(folder)))
      if (e.path().filename().string().rfind("dtmf_", 0) != 0) {
        ++files;
        EXPECT_TRUE(said.count(std::string(folder) + "/" + e.path().filename().string()))
            << e.path();
      }
  // Each file was found in the list above, so equal counts mean that the list names no recording
  // that is absent from the folders.
  EXPECT_EQ(said.size(), files);

  struct Case {
    const char* key;
    const char* catalogue;  // UTF-8
    const char* spoken;
  } cases[] = {
      {"TNTERTRA", "Terminei transmissao.", "Terminei transmissão."},
      {"TNNAOCON", "Não consegui realizar a conexao", "Não consegui realizar a conexão"},
      {"TNCONOK", "Conexão realizada", "Conexão realizada"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The catalogue keeps its text in code page 1252, while the table here is UTF-8 like the
    // generator's list, so only this side is converted.
    EXPECT_EQ(messages::KnownMessageText(c.key), codepage::Utf8ToCp1252(c.catalogue));
    // Indexing adds an empty entry for an unknown key, which then fails the comparison. It has to
    // come after the count of said above, which an added entry would change.
    EXPECT_EQ(said["ecoterm/" + std::string(c.key) + ".wav"], c.spoken);
  }
  // Goes through the whole list, not just the three messages above, so a bare spelling in any
  // other recording fails too.
  for (const auto& [file, text] : said) {
    for (const char* bare : {"transmissao", "conexao"})
      EXPECT_EQ(text.find(bare), std::string::npos) << file << ": " << text;
  }
  // Letters keep their own spelling: "_FON" words and numbers are untouched.
  EXPECT_EQ(said["letras/_FON65.wav"], "a de amor");
}

}  // namespace
