// The speech service's operations. Until the engines are built every
// utterance is only written to the speech log (ECOTERM_SPEECH_LOG); the
// waits, the key checks and the sound lookups already behave as they will.
#include "speech/speech.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "config/settings.h"
#include "console/console.h"
#include "core/codepage.h"
#include "speech/family_settings.h"

namespace speech {

namespace {

struct SpeechState {
  int speedLevel = 3;
  std::string soundsFolder;  // ends in "/" unless empty
  bool serverActive = false;
};

SpeechState& S() {
  static SpeechState state;
  return state;
}

// One line per utterance. The file is opened and closed for every line, so
// a crash loses nothing and a test may point the variable at another file
// between utterances. Bytes below 32 are logged as spaces, so a text holding
// a line break still takes one line.
void Log(std::string_view kind, std::string_view text) {
  const char* path = std::getenv("ECOTERM_SPEECH_LOG");
  if (!path || !*path) return;
  std::string bytes(text);
  for (char& ch : bytes)
    if (static_cast<uint8_t>(ch) < 32) ch = ' ';
  std::string line(kind);
  line += '\t';
  line += codepage::ToUtf8(bytes);
  line += '\n';
  if (FILE* f = std::fopen(path, "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file as written, else an entry of its folder whose name matches
// without regard to case.
bool FindFile(const std::string& folder, const std::string& file) {
  if (IsFile(folder + file)) return true;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, file.c_str()) == 0 && IsFile(folder + entry->d_name)) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::string LettersFolder() {
  return WithSlash(settings::NativePath(GetFamilySetting("TRADUTOR", "DIRLETRAS")));
}

void StartSpeech(int level, const std::string& soundsFolder) {
  S().soundsFolder = WithSlash(settings::NativePath(soundsFolder));
  if (level == 0) level = std::atoi(GetFamilySetting("TRADUTOR", "VELOCIDADE").c_str());
  if (level < 1 || level > 5) level = 3;
  S().speedLevel = level;
}

void FinishSpeech() {}

int SpeedLevel() { return S().speedLevel; }
void ApplySpeedLevel(int level) { S().speedLevel = level; }

void Speak(const std::string& text) {
  if (text.empty()) return;
  Log("speak", text);
}

void SpeakLetter(uint8_t ch) { Log("letter", std::string(1, static_cast<char>(ch))); }

void SpellText(const std::string& text) {
  // Spelling stops at a waiting key; with nothing played between letters
  // the only place to look is before the first one.
  if (text.empty() || console::KeyWaiting()) return;
  Log("spell", text);
}

void PlayNamedSound(const std::string& name) { Log("sound", name); }

bool SoundExists(const std::string& name) {
  if (name.empty()) return false;
  const std::string folder = name[0] == '_' ? LettersFolder() : S().soundsFolder;
  return FindFile(folder, name + ".wav");
}

void StopSpeech() { console::PostMessage({console::kMsgStopSpeech, 0, 0}); }

bool IsSpeaking() {
  if (console::KeyWaiting()) StopSpeech();
  return false;
}

void WaitSilent() { Log("click", ""); }

void WarningTone() {
  while (console::KeyWaiting()) console::NextKey();
  Log("tone", "");
}

void WriteAndSpeak(const std::string& text) {
  console::Write(text);
  Speak(text);
}

void WriteLineAndSpeak(const std::string& text) {
  WriteAndSpeak(text);
  console::Write("\r\n");
}

bool SpeechServerActive() { return S().serverActive; }
void SetSpeechServerActive(bool active) { S().serverActive = active; }

}  // namespace speech

// Placeholders until the speech front lands.
namespace speech {
uint8_t ReadKeyEchoed() { return console::NextKey(); }
void PlayWaveAndWait(const uint8_t*, size_t) {}
void WaitForServerSpeech() {}
void WriteAndSpeakNumber(long value) { WriteAndSpeak(std::to_string(value)); }
void PlayDialTones(const std::string&) {}
std::string UpperCaseText(const std::string& text) { return text; }
std::string UpperNoAccents(const std::string& text) { return text; }
void MakeWaveHeader(uint8_t*, uint32_t, uint32_t, uint16_t, uint16_t) {}
std::string SoundsFolder() { return {}; }
int EngineType() { return 4; }
}  // namespace speech
