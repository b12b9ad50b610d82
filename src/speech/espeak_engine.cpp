// The eSpeak NG engine: synthesis on a worker thread, its samples handed to
// the wave player on the program's thread. A synthesis that gives no news
// for the stall limit of engine_limits.h makes the engine failed, and its
// worker is left behind.
#include "speech/espeak_engine.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "base/codepage.h"
#include "console/console.h"
#include "speech/engine_limits.h"
#include "speech/wave_player.h"

extern "C" {
#include <sonic.h>
}

namespace speech::EspeakEngine {
namespace {

// eSpeak NG hands samples over in pieces of this length.
constexpr int kBufferMs = 100;
// The worker waits while this much sound (in seconds) is synthesized and
// not yet taken, so a long text never piles up in memory.
constexpr int kAheadSeconds = 20;
constexpr int kWaitMs = 20;
// The fastest rate asked of eSpeak NG itself (past 450 words a minute it
// time-scales with Sonic on its own); beyond it the engine scales too.
constexpr int kTopWordsPerMinute = 1200;
// Its voices speak some 3 dB below the recordings' speech level (a little
// more at fast rates): this volume (100 its usual, linear in amplitude)
// brings them level.
constexpr int kVolume = 142;

using Clock = std::chrono::steady_clock;

struct EngineState {
  bool started = false;
  bool failed = false;     // a synthesis stalled: its worker was left behind
  Clock::time_point newsAt;  // when the program's thread last saw news
  unsigned newsSeen = 0;
  int rate = 22050;
  int baseWordsPerMinute = espeakRATE_NORMAL;  // what Start's speed gives
  int wordsPerMinute = espeakRATE_NORMAL;
  double scaling = 1.0;  // time-scaling beyond eSpeak NG's own top
  // The time-scaling runs as one stream over an utterance (pieces scaled
  // one by one would break its pitch periods at every piece); program
  // thread only.
  sonicStream scaler = nullptr;
  float scalerSpeed = 1;
  bool scalerHolds = false;  // samples written since its last flush
  int wakeFd = -1;  // eventfd: the worker's news for the program's waits
  std::thread worker;

