// The speech rate table: words a minute and median pitch (F0 by
// autocorrelation) of every voice Ecoterm plays, at its default rate and at
// faster RITMO values up to the top, measured on what the wave player
// played (ECOTERM_AUDIO=wav:), beside the espeak-ng program at -s 450.
// Also the speech level of each voice against the recordings'.
//   rate_table [PERCENT...]   (RITMO values after 100; default 200 350 500;
//                              the voice data of the build, settings from a
//                              scratch folder)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "base/family_settings.h"
#include "base/settings.h"
#include "speech/espeak_engine.h"
#include "speech/ondra_engine.h"
#include "speech/speech.h"
#include "speech/wave_player.h"
#include "support/sound_measure.h"
#include "synth/mbrola.h"
#include "synth/ondra_prosody.h"
#include "synth/ondra_tts.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Pcm;

// Everyday sentences without inner punctuation (the diphone voice says
// marks with recordings and pauses that are not speech).
const std::vector<std::string> kSentences = {
    "O terminal está ligado e pronto para uso",
    "Digite o nome do computador que você quer acessar",
    "A conexão com o servidor foi encerrada pelo sistema",
    "Escolha uma opção do menu e aperte a tecla enter",
    "O arquivo foi copiado para a pasta de documentos",
    "Não foi possível gravar o arquivo no disco",
    "Aguarde enquanto o programa carrega os dados do cliente",
    "Seu saldo atual é de cento e vinte reais",
    "A senha digitada não confere com a cadastrada",
    "Hoje faz sol e a temperatura está agradável",
};

// Splits on white space alone, so a word with accents counts once in any encoding: "O terminal
// está ligado e pronto para uso" gives 8.
size_t Words(const std::string& text) {
  std::istringstream in(text);
  size_t n = 0;
  for (std::string w; in >> w;) ++n;
  return n;
}

// Sorts its own copy, so the caller's order stays. An even count takes the upper of the two middle
// values: ten sentences give index 5, the sixth smallest. An empty list gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// levelDb is the level as measured; Row takes the recordings' level off when it prints. All zeros
// is also what EspeakProgram returns when a run fails.
struct Measure {
  double wpm = 0, f0 = 0, levelDb = 0;
};

// Words over the seconds each sentence sounds; the median of the
// sentences' pitches and levels.
Measure MeasureVoice(const std::string& audio, const std::function<void(const std::string&)>& say) {
  size_t words = 0;
  double seconds = 0;
  std::vector<double> f0, level;
  for (const std::string& sentence : kSentences) {
    // The engines are given Windows-1252 text, while the words are counted on the UTF-8 original.
    const std::string text = codepage::Utf8ToCp1252(sentence);
    say(text);
    // The sound has to be finished before TakePlayed collects it, or the sentence would be
    // measured short and its rest could fall to the next one.
    speech::WaitWaveDone();
    const Pcm pcm = testsupport::TakePlayed(audio);
    words += Words(sentence);
    seconds += testsupport::SoundingSeconds(pcm);
    f0.push_back(testsupport::MedianF0(pcm));
    level.push_back(testsupport::SpeechLevelDb(pcm));
  }
  // The rate comes from the totals, so long sentences weigh more than short ones: 80 words in 30 s
  // of sound give 160 wpm. With no sound at all the rate is 0 instead of a division by zero.
  return {seconds > 0 ? words * 60.0 / seconds : 0, Median(f0), Median(level)};
}

// Runs the program once per sentence, each run writing over the same file. One failed command,
// unopened file or unreadable wave drops the whole measure and returns zeros. The sentence goes to
// the shell in single quotes, so kSentences must hold no apostrophe.
Measure EspeakProgram(const std::string& voice, int wpm, const std::string& scratch) {
  size_t words = 0;
  double seconds = 0;
  std::vector<double> f0, level;
  const std::string file = scratch + "/espeak.wav";
  for (const std::string& sentence : kSentences) {
    const std::string command = "espeak-ng -v " + voice + " -s " + std::to_string(wpm) + " -w " +
                                file + " '" + sentence + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return {};
    std::string w;
    char buffer[8192];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) w.append(buffer, n);
    std::fclose(f);
    Pcm pcm;
    // espeak-ng writes a streaming header (length 0x7ffff...): take all.
    if (w.size() > 44) {
      // Bytes 40 to 43 of a plain 44-byte WAV header hold the data length, low byte first. A file
      // of 1044 bytes has 1000 of data, 0x3E8, written as E8 03 00 00.
      const uint32_t rest = static_cast<uint32_t>(w.size() - 44);
      for (int i = 0; i < 4; ++i) w[40 + i] = static_cast<char>((rest >> (8 * i)) & 0xFF);
    }
    if (!testsupport::AppendWave(w, pcm)) return {};
    words += Words(sentence);
    seconds += testsupport::SoundingSeconds(pcm);
    f0.push_back(testsupport::MedianF0(pcm));
    level.push_back(testsupport::SpeechLevelDb(pcm));
  }
  return {seconds > 0 ? words * 60.0 / seconds : 0, Median(f0), Median(level)};
}

