// The program's spine: start-up, the replay of a recorded host session, and
// the one orderly way out.
#pragma once

#include <string>
#include <vector>

namespace core {

// The exit statuses of the program's own ends (the console adds 2, 3, 4 and
// 255: see README).
enum ExitStatus {
  kExitOk = 0,             // ALT F4, the host closed, a replay ended with Enter
  kExitSpeechFailed = 1,   // no voice could start
  kExitUsage = 64,         // a command line that cannot be used
  kExitNoReplay = 66,      // the replay file cannot be opened or read
  kExitNoConnection = 69,  // the connection or serial line could not be opened
};

[[noreturn]] void ProgramEntry(const std::vector<std::string>& args);
void StartUp();
// Puts the emulator of the profile's terminal type and the screen in their
// initial state.
void ResetTerminal();
// Feeds a file's bytes through the emulator as if the host had sent them;
// false when the file could not be opened or read to its end.
bool ReplayFile(const std::string& path);
[[noreturn]] void EndProgram(int status = kExitOk);

}  // namespace core
