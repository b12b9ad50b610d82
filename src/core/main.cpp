// Ecoterm's program entry.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/program.h"
#include "base/family_settings.h"

int main(int argc, char** argv) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::current_path(ec);
  settings::SetProgramFolder(ec ? std::string(".") : folder.string());
  core::ProgramEntry(std::vector<std::string>(argv + 1, argv + argc));
}
