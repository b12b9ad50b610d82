// Family settings lookup: finds QUIRVA.INI and expands its "@" program-folder marks.
#include "base/family_settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <optional>

#include "base/ini.h"
#include "base/settings.h"

namespace settings {
namespace {

constexpr size_t kMaxValue = 255;

// Enough for every sensible value (one leading mark plus a few "@\" inside);
// only a program folder that itself holds "@\" or "@/" could need more, and
// that would grow the value without end.
constexpr int kMaxExpansions = 16;

std::optional<std::string>& StoredProgramFolder() {
  static std::optional<std::string> folder;
  return folder;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::string ReadValue(const std::string& file, const std::string& section, const std::string& key) {
  std::string v = ini::ReadKey(file, section, key, "");
  if (v.size() > kMaxValue) v.resize(kMaxValue);
  return v;
}

size_t FindInnerMark(const std::string& v) {
  size_t back = v.find("@\\");
  size_t fwd = v.find("@/");
  return back < fwd ? back : fwd;
}

}  // namespace

void SetProgramFolder(std::string folder) {
  StoredProgramFolder() = WithoutTrailingSlashes(std::move(folder));
}

std::string ProgramFolder() {
  auto& folder = StoredProgramFolder();
  if (folder) return *folder;
  std::error_code ec;
  std::string data = std::filesystem::absolute(DataFolder(), ec).string();
  return WithoutTrailingSlashes(ec ? DataFolder() : data);
}

std::string FamilySettingsFile() {
  std::string inSettings = settings::QuirvaIniPath();
  struct stat st;
  if (stat(inSettings.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return inSettings;
  return ProgramFolder() + "/QUIRVA.INI";
}

std::string GetFamilySetting(const std::string& section, const std::string& key) {
  const std::string file = FamilySettingsFile();
  std::string value = ReadValue(file, section.empty() ? "QUIRVA" : section, key);
  if (value.find('@') == std::string::npos) return value;

  std::string folder = ReadValue(file, "QUIRVA", "PGMQUIRVA");
  if (folder.empty() || folder.front() == '@') folder = ProgramFolder();

  for (int round = 0; round < kMaxExpansions; ++round) {
    if (!value.empty() && value.front() == '@') {
      value = folder + value.substr(1);
      continue;
    }
    size_t mark = FindInnerMark(value);
    if (mark == std::string::npos) break;
    value.replace(mark, 1, folder);
  }
  return value;
}

}  // namespace settings