  std::mutex mutex;
  std::condition_variable changed;
  // Shared with the worker, under mutex.
  std::string job;  // UTF-8 text waiting for the worker
  bool hasJob = false;
  bool synthesizing = false;  // from taking a job until its synthesis ended
  bool quit = false;
  std::vector<int16_t> samples;  // synthesized, not yet handed to the player
  std::atomic<bool> cancel{false};
  std::atomic<unsigned> news{0};  // pieces of synthesis and their ends
};

EngineState& E() {
  // Never destroyed: a program that ends without Finish must not meet a
  // joinable thread in a static destructor.
  static EngineState* state = new EngineState;
  return *state;
}

void Wake() {
  const uint64_t one = 1;
  if (E().wakeFd >= 0 && write(E().wakeFd, &one, sizeof one) < 0) {
    // Only a full counter refuses, and then the program's wait wakes anyway.
  }
}

void TakeWake() {
  uint64_t count;
  if (E().wakeFd >= 0 && read(E().wakeFd, &count, sizeof count) < 0) {
    // Nothing was signalled.
  }
}

// Runs on the worker inside espeak_Synth; returning 1 ends the synthesis.
int OnSamples(short* wav, int count, espeak_EVENT*) {
  EngineState& e = E();
  ++e.news;
  if (e.cancel) return 1;
  if (wav && count > 0) {
    std::unique_lock<std::mutex> lock(e.mutex);
    e.samples.insert(e.samples.end(), wav, wav + count);
    Wake();
    const size_t limit = (size_t)e.rate * kAheadSeconds;
    e.changed.wait(lock, [&e, limit] { return e.cancel || e.samples.size() < limit; });
  }
  return e.cancel ? 1 : 0;
}

void WorkerLoop() {
  EngineState& e = E();
  std::unique_lock<std::mutex> lock(e.mutex);
  for (;;) {
    e.changed.wait(lock, [&e] { return e.quit || e.hasJob; });
    if (e.quit) return;
    std::string text = std::move(e.job);
    e.hasJob = false;
    lock.unlock();
    if (!e.cancel)
      espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                   espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
    lock.lock();
    e.synthesizing = false;
    ++e.news;
    e.changed.notify_all();
    Wake();
  }
}

// One wait for the worker's news. The console's event wait also pumps and
// wakes on keys; without a console (a command-line speaker) none is made,
// and with instant pauses the worker's real progress is still waited for.
void WaitForWorker() {
  EngineState& e = E();
  if (console::Created() && !console::InstantPauses()) {
    console::WaitForEvents(kWaitMs, e.wakeFd);
  } else {
    if (console::Created()) console::PumpMessages();
    pollfd fd{e.wakeFd, POLLIN, 0};
    poll(&fd, 1, kWaitMs);
  }
  TakeWake();
}

bool KeyStops() { return StopOnKey() && console::Created() && console::KeyWaiting(); }

// True when the worker gave no news for the stall limit while the program
// waited for it (a worker held back by samples not yet taken is no stall).
bool Stalled() {
  EngineState& e = E();
  const Clock::time_point now = Clock::now();
  const unsigned news = e.news.load();
  if (news != e.newsSeen) {
    e.newsSeen = news;
    e.newsAt = now;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    if (!e.synthesizing || e.samples.size() >= (size_t)e.rate * kAheadSeconds) {
      e.newsAt = now;
      return false;
    }
  }
  return now - e.newsAt > std::chrono::milliseconds(kEngineLimits.stallMs);
}

// The worker stopped answering: nothing more is spoken, and it is not
// waited for again.
void Fail() {
  EngineState& e = E();
  e.failed = true;
  e.cancel = true;
  e.changed.notify_all();
  StopWave();
}

bool TextPending() {
  EngineState& e = E();
  std::lock_guard<std::mutex> lock(e.mutex);
  return e.synthesizing || !e.samples.empty();
}

// Hands what the worker made to the wave player. A piece goes out when it
// fills a block, or at once while the player has little left to sound, so
// the first word starts without waiting for the rest. True while text is
// still pending.
// The samples of piece time-scaled by the engine's scaling; last flushes
// what the stream still holds (the utterance's end).
std::vector<int16_t> Scaled(const std::vector<int16_t>& piece, bool last) {
  EngineState& e = E();
  const float speed = static_cast<float>(e.scaling);
  if (e.scaler && e.scalerSpeed != speed) {
    sonicDestroyStream(e.scaler);
    e.scaler = nullptr;
  }
  if (!e.scaler) {
    e.scaler = sonicCreateStream(e.rate, 1);
    if (!e.scaler) return piece;
    sonicSetSpeed(e.scaler, speed);
    e.scalerSpeed = speed;
    e.scalerHolds = false;
  }
  if (!piece.empty()) {
    sonicWriteShortToStream(e.scaler, const_cast<short*>(piece.data()), (int)piece.size());
    e.scalerHolds = true;
  }
  if (last) {
    sonicFlushStream(e.scaler);
    e.scalerHolds = false;
  }
  std::vector<int16_t> out((size_t)std::max(0, sonicSamplesAvailable(e.scaler)));
  const int got = sonicReadShortFromStream(e.scaler, out.data(), (int)out.size());
  out.resize((size_t)std::max(0, got));
  return out;
}

void DropScaled() {
  EngineState& e = E();
  if (e.scaler) sonicDestroyStream(e.scaler);
  e.scaler = nullptr;
  e.scalerHolds = false;
}

// Hands what the worker made to the wave player. A piece goes out when it
// fills a block, or at once while the player has little left to sound, so
// the first word starts without waiting for the rest. True while text is
// still pending.
bool Feed() {
  EngineState& e = E();
  std::vector<int16_t> piece;
  bool more, last;
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    const bool ended = !e.synthesizing;
    const size_t blockSamples = kWaveBlockBytes / 2;
    if (!e.samples.empty() &&
        (ended || e.samples.size() >= blockSamples || BlocksInFlight() < 2)) {
      const size_t n = std::min(e.samples.size(), blockSamples);
      piece.assign(e.samples.begin(), e.samples.begin() + (long)n);
      e.samples.erase(e.samples.begin(), e.samples.begin() + (long)n);
      e.changed.notify_all();
    }
    more = e.synthesizing || !e.samples.empty();
    last = ended && e.samples.empty();
  }
  if (e.scaling != 1.0 && (!piece.empty() || (last && e.scalerHolds)))
    piece = Scaled(piece, last);
  if (!piece.empty()) {
    // The wave player's own time-scaling belongs to the other voices.
    const double rate = SpeechRate();
    SetSpeechRate(1.0);
    PlaySamples(reinterpret_cast<const uint8_t*>(piece.data()), piece.size() * 2,
                (unsigned)e.rate, 1, 16);
    SetSpeechRate(rate);
  }
  return more;
}

// The voices in VOZ order: Brazilian Portuguese first, then every other
// voice, each group sorted by name. MBROLA voices (identifier "mb/...") are
// left out: they need voice data of their own that eSpeak NG lacks.
struct VoiceEntry {
  std::string name;
  std::string identifier;
  bool brazilian;
};

bool SpeaksBrazilian(const espeak_VOICE* v) {
  // languages: pairs of a priority byte and a zero-ended name, then a zero.
  for (const char* p = v->languages; p && *p;) {
    std::string language = p + 1;
    if (language == "pt-br") return true;
    p += 1 + language.size() + 1;
  }
  return false;
}

std::vector<VoiceEntry> OrderedVoices() {
  std::vector<VoiceEntry> voices;
  const espeak_VOICE** list = espeak_ListVoices(nullptr);
  for (; list && *list; ++list) {
    const espeak_VOICE* v = *list;
    if (!v->name || !v->identifier) continue;
    if (std::string(v->identifier).rfind("mb/", 0) == 0) continue;
    voices.push_back({v->name, v->identifier, SpeaksBrazilian(v)});
  }
  std::stable_sort(voices.begin(), voices.end(), [](const VoiceEntry& a, const VoiceEntry& b) {
    if (a.brazilian != b.brazilian) return a.brazilian;
    if (a.name != b.name) return a.name < b.name;
    return a.identifier < b.identifier;
  });
  return voices;
}

// VELOCIDADE to words per minute: 1 to 10 (the scale of every engine type
// but 4) go from 80 to 440 in steps of 40, 5 being 240; above 10 the value
// is words per minute already (SAPI 4's unit), held to eSpeak NG's 80..450.
int WordsPerMinute(int speed) {
  if (speed <= 10) return 80 + (speed - 1) * 40;
  return std::clamp(speed, 80, 450);
}

// TOM to eSpeak NG's pitch (0..100, 50 its usual): 1 to 100 are taken as
// they are; above 100 the value is a base pitch in hertz (SAPI 4's unit),
// 120 Hz giving 50 and every 2 Hz one step, held to 0..100.
int PitchFor(int pitch) {
  if (pitch <= 100) return pitch;
  return std::clamp(50 + (pitch - 120) / 2, 0, 100);
}

// The library is initialised once for the process and never terminated:
// eSpeak NG cannot be initialised again after espeak_Terminate (its internal
// thread then deadlocks the second termination), and a restart of the engine
// must not hang the program.
bool InitializeLibrary() {
  static const bool ok = [] {
    espeak_ng_InitializePath(nullptr);  // ESPEAK_DATA_PATH, else the installed data
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    if (context) espeak_ng_ClearErrorContext(&context);
    return status == ENS_OK &&
           espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, kBufferMs, nullptr) == ENS_OK;
  }();
  return ok;
}

}  // namespace

