// The Ondra engine played through the wave player; every operation posts the
// engine-done message that wakes the console's waits. A MBROLA program that
// stops answering (engine_limits.h) makes the engine failed.
#include "speech/ondra_engine.h"

#include <SDL.h>

#include <cstdio>

#include "base/codepage.h"
#include "console/console.h"
#include "speech/engine_limits.h"
#include "speech/wave_player.h"
#include "synth/mbrola.h"
#include "synth/ondra_tts.h"

namespace speech {

// Hands each wave image the synthesizer produces to the wave player and shows engine messages to
// the user. Start clears the failure flag; a timeout during Speak sets it, and later Speak calls
// then return false at once until another Start. Busy polls the player, which lets Finish drain
// the sound before unloading the engine.
void ShowEngineMessage(const std::string& text) {
  std::string utf8 = codepage::ToUtf8(text);
  if (console::FrontendName() == "window") {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Ondra", utf8.c_str(), nullptr);
  } else if (console::Created()) {
    console::WriteLine(text);
  } else {
    std::fprintf(stderr, "%s\n", utf8.c_str());
  }
}

namespace OndraEngine {
namespace {

void PostWakeUp() { console::PostMessage(console::Message{console::kMsgEngineDone, 0, 0}); }

bool failed = false;

}  // namespace

bool Start(int voice, int speed, int pitch) {
  failed = false;
  synth::SetMbrolaAnswerLimit(kEngineLimits.mbrolaAnswerMs);
  return synth::OndraTts::Start(std::to_string(voice), speed, pitch, ShowEngineMessage);
}

bool Speak(const std::string& text) {
  if (failed) return false;
  bool fast = FastWave(), shorten = ShortenWave();
  SetFastWave(false);
  SetShortenWave(false);
  // Compared with the count after synthesis, so earlier timeouts do not matter: 2 before and 2
  // after is no failure, 2 then 3 is.
  const int timeouts = synth::MbrolaTimeouts();
  bool ok = synth::OndraTts::SpeakTo(
      text, [](const uint8_t* image, std::size_t size) { PlayWaveImage(image, size); });
  if (synth::MbrolaTimeouts() != timeouts) failed = true;
  SetFastWave(fast);
  SetShortenWave(shorten);
  PostWakeUp();
  return ok && !failed;
}

bool Busy() {
  bool busy = WaveBusy();
  if (console::KeyWaiting()) {
    Stop();
    busy = false;
  }
  PostWakeUp();
  return busy;
}

void Stop() {
  StopWave();
  PostWakeUp();
}

bool Failed() { return failed; }

// A waiting key cuts the drain short, because Busy then stops the sound and returns false, ending
// the loop.
void Finish() {
  while (Busy()) console::Pause(500);
  Stop();
  synth::OndraTts::Finish();
}

}  // namespace OndraEngine
}  // namespace speech
