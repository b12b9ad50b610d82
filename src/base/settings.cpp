// Settings and data folders, and the default settings files written on first start.
#include "base/settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/error_text.h"
#include "base/ini.h"

namespace settings {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// base + "/" + name without doubled slashes, also when base is "/".
std::string Join(std::string base, const std::string& name) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + name;
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return ".";
}

bool ReadWhole(const std::string& path, std::string* content) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return false;
  *content = ss.str();
  return true;
}

bool WriteNewFile(const std::string& path, const std::string& content) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  return ok;
}

std::string Describe(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + base::ErrorText(err);
}

// Puts the default copy of `name` into the settings folder when it is not
// there. The copy is prepared under a temporary name and then linked into
// place, so the real name appears complete or not at all and an existing
// file is never replaced.
bool InstallDefault(const std::string& name, bool fillProgramFolder, std::string* message) {
  const std::string dest = Join(SettingsFolder(), name);
  struct stat st;
  if (lstat(dest.c_str(), &st) == 0) return true;
  if (errno != ENOENT) {
    // The folder cannot be searched (or the name is unusable): nothing to
    // install, and writing would fail for the same reason.
    *message = Describe("não consegui ler", dest, errno);
    return false;
  }

  const std::string source = Join(DataFolder(), name);
  std::string content;
  errno = 0;
  if (!ReadWhole(source, &content)) {
    *message = Describe("não consegui ler as configurações de fábrica", source, errno ? errno : ENOENT);
    return false;
  }
  const std::string tmp = Join(SettingsFolder(), "." + name + "." + std::to_string(getpid()) + ".new");
  unlink(tmp.c_str());
  if (!WriteNewFile(tmp, content)) {
    int err = errno;
    unlink(tmp.c_str());
    *message = Describe("não consegui gravar na pasta de configurações", SettingsFolder(), err);
    return false;
  }
  if (fillProgramFolder) {
    std::error_code ec;
    std::string data = std::filesystem::absolute(DataFolder(), ec).string();
    if (ec) data = DataFolder();
    if (!ini::WriteKey(tmp, "QUIRVA", "PGMQUIRVA", data)) {
      unlink(tmp.c_str());
      *message = "não consegui gravar [QUIRVA] PGMQUIRVA em " + tmp;
      return false;
    }
  }
  bool ok = link(tmp.c_str(), dest.c_str()) == 0;
  int err = errno;
  if (!ok && err == EEXIST) ok = true;  // someone else created it meanwhile: theirs stays
  if (!ok && lstat(dest.c_str(), &st) != 0) {
    // Some file systems have no hard links.
    ok = rename(tmp.c_str(), dest.c_str()) == 0;
    err = errno;
  }
  unlink(tmp.c_str());
  if (!ok) {
    *message = Describe("não consegui criar", dest, err);
    return false;
  }
  return true;
}

}  // namespace

std::string SettingsFolder() {
  std::string folder = Env("QUIRVA_HOME");
  if (folder.empty()) {
    // Relative values of XDG_CONFIG_HOME are invalid and to be ignored.
    std::string xdg = Env("XDG_CONFIG_HOME");
    folder = (!xdg.empty() && xdg.front() == '/') ? Join(xdg, "quirva")
                                                  : Join(HomeFolder(), ".config/quirva");
  }
  return WithoutTrailingSlashes(folder);
}

std::string QuirvaIniPath() { return Join(SettingsFolder(), "QUIRVA.INI"); }

std::string EcotermIniPath() { return Join(SettingsFolder(), "ECOTERM.INI"); }

namespace {

bool HoldsData(const std::string& folder) {
  std::error_code ec;
  return std::filesystem::is_regular_file(Join(folder, "QUIRVA.INI"), ec);
}

// The installed data, found once: share/ecoterm beside the program's own
// bin/ (an installation under any prefix, even moved), else the build's
// data folder (the program run from its build tree), else the folder of the
// configured installation prefix.
std::string InstalledDataFolder() {
  static const std::string folder = [] {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && program.has_parent_path()) {
      const std::string beside = (program.parent_path().parent_path() / "share/ecoterm").string();
      if (HoldsData(beside)) return beside;
    }
    if (HoldsData(ECOTERM_DATA_DIR)) return std::string(ECOTERM_DATA_DIR);
    if (HoldsData(ECOTERM_INSTALL_DATA_DIR)) return std::string(ECOTERM_INSTALL_DATA_DIR);
    return std::string(ECOTERM_DATA_DIR);
  }();
  return folder;
}

}  // namespace

std::string DataFolder() {
  std::string folder = Env("ECOTERM_DATA");
  if (folder.empty()) folder = InstalledDataFolder();
  return WithoutTrailingSlashes(folder);
}

bool EnsureDefaultSettings(std::string* message) {
  std::string ignored;
  if (!message) message = &ignored;
  message->clear();
  try {
    const std::string folder = SettingsFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) {
      *message = "não consegui criar a pasta de configurações " + folder + ": " +
                 (ec ? base::ErrorText(ec.value()) : std::string("não é uma pasta"));
      return false;
    }
    // Copies a crash left behind would otherwise stay hidden there for ever.
    ini::RemoveStaleTemporaryFiles(QuirvaIniPath());
    ini::RemoveStaleTemporaryFiles(EcotermIniPath());
    bool ok = InstallDefault("QUIRVA.INI", true, message);
    std::string second;
    if (!InstallDefault("ECOTERM.INI", false, &second)) {
      if (ok) *message = second;
      ok = false;
    }
    return ok;
  } catch (const std::exception& e) {
    *message = std::string("não consegui preparar as configurações: ") + e.what();
    return false;
  }
}

std::string NativePath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string SettingsFile(const std::string& name) {
  if (name.empty()) return name;
  const std::string path = NativePath(name);
  if (path.front() == '/') return path;
  return Join(SettingsFolder(), path);
}

int LeadingNumber(const std::string& text) {
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

}  // namespace settings
