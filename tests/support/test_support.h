// Shared helpers for the tests: scratch folders, files and child processes.
#pragma once

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Where this build's files are. They are compiled into one file only, so that
// every other test object is the same in any clone and comes from the cache.
std::string SourceDir();
std::string TestBinDir();
std::string BuiltDataDir();
std::string EcotermBinary();
// Empty when ecoterm-say is not built.
std::string SayBinary();

// A one-shot signal between a test and a host thread.
class Signal {
 public:
  void Raise() { promise_.set_value(); }
  bool Wait() { return future_.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }

 private:
  std::promise<void> promise_;
  std::future<void> future_ = promise_.get_future();
};

// A fresh folder under /tmp, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> FolderEntries(const std::string& folder);

// Sets an environment variable for the lifetime of the object, then puts the
// old value back.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const char* value);  // nullptr unsets
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_;
  std::string old_;
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output and standard error together
};

// Runs argv with extra environment variables, standard input from /dev/null,
// killing it after timeoutMs.
RunResult Run(const std::vector<std::string>& argv,
              const std::map<std::string, std::string>& env = {},
              int timeoutMs = 30000);

// A TCP port on 127.0.0.1 where nothing listens (just released by us).
int FreeLoopbackPort();
// A socket listening on 127.0.0.1 at a port of the system's choice (set in
// *port); -1 and port 0 when it cannot be had.
int ListenOnLoopback(uint16_t* port);

// Writes a family settings file (QUIRVA.INI) at path: the program's default
// one, with [QUIRVA] PGMQUIRVA at the built data folder so that the voice
// data is found, and then every "key=value" of the INI text overrides (in its
// section) written over it. Tests that start speech need the voice keys the
// default carries.
inline const std::string kVoiceFolder = BuiltDataDir() + "/som/difones/";
void WriteFamilySettings(const std::string& path, const std::string& overrides = "");
// The speech log at path, a line each, trailing blanks removed; empty when
// nothing was said.
std::vector<std::string> SpeechLogLines(const std::string& path);
// The texts of the speak lines of a speech log from line `from` on, joined
// by blanks.
std::string SpokenSince(const std::vector<std::string>& lines, size_t from = 0);
// The [ECOTERM] settings of a run against a host on 127.0.0.1:port, then
// `more`; messages have no recordings, so the speech log shows their texts.
std::string HostSection(int port, const std::string& more = "");

// Writes an executable shell script at path running body; returns path.
std::string WriteHostScript(const std::string& path, const std::string& body);
// The writing end of the FIFO at path, once a reader has opened it (-1
// when none did within timeoutMs, or the FIFO cannot be opened).
int OpenFifoForWriting(const std::string& path, int timeoutMs);

// A pseudo-terminal pair whose master is raw: the test plays a device on
// the master, the program opens the slave by its name. False when none.
bool OpenRawPty(int& master, int& slave, std::string& slaveName);

// True when the named program is on PATH.
bool HaveProgram(const std::string& name);

// Polls pred every 20 ms until it holds or timeoutMs passes.
template <class Pred>
bool WaitUntil(Pred pred, int timeoutMs);

}  // namespace testsupport

#include <chrono>
#include <thread>

template <class Pred>
bool testsupport::WaitUntil(Pred pred, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}
