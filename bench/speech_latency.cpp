// Speech latency: the time from asking for a short word (or a letter) to its
// first block handed over, and the real-time factor of a paragraph, for the
// diphone voice and for the Ondra engine over mbrola, side by side; then
// the time from a key's stop to silence through the real SDL audio path
// (SDL_AUDIODRIVER, dummy unless set: disk works too), and both times for
// the eSpeak NG engine; then the system speech service (speech-dispatcher
// with its eSpeak NG module, a private instance speaking into ALSA's null
// sink): from Speak to the service's word that the voice began, and from a
// key's stop to its word that the message was cancelled.
//   speech_latency [ROUNDS]   (default 20; the voice data of the build, or
//                              ECOTERM_DATA; settings from a scratch folder)
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/settings.h"
#include "base/codepage.h"
#include "base/host_profile.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "core/emulator_host.h"
#include "link/host_link.h"
#include "reading/cursor_echo.h"
#include "speech/espeak_engine.h"
#include "speech/ondra_engine.h"
#include "speech/speechd_engine.h"
#include "speech/speech.h"
#include "speech/wave_player.h"
#include "synth/diphone_synth.h"
#include "synth/diphone_translator.h"
#include "synth/mbrola.h"
#include "synth/ondra_tts.h"
#include "support/speechd_daemon.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

const char* kParagraph =
    "O terminal falante lê em voz alta tudo o que o computador central envia. Quando o "
    "usuário aperta uma tecla, ele ouve a letra; quando chega uma tela nova, ouve o campo em "
    "que o cursor parou. Escolas, bancos e hospitais de todo o Brasil usam o sistema.";

const std::vector<std::string> kWords = {"casa", "sim", "tela", "a", "ok", "menu"};

struct Result {
  double wordMs = 0, frontMs = -1, letterMs = 0, rtf = 0, seconds = 0, tookMs = 0;
};

// First block of each short word, through the front's own path for word runs.
Result Diphone(int rounds) {
  Result r;
  Clock::time_point start, first;
  bool got = false;
  size_t bytes = 0;
  auto sink = [&](const uint8_t*, size_t size) {
    if (!got) first = Clock::now(), got = true;
    bytes += size - 44;
  };
  speech::SetDiphoneBlockSink(sink);
  std::vector<double> word;
  for (int i = 0; i < rounds; ++i) {
    for (const std::string& w : kWords) {
      got = false;
      start = Clock::now();
      synth::DiphoneSynth::SpeakPhonemes(synth::PhonemeTranslator::Translate(w), false, sink);
      if (got) word.push_back(Ms(first - start));
    }
  }
  r.wordMs = Median(word);
  // The same words through the speech front (the key checks and the cutting
  // included); the console is made before the clock starts.
  speech::Speak(" ");
  std::vector<double> front;
  for (int i = 0; i < rounds; ++i) {
    for (const std::string& w : kWords) {
      got = false;
      start = Clock::now();
      speech::Speak(w);
      if (got) front.push_back(Ms(first - start));
    }
  }
  r.frontMs = Median(front);
  std::vector<double> letter;
  for (int i = 0; i < rounds; ++i) {
    got = false;
    start = Clock::now();
    synth::DiphoneSynth::SpeakPhonemes("[ /_a]", false, sink);
    if (got) letter.push_back(Ms(first - start));
  }
  r.letterMs = Median(letter);
  const std::string text = codepage::Utf8ToCp1252(kParagraph);
  bytes = 0;
  start = Clock::now();
  synth::DiphoneSynth::SpeakPhonemes(synth::PhonemeTranslator::Translate(text), false, sink);
  r.tookMs = Ms(Clock::now() - start);
  double took = r.tookMs / 1000;
  r.seconds = bytes / 11025.0;
  r.rtf = r.seconds > 0 ? took / r.seconds : 0;
  speech::SetDiphoneBlockSink(nullptr);
  return r;
}

