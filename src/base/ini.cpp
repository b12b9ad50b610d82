// INI files with profile-string semantics: cached lookup, line edits, atomic replace.
#include "base/ini.h"

#include "base/char_class.h"
#include "base/codepage.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace ini {
namespace {

bool IsBlank(char c) { return chars::IsLineBlank(uint8_t(c)); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

struct Line {
  std::string text;  // without its line end
  std::string eol;   // "\r\n", "\n", "\r", or "" for a last line without one
};

enum class Kind { kBlank, kComment, kSection, kKey, kOther };

struct Parsed {
  Kind kind = Kind::kOther;
  std::string_view name;  // section or key name, trimmed
  size_t valueStart = 0;  // kKey: offset of the value's first non-blank byte
};

Parsed Classify(std::string_view text) {
  Parsed p;
  std::string_view t = Trim(text);
  if (t.empty()) {
    p.kind = Kind::kBlank;
  } else if (t.front() == ';') {
    p.kind = Kind::kComment;
  } else if (t.front() == '[') {
    // A header without "]" is garbage; it does not end the current section.
    size_t close = t.rfind(']');
    if (close != std::string_view::npos) {
      p.kind = Kind::kSection;
      p.name = Trim(t.substr(1, close - 1));
    }
  } else {
    size_t eq = text.find('=');
    if (eq != std::string_view::npos) {
      std::string_view name = Trim(text.substr(0, eq));
      if (!name.empty()) {
        p.kind = Kind::kKey;
        p.name = name;
        size_t v = eq + 1;
        while (v < text.size() && IsBlank(text[v])) ++v;
        p.valueStart = v;
      }
    }
  }
  return p;
}

// Where the line starting at pos ends (content.size() for a last line
// without an end) and how long its line end is: CR LF, LF or CR alone, as
// files from any system have them.
size_t LineEnd(const std::string& content, size_t pos, size_t* eolLength) {
  const size_t end = content.find_first_of("\r\n", pos);
  if (end == std::string::npos) {
    *eolLength = 0;
    return content.size();
  }
  *eolLength = content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n' ? 2 : 1;
  return end;
}

std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t eolLength = 0;
    const size_t end = LineEnd(content, pos, &eolLength);
    Line line;
    line.text = content.substr(pos, end - pos);
    line.eol = content.substr(end, eolLength);
    pos = end + eolLength;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string JoinLines(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& l : lines) {
    out += l.text;
    out += l.eol;
  }
  return out;
}

// What tells one version of a file from another.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  time_t seconds = 0;
  long nanoseconds = 0;
  bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Reads a regular file whole. Anything else (a FIFO, a folder, a device)
// fails without waiting: the open does not block and nothing is read.
bool LoadFile(const std::string& path, std::string* content, Identity* identity = nullptr) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  if (identity) *identity = IdentityOf(st);
  content->clear();
  content->reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    content->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// A file parsed for lookups: only the first section of each name and the
// first key of each name in it, as the lookup rules want.
struct Document {
  std::vector<std::string> names;  // first spellings, in file order
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> sections;
};

std::string_view ValueOf(std::string_view text, size_t valueStart) {
  std::string_view v = Trim(text.substr(valueStart));
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Takes a UTF-8 byte order mark off the front; whether there was one.
bool TakeUtf8Mark(std::string& content) {
  if (content.compare(0, kUtf8Mark.size(), kUtf8Mark) != 0) return false;
  content.erase(0, kUtf8Mark.size());
  return true;
}

std::shared_ptr<const Document> Parse(std::string content) {
  // A file in UTF-8 is read as the Windows-1252 text the program works in.
  // A byte order mark before bytes that are no UTF-8 is only a mark: the
  // rest reads as Windows-1252, as the writer below keeps it.
  TakeUtf8Mark(content);
  if (codepage::HasUtf8Text(content)) content = codepage::Utf8ToCp1252(content);
  auto doc = std::make_shared<Document>();
  std::unordered_map<std::string, std::string>* current = nullptr;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t eolLength = 0;
    const size_t end = LineEnd(content, pos, &eolLength);
    std::string_view text(content.data() + pos, end - pos);
    pos = end + eolLength;
    Parsed p = Classify(text);
    if (p.kind == Kind::kSection) {
      auto [it, added] = doc->sections.try_emplace(Lower(p.name));
      // Keys of a later section with the same name are never found.
      current = added ? &it->second : nullptr;
      if (added) doc->names.emplace_back(p.name);
    } else if (p.kind == Kind::kKey && current) {
      current->try_emplace(Lower(p.name), ValueOf(text, p.valueStart));
    }
  }
  return doc;
}

struct CacheEntry {
  Identity identity;
  std::shared_ptr<const Document> document;
};

std::mutex& CacheMutex() {
  static std::mutex m;
  return m;
}

std::unordered_map<std::string, CacheEntry>& Cache() {
  static std::unordered_map<std::string, CacheEntry> cache;
  return cache;
}

// Files in use are few; this only bounds what a long run could gather.
constexpr size_t kMaxCachedFiles = 32;

void Forget(const std::string& path) {
  std::lock_guard<std::mutex> lock(CacheMutex());
  Cache().erase(path);
}

// The parsed file, read again only when it changed on disk. A missing,
// unreadable or non-regular file is an empty one.
std::shared_ptr<const Document> Lookup(const std::string& path) {
  static const std::shared_ptr<const Document> empty = std::make_shared<const Document>();
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Forget(path);
    return empty;
  }
  std::lock_guard<std::mutex> lock(CacheMutex());
  auto& cache = Cache();
  auto it = cache.find(path);
  if (it != cache.end() && it->second.identity == IdentityOf(st)) return it->second.document;
  std::string content;
  Identity identity;
  if (!LoadFile(path, &content, &identity)) {
    cache.erase(path);
    return empty;
  }
  std::shared_ptr<const Document> doc = Parse(std::move(content));
  if (cache.size() >= kMaxCachedFiles && it == cache.end()) cache.clear();
  cache[path] = CacheEntry{identity, doc};
  return doc;
}

