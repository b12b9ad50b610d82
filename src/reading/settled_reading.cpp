// The "acompanhar" speech mode over the console, the host link and speech.
#include "reading/settled_reading.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>

#include "base/codepage.h"
#include "base/host_profile.h"
#include "console/console.h"
#include "link/host_link.h"
#include "reading/active_emulator.h"
#include "reading/settled_changes.h"
#include "reading/unheard_output.h"
#include "speech/speech.h"
#include "speech/wave_player.h"

namespace reading {
namespace {

// Pieces this long (about a second of speech): a key or new host text is
// taken between them; host text is drawn during them too.
constexpr size_t kPieceChars = 16;
// A host that never pauses is still read this often (at least twice the
// settling wait).
constexpr int kLongestWaitMs = 1000;
// At most this many pieces wait (more when LIMITELINHAS lets more lines be
// read one by one); the oldest give way.
constexpr size_t kMostPieces = 200;
size_t MostPieces() { return kMostPieces + 8 * size_t(std::max(0, config::Profile().unreadLineLimit)); }
constexpr int kIdleWaitMs = 500;
constexpr int kSpeakingPollMs = 20;

struct SettledState {
  bool active = false;
  SettledChanges changes;
  UnheardOutput unheard;  // what scrolled off, margin cuts, progress lines
  std::deque<std::string> pieces;
  bool unread = false;  // host text drawn since the screen was last read
  bool mayBeSpeaking = false;  // a piece was handed to speech and may still sound
  long firstOutputMs = 0, lastOutputMs = 0;
  unsigned screenSwitches = 0;  // the emulator's count when last looked at
  std::function<void()> draw;
};

SettledState& S() {
  static SettledState state;
  return state;
}

long NowMs() {
  using namespace std::chrono;
  return long(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool ModeOn() { return config::Profile().speechMode == config::SpeechMode::Acompanhar; }

int SettleDelay() { return std::max(0, config::Profile().settleDelay); }

int LongestWait() { return std::max(kLongestWaitMs, 2 * SettleDelay()); }

// The emulated screen's rows, in Windows-1252 whatever the cells hold.
CellRows Snapshot() {
  const console::TextScreen& screen = console::Screen();
  const int rows = std::clamp(ScreenLines(), 0, screen.Rows());
  const bool oem = console::OemFont();
  CellRows out(size_t(rows), BlankCellRow());
  for (int r = 0; r < rows; ++r) {
    CellRow& row = out[size_t(r)];
    for (int c = 0; c < kSettledColumns && c < screen.Columns(); ++c) {
      const uint8_t ch = screen.Char(c, r);
      row.chars[size_t(c)] = char(oem ? codepage::OemToAnsi(ch) : ch);
      row.attrs[size_t(c)] = char(screen.Attr(c, r));
    }
  }
  return out;
}

CellSpot Cursor() {
  const console::TextScreen& screen = console::Screen();
  return {screen.region.top + screen.cursorRow, screen.region.left + screen.cursorColumn};
}

// The host put up the alternate screen or went back since the last look.
void FollowScreenSwitch() {
  SettledState& s = S();
  const term::AlternateScreenUse use = ActiveAlternateScreen();
  if (use.switches == s.screenSwitches) return;
  s.screenSwitches = use.switches;
  // The main screen as the program found it counts as heard (the end of the
  // command line that started it included), so going back says only what
  // is new.
  CellRows main;
  const int rows = std::clamp(ScreenLines(), 0, console::Screen().Rows());
  const size_t width = 2 * size_t(kSettledColumns);
  if (use.on && use.mainCells && use.mainCells->size() >= size_t(rows) * width) {
    const bool oem = console::OemFont();
    main.assign(size_t(rows), BlankCellRow());
    for (int r = 0; r < rows; ++r) {
      const uint8_t* cells = use.mainCells->data() + size_t(r) * width;
      for (int c = 0; c < kSettledColumns; ++c) {
        const uint8_t ch = cells[c] < 0x20 ? ' ' : cells[c];
        main[size_t(r)].chars[size_t(c)] = char(oem ? codepage::OemToAnsi(ch) : ch);
        main[size_t(r)].attrs[size_t(c)] = char(cells[kSettledColumns + c]);
      }
    }
  }
  s.changes.SwitchScreen(use.on, main.empty() ? nullptr : &main);
}

// The screen as it is counts as heard; nothing waits to be said.
void HearAll() {
  SettledState& s = S();
  FlushPendingOutput();
  s.screenSwitches = ActiveAlternateScreen().switches;
  const CellRows rows = Snapshot();
  s.changes.Accept(rows, Cursor());
  s.unheard.Heard(rows, Cursor());
  s.pieces.clear();
  s.unread = false;
}

// Whether the mode is on; turning it on takes the screen as heard.
bool Active() {
  SettledState& s = S();
  if (!ModeOn()) {
    if (s.active) {
      s.active = false;
      s.pieces.clear();
      s.unread = false;
    }
    return false;
  }
  if (!s.active) {
    s.active = true;
    HearAll();
  }
  return true;
}

void Queue(const std::vector<SettledText>& said) {
  SettledState& s = S();
  const bool whole = speech::SpeechServerActive();  // that engine does not hold the loop
  for (const SettledText& t : said) {
    if (whole) {
      s.pieces.push_back(t.text);
    } else {
      for (std::string& piece : SpeechPieces(t.text, kPieceChars)) s.pieces.push_back(std::move(piece));
    }
  }
  while (s.pieces.size() > MostPieces()) s.pieces.pop_front();
}

}  // namespace

void StartSettledReading() {
  S().active = false;
  Active();
}

void NoteTypedKey(uint8_t byte) {
  if (Active()) S().changes.Typed(byte);
}

void SettledKeyComing() {
  if (!Active()) return;
  SettledState& s = S();
  if (s.mayBeSpeaking) speech::StopSpeech();
  s.mayBeSpeaking = false;
  s.pieces.clear();
}

void SettledKeyHandled() {
  if (!Active()) return;
  SettledState& s = S();
  FlushPendingOutput();
  FollowScreenSwitch();
  const CellRows rows = Snapshot();
  s.changes.KeyHandled(rows, Cursor());
  s.unheard.KeyHandled(rows, Cursor());
  s.pieces.clear();
  s.unread = false;
}

void SettledHostOutput() {
  if (!Active()) return;
  SettledState& s = S();
  FlushPendingOutput();
  FollowScreenSwitch();
  const long now = NowMs();
  const CellRows rows = Snapshot();
  s.changes.Observe(rows, now);
  s.unheard.Observed(rows, Cursor(), now);
  if (!s.unread) s.firstOutputMs = now;
  s.unread = true;
  s.lastOutputMs = now;
}

void SettledIdleStep() {
  if (!Active()) return;
  SettledState& s = S();
  if (s.mayBeSpeaking && !speech::IsSpeaking()) s.mayBeSpeaking = false;
  const long now = NowMs();
  const bool settled = s.unread && (now - s.lastOutputMs >= SettleDelay() ||
                                    now - s.firstOutputMs >= LongestWait());
  const long calm = s.changes.NextCalmMs();
  if (settled || (calm >= 0 && now >= calm)) {
    FlushPendingOutput();
    FollowScreenSwitch();
    const CellRows rows = Snapshot();
    Queue(s.unheard.Settle(s.changes.Settle(rows, Cursor(), now), rows, Cursor(), now));
    s.unread = false;
  }
  Queue(s.unheard.Due(now));
  if (s.pieces.empty() || console::KeyWaiting() || hostlink::ByteAvailable() || speech::IsSpeaking())
    return;
  const std::string piece = std::move(s.pieces.front());
  s.pieces.pop_front();
  // The host's text is drawn while the piece sounds, not after it.
  speech::SetWhileSoundPlays(s.draw, hostlink::LinkDescriptor());
  speech::Speak(piece);
  speech::SetWhileSoundPlays(nullptr, -1);
  // The diphone voice has said it all by now (or a key stopped it); an
  // engine of its own goes on speaking.
  s.mayBeSpeaking = speech::SpeechServerActive() || speech::IsSpeaking();
}

int SettledWaitMs() {
  if (!ModeOn() || !S().active) return kIdleWaitMs;
  const SettledState& s = S();
  if (!s.pieces.empty()) return kSpeakingPollMs;
  const long now = NowMs();
  long due = -1;
  if (s.unread) due = std::min(s.lastOutputMs + SettleDelay(), s.firstOutputMs + LongestWait());
  const long calm = s.changes.NextCalmMs();
  if (calm >= 0 && (due < 0 || calm < due)) due = calm;
  const long progress = s.unheard.NextDueMs();
  if (progress >= 0 && (due < 0 || progress < due)) due = progress;
  if (due < 0) return kIdleWaitMs;
  return int(std::clamp(due - now, 0L, long(kIdleWaitMs)));
}

void DropSettledSpeech() { SettledKeyHandled(); }

void SetSettledDrawHook(std::function<void()> draw) { S().draw = std::move(draw); }

int PendingSettledPieces() { return int(S().pieces.size()); }

void ResetSettledReading() {
  std::function<void()> draw = std::move(S().draw);
  S() = SettledState{};
  S().draw = std::move(draw);
}

}  // namespace reading
