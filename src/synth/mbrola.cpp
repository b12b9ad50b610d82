// The MBROLA library calls over a child `mbrola -e DB - -.raw` process.
#include "synth/mbrola.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <vector>

// Handed to posix_spawn so that the child runs with this process's environment.
extern char** environ;

namespace synth {

// Belongs to the caller from init_Phone until close_Phone. The points are (position, frequency)
// pairs kept in the order they were appended, neither sorted nor range-checked.
struct MbrolaPhone {
  std::string name;
  float length = 0;
  std::vector<std::pair<float, float>> points;
};

namespace {

// A zero-length phoneme that the voice cannot know: mbrola reports it on
// standard error after it has written the samples of the flush before it,
// which tells us that those samples are all in the pipe.
constexpr const char* kSyncPhoneme = "ecoterm_sync";

// One process and one set of buffers serve all the calls, and nothing here locks, so calls from
// several threads have to be serialised by the caller. The settings (program, volume, rename,
// clone) reach mbrola as arguments, so a change counts from the next StartProcess.
struct State {
  std::string program = "mbrola";
  int answerLimitMs = 20000;
  int timeouts = 0;  // answers that never came, since the start
  std::string database;
  std::string rename, clone;
  // Above zero only while there is a child to kill and reap.
  pid_t pid = -1;
  // Our ends of the child's three pipes, non-blocking; -1 when closed.
  int in = -1, out = -1, err = -1;
  bool alive = false;
  bool pendingInput = false;    // lines written since the last flush
  std::string partialLine;      // write_MBR text without its line end yet
  // Raw bytes, two per sample. They survive the death of the program, so what it delivered before
  // can still be read.
  std::deque<uint8_t> samples;  // bytes read from the program, not yet taken
  std::string errText;          // standard error, an unfinished line
  // Only ever compared with an earlier value of itself, so a restart need not set it back to zero.
  int syncsSeen = 0;
  int lastError = kMbrOk;
  std::string lastErrorText;
  // Non-zero keeps lines about unknown diphones out of lastError.
  int noError = 1;
  int freq = 16000;
  float volume = 1.0f;
  MbrolaParser* parser = nullptr;
} g;

void SetError(int code, const std::string& text) {
  g.lastError = code;
  g.lastErrorText = text;
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which by default ends the whole host
// process. Ignored, it turns into a failed write that Pump handles. A handler the host installed
// itself is left in place.
void IgnoreSigpipe() {
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
    signal(SIGPIPE, SIG_IGN);
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Can be called in any state, since CloseFd and the pid test make a second call do nothing.
// Samples already read are kept on purpose; callers that want them gone clear them themselves.
void StopProcess() {
  CloseFd(g.in);
  CloseFd(g.out);
  CloseFd(g.err);
  // The test matters: kill with -1 would signal every process this user may signal.
  if (g.pid > 0) {
    kill(g.pid, SIGKILL);
    // Reaps the child so that no zombie stays behind; a signal arriving meanwhile only restarts
    // the wait.
    while (waitpid(g.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  g.pid = -1;
  g.alive = false;
  g.pendingInput = false;
  g.partialLine.clear();
  g.errText.clear();
}

// StopProcess clears the pipes and the half-read lines, then the reason is stored. The timeout
// paths overwrite the code with kMbrTimeout afterwards but keep this text.
void Died(const std::string& why) {
  StopProcess();
  SetError(kMbrNoSynthesizer, why);
}

// One line of standard error.
void ErrorLine(const std::string& line) {
  // Tested before "unknown", or our own marker would be reported as a diphone missing from the
  // voice.
  if (line.find(kSyncPhoneme) != std::string::npos) {
    // Each sync phoneme gives two lines (into it and out of it).
    if (line.find(std::string(kSyncPhoneme) + "-") != std::string::npos) ++g.syncsSeen;
    return;
  }
  if (line.empty()) return;
  if (line.find("unknown") != std::string::npos) {
    if (!g.noError) SetError(kMbrUnknownDiphone, line);
  } else {
    SetError(kMbrRefusedLine, line);
  }
}

// Reads what is ready on stdout/stderr and writes what can be written of
// toWrite, waiting at most timeoutMs in poll. False when the program stopped.
bool Pump(std::string* toWrite, int timeoutMs) {
  // After a death the descriptors are -1, so callers get false here instead of polling nothing.
  if (!g.alive) return false;
  pollfd fds[3] = {{g.out, POLLIN, 0}, {g.err, POLLIN, 0}, {g.in, 0, 0}};
  // Room for writing is asked for only when there is text; otherwise poll would return at once
  // every time, and the waiting loops would spin. With events 0, poll still reports an error or
  // hang-up on the pipe.
  if (toWrite && !toWrite->empty()) fds[2].events = POLLOUT;
  int n = poll(fds, 3, timeoutMs);
  // An interrupted poll counts as a turn without progress: the caller's loop comes round again.
  if (n < 0) return errno == EINTR;
  uint8_t buffer[65536];
  // Standard output is served before the check on the input pipe, so samples written just before
  // the program ended are taken over, up to one buffer per call. A read of 0 bytes means that the
  // program closed its output.
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    ssize_t got = read(g.out, buffer, sizeof buffer);
    if (got > 0) {
      g.samples.insert(g.samples.end(), buffer, buffer + got);
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      Died("mbrola stopped");
      return false;
    }
  }
  if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
    ssize_t got = read(g.err, buffer, sizeof buffer);
    if (got > 0) {
      // A read can end in the middle of a line. Whole lines go to ErrorLine and the tail waits in
      // errText for the next read.
      g.errText.append(reinterpret_cast<char*>(buffer), got);
      size_t end;
      while ((end = g.errText.find('\n')) != std::string::npos) {
        ErrorLine(g.errText.substr(0, end));
        g.errText.erase(0, end + 1);
      }
    }
  }
  if (fds[2].revents & (POLLERR | POLLHUP)) {
    Died("mbrola stopped");
    return false;
  }
  if ((fds[2].revents & POLLOUT) && toWrite && !toWrite->empty()) {
    ssize_t put = write(g.in, toWrite->data(), toWrite->size());
    if (put > 0) {
      // A pipe may take only part of the text; the rest stays in the caller's string for the next
      // turn.
      toWrite->erase(0, put);
    } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
      Died("mbrola stopped");
      return false;
    }
  }
  return true;
}

// Sends text completely, reading output meanwhile so neither side blocks.
bool Send(std::string text) {
  auto last = std::chrono::steady_clock::now();
  while (!text.empty()) {
    size_t before = text.size() + g.samples.size();
    if (!Pump(&text, 1000)) return false;
    auto now = std::chrono::steady_clock::now();
    if (text.size() + g.samples.size() != before) last = now;
    if (now - last > std::chrono::milliseconds(g.answerLimitMs)) {
      Died("mbrola does not answer");
      g.lastError = kMbrTimeout;
      ++g.timeouts;
      return false;
    }
  }
  return true;
}

// Flushes and waits until every sample of the input so far has been read.
bool Sync() {
  // Taken before sending, because Pump may already read the report while Send is still running.
  int wanted = g.syncsSeen + 1;
  if (!Send(std::string("#\n") + kSyncPhoneme + " 0\n#\n")) return false;
  auto last = std::chrono::steady_clock::now();
  while (g.syncsSeen < wanted) {
    size_t before = g.samples.size() + g.errText.size();
    if (!Pump(nullptr, 1000)) return false;
    auto now = std::chrono::steady_clock::now();
    if (g.samples.size() + g.errText.size() != before) last = now;
    if (now - last > std::chrono::milliseconds(g.answerLimitMs)) {
      Died("mbrola does not answer");
      g.lastError = kMbrTimeout;
      ++g.timeouts;
      return false;
    }
  }
  // The samples were written before the report: take what is in the pipe.
  while (g.alive) {
    pollfd fd{g.out, POLLIN, 0};
    // Goes on only while data is waiting. A mere hang-up would make Pump declare the program dead,
    // although this flush is complete.
    if (poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLIN)) break;
    if (!Pump(nullptr, 0)) return false;
  }
  g.pendingInput = false;
  return true;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// The whole word has to be a number: "80" passes, while "80ms" leaves *end at 'm' and fails. errno
// catches overflow, isfinite catches "inf" and "nan", which strtod accepts.
bool Number(const std::string& word, double low, double high) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(word.c_str(), &end);
  if (*end != '\0' || errno != 0 || !std::isfinite(v)) return false;
  return v >= low && v <= high;
}

// MBROLA's input syntax for a phoneme line: name, duration in ms, then pairs
// of (position %, frequency Hz). Out-of-range values that make the program
// abort are refused too.
bool ValidPhonemeLine(const std::string& line) {
  std::vector<std::string> words = Words(line);
  // Name and duration plus complete pairs always make an even count: "a 80 0 120 100 110" has 6
  // words and passes, "a 80 50" has 3 and is refused.
  if (words.size() < 2 || words.size() % 2 != 0) return false;
  if (words[0].size() > 64) return false;
  if (!Number(words[1], 0, 10000)) return false;
  for (size_t i = 2; i + 1 < words.size(); i += 2)
    if (!Number(words[i], -1000, 1000) || !Number(words[i + 1], 0, 5000)) return false;
  return true;
}

// Any earlier process is stopped first. True means that the program has loaded the database and
// answered one flush; on failure after the spawn, Sync has already stopped the child.
bool StartProcess() {
  StopProcess();
  std::string program = FindMbrolaProgram();
  if (program.empty()) {
    SetError(kMbrNoSynthesizer, "mbrola program not found");
    return false;
  }
  if (access(g.database.c_str(), R_OK) != 0) {
    SetError(kMbrNoSynthesizer, "cannot read database " + g.database);
    return false;
  }
  IgnoreSigpipe();
  int inPipe[2], outPipe[2], errPipe[2];
  // With O_CLOEXEC the child inherits just the three copies made by dup2 below. Other programs
  // started by the host do not inherit the pipes either, which would keep them open after we close
  // them.
  if (pipe2(inPipe, O_CLOEXEC) != 0) return false;
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    close(inPipe[0]);
    close(inPipe[1]);
    return false;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]}) close(fd);
    return false;
  }
  std::vector<std::string> args = {program, "-e"};
  if (g.volume != 1.0f) {
    args.push_back("-v");
    args.push_back(std::to_string(g.volume));
  }
  if (!g.rename.empty()) {
    args.push_back("-R");
    args.push_back(g.rename);
  }
  if (!g.clone.empty()) {
    args.push_back("-C");
    args.push_back(g.clone);
  }
  args.push_back(g.database);
  args.push_back("-");
  args.push_back("-.raw");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must be complete by now: another push_back
  // could move the strings. It also has to outlive the spawn call.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here. If we kept the write end of its output, read would never
  // report the end after the program stopped.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    for (int fd : {inPipe[1], outPipe[0], errPipe[0]}) close(fd);
    SetError(kMbrNoSynthesizer, "cannot start mbrola");
    return false;
  }
  g.pid = pid;
  g.in = inPipe[1];
  g.out = outPipe[0];
  g.err = errPipe[0];
  // Non-blocking, because a blocking write of a long text could stall us while mbrola itself is
  // stalled on a full output pipe.
  for (int fd : {g.in, g.out, g.err}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  g.alive = true;
  g.samples.clear();
  // The program loads the database before reading input; a database it
  // refuses ends it, which the first flush sees.
  if (!Sync()) {
    // Keeps a more exact message, from a timeout or from standard error, if there is one.
    if (g.lastError == kMbrOk) SetError(kMbrNoSynthesizer, "mbrola refused " + g.database);
    return false;
  }
  g.samples.clear();
  return true;
}

