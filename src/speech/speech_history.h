// The last few hundred things said, with the time each was said: for the
// key that says the last one again and for the walk through them.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

namespace speech {

struct Utterance {
  std::time_t when = 0;
  std::string text;  // Windows-1252
};

constexpr size_t kSpeechHistorySize = 500;

// Called by the speech operations for what they say (texts, spelled texts,
// letters, recorded messages by their text); the oldest goes past the limit.
void RememberUtterance(const std::string& text);
// How many are kept, and one of them: 0 the oldest, Count() - 1 the last.
size_t UtteranceCount();
const Utterance& UtteranceAt(size_t index);
// While set, what is said is not remembered (saying one again, walking them).
void SetHistoryPaused(bool paused);
void ClearSpeechHistory();

}  // namespace speech
