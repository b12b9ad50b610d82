// The "acompanhar" speech mode, measured on the real program: this
// benchmark is the host (a Telnet peer on 127.0.0.1) and runs ecoterm
// headless against it.
//
//  1. First speech: the host sends a line and goes quiet; the time from its
//     last byte to the line's entry in the speech log (speech begins) and to
//     the first audio block handed to the sound device (ECOTERM_AUDIO=wav:,
//     one file per block). Goal: 200 ms, with ESPERAFALA=150.
//  2. First speech after scrolled output: the host sends more lines than
//     the screen has rows and goes quiet; the time from its last byte to the
//     first of those lines (scrolled off before it could be said) in the
//     speech log. Same goal.
//  3. The screen while speaking: the host sends several rows (seconds of
//     speech, played in real time by SDL's dummy driver), and while they are
//     said asks a Telnet question (DO TIMING-MARK) every 250 ms; the program
//     answers when its loop takes the bytes, so the answer's delay is how
//     long host text waits before it is drawn.
//
//  3. A typed key's echo: the host answers each typed letter, with or
//     without first writing on another row (as nano does); the time from
//     the answer to the letter's speech and first audio block. Goal: 20 ms.
//
//   settled_speech_latency [ROUNDS [echo]]   (default 20; echo: only the typed echo, 3.)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/ini.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kSettleMs = 150;
constexpr uint8_t kIac = 255, kDo = 253, kWont = 252, kTimingMark = 6;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
  double median = 0, max = 0;
  size_t count = 0;
};
Stats Summary(std::vector<double> v) {
  Stats s;
  s.count = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = v[v.size() / 2];
  s.max = v.back();
  return s;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

size_t FilesIn(const std::string& folder) {
  std::error_code error;
  size_t n = 0;
  for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
       it.increment(error))
    ++n;
  return n;
}

// The program on one side of a loopback connection; the peer's bytes are
// read (and Telnet timing-mark answers timed) on a thread of its own.
// The program headless, its settings in scratch, its speech in log, its keys
// from the file keys, its sound as audio says.
std::map<std::string, std::string> Headless(const std::string& scratch, const std::string& log,
                                            const std::string& keys,
                                            std::map<std::string, std::string> audio) {
  audio.insert({{"ECOTERM_CONSOLE", "headless"},
                {"QUIRVA_HOME", scratch},
                {"ECOTERM_SPEECH_LOG", log},
                {"ECOTERM_KEYS", keys}});
  return audio;
}

class Session {
 public:
  Session(const std::string& scratch, const std::map<std::string, std::string>& env) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), length) != 0 || listen(listener_, 1) != 0)
      return;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    const std::string ini = scratch + "/QUIRVA.INI";
    ini::WriteKey(ini, "ECOTERM", "PORTA", std::to_string(ntohs(a.sin_port)));

    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      if (!env.count(var.substr(0, var.find('=')))) vars.push_back(var);
    }
    for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(ECOTERM_BINARY), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, ECOTERM_BINARY, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ < 0) return;
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return;
    peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    int on = 1;
    setsockopt(peer_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    reader_ = std::thread([this] { Read(); });
  }
  ~Session() {
    if (peer_ >= 0) shutdown(peer_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (pid_ > 0) {
      // The host went away: the program says so and ends by itself.
      int status = 0;
      for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(50000);
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, &status, 0);
      }
    }
    if (peer_ >= 0) close(peer_);
    if (listener_ >= 0) close(listener_);
  }
  bool Ok() const { return peer_ >= 0; }

  Clock::time_point Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(peer_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    return Clock::now();
  }
  // Every byte the program sent so far.
  std::string Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // Timing-mark answers received so far.
  std::vector<Clock::time_point> Answers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }

 private:
  void Read() {
    uint8_t block[4096];
    std::string tail;
    for (;;) {
      const ssize_t n = read(peer_, block, sizeof block);
      if (n <= 0) return;
      const Clock::time_point when = Clock::now();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(reinterpret_cast<const char*>(block), size_t(n));
      }
      tail.append(reinterpret_cast<const char*>(block), size_t(n));
      const std::string answer{char(kIac), char(kWont), char(kTimingMark)};
      size_t at;
      while ((at = tail.find(answer)) != std::string::npos) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.push_back(when);
        tail.erase(0, at + answer.size());
      }
      if (tail.size() > 2) tail.erase(0, tail.size() - 2);
    }
  }

  int listener_ = -1, peer_ = -1;
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<Clock::time_point> answers_;
  std::string received_;
};

// Waits until the speech log holds a "speak" line with text, or the
// folder more files than before; the moments they were seen.
struct Seen {
  double logMs = -1, audioMs = -1;
};
// Waits (at most 30 s) for the start-up messages and the first prompt to
// have been said.
void WaitForPrompt(const std::string& log) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline && ReadAll(log).find("speak\t$\n") == std::string::npos)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}