Result Ondra(int rounds) {
  Result r;
  Clock::time_point start, first;
  bool got = false;
  size_t bytes = 0;
  auto sink = [&](const uint8_t*, size_t size) {
    if (!got) first = Clock::now(), got = true;
    bytes += size - 44;
  };
  std::vector<double> word, letter;
  for (int i = 0; i < rounds; ++i) {
    for (const std::string& w : kWords) {
      got = false;
      start = Clock::now();
      synth::OndraTts::SpeakTo(w, sink);
      if (got) word.push_back(Ms(first - start));
    }
    got = false;
    start = Clock::now();
    synth::OndraTts::SpeakTo("a", sink);
    if (got) letter.push_back(Ms(first - start));
  }
  r.wordMs = Median(word);
  r.letterMs = Median(letter);
  bytes = 0;
  start = Clock::now();
  synth::OndraTts::SpeakTo(codepage::Utf8ToCp1252(kParagraph), sink);
  r.tookMs = Ms(Clock::now() - start);
  double took = r.tookMs / 1000;
  r.seconds = bytes / 32000.0;
  r.rtf = r.seconds > 0 ? took / r.seconds : 0;
  return r;
}

// A key stops a sound that is playing on the real SDL device: the time
// from StopSpeech (what a key sets off) until nothing is sounding any more,
// and the time the first sound takes to start (the device opened once).
void KeyToSilence(int rounds) {
  setenv("ECOTERM_AUDIO", "sdl", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  speech::ResetWaveForTests();
  std::vector<uint8_t> tone(11025);  // one second of a 8-bit square wave
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 25) % 2 ? 160 : 96;
  std::vector<double> stop, start;
  for (int i = 0; i < rounds; ++i) {
    const Clock::time_point asked = Clock::now();
    speech::PlaySamples(tone.data(), tone.size(), 11025, 1, 8);
    start.push_back(Ms(Clock::now() - asked));
    usleep(40 * 1000);  // sounding now
    const Clock::time_point key = Clock::now();
    speech::StopSpeech();
    while (speech::IsSpeaking()) {
    }
    stop.push_back(Ms(Clock::now() - key));
  }
  std::printf("SDL audio (%s)  key to silence: median %6.2f ms, worst %6.2f ms; sound queued in "
              "median %6.3f ms\n",
              getenv("SDL_AUDIODRIVER"), Median(stop), *std::max_element(stop.begin(), stop.end()),
              Median(start));
  speech::FinishWave();
}

// At each speech rate (RITMO), on the real SDL device: the time a typed
// letter's recording takes to be queued (read, time-scaled, handed over:
// its first audio), and from a key's stop during a sentence to silence.
void RateLatency(int rounds) {
  setenv("ECOTERM_AUDIO", "sdl", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  speech::ResetWaveForTests();
  const std::string file = speech::LettersFolder() + "_109.wav";
  FILE* f = std::fopen(file.c_str(), "rb");
  std::vector<uint8_t> letter;
  if (f) {
    uint8_t buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) letter.insert(letter.end(), buffer, buffer + n);
    std::fclose(f);
  }
  if (letter.size() <= 44) {
    std::printf("rates: no letter recording at %s\n", file.c_str());
    return;
  }
  std::vector<uint8_t> sentence(11025 * 3);  // three seconds of a 8-bit voiced buzz
  for (size_t i = 0; i < sentence.size(); ++i) sentence[i] = (uint8_t)(128 + 60 * std::sin(i * 0.11) * ((i / 90) % 2));
  for (int percent : {100, 200, 350, 500}) {
    speech::SetSpeechRate(percent / 100.0);
    std::vector<double> first, stop;
    for (int i = 0; i < rounds; ++i) {
      const Clock::time_point typed = Clock::now();
      speech::PlaySamples(letter.data() + 44, letter.size() - 44, 11025, 1, 8);
      first.push_back(Ms(Clock::now() - typed));
      speech::StopWave();
      speech::PlaySamples(sentence.data(), sentence.size(), 11025, 1, 8);
      usleep(40 * 1000);
      const Clock::time_point key = Clock::now();
      speech::StopSpeech();
      while (speech::IsSpeaking()) {
      }
      stop.push_back(Ms(Clock::now() - key));
    }
    std::printf("rate %3d %%  typed letter queued: median %6.3f ms, worst %6.3f ms   key to "
                "silence: median %6.2f ms, worst %6.2f ms\n",
                percent, Median(first), *std::max_element(first.begin(), first.end()), Median(stop),
                *std::max_element(stop.begin(), stop.end()));
  }
  speech::SetSpeechRate(1.0);
  speech::FinishWave();
}

