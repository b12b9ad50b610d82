// ecoterm-voicegen: makes the program's recorded sounds and the diphone
// voice's database from the MBROLA br4 voice, through the Ondra engine.
//
//   ecoterm-voicegen --data DATA_FOLDER --out SOUND_FOLDER
//   ecoterm-voicegen --data DATA_FOLDER --list
//
// SOUND_FOLDER gets letras/ (letters, number words, named sounds, DTMF),
// ecoterm/ (one sound per catalogue message) and difones/ (br4dif.IND/.DIF
// and the translator's regras.rgr and portug.exc from DATA_FOLDER/difones).
// Every spoken recording is brought to one speech level. --list prints each
// spoken recording (folder/file, a tab, the text said, in UTF-8) and makes
// nothing.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio.h"
#include "base/codepage.h"
#include "base/message_catalogue.h"
#include "speech/number_voice.h"
#include "speech/ondra_engine.h"
#include "synth/mbrola.h"
#include "synth/ondra_text.h"
#include "synth/ondra_tts.h"
#include "units.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDatabaseName = "br4dif";
// MBROLA's own level is the recordings' speech level (voicegen::kSpeechLevel);
// the units are cut shorter in speech (CORTEFON, word gaps), which leaves
// the voice's sentences some 0.8 dB under the recordings of the same words:
// they are raised by that, so that words and units sound alike side by side.
constexpr float kUnitGain = 1.1f;
constexpr float kQuietThreshold = 300;                       // of 32,767
constexpr size_t kKeepMargin = voicegen::kOutputRate / 100;  // 10 ms around what is heard
constexpr size_t kWordFade = voicegen::kOutputRate * 4 / 1000;

// Text in UTF-8 here, handed to the engine in Windows-1252.
std::string Ansi(const char* utf8) { return codepage::Utf8ToCp1252(utf8); }

struct Named {
  const char* name;
  const char* text;
};
constexpr Named kNamedSounds[] = {
    {"_DEL", "apagar"},
    {"_MENOS", "menos"},
    {"_zero", "zero"},
    {"_VELOC", "velocidade"},
    {"_APFCPO", "apagado até o fim do campo"},
    {"_APICPO", "apagado até o início do campo"},
    {"_CPOAPA", "campo apagado"},
    {"_FALACI", "fala dos caracteres ligada"},
    {"_FALDLG", "fala dos caracteres desligada"},
    {"_TRACO", "traço"},
};

// Message sounds the program plays by key that have no catalogue text (the
// catalogue's own keys are made from their texts).
constexpr Named kMessageSounds[] = {
    {"TNDEL", "apagar"},
};

// "_FON" + code: the letter and a word that begins with it.
constexpr const char* kLetterWords[26] = {
    "a de amor",      "bê de bola",     "cê de casa",     "dê de dado",
    "é de escola",    "éfe de faca",    "gê de gato",     "agá de hotel",
    "i de igreja",    "jota de janela", "cá de kiwi",     "éle de lua",
    "ême de mala",    "êne de navio",   "ó de ovo",       "pê de pato",
    "quê de queijo",  "érre de rato",   "ésse de sapo",   "tê de tatu",
    "u de uva",       "vê de vaca",     "dáblio de web",  "xis de xícara",
    "ípsilon de yoga", "zê de zebra",
};

// Number words as the module spells them, where the spoken form differs.
// A text of one character is said as that character's name, so the word
// "e" is written as it sounds.
std::string SpokenNumberWord(const std::string& word) {
  static const std::map<std::string, const char*> kSpoken = {
      {"e", "i"},         {"tres", "três"},   {"Terca", "terça"},   {"Marco", "março"},
      {"Sabado", "sábado"}, {"cinquenta", "cinqüenta"},
  };
  auto it = kSpoken.find(word);
  return it == kSpoken.end() ? word : Ansi(it->second);
}

// Words some message texts write without their accents (the texts are kept
// as they are): the recordings say them as they are spoken.
std::string SpokenMessageText(const std::string& text) {
  struct Word {
    const char* written;
    const char* spoken;
  };
  static const Word kWords[] = {
      {"transmissao", "transmissão"},
      {"conexao", "conexão"},
  };
  auto isLetter = [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isalpha(u) || u >= 0xC0;
  };
  std::string out = text;
  for (const Word& w : kWords) {
    const std::string written = w.written, spoken = Ansi(w.spoken);
    for (size_t at = 0; (at = out.find(written, at)) != std::string::npos;) {
      const size_t end = at + written.size();
      if ((at > 0 && isLetter(out[at - 1])) || (end < out.size() && isLetter(out[end]))) {
        at = end;
        continue;
      }
      out.replace(at, written.size(), spoken);
      at += spoken.size();
    }
  }
  return out;
}