Seen WaitForSpeech(const std::string& log, const std::string& text, const std::string& wav,
                   size_t filesBefore, Clock::time_point from) {
  Seen seen;
  const std::string line = "speak\t" + text + "\n";
  const Clock::time_point deadline = from + std::chrono::seconds(5);
  while (Clock::now() < deadline && (seen.logMs < 0 || seen.audioMs < 0)) {
    if (seen.logMs < 0 && ReadAll(log).find(line) != std::string::npos) seen.logMs = Ms(Clock::now() - from);
    if (seen.audioMs < 0 && FilesIn(wav) > filesBefore) seen.audioMs = Ms(Clock::now() - from);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return seen;
}

void FirstSpeech(const std::string& scratch, int rounds) {
  const std::string log = scratch + "/speech.log", wav = scratch + "/wav";
  fs::create_directories(wav);
  Session s(scratch, Headless(scratch, log, scratch + "/keys", {{"ECOTERM_AUDIO", "wav:" + wav}}));
  if (!s.Ok()) {
    std::printf("first speech: the program did not connect\n");
    return;
  }
  s.Send("$ ");
  WaitForPrompt(log);
  std::vector<double> logged, audio;
  for (int r = 1; r <= rounds; ++r) {
    const std::string text = "linha " + std::to_string(r);
    const size_t files = FilesIn(wav);
    const Clock::time_point quiet = s.Send("\r\n" + text + "\r\n$ ");
    const Seen seen = WaitForSpeech(log, text, wav, files, quiet);
    if (seen.logMs >= 0) logged.push_back(seen.logMs);
    if (seen.audioMs >= 0) audio.push_back(seen.audioMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  const Stats l = Summary(logged), a = Summary(audio);
  std::printf("first speech after the host went quiet (ESPERAFALA=%d, goal 200 ms), %d rounds\n",
              kSettleMs, rounds);
  std::printf("  speech begins     median %7.1f ms   max %7.1f ms   (%zu seen)\n", l.median, l.max,
              l.count);
  std::printf("  first audio block median %7.1f ms   max %7.1f ms   (%zu seen)\n", a.median, a.max,
              a.count);
}

void FirstSpeechAfterScroll(const std::string& scratch, int rounds) {
  const std::string log = scratch + "/speech3.log", wav = scratch + "/wav3";
  fs::create_directories(wav);
  Session s(scratch, Headless(scratch, log, scratch + "/keys", {{"ECOTERM_AUDIO", "wav:" + wav}}));
  if (!s.Ok()) {
    std::printf("first speech after scrolled output: the program did not connect\n");
    return;
  }
  s.Send("$ ");
  WaitForPrompt(log);
  constexpr int kLines = 40;
  std::vector<double> logged;
  for (int r = 1; r <= rounds; ++r) {
    std::string block = "\r\n";
    for (int i = 1; i <= kLines; ++i) block += "bloco" + std::to_string(r) + " linha" + std::to_string(i) + "\r\n";
    const size_t files = FilesIn(wav);
    const Clock::time_point quiet = s.Send(block + "$ ");
    const Seen first = WaitForSpeech(log, "bloco" + std::to_string(r) + " linha1", wav, files, quiet);
    if (first.logMs >= 0) logged.push_back(first.logMs);
    // The whole block is said before the next one comes.
    WaitForSpeech(log, "bloco" + std::to_string(r) + " linha" + std::to_string(kLines), wav, files, quiet);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  const Stats l = Summary(logged);
  std::printf("first speech after %d lines that scrolled (goal 200 ms), %d rounds\n", kLines, rounds);
  std::printf("  speech begins     median %7.1f ms   max %7.1f ms   (%zu seen)\n", l.median, l.max, l.count);
}

// The echo of a typed key: the key script types letters, and this host
// answers each as it arrives, like an editor: first "Modified" on the top
// row, then the letter on the typing row (or the letter alone). The time
// from that answer to the letter's entry in the speech log and to its
// first audio block.
void TypedEcho(const std::string& scratch, int rounds, bool titleFirst, const char* mode) {
  ini::WriteKey(scratch + "/QUIRVA.INI", "ECOTERM", "MODOFALA", mode);
  const std::string log = scratch + "/typed.log", wav = scratch + "/typed-wav";
  fs::remove_all(wav);
  fs::remove(log);
  fs::create_directories(wav);
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  std::string keys = "{waitspeech $}{wait 1500}";
  for (int r = 0; r < rounds; ++r) keys += std::string(1, letters[r % 26]) + "{waitquiet 400}";
  {
    std::ofstream(scratch + "/typed-keys") << keys;
  }
  Session s(scratch, Headless(scratch, log, scratch + "/typed-keys", {{"ECOTERM_AUDIO", "wav:" + wav}}));
  if (!s.Ok()) {
    std::printf("typed echo: the program did not connect\n");
    return;
  }
  s.Send("\x1b[2J\x1b[3;1H$ ");
  // What the program sent before the first key (its Telnet answers) is no
  // key.
  WaitForPrompt(log);
  std::vector<double> logged, audio;
  size_t seen = s.Received().size();
  for (int r = 0; r < rounds; ++r) {
    const char letter = letters[r % 26];
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(15);
    std::string got;
    while (Clock::now() < deadline && (got = s.Received()).find(letter, seen) == std::string::npos)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    seen = got.size();
    const size_t files = FilesIn(wav);
    std::string echo = std::string(1, letter);
    if (titleFirst)
      echo = "\x1b[1;70HModified\r\x1b[3;" + std::to_string(3 + r) + "H" + echo;
    const Clock::time_point from = s.Send(echo);
    double logMs = -1, audioMs = -1;
    const std::string line = std::string("letter\t") + letter + "\n";
    const size_t before = ReadAll(log).size();
    while (Clock::now() < from + std::chrono::seconds(2) && (logMs < 0 || audioMs < 0)) {
      if (logMs < 0 && ReadAll(log).find(line, before) != std::string::npos) logMs = Ms(Clock::now() - from);
      if (audioMs < 0 && FilesIn(wav) > files) audioMs = Ms(Clock::now() - from);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (logMs >= 0) logged.push_back(logMs);
    if (audioMs >= 0) audio.push_back(audioMs);
  }
  const Stats l = Summary(logged), a = Summary(audio);
  std::printf("typed key's echo to its letter (goal 20 ms), %d keys, mode %s, %s\n", rounds, mode,
              titleFirst ? "after \"Modified\" on the top row" : "the letter alone");
  std::printf("  letter said       median %7.1f ms   max %7.1f ms   (%zu seen)\n", l.median, l.max,
              l.count);
  std::printf("  first audio block median %7.1f ms   max %7.1f ms   (%zu seen)\n", a.median, a.max,
              a.count);
}

// Timing marks every 250 ms for a while; the delay of each answer.
std::vector<double> Probe(Session& s, int count) {
  std::vector<Clock::time_point> asked;
  const size_t before = s.Answers().size();
  for (int i = 0; i < count; ++i) {
    asked.push_back(s.Send(std::string{char(kIac), char(kDo), char(kTimingMark)}));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const std::vector<Clock::time_point> answers = s.Answers();
  std::vector<double> delays;
  for (size_t i = 0; i < asked.size() && before + i < answers.size(); ++i)
    delays.push_back(Ms(answers[before + i] - asked[i]));
  return delays;
}

void ScreenWhileSpeaking(const std::string& scratch) {
  const std::string log = scratch + "/speech2.log";
  Session s(scratch, Headless(scratch, log, scratch + "/keys",
                              {{"ECOTERM_AUDIO", "sdl"}, {"SDL_AUDIODRIVER", "dummy"}}));
  if (!s.Ok()) {
    std::printf("screen while speaking: the program did not connect\n");
    return;
  }
  s.Send("$ ");
  WaitForPrompt(log);
  const Stats idle = Summary(Probe(s, 8));
  const Clock::time_point sent =
      s.Send("\r\nO terminal falante le em voz alta tudo o que o computador central envia.\r\n"
             "Quando chega uma tela nova, ouve o que mudou nela, de cima para baixo.\r\n$ ");
  // Speech starts once the host has been quiet; probing starts with it.
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs + 100));
  const Stats speaking = Summary(Probe(s, 24));
  int pieces = 0;
  for (std::istringstream in(ReadAll(log)); in;) {
    std::string line;
    std::getline(in, line);
    if (line.rfind("speak\t", 0) == 0) ++pieces;
  }
  std::printf("host text waiting to be taken (Telnet timing marks every 250 ms)\n");
  std::printf("  idle            median %7.1f ms   max %7.1f ms   (%zu answers)\n", idle.median,
              idle.max, idle.count);
  std::printf("  while speaking  median %7.1f ms   max %7.1f ms   (%zu answers, %d pieces said, "
              "%.1f s after the text)\n",
              speaking.median, speaking.max, speaking.count, pieces, Ms(Clock::now() - sent) / 1000);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  signal(SIGPIPE, SIG_IGN);
  char scratch[] = "/tmp/ecoterm-settled-XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  const std::string ini = std::string(scratch) + "/QUIRVA.INI";
  fs::copy_file(std::string(ECOTERM_DATA_DIR) + "/QUIRVA.INI", ini);
  ini::WriteKey(ini, "QUIRVA", "PGMQUIRVA", ECOTERM_DATA_DIR);
  ini::WriteKey(ini, "ECOTERM", "DIRECOTERM", "");
  ini::WriteKey(ini, "ECOTERM", "NOMECOMPUT", "127.0.0.1");
  ini::WriteKey(ini, "ECOTERM", "MODOFALA", "A");
  ini::WriteKey(ini, "ECOTERM", "ESPERAFALA", std::to_string(kSettleMs));
  ini::WriteKey(ini, "ECOTERM", "SOLETRA", "SIM");
  std::ofstream(std::string(scratch) + "/keys").flush();  // no keys: the program only listens
  const bool echoOnly = argc > 2 && std::string(argv[2]) == "echo";
  if (!echoOnly) {
    FirstSpeech(scratch, rounds);
    FirstSpeechAfterScroll(scratch, std::max(1, rounds / 4));
    ScreenWhileSpeaking(scratch);
  }
  for (const char* mode : {"N", "A"}) {
    TypedEcho(scratch, rounds, false, mode);
    TypedEcho(scratch, rounds, true, mode);
  }
  fs::remove_all(scratch);
  return 0;
}
