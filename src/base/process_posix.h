// Other programs, started with an argument vector (never through a shell),
// waited for or left to run.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace base {

// Starts argv[0] (looked up in PATH when it holds no "/") with argv, in
// `folder` when not empty, with the signal dispositions a program expects.
// The process id, or -1 when it could not be started (errno set).
pid_t StartProgram(const std::vector<std::string>& argv, const std::string& folder = "");

// Waits for the program to end while it has the terminal: Ctrl+C and
// Ctrl+\ are its own meanwhile, not ours. Its exit status, or -1.
int WaitForProgram(pid_t pid);

// Leaves the program running; it is reaped when it ends.
void LetProgramRun(pid_t pid);

}  // namespace base
