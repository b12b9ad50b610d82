// The diphone voice's sound assembly: the unit database, the choice of units
// for each phoneme token with its fallbacks, cuts, silences, and the 64,000-
// byte sound buffer flushed to the caller's sink.
#include "synth/diphone_synth.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/family_settings.h"
#include "base/settings.h"
#include "synth/diphone_translator.h"
#include "synth/wave_header.h"

namespace synth::DiphoneSynth {
namespace {

constexpr size_t kHeaderBytes = 44;
constexpr size_t kMaxPiece = kDiphoneBufferBytes - kHeaderBytes;  // 63,956
constexpr size_t kIndexNameMax = 8;
constexpr size_t kUnitNameMax = 12;
constexpr size_t kTokenMax = 40;
constexpr size_t kTokenSlashLimit = 9;
constexpr size_t kNoiseBytes = 300;
constexpr size_t kSilenceStep = 100;
constexpr uint8_t kSilence = 128;
constexpr unsigned kRate = 11025;
// A unit played shorter than recorded stops mid-wave, which clicks: its last
// 4 ms are faded out to silence, so the length it plays stays the same.
constexpr size_t kCutFadeBytes = 44;
// A dash in the phoneme string; played as its own recording.
const char* const kDash = "_TRACO";

struct SynthState {
  std::string databaseName;
  bool started = false;
  std::vector<FolderFallback> fallbacks;
  StartProblem problem;
  std::string lettersFolder;  // with a trailing "/"
  std::string diphoneFolder;
  std::vector<uint8_t> index;  // the whole .IND
  size_t count = 0;
  int dif = -1;
  std::vector<uint8_t> buffer;
  size_t fill = kHeaderBytes;
  int position = 1;  // 1 word start, 2 after a stressed vowel, 0 afterwards
  long cutBytes = 400;
  long keepBytes = 0;
  long wordGapBytes = 100;
  bool stopped = false;  // the caller's stop check ended this utterance
  uint32_t noiseSeed = 0x2545F491u;
  // What happened below the unit being requested.
  bool madeNoise = false;
  bool gaveUp = false;
  UnitStats stats;
  // The current utterance's sink and stop check.
  const BlockSink* sink = nullptr;
  const StopCheck* stop = nullptr;
  UnitTrace trace;
};

SynthState& S() {
  static SynthState state;
  return state;
}

bool IsVowel(char c) { return std::strchr("AEIOUaeiouwy", c) != nullptr && c != 0; }
bool IsConsonant(char c) { return std::strchr("bcdfghjklmnpqrstvxz", c) != nullptr && c != 0; }
bool IsGlide(char c) { return c == 'w' || c == 'y'; }
bool IsMark(char c) { return c == '^' || c == '~'; }
bool IsStressedVowel(char c) { return std::strchr("AEIOU", c) != nullptr && c != 0; }

bool EndsWithNoCase(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && strncasecmp(s.c_str() + s.size() - n, tail, n) == 0;
}

bool SameId(const uint8_t* p, const char* id) { return strncasecmp((const char*)p, id, 4) == 0; }
uint32_t Get32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// folder + name when it exists as written, else the entry of the folder that
// matches without regard to case (recordings made on another system), else "".
std::string FindFile(const std::string& folder, const std::string& name) {
  struct stat st;
  std::string path = folder + name;
  if (stat(path.c_str(), &st) == 0) return path;
  if (name.find('/') != std::string::npos) return {};
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string found;
  while (const dirent* e = readdir(dir)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = folder + e->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

// Opens a regular file for reading (never blocking on a FIFO); -1 otherwise.
int OpenRegular(const std::string& path) {
  if (path.empty()) return -1;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

size_t ReadAt(int fd, uint8_t* into, size_t n, uint64_t offset) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, into + got, n - got, (off_t)(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += (size_t)r;
  }
  return got;
}

bool ReadWholeFile(int fd, std::vector<uint8_t>* out) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  out->assign((size_t)st.st_size, 0);
  out->resize(ReadAt(fd, out->data(), out->size(), 0));
  return true;
}

void Trace(const std::string& piece, size_t bytes) {
  if (S().trace) S().trace(piece, bytes);
}

// --- The sound buffer ---

void Flush() {
  SynthState& s = S();
  if (s.fill > kHeaderBytes && !s.stopped) {
    WriteWaveHeader(s.buffer.data(), kRate, 8, 1, (uint32_t)(s.fill - kHeaderBytes));
    if (s.sink && *s.sink) (*s.sink)(s.buffer.data(), s.fill);
    if (s.stop && *s.stop && (*s.stop)()) s.stopped = true;
  }
  s.fill = kHeaderBytes;
}

// Makes room for n more bytes (n at most kMaxPiece): flushes first when
// the fill would reach the buffer's end.
void MakeRoom(size_t n) {
  SynthState& s = S();
  if (s.fill + n >= kDiphoneBufferBytes) Flush();
}

void AppendSilence(long bytes) {
  SynthState& s = S();
  if (bytes < (long)kSilenceStep) return;
  for (long i = 0; i < bytes / (long)kSilenceStep; ++i) {
    MakeRoom(kSilenceStep);
    std::memset(s.buffer.data() + s.fill, kSilence, kSilenceStep);
    s.fill += kSilenceStep;
  }
  Trace("(silence)", (size_t)(bytes / (long)kSilenceStep * (long)kSilenceStep));
}

void AppendNoise() {
  SynthState& s = S();
  MakeRoom(kNoiseBytes);
  for (size_t i = 0; i < kNoiseBytes; ++i) {
    s.noiseSeed = s.noiseSeed * 1103515245u + 12345u;
    s.buffer[s.fill + i] = (uint8_t)(88 + (s.noiseSeed >> 16) % 80);
  }
  s.fill += kNoiseBytes;
  Trace("(noise)", kNoiseBytes);
}

// Appends up to n bytes of the file from offset: what fits in an empty
// buffer, and only what the file really holds. Returns the bytes appended.
size_t AppendFromFile(int fd, uint64_t offset, size_t n) {
  SynthState& s = S();
  n = std::min(n, kMaxPiece);
  MakeRoom(n);
  size_t got = ReadAt(fd, s.buffer.data() + s.fill, n, offset);
  s.fill += got;
  return got;
}

// Fades the last n bytes of the buffer (at most kCutFadeBytes) down to
// silence along half a cosine, ending on silence itself.
void FadeOutTail(size_t n) {
  // Gains in 1/256 for a full-length fade, from just below 1 down to 0.
  static const std::array<int, kCutFadeBytes> kGain = [] {
    std::array<int, kCutFadeBytes> g{};
    for (size_t i = 0; i < kCutFadeBytes; ++i)
      g[i] = (int)std::lround(128.0 * (1.0 + std::cos(M_PI * (double)(i + 1) / kCutFadeBytes)));
    return g;
  }();
  SynthState& s = S();
  n = std::min({n, kCutFadeBytes, s.fill - kHeaderBytes});
  uint8_t* tail = s.buffer.data() + s.fill - n;
  for (size_t i = 0; i < n; ++i) {
    const int gain = kGain[(i + 1) * kCutFadeBytes / n - 1];
    tail[i] = (uint8_t)(kSilence + ((int)tail[i] - kSilence) * gain / 256);
  }
}

// --- Units ---

// The record of a unit name in the index (byte order, a shorter name before
// a longer one it begins), or nullptr.
const uint8_t* FindUnit(const std::string& name) {
  SynthState& s = S();
  if (name.size() > kIndexNameMax) return nullptr;
  size_t lo = 0, hi = s.count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    const uint8_t* rec = s.index.data() + mid * kDiphoneIndexRecord;
    size_t len = std::min<size_t>(rec[0], kIndexNameMax);
    int c = std::memcmp(rec + 1, name.data(), std::min(len, name.size()));
    if (c == 0) c = len < name.size() ? -1 : len > name.size() ? 1 : 0;
    if (c == 0) return rec;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

bool PlayDiphone(const std::string& unit, int state, double factor) {
  SynthState& s = S();
  std::string name = unit;
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  const uint8_t* rec = FindUnit(name);
  if (!rec) return false;
  const long length = (long)rec[9] | (long)rec[10] << 8;
  const uint32_t offset = Get32(rec + 11);
  long n = length;
  if (state < 2 && name.size() > 2) {
    n = length - s.cutBytes;
    if (n < s.keepBytes) n = std::min(length, s.keepBytes);
  }
  n = std::clamp(n, 0L, length);
  size_t bytes = (size_t)(factor * (double)n);
  size_t got = s.dif >= 0 ? AppendFromFile(s.dif, offset, bytes) : 0;
  if (got < (size_t)length) FadeOutTail(got);
  Trace(name, got);
  return true;
}

// A recorded letter: the data chunk of letters folder + unit + ".wav",
// appended unchanged. False when the file is missing or not RIFF.
bool PlayLetter(const std::string& unit) {
  SynthState& s = S();
  int fd = OpenRegular(FindFile(s.lettersFolder, unit + ".wav"));
  if (fd < 0) return false;
  bool played = false;
  uint8_t head[20];
  if (ReadAt(fd, head, 20, 0) == 20 && SameId(head, "RIFF") && SameId(head + 12, "fmt ")) {
    uint64_t size = Get32(head + 16);
    uint64_t pos = 20 + size + (size & 1);
    uint8_t chunk[8];
    while (ReadAt(fd, chunk, 8, pos) == 8) {
      size = Get32(chunk + 4);
      if (SameId(chunk, "data")) {
        size_t n = std::min<size_t>(size & 0xFFFF, kDiphoneBufferBytes);
        size_t got = AppendFromFile(fd, pos + 8, n);
        Trace(unit, got);
        played = true;
        break;
      }
      pos += 8 + size + (size & 1);
    }
  }
  close(fd);
  return played;
}

void PlayUnit(std::string name, int state, double factor, bool requested) {
  SynthState& s = S();
  if (name.size() > kUnitNameMax) name.resize(kUnitNameMax);
  bool played = !name.empty() && name[0] == '_' ? PlayLetter(name) : PlayDiphone(name, state, factor);
  if (played) {
    if (requested) ++s.stats.found;
    return;
  }
  if (name.size() <= 2) {
    AppendNoise();
    s.madeNoise = true;
    return;
  }
  const char last = name.back();
  if (IsVowel(last)) {
    PlayUnit(name.substr(0, name.size() - 1), state, 0.9 * factor, false);
    PlayUnit(std::string("$") + last, state, factor, false);
  } else if (name.size() >= 7 && EndsWithNoCase(name, "CIRC")) {
    PlayUnit(name.substr(0, name.size() - 5), state, 0.9 * factor, false);
    PlayUnit("$" + name.substr(name.size() - 5), state, factor, false);
  } else if (EndsWithNoCase(name, "TIL")) {
    std::string m = name.substr(0, name.size() - 3);
    const char before = m.empty() ? 0 : m.back();
    if (!std::strchr("IUiu", before) || before == 0) {
      m += "CIRC";
      state = 2;
    }
    PlayUnit(m, state, 0.9 * factor, false);
    PlayUnit("$nn", 1, 0.9, false);
  } else {
    s.gaveUp = true;
  }
}

// One unit asked for by the phoneme string, with its fallbacks counted.
void RequestUnit(const std::string& name, double factor) {
  SynthState& s = S();
  ++s.stats.requested;
  const long foundBefore = s.stats.found;
  s.madeNoise = s.gaveUp = false;
  PlayUnit(name, s.position, factor, true);
  if (s.stats.found != foundBefore) return;
  if (s.madeNoise)
    ++s.stats.noise;
  else if (s.gaveUp)
    ++s.stats.givenUp;
}

void PlayUnitString(std::string p, double factor) {
  SynthState& s = S();
  if (p.size() > kUnitNameMax) p.resize(kUnitNameMax);
  if (p.empty()) return;
  if (p[0] == '_') {
    if (p.rfind(kDash, 0) == 0)
      RequestUnit(kDash, factor);
    else if (p.size() >= 2)
      RequestUnit("_" + std::to_string((unsigned)(uint8_t)p[1]), factor);
    return;
  }
  std::string name = "$";
  bool stressed = false;
  for (char c : p) {
    if (IsStressedVowel(c)) {
      s.position = 2;
      stressed = true;
    }
    if (c == '^') {
      RequestUnit(name + "CIRC", factor);
      name = "$";
    } else if (c == '~') {
      RequestUnit(name + "TIL", factor);
      name = "$";
    } else {
      name += c;
    }
  }
  if (name != "$") RequestUnit(name, factor);
  if (stressed) s.position = 0;
}

bool StartsWith(const std::string& t, const char* head) { return t.rfind(head, 0) == 0; }

void SplitToken(const std::string& t, double factor) {
  const size_t len = t.size();
  if (len == 0) return;
  if (len == 1) {
    PlayUnitString(t, factor);
    return;
  }
  if (len > 2) {
    // "lh" is one sound with units of its own, like "nh" and "rr".
    if (IsConsonant(t[0]) && IsConsonant(t[1]) && !StartsWith(t, "dj") && !StartsWith(t, "nh") &&
        !StartsWith(t, "lh") && !StartsWith(t, "rr") && !StartsWith(t, "ks") && !StartsWith(t, "tch")) {
      PlayUnitString(t.substr(0, 1), 1.0);
      SplitToken(t.substr(1), factor);
      return;
    }
    if (t.compare(len - 2, 2, "rr") == 0) {
      SplitToken(t.substr(0, len - 2), factor);
      PlayUnitString("rr", factor);
      return;
    }
    if (IsConsonant(t[len - 1])) {
      SplitToken(t.substr(0, len - 1), factor);
      SplitToken(t.substr(len - 1), factor);
      return;
    }
  }
  if (IsGlide(t[len - 1])) {
    const char before = t[len - 2];
    if (IsVowel(before) && len > 2) {
      SplitToken(t.substr(0, len - 1), 0.6);
      PlayUnitString(t.substr(len - 2), factor);
      return;
    }
    // A mark needs its vowel before it; "~y" alone goes on as a plain unit.
    if (IsMark(before) && len >= 3) {
      if (len > 3)
        SplitToken(before == '~' ? t.substr(0, len - 2) + "^" : t.substr(0, len - 1), 0.6);
      PlayUnitString(std::string{t[len - 3], t[len - 1], before}, factor);
      return;
    }
  }
  if (t != "_s" && t[len - 1] == 's') {
    SplitToken(t.substr(0, len - 1), 0.7);
    PlayUnitString("s", factor);
    return;
  }
  PlayUnitString(t, factor);
}

long PunctuationSilence(const std::string& token) {
  if (token == "_,") return 4000;
  if (token == "_." || token == "_:") return 8000;
  if (token == "_;") return 6000;
  return -1;
}

std::string FolderSetting(const char* key, const char* fallback) {
  std::string folder = settings::GetFamilySetting("TRADUTOR", key);
  if (folder.empty()) folder = fallback;
  folder = settings::NativePath(folder);
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

void SetDatabaseName(const std::string& name) { S().databaseName = name.substr(0, kIndexNameMax); }
std::string DatabaseName() { return S().databaseName; }

namespace {

std::string BundledFolder(const char* key) {
  std::string folder = settings::NativePath(settings::GetBundledFamilySetting("TRADUTOR", key));
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// One attempt with these folders; the state is left finished on failure.
int StartWith(const std::string& letters, const std::string& diphones, StartProblem* why) {
  SynthState& s = S();
  auto fail = [&](StartProblem::What what, std::string path, int err, int code) {
    *why = {what, std::move(path), err};
    Finish();
    return code;
  };
  s.lettersFolder = letters;
  s.diphoneFolder = diphones;
  if (!IsFolder(letters)) return fail(StartProblem::kNoFolder, letters, errno, 1);
  if (!IsFolder(diphones)) return fail(StartProblem::kNoFolder, diphones, errno, 1);
  if (s.databaseName.empty()) return fail(StartProblem::kNoDatabaseName, "", 0, 1);

  for (const char* extension : {".IND", ".DIF"}) {
    const std::string name = s.databaseName + extension;
    const std::string found = FindFile(diphones, name);
    errno = found.empty() ? ENOENT : 0;
    int fd = OpenRegular(found);
    if (fd < 0) return fail(StartProblem::kNoDatabaseFile, diphones + name, errno ? errno : EISDIR, 1);
    if (std::string(extension) == ".DIF") {
      s.dif = fd;
      continue;
    }
    bool read = ReadWholeFile(fd, &s.index);
    const int err = errno;
    close(fd);
    if (!read) return fail(StartProblem::kNoDatabaseFile, found, err, 1);
    s.count = s.index.size() / kDiphoneIndexRecord;
  }

  std::string rules = FindFile(diphones, "regras.rgr");
  if (rules.empty()) rules = diphones + "regras.rgr";
  if (!LoadDiphoneRules(rules)) return fail(StartProblem::kNoRules, rules, 0, 2);
  std::string exceptions = FindFile(diphones, "portug.exc");
  if (exceptions.empty()) exceptions = diphones + "portug.exc";
  if (!LoadDiphoneExceptions(exceptions)) return fail(StartProblem::kNoRules, exceptions, 0, 2);
  s.buffer.assign(kDiphoneBufferBytes, 0);
  s.fill = kHeaderBytes;
  s.started = true;
  return 0;
}

}  // namespace

int Start() {
  Finish();
  SynthState& s = S();
  s.fallbacks.clear();
  s.problem = {};
  // A configured folder that is not there gives way to the bundled data.
  std::string letters = FolderSetting("DIRLETRAS", "c:\\brisol\\som\\letras");
  if (!IsFolder(letters)) {
    const std::string bundled = BundledFolder("DIRLETRAS");
    if (!bundled.empty() && bundled != letters && IsFolder(bundled)) {
      s.fallbacks.push_back({"DIRLETRAS", letters, bundled});
      letters = bundled;
    }
  }
  const std::string diphones = FolderSetting("DIRDIFONES", "c:\\brisol\\som\\difones");
  StartProblem first;
  const int code = StartWith(letters, diphones, &first);
  if (code == 0) return 0;
  // The configured diphone folder is missing or lacks the database (or its
  // rules): the same database from the bundled folder, if it is there.
  const std::string bundled = BundledFolder("DIRDIFONES");
  const bool lettersMissing = first.what == StartProblem::kNoFolder && first.path == letters;
  if (!bundled.empty() && bundled != diphones && first.what != StartProblem::kNoDatabaseName &&
      !lettersMissing) {
    StartProblem second;
    if (StartWith(letters, bundled, &second) == 0) {
      s.fallbacks.push_back({"DIRDIFONES", first.path, bundled});
      return 0;
    }
  }
  s.problem = first;
  return code;
}

StartProblem LastStartProblem() { return S().problem; }
const std::vector<FolderFallback>& FolderFallbacks() { return S().fallbacks; }

bool Started() { return S().started; }

void SetTuning(int cutBytes, int keepBytes, int wordGapBytes) {
  SynthState& s = S();
  s.cutBytes = cutBytes;
  s.keepBytes = keepBytes;
  s.wordGapBytes = wordGapBytes;
}

void SpeakPhonemes(std::string_view text, bool noPauses, const BlockSink& sink,
                   const StopCheck& stop) {
  SynthState& s = S();
  if (!s.started) return;
  s.sink = &sink;
  s.stop = &stop;
  s.fill = kHeaderBytes;
  s.position = 1;
  s.stopped = false;
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n && !s.stopped) {
    if (text[pos] == '[') {
      s.position = 1;
      ++pos;
    }
    std::string token;
    auto add = [&token](char c) {
      if (token.size() < kTokenMax) token += c;
    };
    bool wordEnd = false;  // ended at "/" or "]", not at a blank
    while (pos < n) {
      const char c = text[pos++];
      if (c == ' ') break;
      if (c == ']') {
        wordEnd = true;
        break;
      }
      if (c == '/') {
        if (token.size() >= kTokenSlashLimit) {
          wordEnd = true;
          break;
        }
      } else if (c == '_') {
        add(c);
        if (pos < n) add(text[pos++]);
      } else if (c == '|') {
        token = kDash;
      } else {
        add(c);
      }
    }
    if (!noPauses) {
      long silence = PunctuationSilence(token);
      if (silence >= 0) {
        AppendSilence(silence);
        token.clear();
      }
    }
    SplitToken(token, 1.0);
    if (pos < n && wordEnd) AppendSilence(s.wordGapBytes);
  }
  Flush();
  s.sink = nullptr;
  s.stop = nullptr;
}

void Finish() {
  SynthState& s = S();
  if (s.dif >= 0) close(s.dif);
  s.dif = -1;
  s.index.clear();
  s.index.shrink_to_fit();
  s.count = 0;
  s.buffer.clear();
  s.buffer.shrink_to_fit();
  s.fill = kHeaderBytes;
  FreeDiphoneRules();
  s.started = false;
}

UnitStats Stats() { return S().stats; }
void ResetStats() { S().stats = {}; }
void SetUnitTrace(UnitTrace trace) { S().trace = std::move(trace); }

}  // namespace synth::DiphoneSynth