struct Recording {
  fs::path file;     // under the sound folder
  std::string text;  // Windows-1252, as the engine takes it
};

// Every spoken recording, letters folder first.
std::vector<Recording> SpokenRecordings() {
  std::map<std::string, std::string> letterSounds;  // file name without .wav -> text
  for (int code = 1; code < 256; ++code) {
    const std::string name = synth::CharacterName(static_cast<unsigned char>(code));
    if (!name.empty()) letterSounds.emplace("_" + std::to_string(code), name);
  }
  for (const std::string& word : speech::AllNumberWords()) {
    const std::string name = speech::NumberWordSound(word, false);
    if (!name.empty()) letterSounds.emplace(name, SpokenNumberWord(word));
  }
  for (const Named& n : kNamedSounds) letterSounds.emplace(n.name, Ansi(n.text));
  for (int i = 0; i < 26; ++i) {
    letterSounds.emplace("_FON" + std::to_string('A' + i), Ansi(kLetterWords[i]));
    letterSounds.emplace("_FON" + std::to_string('a' + i), Ansi(kLetterWords[i]));
  }
  std::vector<Recording> list;
  for (const auto& [name, text] : letterSounds) list.push_back({fs::path("letras") / (name + ".wav"), text});
  for (const auto& [key, text] : messages::CatalogueEntries())
    list.push_back({fs::path("ecoterm") / (key + ".wav"), SpokenMessageText(text)});
  for (const Named& n : kMessageSounds)
    list.push_back({fs::path("ecoterm") / (std::string(n.name) + ".wav"), Ansi(n.text)});
  return list;
}

struct Generator {
  fs::path out;
  int files = 0;
  bool failed = false;

  // Speaks text through Ondra into an 8-bit file.
  void Say(const fs::path& file, const std::string& text) {
    std::vector<int16_t> samples;
    bool ok = synth::OndraTts::SpeakTo(text, [&](const uint8_t* image, size_t size) {
      for (size_t i = 44; i + 1 < size; i += 2)
        samples.push_back(static_cast<int16_t>(image[i] | (image[i + 1] << 8)));
    });
    const std::vector<voicegen::Phone> phones =
        voicegen::ParsePhoLines(synth::OndraTts::PhoLines(text));
    double totalMs = 0;
    for (const auto& p : phones) totalMs += p.ms;
    // A flush of the synthesizer can leave a few samples of pure silence
    // that come out before or after the next text. The silences at the ends
    // are set to their nominal length, so every file depends only on its own
    // text and the phone timings stay aligned.
    size_t lead = 0;
    while (lead < samples.size() && samples[lead] == 0) ++lead;
    samples.erase(samples.begin(), samples.begin() + lead);
    while (!samples.empty() && samples.back() == 0) samples.pop_back();
    if (!phones.empty() && phones.front().symbol == "_")
      samples.insert(samples.begin(), static_cast<size_t>(phones.front().ms * voicegen::kInputRate / 1000), 0);
    std::vector<float> sound = voicegen::Resample(samples, voicegen::kFold);
    voicegen::LiftHighs(sound, voicegen::kHighBoost);
    if (totalMs > 0)
      voicegen::LiftFricatives(sound, phones, samples.size() / (totalMs * voicegen::kInputRate / 1000));
    sound = voicegen::TrimSilence(sound, kQuietThreshold, kKeepMargin);
    if (!ok || sound.empty()) {
      std::fprintf(stderr, "ecoterm-voicegen: no speech for %s (\"%s\")\n",
                   file.filename().c_str(), text.c_str());
      failed = true;
      return;
    }
    voicegen::FadeEnds(sound, kWordFade);
    Write(file, voicegen::ToUnsigned8AtLevel(sound, voicegen::kSpeechLevel));
  }

  void Write(const fs::path& file, const std::vector<uint8_t>& data) {
    if (!voicegen::WriteWave8(file.string(), data)) {
      std::fprintf(stderr, "ecoterm-voicegen: cannot write %s\n", file.c_str());
      failed = true;
      return;
    }
    ++files;
  }
};