// How long a br4 vowel said between two t's sounds voiced (2 ms frames
// within 15 dB of the loudest with few zero crossings: the t's are noise)
// for each length asked: where it stops following the length asked is the
// shortest phoneme the voice renders cleanly.
void ShortestPhoneme() {
  if (synth::init_MBR(synth::ReadOndraSettings().DatabasePath().c_str()) < 0) {
    std::printf("br4: mbrola did not load the voice\n");
    return;
  }
  const int lengths[] = {60, 40, 30, 25, 20, 17, 15, 12, 10, 8};
  std::printf("br4 vowel between t's, voiced ms for the ms asked:");
  for (int d : lengths) std::printf(" %4d", d);
  std::printf("\n");
  for (const char* vowel : {"a", "e", "ee", "i", "o", "oo", "u", "an"}) {
    // The padding lines the numbers up with the heading: 2 + 3 + 45 columns equal its 50
    // characters.
    std::printf("  %-3s%45s", vowel, "");
    for (int d : lengths) {
      synth::reset_MBR();
      // MBROLA's phoneme lines: name, length in ms, then pairs of position (percent) and pitch
      // (Hz). "a 60 50 200" is an "a" of 60 ms at 200 Hz halfway through; "_" is silence.
      const std::string lines = "_ 100\nt 50\n" + std::string(vowel) + " " + std::to_string(d) +
                                " 50 200\nt 50\n_ 100\n";
      synth::write_MBR(lines.c_str());
      // Without the flush the synthesizer may hold the last phonemes back, waiting for what
      // follows them.
      synth::flush_MBR();
      std::vector<short> x, buffer(4096);
      for (int got; (got = synth::read_MBR(buffer.data(), (int)buffer.size())) > 0;)
        x.insert(x.end(), buffer.begin(), buffer.begin() + got);
      std::vector<std::pair<double, int>> frames;
      // 32 samples are 2 ms at 16 kHz. A last piece shorter than a frame is left out.
      for (size_t at = 0; at + 32 <= x.size(); at += 32) {
        double e = 0;
        int crossings = 0;
        for (size_t i = at; i < at + 32; ++i) {
          e += (double)x[i] * x[i];
          // Compares only inside the frame; the first sample has no predecessor here, which also
          // keeps x[i - 1] in range at the start.
          if (i > at && (x[i] >= 0) != (x[i - 1] >= 0)) ++crossings;
        }
        frames.push_back({e, crossings});
      }
      double peak = 0;
      for (const auto& f : frames) peak = std::max(peak, f.first);
      // Energies are squares, so a 30th of the peak is about 15 dB down. A 2 kHz tone crosses zero
      // about 8 times in 2 ms, so fewer than 8 means mostly lower, voiced sound. Silence has peak
      // 0 and counts nothing.
      int voiced = 0;
      for (const auto& f : frames)
        if (f.first > peak / 30 && f.second < 8) voiced += 2;
      std::printf(" %4d", voiced);
    }
    std::printf("\n");
  }
  synth::close_MBR();
}

// The pitch change is relative to defaultF0: 220 Hz against 200 Hz prints +10.0 %. A defaultF0 of
// 0 means no reference, and prints +0.0 %.
void Row(const char* voice, const char* setting, const Measure& m, double defaultF0,
         double recordingsDb) {
  const double pitch = defaultF0 > 0 ? 100.0 * (m.f0 / defaultF0 - 1) : 0;
  std::printf("%-22s %-16s %6.0f wpm   F0 %6.1f Hz (%+5.1f %%)   level %+5.1f dB\n", voice,
              setting, m.wpm, m.f0, pitch, m.levelDb - recordingsDb);
}

}  // namespace