// The eSpeak NG engine: Speak of a short word until it returns (the whole
// word queued on the null device, so an upper bound of its first block), and
// on the SDL device the time from a stop during a sentence until silence.
void Espeak(int rounds) {
  setenv("ECOTERM_AUDIO", "null", 1);
  speech::ResetWaveForTests();
  if (!speech::EspeakEngine::Start(1, 0, 0)) {
    std::printf("eSpeak NG: did not start (install espeak-ng-data)\n");
    return;
  }
  std::vector<double> word, stop;
  for (int i = 0; i < rounds; ++i) {
    for (const std::string& w : kWords) {
      const Clock::time_point asked = Clock::now();
      speech::EspeakEngine::Speak(w);
      word.push_back(Ms(Clock::now() - asked));
    }
  }
  setenv("ECOTERM_AUDIO", "sdl", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  speech::ResetWaveForTests();
  for (int i = 0; i < rounds; ++i) {
    speech::EspeakEngine::Speak("O terminal falante l\xEA em voz alta.");
    usleep(40 * 1000);  // sounding now
    const Clock::time_point key = Clock::now();
    speech::EspeakEngine::Stop();
    while (speech::EspeakEngine::Busy(false)) {
    }
    stop.push_back(Ms(Clock::now() - key));
  }
  std::printf("%-16s word queued whole %7.3f ms   key to silence (SDL): median %6.2f ms, worst "
              "%6.2f ms\n",
              "eSpeak NG", Median(word), Median(stop), *std::max_element(stop.begin(), stop.end()));
  speech::EspeakEngine::Finish();
  speech::FinishWave();
}

// Waits (spinning: this is a measurement) until done() or 3 s have passed;
// false on the time limit.
template <typename Done>
bool SpinUntil(Done done) {
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(3);
  while (!done()) {
    if (Clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

void Speechd(int rounds) {
  namespace sd = speech::SpeechdEngine;
  testsupport::SpeechdDaemon daemon("0", true, true);
  if (!daemon.Running()) {
    std::printf("speech-dispatcher: did not start (install speech-dispatcher-espeak-ng)\n");
    return;
  }
  setenv("SPEECHD_ADDRESS", daemon.Address().c_str(), 1);
  if (!sd::Start(1, 0)) {
    std::printf("speech-dispatcher: the engine did not start\n");
    return;
  }
  std::vector<double> word, stop, request;
  int late = 0;
  for (int i = 0; i < rounds; ++i) {
    for (const std::string& w : kWords) {
      const Clock::time_point asked = Clock::now();
      sd::Speak(w);
      if (SpinUntil([] { return sd::Sounding() || !sd::Busy(); }) && sd::Busy())
        word.push_back(Ms(Clock::now() - asked));
      else
        ++late;
      SpinUntil([] { return !sd::Busy(); });
    }
  }
  for (int i = 0; i < rounds; ++i) {
    sd::Speak("O terminal falante l\xEA em voz alta tudo o que o computador central envia.");
    if (!SpinUntil([] { return sd::Sounding(); })) continue;
    usleep(40 * 1000);  // sounding now
    const Clock::time_point key = Clock::now();
    sd::Stop();
    request.push_back(Ms(Clock::now() - key));
    if (SpinUntil([] { return !sd::Busy(); })) stop.push_back(Ms(Clock::now() - key));
  }
  if (word.empty() || stop.empty()) {
    std::printf("speech-dispatcher: no begin or cancel word came back\n");
  } else {
    std::printf("%-16s word begun %7.3f ms   key to cancelled: median %6.2f ms, worst %6.2f ms "
                "(the cancel answered in %.2f ms)%s\n",
                "speech-dispatcher", Median(word), Median(stop),
                *std::max_element(stop.begin(), stop.end()), Median(request),
                late ? "   (some words ended unheard)" : "");
  }
  sd::Finish();
}

// A cursor key on a command line, from the key to its letter handed to the
// wave device (ECOTERM_AUDIO=wav:DIR, so the letter's file is read and
// written out): without the cursor echo the letter goes as the key goes;
// with it, once the host's answer (here a backspace, fed to the emulator as
// the loop feeds it) has moved the cursor. The host's own time to answer is
// not in it.
void CursorEcho(int rounds) {
  char waves[] = "/tmp/ecoterm-echo-XXXXXX";
  if (!mkdtemp(waves)) return;
  setenv("ECOTERM_AUDIO", (std::string("wav:") + waves).c_str(), 1);
  speech::ResetWaveForTests();
  if (!speech::StartSpeech(3, "").Ok()) {
    std::printf("cursor echo: speech did not start\n");
    return;
  }
  config::Profile().terminal = config::TerminalType::Vt100;
  hostlink::SetSendSink([](std::string_view) {});
  term::Emulator& emulator = core::ActiveEmulator();
  emulator.Feed("\x1b[2J\x1b[H$ echo ola mundo");
  emulator.FlushOutput();
  const uint8_t left = console::Code(console::KeyCode::Left);
  std::vector<double> before, after;
  for (int i = 0; i < rounds; ++i) {
    config::Profile().cursorEcho = false;
    Clock::time_point key = Clock::now();
    reading::NoteSpecialKey(left, false);
    emulator.Key(left);
    before.push_back(Ms(Clock::now() - key));
    emulator.Feed("\b");
    emulator.Feed("\x1b[C");
    emulator.FlushOutput();

    config::Profile().cursorEcho = true;
    key = Clock::now();
    reading::NoteSpecialKey(left, false);
    emulator.Key(left);
    emulator.Feed("\b");
    reading::CursorEchoAfterHost();
    after.push_back(Ms(Clock::now() - key));
    emulator.Feed("\x1b[C");
    emulator.FlushOutput();
  }
  std::printf("%-16s key to the letter handed over: at the key %7.3f ms, after the host's answer "
              "%7.3f ms (ratio %.2f)\n",
              "cursor echo", Median(before), Median(after),
              Median(before) > 0 ? Median(after) / Median(before) : 0.0);
  hostlink::SetSendSink(nullptr);
  core::DiscardActiveEmulator();
  speech::FinishSpeech();
  speech::FinishWave();
  std::filesystem::remove_all(waves);
}

void Print(const char* name, const Result& r) {
  if (r.frontMs >= 0) std::printf("%-16s word through Speak %7.3f ms\n", name, r.frontMs);
  std::printf("%-16s word %7.3f ms   letter %7.3f ms   paragraph: %5.2f s of audio in %7.2f ms, "
              "RTF %.5f\n",
              name, r.wordMs, r.letterMs, r.seconds, r.tookMs, r.rtf);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  setenv("ECOTERM_CONSOLE", "headless", 0);
  setenv("ECOTERM_AUDIO", "null", 0);
  char scratch[] = "/tmp/ecoterm-latency-XXXXXX";
  if (!getenv("QUIRVA_HOME") && mkdtemp(scratch)) setenv("QUIRVA_HOME", scratch, 1);
  std::string problem;
  settings::EnsureDefaultSettings(&problem);

  std::printf("median time to the first block handed over (goal: 20 ms), %d rounds\n", rounds);
  speech::ApplySpeedLevel(3);
  if (int code = synth::DiphoneSynth::Start(); code == 0) {
    Print("diphone voice", Diphone(rounds));
    synth::DiphoneSynth::Finish();
  } else {
    std::printf("diphone voice: did not start (error %d, database \"%s\"; data in %s)\n", code,
                synth::DiphoneSynth::DatabaseName().c_str(), settings::DataFolder().c_str());
  }
  if (synth::OndraTts::Start("", 0, 0, speech::ShowEngineMessage)) {
    Print("Ondra + mbrola", Ondra(rounds));
    synth::close_MBR();
  } else {
    std::printf("Ondra + mbrola: did not start (install mbrola and mbrola-br4)\n");
  }
  CursorEcho(rounds);
  KeyToSilence(rounds);
  RateLatency(rounds);
  Espeak(rounds);
  Speechd(rounds);
  if (scratch[sizeof scratch - 2] != 'X') std::filesystem::remove_all(scratch);
  return 0;
}
