// ecoterm-unit-coverage: how many of the units the diphone voice asks for
// while saying a word list are in its database.
//
//   ecoterm-unit-coverage SOUND_FOLDER WORDS_FILE
//
// SOUND_FOLDER holds letras/ and difones/ (br4dif.IND/.DIF, regras.rgr,
// portug.exc) as ecoterm-voicegen makes them; WORDS_FILE is UTF-8, one word
// a line. Prints the share of units found at once (no fallback), the share
// said without the noise burst, and each unit name the database lacks with
// the words that asked for it.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "synth/diphone_synth.h"
#include "synth/diphone_translator.h"

namespace fs = std::filesystem;

namespace {

// Each record is 15 bytes: a length byte, 8 bytes of name, a 2-byte sound length and a 4-byte
// offset, as WriteDatabase lays them out. Only the name is needed here. A file that cannot be read
// gives an empty set, so every "$" unit would then be listed as missing.
std::set<std::string> IndexNames(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  for (size_t at = 0; at + 15 <= data.size(); at += 15) {
    // Capped at the 8 bytes of the name field, so that a larger length byte cannot pull the sound
    // length into the name.
    const size_t n = std::min<size_t>(static_cast<uint8_t>(data[at]), 8);
    names.insert(data.substr(at + 1, n));
  }
  return names;
}

// The unit names the phoneme string asks for first (before any fallback),
// following the assembly's token reading and splitting.
class UnitNames {
 public:
  // In the order asked for, duplicates kept. The list of missing units rests on this splitting,
  // while the printed counts come from the synthesizer's own statistics, so the two agree only
  // while both split alike.
  std::vector<std::string> names;

  void Phonemes(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
      if (text[i] == '[') ++i;
      std::string token;
      bool trace = false;
      while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == ']') {
          ++i;
          break;
        }
        // A slash is dropped and the token runs on, "a/b" reading as "ab", unless it already has 9
        // characters or more: then the slash ends it.
        if (c == '/') {
          ++i;
          if (token.size() >= 9) break;
          continue;
        }
        // The underscore and its next character are taken as a pair, so a space, bracket or slash
        // after it does not act as a separator.
        if (c == '_' && i + 1 < text.size()) {
          token += text.substr(i, 2);
          i += 2;
        } else {
          if (c == '|') trace = true;
          token += c;
          ++i;
        }
        if (token.size() > 40) token.resize(40);
      }
      // One "|" anywhere replaces the whole token; Play turns "_TRACO" into "_84", the code of its
      // T.
      if (trace) token = "_TRACO";
      if (token == "_," || token == "_." || token == "_:" || token == "_;") continue;
      Split(token);
    }
  }

 private:
  static bool Consonant(char c) { return std::string("bcdfgjklmnpqrstvxz").find(c) != std::string::npos; }
  static bool Glide(char c) { return c == 'w' || c == 'y'; }
  static bool Vowel(char c) { return std::string("AEIOUaeiouwy").find(c) != std::string::npos; }
  static bool Mark(char c) { return c == '^' || c == '~'; }

  // Cuts one token into units, in speaking order. Every recursive call gets a shorter token, so
  // the recursion ends. "pra" gives $P $RA and "mar" gives $MA $R.
  void Split(const std::string& t) {
    const size_t l = t.size();
    // Two separators in a row, as in "] [", leave an empty token.
    if (l == 0) return;
    if (l == 1) return Play(t);
    if (l > 2) {
      const bool digraphStart = t.rfind("dj", 0) == 0 || t.rfind("nh", 0) == 0 ||
                                t.rfind("rr", 0) == 0 || t.rfind("ks", 0) == 0 ||
                                t.rfind("tch", 0) == 0;
      if (Consonant(t[0]) && Consonant(t[1]) && !digraphStart) {
        Play(t.substr(0, 1));
        return Split(t.substr(1));
      }
      // Must come before the single-consonant case, which would split the pair: "arr" gives $A $RR
      // here.
      if (t.size() >= 2 && t.compare(l - 2, 2, "rr") == 0) {
        Split(t.substr(0, l - 2));
        return Play("rr");
      }
      if (Consonant(t[l - 1])) {
        Split(t.substr(0, l - 1));
        return Split(t.substr(l - 1));
      }
    }
    if (Glide(t[l - 1])) {
      // The vowel is used twice, closing the first unit and opening the diphthong: "paw" gives $PA
      // $AW.
      if (Vowel(t[l - 2]) && l > 2) {
        Split(t.substr(0, l - 1));
        return Play(t.substr(l - 2));
      }
      if (Mark(t[l - 2])) {
        if (l > 3) {
          // The mark moves behind the glide to match the diphthong names, and a tilde left on the
          // first part becomes a circumflex: "mU~y" gives $MUCIRC $UYTIL.
          Split(t[l - 2] == '~' ? t.substr(0, l - 2) + "^" : t.substr(0, l - 1));
          return Play(std::string{t[l - 3], t[l - 1], t[l - 2]});
        }
        return Play(std::string{t[0], t[2], t[1]});
      }
    }
    // Only two-character tokens get here with a final s, since longer ones were split above: "as"
    // gives $A $S. "_s" stays whole and becomes "_115".
    if (t != "_s" && t[l - 1] == 's') {
      Split(t.substr(0, l - 1));
      return Play("s");
    }
    Play(t);
  }

  void Play(std::string p) {
    if (p.size() > 12) p.resize(12);
    if (p[0] == '_') {
      names.push_back("_" + std::to_string(p.size() > 1 ? static_cast<unsigned char>(p[1]) : 0));
      return;
    }
    std::string name = "$";
    for (char c : p) {
      // A mark closes the unit name, and what follows it starts a new one; a bare "$" left at the
      // end is not a unit.
      if (c == '^' || c == '~') {
        names.push_back(Upper(name + (c == '^' ? "CIRC" : "TIL")));
        name = "$";
      } else {
        name += c;
      }
    }
    if (name != "$") names.push_back(Upper(name));
  }

  static std::string Upper(std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  }
};

}  // namespace

