// How long a voice may keep the program waiting before it is taken for
// dead: one table for every engine and the wave player.
#pragma once

#include <cstddef>

namespace speech {

struct EngineLimits {
  // An utterance may take this long beyond its text's own time.
  int utteranceBaseMs;
  // The text's own time: its characters at this rate, half that of the
  // slowest voice a user can set (some 8 characters a second, 80 words a
  // minute), so that a long text at a slow rate is never cut.
  int charactersPerSecond;
  // A stop (a key) must be confirmed within this.
  int stopMs;
  // An engine whose samples Ecoterm plays itself: no new samples and no
  // word of the synthesis for this long.
  int stallMs;
  // A sound block may sound this long beyond its own length.
  int waveSlackMs;
  // The MBROLA program must answer a flush within this.
  int mbrolaAnswerMs;
};

inline constexpr EngineLimits kEngineLimits{
    .utteranceBaseMs = 2500,
    .charactersPerSecond = 4,
    .stopMs = 3000,
    .stallMs = 8000,
    .waveSlackMs = 3000,
    .mbrolaAnswerMs = 10000,
};

// How long an utterance of so many characters may take.
inline long UtteranceLimitMs(size_t characters) {
  return kEngineLimits.utteranceBaseMs +
         static_cast<long>(characters * 1000 / kEngineLimits.charactersPerSecond);
}

}  // namespace speech
