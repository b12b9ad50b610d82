// INI files with profile-string semantics: lookup, one-line edits, atomic replace.
#include "base/ini.h"

#include "base/char_class.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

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
  std::string eol;   // "\r\n", "\n", or "" for a last line without one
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

std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    Line line;
    if (nl == std::string::npos) {
      line.text = content.substr(pos);
      pos = content.size();
    } else {
      size_t end = nl;
      if (end > pos && content[end - 1] == '\r') {
        --end;
        line.eol = "\r\n";
      } else {
        line.eol = "\n";
      }
      line.text = content.substr(pos, end - pos);
      pos = nl + 1;
    }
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

bool LoadFile(const std::string& path, std::string* content) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  content->clear();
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

// Range of lines [begin, end) belonging to the first section named `section`;
// begin is the header's index. Returns false when there is no such section.
bool FindSection(const std::vector<Line>& lines, std::string_view section, size_t* begin,
                 size_t* end) {
  for (size_t i = 0; i < lines.size(); ++i) {
    Parsed p = Classify(lines[i].text);
    if (p.kind != Kind::kSection || !SameName(p.name, section)) continue;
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

std::string EditText(const std::string& content, std::string_view section, std::string_view key,
                     const std::string& value) {
  std::vector<Line> lines = SplitLines(content);
  std::string eol = "\n";
  for (const Line& l : lines) {
    if (!l.eol.empty()) {
      eol = l.eol;
      break;
    }
  }

  size_t begin = 0, end = 0;
  if (FindSection(lines, section, &begin, &end)) {
    size_t insertAfter = begin;
    for (size_t i = begin + 1; i < end; ++i) {
      Parsed p = Classify(lines[i].text);
      if (p.kind == Kind::kKey && SameName(p.name, key)) {
        lines[i].text = lines[i].text.substr(0, p.valueStart) + value;
        return JoinLines(lines);
      }
      if (p.kind != Kind::kBlank && p.kind != Kind::kComment) insertAfter = i;
    }
    Line added{std::string(key) + "=" + value, eol};
    if (lines[insertAfter].eol.empty()) {
      // The file ended without a line break: keep it that way.
      lines[insertAfter].eol = eol;
      added.eol.clear();
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAfter) + 1, added);
    return JoinLines(lines);
  }

  std::string out = content;
  if (!lines.empty()) {
    if (lines.back().eol.empty()) out += eol;
    if (Classify(lines.back().text).kind != Kind::kBlank) out += eol;
  }
  out += "[" + std::string(section) + "]" + eol;
  out += std::string(key) + "=" + value + eol;
  return out;
}

}  // namespace

std::string ReadKey(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& defaultValue) {
  try {
    std::string content;
    if (!LoadFile(path, &content)) return defaultValue;
    std::vector<Line> lines = SplitLines(content);
    size_t begin = 0, end = 0;
    if (!FindSection(lines, Trim(section), &begin, &end)) return defaultValue;
    std::string_view wanted = Trim(key);
    for (size_t i = begin + 1; i < end; ++i) {
      Parsed p = Classify(lines[i].text);
      if (p.kind != Kind::kKey || !SameName(p.name, wanted)) continue;
      std::string_view v = Trim(std::string_view(lines[i].text).substr(p.valueStart));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return std::string(v);
    }
    return defaultValue;
  } catch (...) {
    return defaultValue;
  }
}

bool WriteKey(const std::string& path, const std::string& section, const std::string& key,
              const std::string& value) {
  try {
    std::string_view sec = Trim(section);
    std::string_view k = Trim(key);
    if (sec.empty() || k.empty() || HasLineBreak(sec) || HasLineBreak(k) || HasLineBreak(value) ||
        k.find('=') != std::string_view::npos || k.front() == ';' || k.front() == '[')
      return false;
    std::string content;
    if (!LoadFile(path, &content)) {
      struct stat st;
      if (stat(path.c_str(), &st) == 0) return false;  // there, but unreadable
      content.clear();
    }
    return ReplaceFile(path, EditText(content, sec, k, value));
  } catch (...) {
    return false;
  }
}

std::vector<std::string> SectionNames(const std::string& path) {
  std::vector<std::string> names;
  try {
    std::string content;
    if (!LoadFile(path, &content)) return names;
    for (const Line& l : SplitLines(content)) {
      Parsed p = Classify(l.text);
      if (p.kind != Kind::kSection) continue;
      bool seen = false;
      for (const std::string& n : names) seen = seen || SameName(n, p.name);
      if (!seen) names.emplace_back(p.name);
    }
  } catch (...) {
  }
  return names;
}

}  // namespace ini
