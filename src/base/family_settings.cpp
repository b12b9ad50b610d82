// Family settings lookup: finds QUIRVA.INI and expands its "@" program-folder marks.
#include "base/family_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <optional>

#include "base/error_text.h"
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

// No byte of a settings file can make this: the INI reader keeps a value's
// bytes, and a value cannot hold a line break.
const std::string kAbsent = "\n";

std::string ReadValue(const std::string& file, const std::string& section, const std::string& key) {
  std::string v = ini::ReadKey(file, section, key, "");
  if (v.size() > kMaxValue) v.resize(kMaxValue);
  return v;
}

// What the user's file lacks is taken from the bundled one.
std::optional<std::string> ReadPresent(const std::string& file, const std::string& section,
                                       const std::string& key) {
  std::string v = ini::ReadKey(file, section, key, kAbsent);
  if (v == kAbsent) return std::nullopt;
  if (v.size() > kMaxValue) v.resize(kMaxValue);
  return v;
}

// The keys without which the voice cannot start.
struct SpeechKey {
  const char* section;
  const char* key;
};
constexpr SpeechKey kSpeechKeys[] = {
    {"TRADUTOR", "DIRLETRAS"},     {"TRADUTOR", "DIRDIFONES"},    {"SINTETIZADOR", "DIFONES1"},
    {"SINTETIZADOR", "DIFONES2"}, {"SINTETIZADOR", "DIFONES3"}, {"SINTETIZADOR", "DIFONES4"},
    {"SINTETIZADOR", "DIFONES5"},
};

size_t FindInnerMark(const std::string& v) {
  size_t back = v.find("@\\");
  size_t fwd = v.find("@/");
  return back < fwd ? back : fwd;
}

std::string ExpandMarks(std::string value, const std::string& folder) {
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

std::string BundledFamilySettingsFile() { return ProgramFolder() + "/QUIRVA.INI"; }

std::string GetFamilySetting(const std::string& section, const std::string& key) {
  const std::string file = FamilySettingsFile();
  const std::string bundled = BundledFamilySettingsFile();
  const std::string sectionName = section.empty() ? "QUIRVA" : section;
  std::optional<std::string> value = ReadPresent(file, sectionName, key);
  if (!value && file != bundled) return GetBundledFamilySetting(section, key);
  if (!value || value->find('@') == std::string::npos) return value.value_or("");

  std::string folder = ReadValue(file, "QUIRVA", "PGMQUIRVA");
  if (folder.empty() || folder.front() == '@') folder = ProgramFolder();
  return ExpandMarks(*value, folder);
}

std::string GetBundledFamilySetting(const std::string& section, const std::string& key) {
  std::string value = ReadValue(BundledFamilySettingsFile(), section.empty() ? "QUIRVA" : section, key);
  return ExpandMarks(std::move(value), ProgramFolder());
}

std::string FamilySettingsProblem() {
  const std::string file = QuirvaIniPath();
  struct stat st;
  if (stat(file.c_str(), &st) != 0) {
    // Missing is the first start's business; anything else hides the file.
    return errno == ENOENT ? std::string() : file + ": " + base::ErrorText(errno);
  }
  if (!S_ISREG(st.st_mode)) return file + " não é um arquivo comum";
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return file + ": " + base::ErrorText(errno);
  close(fd);
  if (ini::SectionNames(file).empty()) return file + " está vazio ou não tem seções";
  std::string missing;
  for (const SpeechKey& k : kSpeechKeys) {
    if (ReadPresent(file, k.section, k.key)) continue;
    missing += missing.empty() ? " " : ", ";
    missing += std::string("[") + k.section + "] " + k.key;
  }
  if (!missing.empty()) return file + " não tem as chaves da voz:" + missing;
  return "";
}

}  // namespace settings
