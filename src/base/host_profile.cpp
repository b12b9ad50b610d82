// The host profile: reading, applying and writing the per-host settings.
#include "base/host_profile.h"

#include <cctype>
#include <climits>

#include "base/ini.h"
#include "base/settings.h"
#include "console/console.h"
#include "base/session.h"
#include "base/family_settings.h"
#include "speech/speech.h"

namespace config {
namespace {

constexpr size_t kMaxHostValue = 254;
constexpr size_t kMaxFileName = 255;
constexpr int kDefaultPort = 23;
constexpr int kDefaultLines = 24;
constexpr int kDefaultSearchDelay = 200;
// The console holds at most 200 rows, and an HP host needs five below the
// emulated screen.
constexpr int kMaxLines = 195;

char FirstUpper(const std::string& v) {
  return v.empty() ? '\0' : (char)std::toupper((unsigned char)v[0]);
}

char First(const std::string& v) { return v.empty() ? '\0' : v[0]; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Limited(std::string v, size_t max) {
  if (v.size() > max) v.resize(max);
  return v;
}

std::string YesNo(bool on) { return on ? "SIM" : "NAO"; }

}  // namespace

HostProfile& Profile() {
  static HostProfile profile;
  return profile;
}

NumberText ReadNumber(const std::string& text) {
  NumberText n;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  int base = 10;
  if (i < text.size() && text[i] == '$') {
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
    if (n.value > (INT_MAX - d) / base) return n;
    n.value = n.value * base + d;
    digits = true;
  }
  n.valid = digits;
  return n;
}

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
    case SpeechMode::Normal:
      break;
  }
  return 'N';
}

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
  if (host.empty()) return settings::GetFamilySetting("ECOTERM", key);
  return Limited(ini::ReadKey(settings::EcotermIniPath(), host, key, ""), kMaxHostValue);
}

void WriteProfileValue(const std::string& host, const std::string& key, const std::string& value) {
  // The defaults go to the family file that is read back, so that a saved
  // default is the one found next time.
  const std::string file = host.empty() ? settings::FamilySettingsFile() : settings::EcotermIniPath();
  ini::WriteKey(file, host.empty() ? "ECOTERM" : host, key, value);
}

void LoadProfile(const std::string& host) {
  HostProfile& p = Profile();
  auto value = [&host](const char* key) { return ReadProfileValue(host, key); };

  base::CurrentSession().replayMode = false;
  p.hostName = value("NOMECOMPUT");

  // Digits followed by other characters still count; a level outside 1-5
  // has no settings behind it and leaves the speed as it is.
  std::string v = value("VELOCIDADE");
  long level = ReadNumber(v).value;
  if (level >= 1 && level <= 5) speech::ApplySpeedLevel((int)level);

  p.tcpPort = kDefaultPort;
  v = value("PORTA");
  if (!v.empty()) {
    NumberText n = ReadNumber(v);
    if (n.valid && n.value >= 1 && n.value <= 65535) p.tcpPort = (int)n.value;
  }

  p.spell = First(value("SOLETRA")) != 'N';

  v = value("TERMINAL");
  std::string head;
  for (size_t i = 0; i < v.size() && i < 2; ++i) head += (char)std::toupper((unsigned char)v[i]);
  p.terminal = head == "TI"   ? TerminalType::Ti200
               : head == "HP" ? TerminalType::Hp
                              : TerminalType::Vt100;

  NumberText lines = ReadNumber(value("NUMLINHAS"));
  p.lines = lines.valid && lines.value >= 1 && lines.value <= kMaxLines ? (int)lines.value
                                                                        : kDefaultLines;

  p.beepColumn = (int)ReadNumber(value("COLUNABIP")).value;

  p.useAccents = FirstUpper(value("USAACENTOS")) != 'N';
  console::SetOemFont(!p.useAccents);
  console::SetScreenRows(p.lines + (p.terminal == TerminalType::Hp ? 5 : 1));

  switch (FirstUpper(value("MODOFALA"))) {
    case 'C':
      p.speechMode = SpeechMode::Calado;
      break;
    case 'L':
      p.speechMode = SpeechMode::Lynx;
      break;
    case 'M':
      p.speechMode = SpeechMode::Mudo;
      break;
    case 'V':
      p.speechMode = SpeechMode::Verborragico;
      break;
    default:
      p.speechMode = SpeechMode::Normal;
      break;
  }
  p.profileSpeechMode = p.speechMode;

  p.lineMode = First(value("ENVIASONOENTER")) == 'S';
  p.enterSendsCrLf = First(value("ENTERGERACRLF")) == 'S';
  p.pageKeysSwapped = FirstUpper(value("PGUPCOMCTL")) == 'S';

  // The programmed ALT keys are emptied and read from this file here once
  // the ALT-key table exists.
  p.altKeysFile = Limited(value("ARQALTS"), kMaxFileName);

  p.searchDelay = kDefaultSearchDelay;
  v = value("DELAYBUSCA");
  if (!v.empty()) {
    NumberText n = ReadNumber(v);
    if (n.valid) p.searchDelay = (int)n.value;
  }

  p.lynxFile = Limited(value("ARQLYNX"), kMaxFileName);
  if (p.lynxFile.empty()) p.lynxFile = "lynx.$$$";
  p.screensFile = Limited(value("ARQTELAS"), kMaxFileName);
  if (p.screensFile.empty()) p.screensFile = "telas.$$$";
}

void SaveProfile(const std::string& host) {
  const HostProfile& p = Profile();
  auto write = [&host](const char* key, const std::string& v) { WriteProfileValue(host, key, v); };
  write("NOMECOMPUT", p.hostName);
  write("PORTA", std::to_string(p.tcpPort));
  write("VELOCIDADE", std::to_string(speech::SpeedLevel()));
  write("MODOFALA", std::string(1, SpeechModeLetter(p.speechMode)));
  write("SOLETRA", YesNo(p.spell));
  write("TERMINAL", TerminalName(p.terminal));
  write("NUMLINHAS", std::to_string(p.lines));
  write("COLUNABIP", std::to_string(p.beepColumn));
  write("USAACENTOS", YesNo(p.useAccents));
  write("ENVIASONOENTER", YesNo(p.lineMode));
  write("ENTERGERACRLF", YesNo(p.enterSendsCrLf));
  write("PGUPCOMCTL", YesNo(p.pageKeysSwapped));
  write("ARQALTS", p.altKeysFile);
  write("DELAYBUSCA", std::to_string(p.searchDelay));
  write("ARQLYNX", p.lynxFile);
  write("ARQTELAS", p.screensFile);
}

}  // namespace config
