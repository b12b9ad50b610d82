// Ecoterm's program entry.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/family_settings.h"
#include "base/settings.h"
#include "core/program.h"

int main(int argc, char** argv) {
  // Fixed once, so that "@" marks keep naming the installed data whatever
  // the current folder is or becomes.
  std::error_code ec;
  std::filesystem::path data = std::filesystem::absolute(settings::DataFolder(), ec);
  settings::SetProgramFolder(ec ? settings::DataFolder() : data.string());
  core::ProgramEntry(std::vector<std::string>(argv + 1, argv + argc));
}