void Dtmf(Generator& gen, const fs::path& letters) {
  static const char kKeys[] = "123456789*0#";
  static const double kRows[] = {697, 770, 852, 941};
  static const double kColumns[] = {1209, 1336, 1477};
  for (int i = 0; i < 12; ++i) {
    const char key = kKeys[i];
    const std::string name = std::string("dtmf_") + (key == '*' ? 'X' : key) + ".wav";
    const auto tone = voicegen::DualTone(kRows[i / 3], kColumns[i % 3], 0.15);
    gen.Write(letters / name, voicegen::ToUnsigned8(tone, 1.0f));
  }
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "ecoterm-voicegen: %s\n", message.c_str());
  return 1;
}

bool FreshFolder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dataFolder, outFolder;
  bool list = false, known = true;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--list") list = true;
    else if (option == "--data" && i + 1 < argc) dataFolder = argv[++i];
    else if (option == "--out" && i + 1 < argc) outFolder = argv[++i];
    else known = false;
  }
  if (!known || dataFolder.empty() || outFolder.empty() == !list)
    return Fail("use: ecoterm-voicegen --data DATA_FOLDER --out SOUND_FOLDER\n"
                "     ecoterm-voicegen --data DATA_FOLDER --list");
  if (list) {
    for (const Recording& r : SpokenRecordings())
      std::printf("%s\t%s\n", r.file.c_str(), codepage::ToUtf8(r.text).c_str());
    return 0;
  }

  if (synth::FindMbrolaProgram().empty())
    return Fail("the mbrola program was not found on PATH; install it (Debian: apt-get install "
                "mbrola mbrola-br4)");
  const std::string voice = synth::MbrolaDatabasePath("br4");
  if (!fs::is_regular_file(voice))
    return Fail("the MBROLA voice br4 was not found at " + voice +
                "; install it (Debian: apt-get install mbrola-br4)");

  // Our own settings only: the engine reads [ONDRATTS] from an empty
  // settings folder (its defaults) and its data from the source data.
  char settingsTemplate[] = "/tmp/ecoterm-voicegen-XXXXXX";
  if (!mkdtemp(settingsTemplate)) return Fail("cannot make a temporary folder");
  const fs::path settingsFolder = settingsTemplate;
  setenv("QUIRVA_HOME", settingsFolder.c_str(), 1);
  setenv("ECOTERM_DATA", fs::absolute(dataFolder).c_str(), 1);
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } cleanup{settingsFolder};

  Generator gen;
  gen.out = outFolder;
  const fs::path letters = gen.out / "letras";
  const fs::path messages = gen.out / "ecoterm";
  const fs::path diphones = gen.out / "difones";
  for (const fs::path& folder : {letters, messages, diphones})
    if (!FreshFolder(folder)) return Fail("cannot make " + folder.string());

  // The units, straight from MBROLA.
  if (synth::init_MBR(voice.c_str()) < 0) return Fail("mbrola cannot load " + voice);
  synth::setNoError_MBR(1);
  std::string error;
  std::vector<voicegen::Unit> units =
      voicegen::RenderUnits(voicegen::UnitInventory(), kUnitGain, &error);
  synth::close_MBR();
  if (!error.empty()) return Fail(error);
  const size_t unitCount = units.size();
  if (!voicegen::WriteDatabase(diphones.string(), kDatabaseName, std::move(units), &error))
    return Fail(error);
  for (const char* file : {"regras.rgr", "portug.exc"}) {
    const fs::path source = fs::path(dataFolder) / "difones" / file;
    std::error_code ec;
    if (fs::is_regular_file(source))
      fs::copy_file(source, diphones / file, fs::copy_options::overwrite_existing, ec);
    else
      std::fprintf(stderr, "ecoterm-voicegen: warning: %s is missing\n", source.c_str());
    if (ec) return Fail("cannot copy " + source.string());
  }

  // Everything spoken, through Ondra.
  if (!synth::OndraTts::Start("", 0, 0, speech::ShowEngineMessage))
    return Fail("the Ondra engine did not start with the data in " + dataFolder + "/ondra");

  for (const Recording& r : SpokenRecordings()) gen.Say(gen.out / r.file, r.text);
  synth::OndraTts::Finish();

  Dtmf(gen, letters);
  if (gen.failed) return Fail("some sounds could not be made");
  std::printf("ecoterm-voicegen: %d sound files and %zu units in %s\n", gen.files, unitCount,
              gen.out.c_str());
  return 0;
}