// Range of lines [begin, end) belonging to the first section named `section`;
// begin is the header's index. Returns false when there is no such section.
// A name in the file as the reader takes it: a UTF-8 file's names become
// the Windows-1252 text the program works in, so that the writer finds the
// very section and key the reader does.
std::string NameAsRead(std::string_view name, bool utf8) {
  return utf8 ? codepage::Utf8ToCp1252(std::string(name)) : std::string(name);
}

bool FindSection(const std::vector<Line>& lines, std::string_view section, bool utf8, size_t* begin,
                 size_t* end) {
  for (size_t i = 0; i < lines.size(); ++i) {
    Parsed p = Classify(lines[i].text);
    if (p.kind != Kind::kSection || !SameName(NameAsRead(p.name, utf8), section)) continue;
    size_t j = i + 1;
    while (j < lines.size() && Classify(lines[j].text).kind != Kind::kSection) ++j;
    *begin = i;
    *end = j;
    return true;
  }
  return false;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the file at path with content so that a crash leaves either the
// old file or the new one, never a mix.
bool ReplaceFile(const std::string& path, const std::string& content) {
  std::string target = path;
  struct stat st;
  // Writing through a symbolic link must update the file it points at, not
  // replace the link with a plain file.
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      target = real;
      free(real);
    }
  }
  bool existed = stat(target.c_str(), &st) == 0;
  if (existed && !S_ISREG(st.st_mode)) return false;

  std::string dir = DirName(target);
  size_t slash = target.rfind('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  static unsigned counter = 0;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // The name RemoveStaleTemporaryFiles knows: "." + base + ".<pid>.<n>.tmp".
    tmp = dir + "/." + base + "." + std::to_string(getpid()) + "." + std::to_string(counter++) +
          ".tmp";
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  if (existed) {
    // Keep the original's permissions and, where allowed, its owner.
    (void)!fchown(fd, st.st_uid, st.st_gid);
    (void)!fchmod(fd, st.st_mode & 07777);
  }
  bool ok = WriteAll(fd, content) && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (ok) ok = rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

// Sets one key in the line list, as WriteKey describes.
// Sets key in section (both as the program names them) to value (in the
// file's encoding); utf8: the file is in UTF-8.
void EditLines(std::vector<Line>& lines, const std::string& section, const std::string& key,
               const std::string& value, bool utf8) {
  auto encoded = [utf8](const std::string& text) { return utf8 ? codepage::ToUtf8(text) : text; };
  std::string eol = "\n";
  for (const Line& l : lines) {
    if (!l.eol.empty()) {
      eol = l.eol;
      break;
    }
  }

  size_t begin = 0, end = 0;
  if (FindSection(lines, section, utf8, &begin, &end)) {
    size_t insertAfter = begin;
    for (size_t i = begin + 1; i < end; ++i) {
      Parsed p = Classify(lines[i].text);
      if (p.kind == Kind::kKey && SameName(NameAsRead(p.name, utf8), key)) {
        lines[i].text = lines[i].text.substr(0, p.valueStart) + value;
        return;
      }
      if (p.kind != Kind::kBlank && p.kind != Kind::kComment) insertAfter = i;
    }
    Line added{encoded(key) + "=" + value, eol};
    if (lines[insertAfter].eol.empty()) {
      // The file ended without a line break: keep it that way.
      lines[insertAfter].eol = eol;
      added.eol.clear();
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAfter) + 1, added);
    return;
  }

  if (!lines.empty()) {
    if (lines.back().eol.empty()) lines.back().eol = eol;
    if (Classify(lines.back().text).kind != Kind::kBlank) lines.push_back(Line{"", eol});
  }
  lines.push_back(Line{"[" + encoded(section) + "]", eol});
  lines.push_back(Line{encoded(key) + "=" + value, eol});
}

