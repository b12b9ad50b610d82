// A private speech-dispatcher for tests: its own configuration, socket and
// runtime folders in a scratch folder, reached through SPEECHD_ADDRESS.
//
// It must run on a bare CI machine (root, no sound card, no PulseAudio), so
// its one output module is sd_generic running a shell command instead of a
// synthesizer: the command appends "VOICE|RATE|TEXT" to a record file and
// sleeps a while, which stands for the time the voice speaks. The module
// still opens an audio device at start, so the service uses ALSA with the
// default PCM made a null sink by the .asoundrc in the scratch HOME.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace testsupport {

// A voice module that fails on a text holding a mark: kSilentVoice never
// reports the end (it waits until stopped), kModuleDies ends the module
// process itself, as a crash would, leaving the service to wait on it;
// kServiceFreezes stops the service itself (SIGSTOP), which then neither
// ends the text nor answers anything.
enum class VoiceFault { kNone, kSilentVoice, kModuleDies, kServiceFreezes };

class SpeechdDaemon {
 public:
  // speakSeconds: how long each spoken piece keeps the voice busy. Without
  // launch, only the folders are made, for a service started by the program
  // itself when HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR are Environment().
  // With realVoice, the one module is eSpeak NG's own, speaking into the
  // null sink (for the latency benchmark); speakSeconds is then unused.
  // fault, on a text holding faultMark: see VoiceFault.
  explicit SpeechdDaemon(const std::string& speakSeconds = "0.4", bool launch = true,
                         bool realVoice = false, VoiceFault fault = VoiceFault::kNone,
                         const std::string& faultMark = "") {
    const std::string conf = dir_ / "conf-home/speech-dispatcher";
    mkdir((dir_ / "conf-home").c_str(), 0700);
    mkdir(conf.c_str(), 0700);
    mkdir((conf + "/modules").c_str(), 0700);
    mkdir((dir_ / "run").c_str(), 0700);
    mkdir((dir_ / "log").c_str(), 0700);
    socket_ = dir_ / "run/speechd.sock";
    record_ = dir_ / "spoken.txt";
    WriteFile(dir_ / ".asoundrc", "pcm.!default { type null }\n");
    WriteFile(conf + "/speechd.conf",
              "CommunicationMethod \"unix_socket\"\n"
              "SocketPath \"" + socket_ + "\"\n"
              "LogLevel 3\n"
              "LogDir \"" + (dir_ / "log") + "\"\n"
              "AudioOutputMethod \"alsa\"\n" +
                  (realVoice ? std::string("AddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"
                                           "DefaultModule \"espeak-ng\"\n")
                             : std::string("AddModule \"falso\" \"sd_generic\" \"falso.conf\"\n"
                                           "DefaultModule \"falso\"\n")) +
                  "DefaultLanguage \"pt\"\n");
    // The module's audio comes in pieces of this many ms (its default 300).
    if (const char* chunk = getenv("ECOTERM_BENCH_SPEECHD_CHUNK"))
      WriteFile(conf + "/modules/espeak-ng.conf",
                std::string("EspeakAudioChunkSize ") + chunk + "\nEspeakIndexing 1\n");
    // A faulty voice waits until the scratch folder goes (the test's end),
    // so that nothing of it outlives the test.
    const std::string hang = "while [ -e " + dir_.path() + " ]; do sleep 0.2; done";
    std::string faulty;
    if (fault == VoiceFault::kSilentVoice)
      faulty = hang;
    else if (fault == VoiceFault::kModuleDies)  // the module is the parent of our parent
      faulty = "kill -9 $(cut -d' ' -f4 /proc/$PPID/stat); " + hang;
    else if (fault == VoiceFault::kServiceFreezes)  // and the service the module's parent
      faulty = "kill -STOP $(cut -d' ' -f4 /proc/$(cut -d' ' -f4 /proc/$PPID/stat)/stat); " + hang;
    // The module puts in the text for the first $DATA only: the case reads
    // it back from the record.
    const std::string onFault =
        faulty.empty() ? std::string()
                       : "case $(tail -n 1 " + record_ + ") in *" + faultMark + "*) " + faulty +
                             ";; esac; ";
    WriteFile(conf + "/modules/falso.conf",
              "GenericExecuteSynth \"printf '%s|%s|%s\\\\n' \\'$VOICE\\' \\'$RATE\\' \\'$DATA\\' >> " +
                  record_ + "; " + onFault + "sleep " + speakSeconds + "\"\n"
              "GenericRateAdd 0\n"
              "GenericRateMultiply 100\n"
              "GenericRateForceInteger 1\n"
              "GenericMaxChunkLength 300\n"
              "AddVoice \"pt\" \"MALE1\" \"falso-pt\"\n"
              "AddVoice \"en\" \"FEMALE1\" \"falso-en\"\n"
              "GenericLanguage \"pt\" \"pt\" \"utf-8\"\n"
              "GenericLanguage \"en\" \"en\" \"utf-8\"\n");
    if (launch) Launch();
  }
  ~SpeechdDaemon() {
    Kill();
    KillSpawned();
  }
  SpeechdDaemon(const SpeechdDaemon&) = delete;
  SpeechdDaemon& operator=(const SpeechdDaemon&) = delete;

  bool Running() const { return pid_ > 0; }
  // The value for SPEECHD_ADDRESS.
  std::string Address() const { return "unix_socket:" + socket_; }
  // What the voice was given so far, one "VOICE|RATE|TEXT" line per piece.
  std::string Spoken() const { return FileExists(record_) ? ReadFile(record_) : std::string(); }
  std::string Folder() const { return dir_.path(); }
  std::vector<std::string> Environment() const {
    return {"HOME=" + dir_.path(), "XDG_RUNTIME_DIR=" + (dir_ / "run"),
            "XDG_CONFIG_HOME=" + (dir_ / "conf-home")};
  }

  // Ends a service that was started by the program (found by its pid file).
  void KillSpawned() {
    const std::string pidFile = dir_ / "run/speech-dispatcher/pid/speech-dispatcher.pid";
    if (!FileExists(pidFile)) return;
    pid_t pid = static_cast<pid_t>(std::atol(ReadFile(pidFile).c_str()));
    if (pid <= 1 || kill(pid, SIGTERM) != 0) return;
    for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, SIGKILL);
  }

  // Ends the service and its output module at once.
  void Kill() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  void Launch() {
    std::vector<std::string> env = Environment();
    env.push_back("PATH=/usr/bin:/bin:/usr/sbin:/sbin");
    std::vector<std::string> args = {"speech-dispatcher", "-s",          "-t",
                                     "0",                 "-C",          dir_ / "conf-home/speech-dispatcher",
                                     "-c",                "unix_socket", "-S",
                                     socket_};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = dir_ / "daemon.out";
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, "/usr/bin/speech-dispatcher", &actions, &attr, argv.data(),
                         envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return;
    pid_ = pid;
    // Ready once the socket is there (it loads its module first).
    for (int i = 0; i < 250 && !FileExists(socket_); ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!FileExists(socket_)) Kill();
  }

  TempDir dir_;
  std::string socket_, record_;
  pid_t pid_ = -1;
};

}  // namespace testsupport
