// INI files: any file content, then one key written; the key reads back as
// written and every other key and section that was readable stays the same.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/char_class.h"
#include "base/codepage.h"
#include "base/ini.h"

namespace {

const char kMissing[] = "\x01missing\x02";

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && chars::IsLineBlank(uint8_t(s[b]))) ++b;
  while (e > b && chars::IsLineBlank(uint8_t(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string Folded(const std::string& s) {
  std::string out = Trimmed(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = nl == std::string::npos ? text.size() : nl + 1;
  }
  return lines;
}

// Names as the writer documents refusing them.
bool Refused(const std::string& section, const std::string& key, const std::string& value) {
  auto breaks = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
  std::string s = Trimmed(section), k = Trimmed(key);
  return s.empty() || breaks(s) || k.empty() || breaks(k) || breaks(value) ||
         k.find('=') != std::string::npos || k.front() == ';' || k.front() == '[';
}

char folder[64];

void RemoveFolder() { rmdir(folder); }

const std::string& Folder() {
  static const std::string made = [] {
    // Each write syncs the file: in memory that costs nothing.
    std::snprintf(folder, sizeof folder, "/dev/shm/ecoterm-ini-fuzz-XXXXXX");
    if (!mkdtemp(folder)) {
      std::snprintf(folder, sizeof folder, "/tmp/ecoterm-ini-fuzz-XXXXXX");
      if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        std::abort();
      }
    }
    std::atexit(RemoveFolder);
    return std::string(folder);
  }();
  return made;
}

// The bytes after a UTF-8 byte order mark.
std::string StrippedMark(const std::string& bytes) {
  return bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A new name each run: the reader's cache knows files by identity, and a
  // recreated file may reuse an inode with the same size and time.
  static unsigned long run = 0;
  const std::string path = Folder() + "/f" + std::to_string(run++ % 1000) + ".ini";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }

  const std::vector<std::string> sectionsBefore = ini::SectionNames(path);
  std::vector<std::string> keys;
  const std::vector<std::string> lines = Lines(text);
  for (const std::string& line : lines) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = Trimmed(line.substr(0, eq));
    if (k.empty()) continue;
    keys.push_back(k);
    if (keys.size() == 16) break;
  }
  std::vector<std::string> sections(sectionsBefore.begin(),
                                    sectionsBefore.begin() + std::min<size_t>(8, sectionsBefore.size()));

  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;

  const std::string last = lines.empty() ? std::string() : lines.back();
  const size_t eq = last.find('=');
  std::string section = !sections.empty() && (h & 3) != 0 ? sections[(h >> 2) % sections.size()]
                        : lines.empty()                  ? std::string("fuzz")
                                                         : Trimmed(lines.front());
  std::string key = eq == std::string::npos ? std::string("fuzzkey") : last.substr(0, eq);
  if (!keys.empty() && (h & 0x100)) key = keys[(h >> 10) % keys.size()];
  std::string value = eq == std::string::npos ? last : last.substr(eq + 1);
  // The reader trims blanks and one pair of quotes: such a value cannot
  // read back as written.
  while (!value.empty() && (chars::IsLineBlank(uint8_t(value.back())) || value.back() == '"'))
    value.pop_back();
  while (!value.empty() && (chars::IsLineBlank(uint8_t(value.front())) || value.front() == '"'))
    value.erase(0, 1);

  std::vector<std::string> before;
  for (const auto& s : sections)
    for (const auto& k : keys) before.push_back(ini::ReadKey(path, s, k, kMissing));

  if (Refused(section, key, value)) {
    if (ini::WriteKey(path, section, key, value)) std::abort();  // written though refused
  } else {
    if (!ini::WriteKey(path, section, key, value)) std::abort();  // refused though valid
    // A Windows-1252 file whose only bytes that are no UTF-8 sat on the
    // line rewritten becomes valid UTF-8, and is read as such from then on:
    // every line, the one written too, may then read otherwise. That is the rule for telling
    // the two apart, not a fault of the writer.
    std::string written;
    {
      std::ifstream in(path, std::ios::binary);
      written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const bool nowUtf8 = !codepage::IsValidUtf8(StrippedMark(text)) &&
                         codepage::HasUtf8Text(StrippedMark(written));
    if (!nowUtf8 && ini::ReadKey(path, section, key, kMissing) != value) std::abort();
    size_t n = 0;
    for (const auto& s : sections)
      for (const auto& k : keys) {
        if (nowUtf8) break;
        const std::string& old = before[n++];
        if (Folded(s) == Folded(section) && Folded(k) == Folded(key)) continue;
        if (ini::ReadKey(path, s, k, kMissing) != old) std::abort();
      }
    std::vector<std::string> sectionsAfter = ini::SectionNames(path);
    bool known = false;
    for (const auto& s : sectionsBefore) known = known || Folded(s) == Folded(section);
    std::vector<std::string> expected = sectionsBefore;
    if (!known) expected.push_back(Trimmed(section));
    if (!nowUtf8 && sectionsAfter != expected) std::abort();
  }
  unlink(path.c_str());
  return 0;
}