// The start and end of the names of ReplaceFile's temporary copies.
std::string TemporaryPrefix(const std::string& base) { return "." + base + "."; }
constexpr std::string_view kTemporarySuffix = ".tmp";

std::string ResolvedTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::string target = real;
      free(real);
      return target;
    }
  }
  return path;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string ReadKey(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& defaultValue) {
  try {
    std::shared_ptr<const Document> doc = Lookup(path);
    auto sec = doc->sections.find(Lower(Trim(section)));
    if (sec == doc->sections.end()) return defaultValue;
    auto value = sec->second.find(Lower(Trim(key)));
    return value == sec->second.end() ? defaultValue : value->second;
  } catch (...) {
    return defaultValue;
  }
}

bool WriteKeys(const std::string& path, const std::string& section,
               const std::vector<std::pair<std::string, std::string>>& values) {
  try {
    std::string_view sec = Trim(section);
    if (sec.empty() || HasLineBreak(sec)) return false;
    for (const auto& [key, value] : values) {
      std::string_view k = Trim(key);
      if (k.empty() || HasLineBreak(k) || HasLineBreak(value) ||
          k.find('=') != std::string_view::npos || k.front() == ';' || k.front() == '[')
        return false;
    }
    std::string content;
    if (!LoadFile(path, &content)) {
      struct stat st;
      if (stat(path.c_str(), &st) == 0) return false;  // there, but unreadable or not a file
      content.clear();
    }
    // The file keeps its encoding: UTF-8 when it is valid UTF-8 (plain
    // ASCII and a new file too), Windows-1252 otherwise. Only the edited
    // lines change, so every other byte stays as it was.
    const bool marked = TakeUtf8Mark(content);
    const bool utf8 = codepage::IsValidUtf8(content);
    auto encoded = [utf8](std::string_view text) {
      return utf8 ? codepage::ToUtf8(std::string(text)) : std::string(text);
    };
    std::vector<Line> lines = SplitLines(content);
    content.clear();
    const std::string sectionName(sec);
    for (const auto& [key, value] : values)
      EditLines(lines, sectionName, std::string(Trim(key)), encoded(value), utf8);
    bool ok = ReplaceFile(path, (marked ? std::string(kUtf8Mark) : std::string()) + JoinLines(lines));
    // The file changed under this name, whatever the clock says.
    Forget(path);
    Forget(ResolvedTarget(path));
    return ok;
  } catch (...) {
    Forget(path);
    return false;
  }
}

bool WriteKey(const std::string& path, const std::string& section, const std::string& key,
              const std::string& value) {
  return WriteKeys(path, section, {{key, value}});
}

std::vector<std::string> SectionNames(const std::string& path) {
  try {
    return Lookup(path)->names;
  } catch (...) {
    return {};
  }
}

size_t RemoveStaleTemporaryFiles(const std::string& path) {
  size_t removed = 0;
  try {
    const std::string target = ResolvedTarget(path);
    const std::string dir = DirName(target);
    size_t slash = target.rfind('/');
    const std::string prefix =
        TemporaryPrefix(slash == std::string::npos ? target : target.substr(slash + 1));
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    std::vector<std::string> stale;
    while (const dirent* e = readdir(d)) {
      std::string_view name = e->d_name;
      if (name.size() <= prefix.size() + kTemporarySuffix.size() || name.substr(0, prefix.size()) != prefix ||
          name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix)
        continue;
      std::string_view middle =
          name.substr(prefix.size(), name.size() - prefix.size() - kTemporarySuffix.size());
      size_t dot = middle.find('.');
      if (dot == std::string_view::npos || !AllDigits(middle.substr(0, dot)) ||
          !AllDigits(middle.substr(dot + 1)) || dot > 9)
        continue;
      // A process that still runs may be writing it right now.
      pid_t pid = static_cast<pid_t>(std::stol(std::string(middle.substr(0, dot))));
      if (pid == getpid() || (pid > 0 && (kill(pid, 0) == 0 || errno == EPERM))) continue;
      stale.emplace_back(name);
    }
    int dfd = dirfd(d);
    for (const std::string& name : stale) {
      struct stat st;
      if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      if (unlinkat(dfd, name.c_str(), 0) == 0) ++removed;
    }
    closedir(d);
  } catch (...) {
  }
  return removed;
}

}  // namespace ini
