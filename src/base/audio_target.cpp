// The ECOTERM_AUDIO choice of sound output.
#include "base/audio_target.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace audio {

AudioTarget AudioTargetFromEnv() {
  AudioTarget target;
  const char* env = std::getenv("ECOTERM_AUDIO");
  std::string value = env ? env : "";
  if (value == "null") {
    target.kind = AudioTarget::kNull;
  } else if (value.rfind("wav:", 0) == 0 && value.size() > 4) {
    target.kind = AudioTarget::kWavDir;
    target.folder = value.substr(4);
  }
  return target;
}

std::string NextWavFileName(const std::string& folder) {
  // Numbers continue after the highest file already there, so that several
  // players in one run (and several runs) never overwrite each other.
  static long next = 0;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (next == 0) {
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      std::string stem = entry.path().stem().string();
      if (entry.path().extension() == ".wav" && !stem.empty() &&
          stem.find_first_not_of("0123456789") == std::string::npos)
        next = std::max(next, std::atol(stem.c_str()));
    }
  }
  ++next;
  char name[32];
  std::snprintf(name, sizeof name, "/%06ld.wav", next);
  return folder + name;
}

}  // namespace audio
