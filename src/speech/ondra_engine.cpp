// The Ondra engine played through the wave player; every operation posts the
// engine-done message that wakes the console's waits.
#include "speech/ondra_engine.h"

#include <SDL.h>

#include <cstdio>

#include "base/codepage.h"
#include "console/console.h"
#include "speech/wave_player.h"
#include "synth/ondra_tts.h"

namespace speech {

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

}  // namespace

bool Start(int voice, int speed, int pitch) {
  return synth::OndraTts::Start(std::to_string(voice), speed, pitch, ShowEngineMessage);
}

bool Speak(const std::string& text) {
  bool fast = FastWave(), shorten = ShortenWave();
  SetFastWave(false);
  SetShortenWave(false);
  bool ok = synth::OndraTts::SpeakTo(
      text, [](const uint8_t* image, std::size_t size) { PlayWaveImage(image, size); });
  SetFastWave(fast);
  SetShortenWave(shorten);
  PostWakeUp();
  return ok;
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

void Finish() {
  while (Busy()) console::Pause(500);
  Stop();
  synth::OndraTts::Finish();
}

}  // namespace OndraEngine
}  // namespace speech
