// Ecoterm's program entry.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/family_settings.h"
#include "base/settings.h"
#include "console/console.h"
#include "console/end_signals.h"
#include "core/command_line.h"
#include "core/file_transfer.h"
#include "core/program.h"
#include "link/host_link.h"

namespace {

// SIGTERM, SIGHUP or SIGINT: the end a confirmed ALT F4 gives (the capture
// and the link closed, "Programa terminado" said, speech finished, the
// console closed and the terminal given back), with 128 + the signal as
// the exit status.
[[noreturn]] void EndOnSignal(int sig) {
  core::EndCapture();
  console::UnregisterBreakHotKey();
  console::ClearMessageHook();
  console::SetCtrlBreakEnds(true);
  hostlink::CloseLink();
  core::EndProgram(128 + sig);
}

}  // namespace

int main(int argc, char** argv) {
  // --help, --version and a command line that cannot be used end here,
  // before a screen or a voice starts.
  core::CommandLine line = core::ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (const int status = core::HandleCommandLine(line); status >= 0) return status;
  // First, so that the sound and screen libraries leave these signals to us.
  console::InstallEndSignals();
  console::SetEndHandler(EndOnSignal);
  // Fixed once, so that "@" marks keep naming the installed data whatever
  // the current folder is or becomes.
  std::error_code ec;
  std::filesystem::path data = std::filesystem::absolute(settings::DataFolder(), ec);
  settings::SetProgramFolder(ec ? settings::DataFolder() : data.string());
  core::ProgramEntry(line.arguments);
}