std::vector<std::string> VoiceNames() {
  std::vector<std::string> names;
  if (!InitializeLibrary()) return names;
  for (const VoiceEntry& v : OrderedVoices()) names.push_back(v.name);
  return names;
}

bool Start(int voice, int speed, int pitch) {
  EngineState& e = E();
  if (e.started) Finish();
  // A worker left behind may still be inside the library.
  if (e.failed || !InitializeLibrary()) return false;
  const std::vector<VoiceEntry> voices = OrderedVoices();
  if (voices.empty()) return false;
  // VOZ 0 counts as 1; a number past the list gets the first voice.
  size_t index = voice <= 1 || (size_t)voice > voices.size() ? 0 : (size_t)voice - 1;
  if (espeak_SetVoiceByName(voices[index].identifier.c_str()) != EE_OK &&
      espeak_SetVoiceByName(voices[index].name.c_str()) != EE_OK)
    return false;
  // The parameters outlive a change of voice: 175 wpm and pitch 50 are what
  // every voice speaks with by itself.
  e.baseWordsPerMinute = speed > 0 ? WordsPerMinute(speed) : espeakRATE_NORMAL;
  SetRate(100);
  espeak_SetParameter(espeakPITCH, pitch > 0 ? PitchFor(pitch) : 50, 0);
  espeak_SetParameter(espeakVOLUME, kVolume, 0);
  e.rate = espeak_ng_GetSampleRate();
  if (e.rate < 1000) e.rate = 22050;
  e.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  espeak_SetSynthCallback(OnSamples);
  e.quit = e.hasJob = e.synthesizing = false;
  e.cancel = false;
  e.samples.clear();
  e.worker = std::thread(WorkerLoop);
  e.started = true;
  return true;
}

