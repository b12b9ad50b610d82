// The external speech engines by their type number (TIPOSAPI): one row each,
// with its name and the five operations the speech server forwards.
#pragma once

#include <span>
#include <string>

namespace speech {

// 3: the Ondra engine (MBROLA); 5 and 54: the system speech service
// (speech-dispatcher); 4 and every other type: eSpeak NG.
constexpr int kEngineOndra = 3;
constexpr int kEngineSapi4 = 4;
constexpr int kEngineSapi5 = 5;
constexpr int kEngineSapi54 = 54;

struct EngineOps {
  bool (*start)(int voice, int speed, int pitch);
  void (*speak)(const std::string& text);
  bool (*busy)(bool queuedOnly);  // queuedOnly: text still waiting, not sound
  void (*stop)();
  void (*finish)();
  // Taken for dead: its service went away or it missed a time limit of
  // engine_limits.h; the front then speaks with the diphone voice.
  bool (*failed)();
  // The speech rate in percent of the voice's own (100); null: the wave
  // player's time-scaling serves this engine.
  void (*setRate)(int percent);
};

struct EngineEntry {
  int type;
  const char* name;
  EngineOps ops;
};

std::span<const EngineEntry> Engines();
// The row of a type: its own, else the eSpeak NG row.
const EngineEntry* FindEngine(int type);

}  // namespace speech