// Missing units do not change the exit status: 2 is for bad arguments, an unreadable word list or
// no temporary folder, 1 for a voice that does not start.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "use: ecoterm-unit-coverage SOUND_FOLDER WORDS_FILE\n");
    return 2;
  }
  // Made absolute because it is written into a settings file that lies in another folder.
  const fs::path som = fs::absolute(argv[1]);
  std::ifstream words(argv[2]);
  if (!words) {
    std::fprintf(stderr, "ecoterm-unit-coverage: cannot read %s\n", argv[2]);
    return 2;
  }

  // mkdtemp overwrites the X's in place, so this must be a writable array. The settings file and
  // QUIRVA_HOME have to be in place before Start.
  char home[] = "/tmp/ecoterm-coverage-XXXXXX";
  if (!mkdtemp(home)) return 2;
  {
    std::ofstream ini(fs::path(home) / "QUIRVA.INI");
    ini << "[TRADUTOR]\nDIRLETRAS=" << (som / "letras").string() << "/\nDIRDIFONES="
        << (som / "difones").string() << "/\n";
  }
  setenv("QUIRVA_HOME", home, 1);
  synth::DiphoneSynth::SetDatabaseName("br4dif");
  const int started = synth::DiphoneSynth::Start();
  // Removed before the result is looked at, so that a failed start leaves no folder behind either.
  fs::remove_all(home);
  if (started != 0) {
    std::fprintf(stderr, "ecoterm-unit-coverage: the diphone voice did not start (%d) with %s\n",
                 started, som.c_str());
    return 1;
  }
  synth::DiphoneSynth::SetTuning(0, 0, 0);
  synth::DiphoneSynth::ResetStats();

  const std::set<std::string> inIndex = IndexNames((som / "difones" / "br4dif.IND").string());
  auto inLetters = [&](const std::string& name) {
    return fs::exists(som / "letras" / (name + ".wav"));
  };
  std::map<std::string, std::vector<std::string>> missing;  // unit -> words
  std::vector<std::string> noisy;  // words that made a noise burst
  int noiseBursts = 0;
  synth::DiphoneSynth::SetUnitTrace([&](const std::string& piece, size_t) {
    if (piece == "(noise)") ++noiseBursts;
  });
  int wordCount = 0;
  for (std::string line; std::getline(words, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    ++wordCount;
    const std::string word = codepage::Utf8ToCp1252(line);
    const std::string phonemes = synth::PhonemeTranslator::Translate(word);
    // Reset for each word, so a word is listed once as noisy however many bursts it makes.
    noiseBursts = 0;
    synth::DiphoneSynth::SpeakPhonemes(phonemes, false, [](const uint8_t*, size_t) {});
    if (noiseBursts > 0) noisy.push_back(line + " " + phonemes);
    UnitNames units;
    units.Phonemes(phonemes);
    for (const std::string& name : units.names) {
      // Underscore names are looked up as WAV files, "_115" as letras/_115.wav, the others in the
      // index.
      const bool there = name[0] == '_' ? inLetters(name) : inIndex.count(name) > 0;
      // A word that asks twice for a missing unit is entered twice, so the number printed counts
      // requests, not words.
      if (!there) missing[name].push_back(line + " " + phonemes);
    }
  }
  synth::DiphoneSynth::Finish();

  const auto stats = synth::DiphoneSynth::Stats();
  // Keeps an empty word list from dividing by zero.
  const double requested = stats.requested > 0 ? static_cast<double>(stats.requested) : 1.0;
  std::printf("words: %d\nunits asked for: %ld\nfound at once: %ld (%.2f %%)\n", wordCount,
              stats.requested, stats.found, 100.0 * stats.found / requested);
  // Rebuilt units are what remains: of 1000 asked for, with 950 found, 20 noise and 5 given up, 25
  // were rebuilt.
  std::printf("rebuilt from shorter units: %ld, noise: %ld, given up: %ld\n",
              stats.requested - stats.found - stats.noise - stats.givenUp, stats.noise,
              stats.givenUp);
  // Units given up count as said without the burst; 20 noise in 1000 gives 98.00 %.
  std::printf("said without the noise burst: %.2f %%\n",
              100.0 * (stats.requested - stats.noise) / requested);
  std::printf("missing units: %zu\n", missing.size());
  for (const auto& [name, where] : missing) {
    std::printf("  %-8s %4zu  e.g. %s\n", name.c_str(), where.size(), where.front().c_str());
  }
  std::printf("words with a noise burst: %zu\n", noisy.size());
  for (const std::string& w : noisy) std::printf("  %s\n", w.c_str());
  return 0;
}