// Returns when the whole text is synthesized and queued on the wave player
// (as the other engines do, so nothing waits for a later poll to sound), or
// at once when a key stops it; the program's thread keeps pumping meanwhile.
void Speak(const std::string& text) {
  EngineState& e = E();
  // Control characters count as blanks: eSpeak NG reads some as commands.
  std::string clean = text;
  for (char& c : clean)
    if ((unsigned char)c < ' ') c = ' ';
  const size_t first = clean.find_first_not_of(' ');
  if (first == std::string::npos) return;
  std::string trimmed = clean.substr(first, clean.find_last_not_of(' ') - first + 1);
  if (trimmed.size() == 1 && trimmed[0] >= '0' && trimmed[0] <= '9') trimmed += '.';
  if (!e.started || e.failed || KeyStops()) return;
  e.newsAt = Clock::now();
  while (Feed()) {  // what an earlier text left, should there be any
    if (KeyStops()) return Stop();
    if (Stalled()) return Fail();
    WaitForWorker();
  }
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    e.cancel = false;
    e.job = codepage::ToUtf8(trimmed);
    e.hasJob = e.synthesizing = true;
    e.changed.notify_all();
  }
  e.newsAt = Clock::now();
  while (Feed()) {
    if (KeyStops()) return Stop();
    if (Stalled()) return Fail();
    WaitForWorker();
  }
}

bool Busy(bool queuedOnly) {
  if (!E().started || E().failed) return false;
  if (KeyStops()) {
    Stop();
    return false;
  }
  if (TextPending() && Stalled()) {
    Fail();
    return false;
  }
  const bool pending = TextPending() && Feed();
  if (queuedOnly) return pending;
  return pending || WaveBusy();
}

void Stop() {
  EngineState& e = E();
  if (e.started) {
    std::unique_lock<std::mutex> lock(e.mutex);
    e.cancel = true;
    if (e.hasJob) e.synthesizing = false;  // the worker never took it
    e.hasJob = false;
    e.job.clear();
    e.samples.clear();
    e.changed.notify_all();
    // The callback answers the cancel within one piece of synthesis; a
    // worker that does not is left behind.
    if (!e.failed &&
        !e.changed.wait_for(lock, std::chrono::milliseconds(kEngineLimits.stallMs),
                            [&e] { return !e.synthesizing; }))
      e.failed = true;
    e.samples.clear();
  }
  DropScaled();
  StopWave();
}

void SetRate(int percent) {
  EngineState& e = E();
  const long wanted = std::max(1L, (long)e.baseWordsPerMinute * std::clamp(percent, 10, 1000) / 100);
  e.wordsPerMinute = (int)std::clamp<long>(wanted, espeakRATE_MINIMUM, kTopWordsPerMinute);
  e.scaling = wanted > kTopWordsPerMinute ? (double)wanted / kTopWordsPerMinute : 1.0;
  espeak_SetParameter(espeakRATE, e.wordsPerMinute, 0);
}

int WordsPerMinuteInUse() { return E().wordsPerMinute; }
double ScalingInUse() { return E().scaling; }

bool Failed() { return E().failed; }

void Finish() {
  EngineState& e = E();
  if (!e.started) return;
  Stop();
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    e.quit = true;
    e.changed.notify_all();
  }
  if (e.failed)
    e.worker.detach();
  else if (e.worker.joinable())
    e.worker.join();
  if (e.wakeFd >= 0) close(e.wakeFd);
  e.wakeFd = -1;
  e.started = false;
}

}  // namespace speech::EspeakEngine
