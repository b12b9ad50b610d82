// Host profiles: any ECOTERM.INI (and the same text as QUIRVA.INI, whose
// [ECOTERM] holds the defaults) read into the profile, which must come out
// within the fields' ranges whatever the profile held before; then saved
// and read again, where every field must come back as saved, text fields as
// the INI reader gives back what was written (blanks trimmed, one pair of
// quotes removed). A save the writer refuses must leave the file as it was.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/char_class.h"
#include "base/host_profile.h"
#include "base/ini.h"
#include "base/settings.h"
#include "fuzz_support.h"

namespace {

using config::FieldKind;
using config::HostProfile;
using config::ProfileField;

// The longest value the profile takes from a host section, and from the
// family file.
constexpr size_t kHostValueLimit = 254;
constexpr size_t kFamilyValueLimit = 255;

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && chars::IsLineBlank(uint8_t(s[b]))) ++b;
  while (e > b && chars::IsLineBlank(uint8_t(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// What a text field holds after it was written and read again.
std::string TextReadBack(const ProfileField& f, const std::string& written, size_t limit) {
  std::string v = Trimmed(written);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  if (v.size() > limit) v.resize(limit);
  if (f.maxLength && v.size() > f.maxLength) v.resize(f.maxLength);
  if (v.empty()) v = f.emptyText;
  return v;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

const ProfileField* Fields(size_t* count) { return config::ProfileFields(count); }

// Every field within what its reading rule can give. The family file's
// "@" marks make longer texts (skipMarks: their length is not checked).
void CheckRanges(const HostProfile& p, size_t limit, bool skipMarks) {
  size_t count = 0;
  const ProfileField* fields = Fields(&count);
  for (size_t i = 0; i < count; ++i) {
    const ProfileField& f = fields[i];
    switch (f.kind) {
      case FieldKind::Text: {
        const std::string& v = p.*f.text;
        if (skipMarks && v.find('@') != std::string::npos) break;
        if (v.size() > limit || (f.maxLength && v.size() > f.maxLength)) std::abort();
        if (v.empty() && *f.emptyText) std::abort();
        break;
      }
      case FieldKind::Number: {
        int v = p.*f.number;
        if (f.lenient ? v < 0 : (v < f.minNumber || v > f.maxNumber)) std::abort();
        break;
      }
      case FieldKind::SpeedLevel:
        if (p.*f.number < 0 || p.*f.number > 5) std::abort();
        break;
      case FieldKind::SpeechMode:
        if (p.speechMode != p.profileSpeechMode) std::abort();
        if (int(p.speechMode) < 0 || int(p.speechMode) > int(config::SpeechMode::Acompanhar)) std::abort();
        break;
      case FieldKind::Terminal:
        if (int(p.terminal) < 0 || int(p.terminal) > int(config::TerminalType::Hp)) std::abort();
        break;
      case FieldKind::YesNo:
        break;
    }
  }
}

// Whether b is what reading a holds back gives; text fields containing "@"
// are skipped when skipMarks (the family file expands them).
bool ReadsBackAs(const HostProfile& a, const HostProfile& b, size_t limit, bool skipMarks) {
  size_t count = 0;
  const ProfileField* fields = Fields(&count);
  for (size_t i = 0; i < count; ++i) {
    const ProfileField& f = fields[i];
    switch (f.kind) {
      case FieldKind::Text: {
        std::string want = TextReadBack(f, a.*f.text, limit);
        if (skipMarks && (want.find('@') != std::string::npos ||
                          (b.*f.text).find('@') != std::string::npos))
          break;
        if (b.*f.text != want) return false;
        break;
      }
      case FieldKind::Number:
      case FieldKind::SpeedLevel:
        if (a.*f.number != b.*f.number) return false;
        break;
      case FieldKind::YesNo:
        if (a.*f.flag != b.*f.flag) return false;
        break;
      case FieldKind::SpeechMode:
        if (a.speechMode != b.speechMode || a.profileSpeechMode != b.profileSpeechMode) return false;
        break;
      case FieldKind::Terminal:
        if (a.terminal != b.terminal) return false;
        break;
    }
  }
  return true;
}

bool Same(const HostProfile& a, const HostProfile& b) {
  return a.hostName == b.hostName && a.tcpPort == b.tcpPort && a.spell == b.spell &&
         a.terminal == b.terminal && a.lines == b.lines && a.beepColumn == b.beepColumn &&
         a.useAccents == b.useAccents && a.speechMode == b.speechMode &&
         a.profileSpeechMode == b.profileSpeechMode && a.lineMode == b.lineMode &&
         a.enterSendsCrLf == b.enterSendsCrLf && a.pageKeysSwapped == b.pageKeysSwapped &&
         a.altKeysFile == b.altKeysFile && a.searchDelay == b.searchDelay &&
         a.lynxFile == b.lynxFile && a.screensFile == b.screensFile && a.speedLevel == b.speedLevel;
}

// A profile far from the defaults, so that a field the reading leaves
// alone shows.
HostProfile Scrambled() {
  HostProfile p;
  p.hostName = p.altKeysFile = p.lynxFile = p.screensFile = "\x01stale";
  p.tcpPort = p.lines = p.beepColumn = p.searchDelay = p.speedLevel = -7;
  p.spell = p.useAccents = !p.spell;
  p.lineMode = p.enterSendsCrLf = p.pageKeysSwapped = true;
  p.terminal = config::TerminalType::Hp;
  p.speechMode = config::SpeechMode::Mudo;
  p.profileSpeechMode = config::SpeechMode::Lynx;
  return p;
}

HostProfile ReadFrom(const std::string& host, const HostProfile& start) {
  config::Profile() = start;
  config::ReadProfile(host);
  return config::Profile();
}

// Reads the host's section, saves it back (to the same section, or to
// saveAs) and reads that again.
void RoundTrip(const std::string& host, const std::string& saveAs) {
  const bool family = host.empty();
  const size_t limit = family ? kFamilyValueLimit : kHostValueLimit;
  const std::string file = family ? settings::QuirvaIniPath() : settings::EcotermIniPath();

  const HostProfile read = ReadFrom(host, HostProfile());
  CheckRanges(read, limit, family);
  // Every field is read: what the profile held before does not show.
  if (!Same(ReadFrom(host, Scrambled()), read)) std::abort();

  size_t count = 0;
  const ProfileField* fields = Fields(&count);
  // The writer takes the section name trimmed, as the reader looks it up.
  const std::string section = Trimmed(family ? std::string("ECOTERM") : saveAs);
  bool writable = !section.empty() && !HasLineBreak(section);
  for (size_t i = 0; i < count; ++i)
    if (fields[i].kind == FieldKind::Text && HasLineBreak(read.*fields[i].text)) writable = false;

  const std::string before = fuzzsupport::FileContent(file);
  config::Profile() = read;
  const std::string target = family ? std::string() : saveAs;
  const bool saved = config::SaveProfile(target);
  if (saved != writable) std::abort();
  if (!saved) {
    if (fuzzsupport::FileContent(file) != before) std::abort();  // refused, yet written
    return;
  }
  const HostProfile again = ReadFrom(target, Scrambled());
  if (!ReadsBackAs(read, again, limit, family)) std::abort();
  CheckRanges(again, limit, family);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::InitHeadless();
  fuzzsupport::SettingsFolderInMemory("host-profile");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzzsupport::ReplaceFileWith(settings::EcotermIniPath(), text);
  fuzzsupport::ReplaceFileWith(settings::QuirvaIniPath(), text);

  // Hosts: the file's first section, the last line of the input as a name
  // (anything at all, also names the writer refuses), and a fresh one. An
  // empty host names the family defaults, tried on their own below.
  std::vector<std::string> hosts;
  std::vector<std::string> sections = ini::SectionNames(settings::EcotermIniPath());
  if (!sections.empty() && sections.front().empty()) sections.erase(sections.begin());
  if (!sections.empty()) hosts.push_back(sections.front());
  std::string body = text;
  if (!body.empty() && body.back() == '\n') body.pop_back();
  const size_t lastLine = body.rfind('\n');
  const std::string named = lastLine == std::string::npos ? body : body.substr(lastLine + 1);
  if (!named.empty()) hosts.push_back(named);
  hosts.push_back("ecoterm-fuzz");

  // A key named by the input reads as the INI file has it, cut.
  const size_t eq = named.find('=');
  const std::string key = eq == std::string::npos ? named : named.substr(0, eq);
  for (const std::string& host : hosts) {
    std::string value = config::ReadProfileValue(host, key);
    if (value.size() > kHostValueLimit) std::abort();
    std::string direct = ini::ReadKey(settings::EcotermIniPath(), host, key, "");
    if (direct.compare(0, kHostValueLimit, value) != 0) std::abort();
  }
  if (config::ReadProfileValue("", key).size() > kFamilyValueLimit * 17) std::abort();

  // Saved to its own section, then one saved under another name.
  for (const std::string& host : hosts) RoundTrip(host, host);
  if (!sections.empty()) RoundTrip(sections.front(), "ecoterm-copy");
  RoundTrip("", "");
  return 0;
}
