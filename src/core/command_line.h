// The command line of a Linux client: options, --help and --version, turned
// into the host/port/replay arguments the program takes and the environment
// the lower layers read.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace core {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  // What the start-up reads: HOST [PORT], ssh://ADDRESS [PORT] or FILE -d.
  std::vector<std::string> arguments;
  // Variables to set before anything starts (ECOTERM_CONSOLE, ...).
  std::vector<std::pair<std::string, std::string>> environment;
  std::string error;  // kUsageError: what was wrong, in Portuguese
};

// Reads the arguments after the program's name. Options may stand anywhere
// before "--", as "--name VALUE" or "--name=VALUE"; the positional forms
// of old (HOST [PORT], FILE -d) are kept as they were.
CommandLine ReadCommandLine(const std::vector<std::string>& argv);

// The whole --help text (UTF-8, Portuguese), and the one-line usage.
std::string HelpText();
std::string UsageLine();
std::string VersionText();

// Prints --help or --version on stdout, or the error and the usage line on
// stderr, and returns the exit status; -1 when the program is to run, after
// the command line's environment was set.
int HandleCommandLine(CommandLine& line);

}  // namespace core
