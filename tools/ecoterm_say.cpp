// ecoterm-say: speaks text with the program's own speech engines and settings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/codepage.h"
#include "base/family_settings.h"
#include "speech/audio_sdl.h"
#include "console/console.h"
#include "speech/espeak_engine.h"
#include "speech/ondra_engine.h"
#include "speech/speech_server.h"
#include "speech/speech.h"
#include "speech/wave_player.h"
#include "synth/diphone_synth.h"
#include "synth/diphone_translator.h"
#include "synth/mbrola.h"
#include "synth/ondra_tts.h"

namespace {

// The speech rate in percent (RITMO, or --rate).
int ratePercent = speech::kRateDefault;

// Sound for a file at the rate in use, as the wave player would play it.
std::vector<uint8_t> AtRate(std::vector<uint8_t> data, unsigned rate, unsigned bits) {
  // With no change of rate the samples go back untouched, and empty sound never reaches the
  // scaling.
  if (ratePercent == speech::kRateDefault || data.empty()) return data;
  // The percentage becomes a factor: 150 is passed as 1.5.
  return speech::ScaleTime(data.data(), data.size(), rate, 1, bits, ratePercent / 100.0);
}

// Returns 2 so that main can print the help and leave in one statement. Wrong arguments give 2
// throughout, while an engine that fails to start gives 1.
int Usage() {
  std::fprintf(stderr,
               "Use: ecoterm-say [--engine diphone|ondra|espeak|speechd] [--pho] [--wav FILE]\n"
               "                 [--speed N] [--pitch N] [--voice N] [--rate PERCENT] [TEXT...]\n"
               "     ecoterm-say --list-voices\n"
               "  The engine defaults to the settings' choice: ondra when [TRADUTOR] SAPI is on\n"
               "  and [SERVFALA] TIPOSAPI is 3, else the diphone voice. For the diphone voice\n"
               "  --speed is the speed level (1-5). espeak (eSpeak NG, TIPOSAPI 4) and speechd\n"
               "  (the system's speech-dispatcher, TIPOSAPI 5) take --voice, --speed and\n"
               "  --pitch as VOZ, VELOCIDADE and TOM; --list-voices numbers eSpeak NG's\n"
               "  voices as VOZ counts them. --rate is the speech rate in percent of the\n"
               "  voice's own speed (50-500, 100 the voice's own; default [TRADUTOR] RITMO),\n"
               "  its pitch kept. Sound goes where ECOTERM_AUDIO says.\n");
  return 2;
}

bool ToInt(const char* text, int& value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // The whole text must be a number: "12x" leaves end at the "x" and is refused, and an empty text
  // is caught by its first character. A number too large for long comes back as the limit of long
  // and fails the range test. The caller's value is changed only on success.
  if (!*text || *end || v < -1000 || v > 1000) return false;
  value = static_cast<int>(v);
  return true;
}

// Writes one mono wave file, with the header's size taken from the data. A failed open leaves the
// stream in a failed state, so the single test at the end covers it along with failed writes.
bool WriteWav(const std::string& file, const std::vector<uint8_t>& data, unsigned rate,
              unsigned bits) {
  uint8_t header[44];
  speech::WriteWaveHeader(header, rate, bits, 1, static_cast<uint32_t>(data.size()));
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

std::string SettingsEngine() {
  const std::string sapi = settings::GetFamilySetting("TRADUTOR", "SAPI");
  // Anything that does not begin with N counts as on, but an empty setting counts as off. Only
  // type 3 then selects ondra; types 4 and 5 still give the diphone voice here, so those engines
  // have to be named with --engine.
  const bool on = !sapi.empty() && sapi[0] != 'N' && sapi[0] != 'n';
  return on && std::atoi(settings::GetFamilySetting("SERVFALA", "TIPOSAPI").c_str()) == 3 ? "ondra"
                                                                                       : "diphone";
}

// The closing slash lets callers append a file name directly. An empty setting stays empty, and
// the file names are then looked up in the current folder.
std::string DiphoneFolder() {
  std::string folder = settings::NativePath(settings::GetFamilySetting("TRADUTOR", "DIRDIFONES"));
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Once started, the engine does one of three things: prints the phoneme lines, collects the sound
// for a file, or plays it. If --pho and --wav are both given, --pho wins and no file is written.
int RunOndra(const std::string& text, bool pho, const std::string& wavFile, int speed, int pitch) {
  if (!synth::OndraTts::Start("", speed, pitch, speech::ShowEngineMessage)) {
    // Read only for the message, which shows where the voice and its data were looked for.
    synth::OndraSettings s = synth::ReadOndraSettings();
    std::fprintf(stderr, "ecoterm-say: the Ondra engine did not start (mbrola: %s, voice %s, data %s)\n",
                 synth::FindMbrolaProgram().empty() ? "missing" : "found",
                 s.DatabasePath().c_str(), s.dir.c_str());
    return 1;
  }
  int status = 0;
  if (pho) {
    for (const std::string& line : synth::OndraTts::PhoLines(text))
      std::printf("%s\n", codepage::ToUtf8(line).c_str());
  } else if (!wavFile.empty()) {
    std::vector<uint8_t> data;
    // Sound arrives in pieces, each a wave image with its own header. The first 44 bytes of each
    // are dropped, so the samples join into one run under the single header written later.
    synth::OndraTts::SpeakTo(text, [&](const uint8_t* image, std::size_t size) {
      data.insert(data.end(), image + 44, image + size);
    });
    // The rate is applied to the joined sound, not to each piece. The same 16000 and 16 go to the
    // scaling and to the header and must be changed together, or the file plays at the wrong
    // speed.
    if (!WriteWav(wavFile, AtRate(std::move(data), 16000, 16), 16000, 16)) {
      std::fprintf(stderr, "ecoterm-say: cannot write %s\n", wavFile.c_str());
      status = 1;
    }
  } else {
    speech::OndraEngine::Speak(text);
    // Closing the engine or ending the process while sound is still playing would cut it off.
    speech::WaitWaveDone();
  }
  // Reached after a failed write too, because the error is kept in status instead of being
  // returned at once.
  synth::close_MBR();
  return status;
}

int RunDiphone(const std::string& text, bool pho, const std::string& wavFile, int level) {
  if (pho) {
    // The phoneme string needs only the rules, not the sound database.
    const std::string folder = DiphoneFolder();
    // This branch loads the two rule files itself and never starts the voice, so it can return
    // without Finish.
    if (!synth::LoadDiphoneRules(folder + "regras.rgr") ||
        !synth::LoadDiphoneExceptions(folder + "portug.exc")) {
      std::fprintf(stderr, "ecoterm-say: cannot read regras.rgr and portug.exc in %s\n",
                   folder.c_str());
      return 1;
    }
    std::printf("%s\n", codepage::ToUtf8(synth::PhonemeTranslator::Translate(text)).c_str());
    return 0;
  }
  // A level outside 1 to 5, such as the 0 main passes when --speed is absent, falls back to the
  // setting. A missing or unreadable setting becomes 0 through atoi, and the next line then
  // settles on 3.
  if (level < 1 || level > 5) level = std::atoi(settings::GetFamilySetting("TRADUTOR", "VELOCIDADE").c_str());
  if (level < 1 || level > 5) level = 3;
  speech::ApplySpeedLevel(level);
  if (int r = synth::DiphoneSynth::Start(); r != 0) {
    std::fprintf(stderr, "ecoterm-say: the diphone voice did not start (error %d, database \"%s\" in %s)\n",
                 r, synth::DiphoneSynth::DatabaseName().c_str(), DiphoneFolder().c_str());
    return 1;
  }
  int status = 0;
  if (!wavFile.empty()) {
    std::vector<uint8_t> data;
    synth::DiphoneSynth::SpeakPhonemes(synth::PhonemeTranslator::Translate(text), false,
                                       [&](const uint8_t* image, std::size_t size) {
                                         // An image that is only a header adds nothing, and a
                                         // shorter one would make the copied range run backwards.
                                         if (size > 44) data.insert(data.end(), image + 44, image + size);
                                       });
    // This voice is 8-bit at 11025 Hz, unlike the 16-bit sound of the Ondra engine, so its numbers
    // must not be shared with RunOndra.
    if (!WriteWav(wavFile, AtRate(std::move(data), 11025, 8), 11025, 8)) {
      std::fprintf(stderr, "ecoterm-say: cannot write %s\n", wavFile.c_str());
      status = 1;
    }
  } else {
    speech::Speak(text);
    speech::WaitWaveDone();
  }
  synth::DiphoneSynth::Finish();
  return status;
}

// Through the speech server, as the program speaks with a system voice.
int RunServerEngine(int type, const std::string& text, int voice, int speed, int pitch) {
  // A failed start returns here without Finish, which is left for a server that did start.
  if (!speech::SpeechServer::Start(voice, speed, pitch, type)) {
    std::fprintf(stderr, "ecoterm-say: the %s engine did not start\n",
                 type == speech::kEngineSapi5 ? "speech-dispatcher" : "eSpeak NG");
    return 1;
  }
  speech::SpeechServer::SetRate(ratePercent);
  speech::SpeechServer::Speak(text);
  while (speech::SpeechServer::Busy(false)) console::WaitForEvents(20);
  // Called only after Busy has turned false, so the end of the text is not lost.
  speech::SpeechServer::Finish();
  return 0;
}

}  // namespace

// Arguments are checked first, then the text is gathered and converted, then settings fill in what
// was not given, and last one engine runs. Mistakes in the arguments and --list-voices leave
// before standard input is read, so they never wait for typing.
int main(int argc, char** argv) {
  std::string engine, wavFile, text;
  bool pho = false, haveText = false, haveSpeed = false, listVoices = false;
  int speed = 0, pitch = 0, voice = 0, rate = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that needs a value but stands last matches none of its branches and ends in the
    // usage text through the test for a leading "--".
    bool hasValue = i + 1 < argc;
    if (a == "--engine" && hasValue) engine = argv[++i];
    else if (a == "--pho") pho = true;
    else if (a == "--list-voices") listVoices = true;
    else if (a == "--voice" && hasValue) {
      if (!ToInt(argv[++i], voice)) return Usage();
    }
    else if (a == "--wav" && hasValue) wavFile = argv[++i];
    else if (a == "--speed" && hasValue) {
      if (!ToInt(argv[++i], speed)) return Usage();
      haveSpeed = true;
    } else if (a == "--rate" && hasValue) {
      // Zero is outside the accepted range, so a rate of 0 can later mean that the option was not
      // given.
      if (!ToInt(argv[++i], rate) || rate < speech::kRateMin || rate > speech::kRateMax) {
        std::fprintf(stderr, "ecoterm-say: --rate takes a percent from %d to %d\n", speech::kRateMin,
                     speech::kRateMax);
        return 2;
      }
    } else if (a == "--pitch" && hasValue) {
      if (!ToInt(argv[++i], pitch)) return Usage();
    } else if (a == "--") {
      // After a bare "--" everything is text, even words that look like options. The comma keeps
      // both steps in the loop body, so the blank is chosen before haveText changes.
      for (++i; i < argc; ++i) text += (haveText ? " " : "") + std::string(argv[i]), haveText = true;
    } else if (a.size() > 1 && a.rfind("--", 0) == 0) {
      return Usage();
    } else {
      // Words are joined with one blank. The flag, not the text's length, records that text was
      // given, so an empty argument still counts and standard input is left alone.
      text += (haveText ? " " : "") + a;
      haveText = true;
    }
  }
  if (!engine.empty() && engine != "ondra" && engine != "diphone" && engine != "espeak" &&
      engine != "speechd") {
    std::fprintf(stderr, "ecoterm-say: unknown engine %s (diphone, ondra, espeak or speechd)\n",
                 engine.c_str());
    return 2;
  }
  if (listVoices) {
    const std::vector<std::string> voices = speech::EspeakEngine::VoiceNames();
    // Numbers start at 1 to match what --voice expects.
    for (size_t i = 0; i < voices.size(); ++i) std::printf("%zu %s\n", i + 1, voices[i].c_str());
    return voices.empty() ? 1 : 0;
  }
  if (!haveText) {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  // Lines of input are one text: the normaliser drops line ends, which would
  // join the words around them.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  // From here on the text is in the Windows code page, which is why the --pho output is turned
  // back into UTF-8 before printing.
  text = codepage::Utf8ToCp1252(text);

  // Sound and waits must not open a window for a command-line tool.
  setenv("ECOTERM_CONSOLE", "headless", 0);
  // As at the program's first start: the default settings point at the data.
  std::string problem;
  // Comes before the first reading of a setting, since the engine, the rate and the data folder
  // below all depend on them.
  settings::EnsureDefaultSettings(&problem);
  if (engine.empty()) engine = SettingsEngine();
  // The command line wins, then RITMO, then the default.
  ratePercent = rate > 0 ? rate
                         : speech::ReadRatePercent(settings::GetFamilySetting("TRADUTOR", "RITMO"),
                                                   speech::kRateDefault);
  // Takes a factor, while AtRate and the speech server work from ratePercent itself. Both have to
  // be set before any engine runs.
  speech::SetSpeechRate(ratePercent / 100.0);

  if (engine == "ondra") return RunOndra(text, pho, wavFile, speed, pitch);
  if (engine == "espeak" || engine == "speechd") {
    // RunServerEngine has no way to hand back phonemes or samples, so the request is refused
    // instead of being ignored.
    if (pho || !wavFile.empty()) {
      std::fprintf(stderr, "ecoterm-say: --pho and --wav are for the diphone and ondra engines "
                           "(ECOTERM_AUDIO=wav:DIR keeps any engine's sound)\n");
      return 2;
    }
    return RunServerEngine(engine == "speechd" ? speech::kEngineSapi5 : speech::kEngineSapi4, text,
                           voice, speed, pitch);
  }
  // Also the path for the settings' choice when it is not ondra, as SettingsEngine gives only
  // those two names.
  return RunDiphone(text, pho, wavFile, haveSpeed ? speed : 0);
}
