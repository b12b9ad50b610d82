// The program's spine: start-up, the replay of a recorded host session, and
// the one orderly way out.
#pragma once

#include <string>
#include <vector>

namespace core {

[[noreturn]] void ProgramEntry(const std::vector<std::string>& args);
void StartUp();
// Puts the emulator of the profile's terminal type and the screen in their
// initial state.
void ResetTerminal();
// Feeds a file's bytes through the emulator as if the host had sent them.
void ReplayFile(const std::string& path);
[[noreturn]] void EndProgram();

}  // namespace core
