// Where sound goes (ECOTERM_AUDIO): the SDL audio device, nowhere, or
// numbered .wav files in a folder.
#pragma once

#include <string>

namespace audio {

struct AudioTarget {
  enum Kind { kSdl, kNull, kWavDir } kind = kSdl;
  std::string folder;  // kWavDir
};

// ECOTERM_AUDIO=sdl|null|wav:DIR; anything else, or nothing, is sdl.
AudioTarget AudioTargetFromEnv();

// The next free numbered file in folder: 000001.wav, 000002.wav ...
std::string NextWavFileName(const std::string& folder);

}  // namespace audio
