// The host profile: its fields as one table, read and written by it.
#include "base/host_profile.h"

#include <cctype>
#include <climits>
#include <string_view>
#include <utility>
#include <vector>

#include "base/char_class.h"
#include "base/family_settings.h"
#include "base/ini.h"
#include "base/settings.h"

namespace config {
namespace {

// Caps what a named host's section yields, before the field's own limit is applied: a file name
// field allows kMaxFileName bytes, but from a host section at most 254 reach it.
constexpr size_t kMaxHostValue = 254;
constexpr size_t kMaxFileName = 255;
// The defaults here repeat the member initializers of HostProfile (port 23, 24 lines, 200, 30 and
// 150), so a change must be made in both places. Otherwise a profile that was never read would
// differ from one read from an empty section.
constexpr int kDefaultPort = 23;
constexpr int kDefaultLines = 24;
constexpr int kDefaultSearchDelay = 200;
constexpr int kDefaultConnectTimeout = 30;
constexpr int kMaxConnectTimeout = 3600;
constexpr int kDefaultSettleDelay = 150;
constexpr int kMaxSettleDelay = 10000;
// The console holds at most 200 rows, and an HP host needs five below the
// emulated screen.
constexpr int kMaxLines = 195;

// Gives up to 15 whatever base is being read; ReadNumber turns away a digit too large for its
// base. -1 marks a character that is no digit at all.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Counts bytes, not characters, and drops the tail without any sign to the caller.
std::string Limited(std::string v, size_t max) {
  if (v.size() > max) v.resize(max);
  return v;
}

}  // namespace

HostProfile* profileInUse = nullptr;

HostProfile& MakeProfile() {
  // The inline Profile() has already tested the pointer, but the test is repeated so that a direct
  // call can't replace the object others already refer to.
  if (!profileInUse) profileInUse = new HostProfile;  // never destroyed: atexit code reads it
  return *profileInUse;
}

// Works left to right and leaves early at the first character it can't use, with the value so far
// kept and valid still false. "$1F" gives 1, then 1 * 16 + 15 = 31. "12ab" gives 12 but not valid.
// A sign is not a digit, so "-5" gives 0, not valid.
NumberText ReadNumber(const std::string& text) {
  NumberText n;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    // Two characters must be present before the second is looked at, so a lone "0" stays a decimal
    // zero. "0x" with nothing after it ends without digits and is not valid.
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  bool digits = false;
  for (; i < text.size(); ++i) {
    int d = HexDigit(text[i]);
    if (d < 0 || d >= base) return n;
    // Tests before multiplying, so the product never overflows, even where long is 32 bits. With a
    // 32-bit int, after 214748364 a 7 passes, as (2147483647 - 7) / 10 is 214748364, while an 8
    // gives 214748363 and stops with the value unchanged.
    if (n.value > (INT_MAX - d) / base) return n;
    n.value = n.value * base + d;
    digits = true;
  }
  // Reached only when the whole text was used up; even a trailing blank returns earlier and leaves
  // the number not valid.
  n.valid = digits;
  return n;
}

// SaveProfile stores this letter and SpeechModeFromText reads it back, so a new mode needs its
// letter in both functions or it returns as Normal.
char SpeechModeLetter(SpeechMode mode) {
  switch (mode) {
    case SpeechMode::Lynx:
      return 'L';
    case SpeechMode::Verborragico:
      return 'V';
    case SpeechMode::Calado:
      return 'C';
    case SpeechMode::Mudo:
      return 'M';
    case SpeechMode::Acompanhar:
      return 'A';
    case SpeechMode::Normal:
      break;
  }
  return 'N';
}

// TerminalFromText looks only at the first two letters, so a new name must differ from the others
// there to survive a save and a reload.
const char* TerminalName(TerminalType type) {
  switch (type) {
    case TerminalType::Ti200:
      return "TI200";
    case TerminalType::Hp:
      return "HP700";
    case TerminalType::Vt100:
      break;
  }
  return "vt100";
}

std::string ReadProfileValue(const std::string& host, const std::string& key) {
  // Values from the family defaults are passed on without the length cut made below for a host
  // section.
  if (host.empty()) return settings::GetFamilySetting("ECOTERM", key);
  // The fallback is empty text, so a key the host lacks is not looked up among the family defaults
  // here; the field's own rule for empty text decides.
  return Limited(ini::ReadKey(settings::EcotermIniPath(), host, key, ""), kMaxHostValue);
}

namespace {

// The defaults go to the family file that is read back, so that a saved
// default is the one found next time.
std::string ProfileFile(const std::string& host) {
  return host.empty() ? settings::FamilySettingsFile() : settings::EcotermIniPath();
}

// The name for an empty host must match the one ReadProfileValue asks for, or saved defaults would
// not be found again.
std::string ProfileSection(const std::string& host) { return host.empty() ? "ECOTERM" : host; }

}  // namespace

// Stores the text as given, without the field's limits, and leaves the profile in memory as it
// was.
bool WriteProfileValue(const std::string& host, const std::string& key, const std::string& value) {
  return ini::WriteKey(ProfileFile(host), ProfileSection(host), key, value);
}

// The table is static, so the returned pointer stays good for the whole run.
const ProfileField* ProfileFields(size_t* count) {
  using HP = HostProfile;
  using K = FieldKind;
  // Rows are filled by position, with nullptr holding the place of unused member pointers. The
  // kind must agree with the pointer given, because ReadField and FieldText follow it without a
  // test: Text needs text, Number and SpeedLevel need number, YesNo needs flag. The speech mode
  // and the terminal have none, as their kinds name the member directly.
  static const ProfileField kFields[] = {
      // key            kind            form label  order width
      {"NOMECOMPUT", K::Text, "TNCHOST", 1, 80, &HP::hostName},
      {"PORTA", K::Number, "TNCPORTA", 2, 0, nullptr, &HP::tcpPort, nullptr, YesRule::NotN, 0, "",
       kDefaultPort, 1, 65535},
      {"VELOCIDADE", K::SpeedLevel, "TNCVELOC", 3, 0, nullptr, &HP::speedLevel},
      {"MODOFALA", K::SpeechMode, "TNCMODOF", 4, 20},
      {"SOLETRA", K::YesNo, "TNCSOLET", 5, 0, nullptr, nullptr, &HP::spell, YesRule::NotN},
      {"TERMINAL", K::Terminal, "TNCTTERM", 6, 20},
      {"NUMLINHAS", K::Number, "TNCNLIN", 7, 0, nullptr, &HP::lines, nullptr, YesRule::NotN, 0, "",
       kDefaultLines, 1, kMaxLines},
      {"COLUNABIP", K::Number, "TNCCLBIP", 8, 0, nullptr, &HP::beepColumn, nullptr, YesRule::NotN,
       0, "", 0, 0, 0, true},
      {"USAACENTOS", K::YesNo, "TNCACENT", 9, 0, nullptr, nullptr, &HP::useAccents,
       YesRule::NotNAnyCase},
      {"ENVIASONOENTER", K::YesNo, "TNCENVTC", 10, 0, nullptr, nullptr, &HP::lineMode,
       YesRule::IsS},
      {"ENTERGERACRLF", K::YesNo, "TNCECRLF", 11, 0, nullptr, nullptr, &HP::enterSendsCrLf,
       YesRule::IsS},
      {"PGUPCOMCTL", K::YesNo, "TNCPGUPC", 12, 0, nullptr, nullptr, &HP::pageKeysSwapped,
       YesRule::IsSAnyCase},
      {"ARQALTS", K::Text, "TNCARQAL", 14, 80, &HP::altKeysFile, nullptr, nullptr, YesRule::NotN,
       kMaxFileName},
      {"DELAYBUSCA", K::Number, "TNCDELAY", 13, 0, nullptr, &HP::searchDelay, nullptr,
       YesRule::NotN, 0, "", kDefaultSearchDelay, 0, INT_MAX},
      {"ARQLYNX", K::Text, "TNCARQLX", 15, 80, &HP::lynxFile, nullptr, nullptr, YesRule::NotN,
       kMaxFileName, "lynx.$$$"},
      {"ARQTELAS", K::Text, "TNCARQTL", 16, 80, &HP::screensFile, nullptr, nullptr, YesRule::NotN,
       kMaxFileName, "telas.$$$"},
      {"ESPERAFALA", K::Number, "TNCESPFA", 17, 0, nullptr, &HP::settleDelay, nullptr,
       YesRule::NotN, 0, "", kDefaultSettleDelay, 0, kMaxSettleDelay},
      {"PROTOCOLO", K::Text, "TNCPROTO", 18, 10, &HP::protocol, nullptr, nullptr, YesRule::NotN, 10},
      {"USUARIO", K::Text, "TNCUSUAR", 19, 40, &HP::userName, nullptr, nullptr, YesRule::NotN,
       kMaxHostValue},
      {"CODIFICACAO", K::Text, "TNCCODIF", 20, 10, &HP::charsetText, nullptr, nullptr,
       YesRule::NotN, 10},
      {"TECLADO", K::Text, "TNCTECLA", 21, 10, &HP::keySetText, nullptr, nullptr, YesRule::NotN,
       10},
      {"ENVIATAMANHO", K::YesNo, "TNCTAMJA", 22, 0, nullptr, nullptr, &HP::sendWindowSize,
       YesRule::NotNAnyCase},
      {"TEMPOCONEXAO", K::Number, "TNCTEMPO", 23, 0, nullptr, &HP::connectTimeout, nullptr,
       YesRule::NotN, 0, "", kDefaultConnectTimeout, 0, kMaxConnectTimeout},
      {"RITMO", K::Number, "TNCRITMO", 24, 0, nullptr, &HP::speechRate, nullptr, YesRule::NotN, 0,
       "", 0, 0, 1000},
      {"ECOCURSOR", K::YesNo, "TNCECOCU", 25, 0, nullptr, nullptr, &HP::cursorEcho,
       YesRule::NotNAnyCase},
      {"ECOPALAVRA", K::YesNo, "TNCECOPA", 26, 0, nullptr, nullptr, &HP::wordEcho,
       YesRule::IsSAnyCase},
      {"PONTUACAO", K::Text, "TNCPONTU", 27, 10, &HP::punctuationText, nullptr, nullptr,
       YesRule::NotN, 10},
      {"RECUO", K::YesNo, "TNCRECUO", 28, 0, nullptr, nullptr, &HP::indentation,
       YesRule::IsSAnyCase},
  };
  *count = sizeof kFields / sizeof kFields[0];
  return kFields;
}

// Empty text counts as a zero character, so it is yes under the two NotN rules and no under the
// two IsS rules. Case matters too: "nao" is yes by NotN but no by NotNAnyCase. Leading blanks are
// not skipped.
bool ReadYes(const std::string& text, YesRule rule) {
  const char first = text.empty() ? '\0' : text[0];
  const char upper = char(chars::ToAsciiUpper(uint8_t(first)));
  switch (rule) {
    case YesRule::NotN: return first != 'N';
    case YesRule::NotNAnyCase: return upper != 'N';
    case YesRule::IsS: return first == 'S';
    case YesRule::IsSAnyCase: return upper == 'S';
  }
  return false;
}

// Capitals are needed here, since NotN and IsS compare without folding case; "SIM" and "NAO" read
// back correctly under all four rules.
std::string YesNoText(bool on) { return on ? "SIM" : "NAO"; }

SpeechMode SpeechModeFromText(const std::string& text) {
  switch (chars::ToAsciiUpper(uint8_t(text.empty() ? '\0' : text[0]))) {
    case 'A': return SpeechMode::Acompanhar;
    case 'C': return SpeechMode::Calado;
    case 'L': return SpeechMode::Lynx;
    case 'M': return SpeechMode::Mudo;
    case 'V': return SpeechMode::Verborragico;
    default: return SpeechMode::Normal;
  }
}

TerminalType TerminalFromText(const std::string& text) {
  // Positions past the end read as a blank, so empty or one-letter text matches neither pair and
  // becomes the VT100.
  auto upper = [&text](size_t i) { return i < text.size() ? chars::ToAsciiUpper(uint8_t(text[i])) : ' '; };
  if (upper(0) == 'T' && upper(1) == 'I') return TerminalType::Ti200;
  if (upper(0) == 'H' && upper(1) == 'P') return TerminalType::Hp;
  return TerminalType::Vt100;
}

namespace {

// Whether text starts with word, letters in either case; blanks before it
// are skipped.
bool StartsWithWord(const std::string& text, std::string_view word) {
  // Only the text is folded to capitals, so word must be given in capitals. What follows the word
  // is ignored: " ssh2" matches "SSH". The npos test comes first because the subtraction after it
  // relies on a real position.
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos || text.size() - i < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (chars::ToAsciiUpper(uint8_t(text[i + k])) != uint8_t(word[k])) return false;
  return true;
}

}  // namespace

bool UsesSsh(const HostProfile& p) { return StartsWithWord(p.protocol, "SSH"); }

// The setting wins over the protocol; empty or unrecognised text falls through to the protocol's
// default, so "latin1" gives UTF-8 with SSH and CP1252 without it.
HostCharset CharsetOf(const HostProfile& p) {
  if (StartsWithWord(p.charsetText, "UTF")) return HostCharset::Utf8;
  if (StartsWithWord(p.charsetText, "CP850") || StartsWithWord(p.charsetText, "850"))
    return HostCharset::Cp850;
  if (StartsWithWord(p.charsetText, "CP1252") || StartsWithWord(p.charsetText, "1252"))
    return HostCharset::Cp1252;
  return UsesSsh(p) ? HostCharset::Utf8 : HostCharset::Cp1252;
}

// Decided like CharsetOf. The short "VT" also takes in names such as "VT220", which get the VT100
// keys.
KeySet KeySetOf(const HostProfile& p) {
  if (StartsWithWord(p.keySetText, "XTERM")) return KeySet::Xterm;
  if (StartsWithWord(p.keySetText, "VT")) return KeySet::Vt100;
  return UsesSsh(p) ? KeySet::Xterm : KeySet::Vt100;
}

// Each name begins with a word CharsetOf recognises, so it can be stored as the setting and read
// back as the same character set.
const char* CharsetName(HostCharset charset) {
  switch (charset) {
    case HostCharset::Cp850: return "CP850";
    case HostCharset::Utf8: return "UTF-8";
    case HostCharset::Cp1252: break;
  }
  return "CP1252";
}

namespace {

void ReadField(const ProfileField& f, const std::string& v, HostProfile& p) {
  switch (f.kind) {
    case FieldKind::Text:
      p.*f.text = f.maxLength ? Limited(v, f.maxLength) : v;
      // Comes after the cut and treats a missing key and an empty one alike: with no ARQLYNX the
      // name becomes "lynx.$$$".
      if ((p.*f.text).empty()) p.*f.text = f.emptyText;
      return;
    case FieldKind::Number: {
      NumberText n = ReadNumber(v);
      // A strict number is never clamped: PORTA "70000" gives 23, not 65535. A lenient one keeps
      // what was read before the fault, so COLUNABIP "80 x" gives 80.
      if (f.lenient)
        p.*f.number = int(n.value);
      else
        p.*f.number = n.valid && n.value >= f.minNumber && n.value <= f.maxNumber
                          ? int(n.value)
                          : f.defaultNumber;
      return;
    }
    case FieldKind::YesNo: p.*f.flag = ReadYes(v, f.yes); return;
    case FieldKind::SpeechMode:
      p.speechMode = SpeechModeFromText(v);
      // Keeps the mode as loaded, so that a later switch of speechMode can still be told from it.
      p.profileSpeechMode = p.speechMode;
      return;
    case FieldKind::Terminal: p.terminal = TerminalFromText(v); return;
    case FieldKind::SpeedLevel: {
      // Digits followed by other characters still count; a level outside
      // 1-5 has no settings behind it.
      long level = ReadNumber(v).value;
      p.*f.number = level >= 1 && level <= 5 ? int(level) : 0;
      return;
    }
  }
}

// The reverse of ReadField. It writes the values in force, so a default that stood in for an empty
// or refused setting is saved as explicit text, and the speech mode saved is the current one, not
// the one loaded.
std::string FieldText(const ProfileField& f, const HostProfile& p) {
  switch (f.kind) {
    case FieldKind::Text: return p.*f.text;
    case FieldKind::Number:
    case FieldKind::SpeedLevel: return std::to_string(p.*f.number);
    case FieldKind::YesNo: return YesNoText(p.*f.flag);
    case FieldKind::SpeechMode: return std::string(1, SpeechModeLetter(p.speechMode));
    case FieldKind::Terminal: return TerminalName(p.terminal);
  }
  return "";
}

}  // namespace

// Overwrites the shared profile in place. Keys the section lacks are set too, by their empty-text
// rules, so nothing from a previously read host is left behind.
void ReadProfile(const std::string& host) {
  HostProfile& p = Profile();
  size_t count = 0;
  const ProfileField* fields = ProfileFields(&count);
  for (size_t i = 0; i < count; ++i) ReadField(fields[i], ReadProfileValue(host, fields[i].key), p);
  // Settings that only a hand-edited section gives; the form and the save
  // leave them alone.
  using HP = HostProfile;
  // A number out of range takes the default here as well: ROLAGEM "150000" gives 5000, not 100000.
  // Adding a row to this table instead of ProfileFields keeps it out of SaveProfile.
  static const ProfileField kHandFields[] = {
      {"ROLAGEM", FieldKind::Number, nullptr, 0, 0, nullptr, &HP::scrollbackRows, nullptr, YesRule::NotN,
       0, "", 5000, 0, 100000},
      {"LIMITELINHAS", FieldKind::Number, nullptr, 0, 0, nullptr, &HP::unreadLineLimit, nullptr,
       YesRule::NotN, 0, "", 100, 0, 100000},
  };
  for (const ProfileField& f : kHandFields) ReadField(f, ReadProfileValue(host, f.key), p);
}

bool SaveProfile(const std::string& host) {
  const HostProfile& p = Profile();
  size_t count = 0;
  const ProfileField* fields = ProfileFields(&count);
  // All the texts are gathered first so that one WriteKeys call can store them together; a
  // WriteProfileValue call for each field could stop halfway and leave old and new settings mixed.
  std::vector<std::pair<std::string, std::string>> values;
  for (size_t i = 0; i < count; ++i) values.emplace_back(fields[i].key, FieldText(fields[i], p));
  return ini::WriteKeys(ProfileFile(host), ProfileSection(host), values);
}

}  // namespace config