// Without a buffer it returns the full length, so a caller can ask for the size first. Otherwise
// it cuts to size - 1 and always terminates: "mbrola" into 5 bytes gives "mbro" and returns 4.
int Copy(char* buffer, int size, const std::string& text) {
  if (!buffer || size <= 0) return static_cast<int>(text.size());
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// The bias puts a set bit at position 7 or above, and the highest set bit gives the exponent. For
// 1000: 1132 has bit 10 on top, exponent 3, mantissa (1132 >> 6) & 15 = 1, so 0x31 is inverted to
// 0xCE.
uint8_t LinearToUlaw(int sample) {
  const int kBias = 0x84, kClip = 32635;
  int sign = (sample >> 8) & 0x80;
  if (sign) sample = -sample;
  if (sample > kClip) sample = kClip;
  sample += kBias;
  int exponent = 7;
  for (int mask = 0x4000; (sample & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  int mantissa = (sample >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

// Negative samples are mapped by -sample - 1, so -1 becomes 0 and -32768 fits as 32767. For 1000:
// top bit 9 gives exponent 2, mantissa (1000 >> 5) & 15 = 15, so 0xAF ^ 0x55 = 0xFA. Exponent 0
// shifts by 4, the same step as exponent 1.
uint8_t LinearToAlaw(int sample) {
  int sign = sample >= 0 ? 0x80 : 0;
  if (!sign) sample = -sample - 1;
  if (sample > 32767) sample = 32767;
  int exponent = 7;
  for (int mask = 0x4000; (sample & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  int mantissa = (sample >> (exponent == 0 ? 4 : exponent + 3)) & 0x0F;
  return static_cast<uint8_t>((sign | (exponent << 4) | mantissa) ^ 0x55);
}

}  // namespace

// Drops the previous process with its samples and errors, so a failed call leaves no synthesizer
// running. Null for rename or clone means that the option is not passed.
int init_rename_MBR(const char* dbaseName, const char* rename, const char* clone) {
  StopProcess();
  g.samples.clear();
  g.syncsSeen = 0;
  SetError(kMbrOk, "");
  g.database = dbaseName ? dbaseName : "";
  g.rename = rename ? rename : "";
  g.clone = clone ? clone : "";
  if (g.database.empty() || !StartProcess()) {
    if (g.lastError == kMbrOk) SetError(kMbrNoSynthesizer, "no database");
    StopProcess();
    return -1;
  }
  // Whatever the program reported while starting is forgotten once it runs.
  SetError(kMbrOk, "");
  return 0;
}

int init_MBR(const char* dbaseName) { return init_rename_MBR(dbaseName, nullptr, nullptr); }

// Cuts the text into lines, checks each, and sends the good ones together. Text after the last
// newline is held back: "a 8" followed by "0\n" arrives as the one line "a 80". A refused line
// makes the result -1, but the valid lines around it are still sent.
int write_MBR(const char* buffer) {
  if (!buffer) return -1;
  if (!g.alive) {
    SetError(kMbrNoSynthesizer, "mbrola is not running");
    return -1;
  }
  std::string text = g.partialLine + buffer;
  g.partialLine.clear();
  std::string toSend;
  bool refused = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      g.partialLine = text.substr(start);
      break;
    }
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Turns CR into a blank too, so text with Windows line ends passes the "#" test and the
    // phoneme check.
    for (char& c : line)
      if (c == '\r' || c == '\t' || c == '\0') c = ' ';
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    line.erase(0, first);
    if (line[0] == ';') {
      continue;  // comments change nothing in the sound
    }
    if (line == "#" || line.rfind("# ", 0) == 0) {
      // Phonemes collected so far have to go out before the flush, or they would be spoken after
      // it.
      if (!toSend.empty() && !Send(toSend)) return -1;
      toSend.clear();
      if (!Sync()) return -1;
      continue;
    }
    if (!ValidPhonemeLine(line)) {
      SetError(kMbrRefusedLine, "Fatal error in line: " + line);
      refused = true;
      continue;
    }
    toSend += line + "\n";
  }
  if (!toSend.empty()) {
    // Set before sending, so that reset_MBR knows there is sound to wait for and throw away.
    g.pendingInput = true;
    if (!Send(toSend)) return -1;
  }
  // Warnings that are already there belong to what was sent.
  if (g.alive) Pump(nullptr, 0);
  return refused ? -1 : static_cast<int>(std::strlen(buffer));
}

// An unfinished last line is completed and sent first. Its result is not checked: a refused line
// stays in lastError while the rest is flushed, and if the program died, Sync fails too.
int flush_MBR() {
  if (!g.alive) {
    SetError(kMbrNoSynthesizer, "mbrola is not running");
    return -1;
  }
  if (!g.partialLine.empty()) {
    std::string rest = g.partialLine + "\n";
    g.partialLine.clear();
    write_MBR(rest.c_str());
  }
  return Sync() ? 0 : -1;
}

// Never waits for sound: it returns what is there, possibly 0, and looks at the pipe only when
// less than one sample is buffered. Call flush_MBR first to have everything written so far.
int read_MBR(short* buffer, int wanted) {
  if (!buffer || wanted <= 0) return 0;
  if (g.samples.size() < 2 && g.alive) {
    pollfd fd{g.out, POLLIN, 0};
    if (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) Pump(nullptr, 0);
  }
  size_t count = std::min(g.samples.size() / 2, static_cast<size_t>(wanted));
  for (size_t i = 0; i < count; ++i) {
    // Low byte first: 0x34 0x12 gives 0x1234. An odd byte at the end stays in the queue until its
    // partner arrives.
    uint16_t lo = g.samples[2 * i], hi = g.samples[2 * i + 1];
    buffer[i] = static_cast<short>(static_cast<uint16_t>(lo | (hi << 8)));
  }
  g.samples.erase(g.samples.begin(), g.samples.begin() + 2 * count);
  return static_cast<int>(count);
}

// The buffer needs two bytes per wanted sample for kMbrLin16 and one for the other three formats.
// The result counts samples, not bytes.
int readtype_MBR(void* buffer, int wanted, MbrolaAudioType type) {
  if (!buffer || wanted <= 0) return 0;
  std::vector<short> samples(wanted);
  int n = read_MBR(samples.data(), wanted);
  if (n <= 0) return n;
  switch (type) {
    case kMbrLin16:
      std::memcpy(buffer, samples.data(), n * sizeof(short));
      break;
    case kMbrLin8:
      for (int i = 0; i < n; ++i)
        static_cast<uint8_t*>(buffer)[i] = static_cast<uint8_t>((samples[i] >> 8) + 128);
      break;
    case kMbrUlaw:
      for (int i = 0; i < n; ++i) static_cast<uint8_t*>(buffer)[i] = LinearToUlaw(samples[i]);
      break;
    case kMbrAlaw:
      for (int i = 0; i < n; ++i) static_cast<uint8_t*>(buffer)[i] = LinearToAlaw(samples[i]);
      break;
    default:
      return -1;
  }
  return n;
}

void close_MBR() {
  StopProcess();
  g.samples.clear();
  g.database.clear();
}

// Throws away unread sound and the unfinished line but keeps a living process, which saves loading
// the database again. A dead one is started anew with the same database.
int reset_MBR() {
  g.partialLine.clear();
  // Without this wait, samples of the old input could still arrive after the clear below and be
  // heard before the new ones. If it fails, the process is gone and the restart below takes over.
  if (g.alive && g.pendingInput) Sync();
  // Cleared after the sync: what the program says about the input dropped
  // here belongs to that input, not to what comes next.
  SetError(kMbrOk, "");
  g.samples.clear();
  if (!g.alive) {
    if (g.database.empty()) {
      SetError(kMbrNoSynthesizer, "mbrola is not initialised");
      return -1;
    }
    if (!StartProcess()) return -1;
    SetError(kMbrOk, "");
  }
  return 0;
}

int lastError_MBR() { return g.lastError; }
int lastErrorStr_MBR(char* buffer, int size) { return Copy(buffer, size, g.lastErrorText); }
void setNoError_MBR(int noError) { g.noError = noError; }
int getNoError_MBR() { return g.noError; }
// Kept for getFreq_MBR only; the program is started without it.
void setFreq_MBR(int freq) {
  if (freq > 0) g.freq = freq;
}
int getFreq_MBR() { return g.freq; }
// Passed as "-v" when a process starts, so a running one keeps its old volume until the next
// init_MBR or restart.
void setVolumeRatio_MBR(float ratio) {
  if (std::isfinite(ratio) && ratio > 0) g.volume = ratio;
}
float getVolumeRatio_MBR() { return g.volume; }
int getVersion_MBR(char* buffer, int size) { return Copy(buffer, size, "mbrola (program over pipes)"); }
// Only index 0 has an answer, the database path; others give an empty string.
int getDatabaseInfo_MBR(char* buffer, int size, int index) {
  return Copy(buffer, size, index == 0 ? g.database : std::string());
}
void setParser_MBR(MbrolaParser* parser) { g.parser = parser; }

MbrolaPhone* init_Phone(const char* name, float length) {
  auto* phone = new MbrolaPhone;
  phone->name = name ? name : "";
  phone->length = length;
  return phone;
}
void reset_Phone(MbrolaPhone* phone) {
  if (phone) phone->points.clear();
}
void close_Phone(MbrolaPhone* phone) { delete phone; }
void appendf0_Phone(MbrolaPhone* phone, float position, float freq) {
  if (phone) phone->points.emplace_back(position, freq);
}

// True only when every entry is set, so callers can use the table without testing single pointers.
bool MbrolaLibrary::Complete() const {
  return init_MBR && init_rename_MBR && write_MBR && flush_MBR && read_MBR && readtype_MBR &&
         close_MBR && reset_MBR && lastError_MBR && lastErrorStr_MBR && setNoError_MBR &&
         getNoError_MBR && setFreq_MBR && getFreq_MBR && setVolumeRatio_MBR &&
         getVolumeRatio_MBR && getVersion_MBR && getDatabaseInfo_MBR && setParser_MBR &&
         this->init_Phone && this->reset_Phone && this->close_Phone && this->appendf0_Phone;
}

// Fills the table with the functions above, provided the program can be found. The table is
// emptied first, so after a failure Complete() is false.
bool LoadMbrolaLibrary(MbrolaLibrary& library) {
  library = MbrolaLibrary{};
  if (FindMbrolaProgram().empty()) return false;
  library.init_MBR = &synth::init_MBR;
  library.init_rename_MBR = &synth::init_rename_MBR;
  library.write_MBR = &synth::write_MBR;
  library.flush_MBR = &synth::flush_MBR;
  library.read_MBR = &synth::read_MBR;
  library.readtype_MBR = &synth::readtype_MBR;
  library.close_MBR = &synth::close_MBR;
  library.reset_MBR = &synth::reset_MBR;
  library.lastError_MBR = &synth::lastError_MBR;
  library.lastErrorStr_MBR = &synth::lastErrorStr_MBR;
  library.setNoError_MBR = &synth::setNoError_MBR;
  library.getNoError_MBR = &synth::getNoError_MBR;
  library.setFreq_MBR = &synth::setFreq_MBR;
  library.getFreq_MBR = &synth::getFreq_MBR;
  library.setVolumeRatio_MBR = &synth::setVolumeRatio_MBR;
  library.getVolumeRatio_MBR = &synth::getVolumeRatio_MBR;
  library.getVersion_MBR = &synth::getVersion_MBR;
  library.getDatabaseInfo_MBR = &synth::getDatabaseInfo_MBR;
  library.setParser_MBR = &synth::setParser_MBR;
  library.init_Phone = &synth::init_Phone;
  library.reset_Phone = &synth::reset_Phone;
  library.close_Phone = &synth::close_Phone;
  library.appendf0_Phone = &synth::appendf0_Phone;
  return true;
}

// Only empties the table; a running process ends with close_MBR.
void UnloadMbrolaLibrary(MbrolaLibrary& library) { library = MbrolaLibrary{}; }

void SetMbrolaAnswerLimit(int ms) {
  if (ms > 0) g.answerLimitMs = ms;
}
int MbrolaTimeouts() { return g.timeouts; }

void SetMbrolaProgram(const std::string& program) { g.program = program; }
std::string MbrolaProgram() { return g.program; }

// Searches as a shell would: a name with a slash is taken as it is, any other is tried in each
// PATH directory in turn. The result must be a usable path, since posix_spawn does no search of
// its own.
std::string FindMbrolaProgram() {
  const std::string& p = g.program;
  if (p.empty()) return "";
  if (p.find('/') != std::string::npos) return access(p.c_str(), X_OK) == 0 ? p : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // "<=" lets an empty entry after a final colon count: "/usr/bin:" tries /usr/bin and then the
  // current directory.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string full = dir + "/" + p;
    if (access(full.c_str(), X_OK) == 0) return full;
    start = end + 1;
  }
  return "";
}

// Turns a voice setting into a file path: " br4 " becomes "/usr/share/mbrola/br4/br4", while
// "voices\br4" contains a separator and becomes "voices/br4". An empty or blank setting gives br4.
// Whether the file can be read is checked in StartProcess.
std::string MbrolaDatabasePath(const std::string& setting) {
  std::string name = setting;
  size_t first = name.find_first_not_of(" \t");
  size_t last = name.find_last_not_of(" \t");
  name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.empty()) name = "br4";
  if (name.find('/') != std::string::npos) return name;
  return "/usr/share/mbrola/" + name + "/" + name;
}

}  // namespace synth
