// The ring of what was said.
#include "speech/speech_history.h"

#include <deque>

namespace speech {
namespace {

struct HistoryState {
  std::deque<Utterance> said;
  bool paused = false;
};

HistoryState& H() {
  static HistoryState state;
  return state;
}

}  // namespace

void RememberUtterance(const std::string& text) {
  HistoryState& h = H();
  // The search finds nothing in an empty text either, so both "" and "   " are left out.
  if (h.paused || text.find_first_not_of(' ') == std::string::npos) return;
  h.said.push_back({std::time(nullptr), text});
  while (h.said.size() > kSpeechHistorySize) h.said.pop_front();
}

size_t UtteranceCount() { return H().said.size(); }

// An index past the end throws std::out_of_range; the reference holds until that utterance is
// dropped or the history cleared.
const Utterance& UtteranceAt(size_t index) { return H().said.at(index); }

void SetHistoryPaused(bool paused) { H().paused = paused; }

// The fresh state also lifts a pause.
void ClearSpeechHistory() { H() = HistoryState(); }

}  // namespace speech