int main(int argc, char** argv) {
  // 100 has to stay first: its pitch is the reference for the rows after it.
  std::vector<int> rates = {100};
  // Text that is no number becomes 0 and is then raised to kRateMin.
  for (int i = 1; i < argc; ++i) rates.push_back(std::clamp(std::atoi(argv[i]), speech::kRateMin, speech::kRateMax));
  if (rates.size() == 1) rates.insert(rates.end(), {200, 350, 500});
  setenv("ECOTERM_CONSOLE", "headless", 1);
  char scratch[] = "/tmp/ecoterm-rate-XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  // A QUIRVA_HOME already set is kept, so the table can be made with other settings.
  if (!getenv("QUIRVA_HOME")) setenv("QUIRVA_HOME", scratch, 1);
  const std::string audio = std::string(scratch) + "/audio";
  fs::create_directories(audio);
  setenv("ECOTERM_AUDIO", ("wav:" + audio).c_str(), 1);
  std::string problem;
  settings::EnsureDefaultSettings(&problem);

  const speech::SpeechStart start =
      speech::StartSpeech(3, settings::GetFamilySetting("ECOTERM", "DIRECOTERM"));
  if (!start.Ok()) {
    std::printf("the diphone voice did not start: %s\n", start.cause.c_str());
    return 1;
  }
  // The recordings' speech level: the messages, as the program plays them.
  std::vector<double> recorded;
  for (const char* key : {"TNPROCAN", "TNFIMPRG", "TNARQNAO", "TNCONCAI", "TNENVCAN", "TNTRANSM"}) {
    speech::PlayNamedSound(key);
    recorded.push_back(testsupport::SpeechLevelDb(testsupport::TakePlayed(audio)));
  }
  const double recordingsDb = Median(recorded);
  std::printf("%zu sentences, %zu words; levels against the recordings' %.1f dBFS; pitch against "
              "the voice's default rate\n",
              kSentences.size(), [] {
                size_t n = 0;
                for (const std::string& s : kSentences) n += Words(s);
                return n;
              }(), recordingsDb);

  // A failed start of either engine only costs its rows. The diphone voice needs no such flag,
  // since main has already returned without it.
  const bool ondra = synth::OndraTts::Start("", 0, 0, speech::ShowEngineMessage);
  const bool espeak = speech::EspeakEngine::Start(1, 0, 0);
  struct Voice {
    const char* name;
    bool ok;
    std::function<void(const std::string&)> say;
  } voices[] = {
      {"diphone voice", true, [](const std::string& t) { speech::Speak(t); }},
      {"Ondra", ondra, [](const std::string& t) { speech::OndraEngine::Speak(t); }},
      {"eSpeak NG (program)", espeak, [](const std::string& t) { speech::EspeakEngine::Speak(t); }},
  };
  for (const Voice& v : voices) {
    if (!v.ok) {
      std::printf("%-22s did not start\n", v.name);
      continue;
    }
    double defaultF0 = 0;
    for (int percent : rates) {
      // Both rates are set whichever voice is being measured, so the loop needs no case per
      // engine.
      speech::SetRatePercent(percent);
      speech::EspeakEngine::SetRate(percent);
      const Measure m = MeasureVoice(audio, v.say);
      if (percent == 100) defaultF0 = m.f0;
      Row(v.name, ("RITMO " + std::to_string(percent)).c_str(), m, defaultF0, recordingsDb);
    }
  }
  // Back to the default, so that the VELOCIDADE rows below show that setting's effect alone.
  speech::SetRatePercent(100);
  speech::EspeakEngine::SetRate(100);
  if (ondra) {
    // Ondra's own fastest speed, and the speed that Sonic takes past.
    for (int speed : {5, 10}) {
      synth::OndraTts::Start("", speed, 0, speech::ShowEngineMessage);
      const Measure m =
          MeasureVoice(audio, [](const std::string& t) { speech::OndraEngine::Speak(t); });
      Row("Ondra", ("VELOCIDADE " + std::to_string(speed)).c_str(), m, 0, recordingsDb);
    }
    std::printf("Ondra: no phoneme shorter than %d ms at any VELOCIDADE\n",
                synth::kShortestPhonemeMs);
    // Ondra is finished first because ShortestPhoneme loads the voice itself, and the mbrola calls
    // take no handle: there is one synthesizer for the whole process.
    synth::OndraTts::Finish();
    ShortestPhoneme();
  }
  speech::EspeakEngine::Finish();
  for (const char* voice : {"pt-br", "mb-br4"}) {
    double defaultF0 = 0;
    // 175 is espeak-ng's default speed and goes first, as the pitch reference for 450. A row with
    // 0 wpm is a failed run, for example a voice that is not installed; its pitch and level then
    // mean nothing.
    for (int wpm : {175, 450}) {
      const Measure m = EspeakProgram(voice, wpm, scratch);
      if (wpm == 175) defaultF0 = m.f0;
      Row((std::string("espeak-ng -v ") + voice).c_str(), ("-s " + std::to_string(wpm)).c_str(), m,
          defaultF0, recordingsDb);
    }
  }
  std::printf("speech-dispatcher: its own rate parameter (RITMO 300 = +100 from VELOCIDADE's "
              "point) and its own volume; its sound does not pass through Ecoterm\n");
  // Speech ends before the scratch folder goes, since the player writes its sound there.
  speech::FinishSpeech();
  fs::remove_all(scratch);
  return 0;
}
