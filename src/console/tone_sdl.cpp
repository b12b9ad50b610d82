// Looping tone player on an SDL audio device.
#include "console/tone_sdl.h"

#include <SDL.h>

#include <atomic>
#include <fstream>

#include "base/audio_target.h"
#include "console/console.h"
#include "console/quiet_libraries.h"

namespace console {
namespace {

// Plays one 8-bit wave at a time through an SDL callback, either looping or once. Play stops the
// current tone, then either writes the image to a file or fills this shared state before opening
// the device, because the callback reads it from SDL's audio thread. That thread sets the atomic
// ended flag, and ReleaseFinishedTone later closes the device from outside the callback.
struct ToneState {
  SDL_AudioDeviceID device = 0;
  std::vector<uint8_t> samples;
  size_t pos = 0;
  bool once = false;
  std::atomic<bool> ended{false};
};

ToneState& State() {
  static ToneState state;
  return state;
}

void Callback(void* user, Uint8* stream, int len) {
  auto* st = static_cast<ToneState*>(user);
  for (int i = 0; i < len; ++i) {
    if (st->samples.empty() || st->ended) {
      stream[i] = 128;
      continue;
    }
    stream[i] = st->samples[st->pos];
    st->pos = (st->pos + 1) % st->samples.size();
    // Position 0 again means every sample went out once. With 1000 samples and 512-byte buffers,
    // the second call copies 488 and fills the other 24 with 128, the silence level of unsigned
    // samples.
    if (st->once && st->pos == 0) st->ended = true;
  }
}

void Play(const std::vector<uint8_t>& wave, bool once) {
  StopTone();
  if (wave.size() <= 44) return;
  audio::AudioTarget target = audio::AudioTargetFromEnv();
  if (target.kind == audio::AudioTarget::kNull) return;
  if (target.kind == audio::AudioTarget::kWavDir) {
    std::ofstream out(audio::NextWavFileName(target.folder), std::ios::binary);
    out.write(reinterpret_cast<const char*>(wave.data()), (std::streamsize)wave.size());
    return;
  }
  ToneState& st = State();
  QuietLibraries();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    NoSoundDevice(SDL_GetError());
    return;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = 11025;
  want.format = AUDIO_U8;
  want.channels = 1;
  want.samples = 512;
  want.callback = Callback;
  want.userdata = &st;
  st.samples.assign(wave.begin() + 44, wave.end());
  st.pos = 0;
  st.once = once;
  st.ended = false;
  st.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (st.device == 0) {
    NoSoundDevice(SDL_GetError());
    st.samples.clear();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  SDL_PauseAudioDevice(st.device, 0);
}

}  // namespace

void PlayToneLoop(const std::vector<uint8_t>& wave) { Play(wave, false); }
void PlayToneOnce(const std::vector<uint8_t>& wave) {
  // A run of bells is one beep: one still sounding is left to finish.
  ToneState& st = State();
  // When tones go to files no device is open, so each call writes its own file.
  if (st.device != 0 && st.once && !st.ended) return;
  Play(wave, true);
}

void ReleaseFinishedTone() {
  ToneState& st = State();
  if (st.device != 0 && st.once && st.ended) StopTone();
}

void StopTone() {
  ToneState& st = State();
  if (st.device == 0) return;
  // Closing waits for a running callback to finish, so samples may be cleared only after it.
  SDL_CloseAudioDevice(st.device);
  st.device = 0;
  st.samples.clear();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace console
