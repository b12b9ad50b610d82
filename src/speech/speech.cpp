// The speech service: starts the voices from the family settings and cuts
// texts into what the diphone voice, the recorded numbers and the recorded
// letter sounds can say, or hands them whole to the external engine.
#include "speech/speech.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

#include "base/char_class.h"
#include "base/codepage.h"
#include "base/error_text.h"
#include "base/message_catalogue.h"
#include "base/family_settings.h"
#include "base/host_profile.h"
#include "base/settings.h"
#include "console/console.h"
#include "speech/audio_sdl.h"
#include "speech/number_voice.h"
#include "speech/ondra_engine.h"
#include "speech/speech_history.h"
#include "speech/speech_server.h"
#include "speech/spoken_symbols.h"
#include "speech/wave_player.h"
#include "synth/diphone_synth.h"
#include "synth/diphone_translator.h"
#include "synth/ondra_tts.h"

namespace speech {

namespace {

constexpr size_t kHeader = 44;
constexpr size_t kClickSamples = 256;
constexpr size_t kWarningSamples = 512;
constexpr size_t kMaxTranslated = 999;
constexpr int kPauseStep = 50;
constexpr const char* kDefaultLettersFolder = "c:\\brisol\\som\\letras\\";

struct SpeechState {
  int speedLevel = 3;
  bool started = false;
  std::string soundsFolder;   // ends in "/" unless empty
  std::string configuredSoundsFolder;  // as StartSpeech was given it
  std::string lettersFolder;  // ends in "/"
  bool serverActive = false;
  int engineType = kEngineSapi4;
  bool serverPending = true;
  bool abort = false;
  PauseLengths pauses;
  int ratePercent = kRateDefault;
  DiphoneBlockSink diphoneSink;
};

SpeechState& S() {
  static SpeechState state;
  return state;
}

// One line per utterance. The file is opened and closed for every line, so
// a crash loses nothing and a test may point the variable at another file
// between utterances. Bytes below 32 are logged as spaces, so a text holding
// a line break still takes one line. A recorded message adds its text as
// a third field. The key script's {waitspeech} hears the same texts.
void Log(std::string_view kind, std::string_view text, std::string_view said = {}) {
  if (!text.empty()) console::NoteUtterance(text);
  if (!said.empty()) console::NoteUtterance(said);
  const char* path = std::getenv("ECOTERM_SPEECH_LOG");
  if (!path || !*path) return;
  auto field = [](std::string_view text) {
    std::string bytes(text);
    for (char& ch : bytes)
      if (static_cast<uint8_t>(ch) < 32) ch = ' ';
    return codepage::ToUtf8(bytes);
  };
  std::string line(kind);
  line += '\t';
  line += field(text);
  if (!said.empty()) line += '\t' + field(said);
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
// without regard to case (recordings made on a system that ignores case);
// empty when there is none.
std::string FindFile(const std::string& folder, const std::string& file) {
  if (IsFile(folder + file)) return folder + file;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, file.c_str()) == 0 && IsFile(folder + entry->d_name)) {
      found = folder + entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::string SoundFile(const std::string& name) {
  if (name.empty()) return {};
  return FindFile(name[0] == '_' ? LettersFolder() : S().soundsFolder, name + ".wav");
}

// Settings values: a whole number, or nothing.
bool ParseWhole(const std::string& text, int& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end || end == text.c_str() || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

int WholeOr(const std::string& text, int fallback) {
  int value = fallback;
  return ParseWhole(text, value) ? value : fallback;
}

// A value that does not parse gives its leading digits (0 when none).
int LeadingNumber(const std::string& text) {
  int value = 0;
  return ParseWhole(text, value) ? value : settings::LeadingNumber(text);
}

// Non-empty and not beginning with N or n.
bool SettingOn(const std::string& value) {
  return !value.empty() && value[0] != 'N' && value[0] != 'n';
}

std::string LevelKey(const char* key, int level) { return key + std::to_string(level); }

std::string Synthesizer(const char* key, int level) {
  return settings::GetFamilySetting("SINTETIZADOR", LevelKey(key, level));
}

std::vector<uint8_t> MakeImage(const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> image(kHeader + samples.size());
  MakeWaveHeader(image.data(), static_cast<uint32_t>(samples.size()), 11025, 1, 8);
  std::copy(samples.begin(), samples.end(), image.begin() + kHeader);
  return image;
}

// 64 random samples between 128 and 187, then silence.
const std::vector<uint8_t>& ClickSound() {
  static const std::vector<uint8_t> image = [] {
    std::vector<uint8_t> samples(kClickSamples, 128);
    std::minstd_rand random(std::random_device{}());
    for (size_t i = 0; i < 64; ++i) samples[i] = static_cast<uint8_t>(128 + random() % 60);
    return MakeImage(samples);
  }();
  return image;
}

// A short square-ish beep of about 1378 Hz, ending on the zero line.
const std::vector<uint8_t>& WarningSound() {
  static const std::vector<uint8_t> image = [] {
    constexpr std::array<uint8_t, 8> kPattern = {128, 112, 96, 80, 64, 80, 96, 112};
    std::vector<uint8_t> samples(kWarningSamples);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = kPattern[i % kPattern.size()];
    samples.back() = 128;
    return MakeImage(samples);
  }();
  return image;
}

// The click and the tone are signals, not speech: never shortened nor
// time-scaled (the tone keeps its shortening as it always had).
void PlayPlain(const std::vector<uint8_t>& image, bool unshortened = true) {
  const bool shorten = ShortenWave();
  const double rate = SpeechRate();
  if (unshortened) SetShortenWave(false);
  SetSpeechRate(1.0);
  PlayWaveImage(image.data(), image.size());
  SetShortenWave(shorten);
  SetSpeechRate(rate);
}

void WaitWhileSpeaking() {
  while (IsSpeaking()) WaitForSoundBriefly(10);
}

void PlayFile(const std::string& name) {
  std::string path = SoundFile(name);
  if (!path.empty()) PlayWaveFile(path);
}

void PlayLetterSound(uint8_t ch) {
  WaitForServerSpeech();
  PlayFile("_" + std::to_string(ch));
}

void PauseSteps(int milliseconds) {
  for (int i = 0; i < milliseconds / kPauseStep; ++i)
    if (!console::KeyWaiting()) console::Pause(kPauseStep);
}

using chars::IsAsciiDigit;
// A letter of a word, accented ones included, or the blank between words.
bool IsWordChar(uint8_t ch) { return chars::IsLetterOrUpperHalf(ch) || ch == ' '; }

uint8_t At(const std::string& text, size_t i) { return static_cast<uint8_t>(text[i]); }

// The mark p at the front of text: its letter sound, then its pause.
void PunctuationStep(const std::string& text) {
  if (console::KeyWaiting()) return;
  WaitWhileSpeaking();
  const uint8_t p = At(text, 0);
  SpeakLetter(p);
  const bool spaceNext = text.size() > 1 && text[1] == ' ';
  switch (p) {
    case '(': case ')': case ':': case ';':
      PauseSteps(Pauses().colon);
      break;
    case ',': case '-':
      if (spaceNext) PauseSteps(Pauses().comma);
      break;
    case '.':
      if (spaceNext) PauseSteps(Pauses().point);
      break;
    default:
      break;
  }
}

// The text goes to the external engine once what it said before is over;
// a key waiting then drops it.
void HandToEngine(const std::string& text) {
  if (console::KeyWaiting()) return;
  SpeechServer::Speak(text);
  S().serverPending = true;
}

void SpeakBuiltIn(std::string text) {
  SpeechState& s = S();
  s.abort = false;
  text += ' ';
  uint8_t lastSymbol = ' ';
  int repeats = 0;
  while (!text.empty() && !s.abort) {
    if (console::KeyWaiting()) {
      StopSpeech();
      break;
    }
    while (!text.empty() && text[0] == '0') {
      PlayNamedSound("_zero");
      text.erase(0, 1);
    }
    if (text.empty()) break;
    const uint8_t first = At(text, 0);
    if (first >= '1' && first <= '9') {
      size_t n = 0;
      while (n < text.size() && (IsAsciiDigit(At(text, n)) || text[n] == '-')) ++n;
      const std::string run = text.substr(0, n);
      text.erase(0, n);
      if (run.find('-') != std::string::npos || run.size() >= 7)
        SpellText(run);
      else
        SpeakNumberWords(DigitsToWords(run), false);
      continue;
    }
    if (IsWordChar(first)) {
      size_t n = 0;
      while (n < text.size() && IsWordChar(At(text, n))) ++n;
      const std::string run = text.substr(0, n);
      text.erase(0, n);
      // The run takes the spaces around a word, the one appended above
      // included; "www" standing alone is spelled all the same.
      const size_t from = run.find_first_not_of(' ');
      const std::string word =
          from == std::string::npos ? "" : run.substr(from, run.find_last_not_of(' ') + 1 - from);
      if (UpperCaseText(word) == "WWW") {
        SpellText(word);
      } else if (synth::DiphoneSynth::Started()) {
        const std::string phonemes =
            synth::PhonemeTranslator::Translate(std::string_view(run).substr(0, kMaxTranslated));
        SpeakPhonemes(phonemes, false);
      }
      if (text.size() > 1 && text[0] == '-' && chars::IsLetterOrUpperHalf(At(text, 1))) text.erase(0, 1);
      continue;
    }

    uint8_t c = first;
    bool silenced = false;
    if (c == lastSymbol) {
      if (++repeats > 3) {
        WaitSilent();
        c = ' ';
        silenced = true;
      }
    } else {
      lastSymbol = c;
      repeats = 0;
    }
    if (text[0] == '-') {
      const uint8_t next = text.size() < 3 ? ' ' : At(text, 1);
      if (next == ' ' || next == '-')
        PunctuationStep(text);
      else if (IsAsciiDigit(next))
        PlayNamedSound("_MENOS");
      else
        SpeakLetter('-');
    } else if (text.compare(0, 3, "://") == 0) {
      SpellText(text.substr(0, 1));
    } else if (c == '(' || c == ')' || c == ',' || c == '.' || c == ':' || c == ';') {
      PunctuationStep(text);
    } else if (c == '\t' || silenced) {
      // nothing
    } else if (!console::KeyWaiting()) {
      SpeakLetter(c);
    }
    text.erase(0, 1);
  }
}

std::string LettersFolderSetting() {
  std::string folder = settings::GetFamilySetting("TRADUTOR", "DIRLETRAS");
  if (folder.empty()) folder = kDefaultLettersFolder;
  return WithSlash(settings::NativePath(folder));
}

}  // namespace

// Before speech starts (tools and tests that only play sounds) the folder
// is read from the settings at each use.
std::string LettersFolder() { return S().started ? S().lettersFolder : LettersFolderSetting(); }

std::string SoundsFolder() { return S().soundsFolder; }

namespace {

// What a failed diphone start says, naming the folder or file at fault.
std::string StartCause(const synth::DiphoneSynth::StartProblem& problem, int level) {
  using P = synth::DiphoneSynth::StartProblem;
  switch (problem.what) {
    case P::kNoFolder:
      return "não consegui abrir a pasta " + problem.path + ": " + base::ErrorText(problem.err);
    case P::kNoDatabaseName:
      return "nenhum banco de dados de voz em [SINTETIZADOR] DIFONES" + std::to_string(level);
    case P::kNoDatabaseFile:
      return "não consegui abrir " + problem.path + ": " + base::ErrorText(problem.err);
    case P::kNoRules:
      return "não consegui carregar as regras de pronúncia de " + problem.path;
    case P::kNone:
      break;
  }
  return "a voz não pôde começar";
}

std::string FallbackNotice(const std::string& key, const std::string& missing, const std::string& used) {
  return "Aviso: não pude usar " + missing + " (" + key + "); usando os sons de fábrica em " + used;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The recorded messages' folder: the configured one, else the bundled one
// when the configured one is not there.
std::string SoundsFolderFor(const std::string& configured, std::vector<std::string>* notices) {
  const std::string folder = WithSlash(settings::NativePath(configured));
  if (configured.empty() || IsFolder(folder)) return folder;
  const std::string bundled =
      WithSlash(settings::NativePath(settings::GetBundledFamilySetting("ECOTERM", "DIRECOTERM")));
  if (bundled == folder || !IsFolder(bundled)) return folder;
  if (notices) notices->push_back(FallbackNotice("DIRECOTERM", folder, bundled));
  return bundled;
}

}  // namespace

SpeechStart StartSpeech(int level, const std::string& soundsFolder) {
  SpeechState& s = S();
  if (level <= 0) level = WholeOr(settings::GetFamilySetting("TRADUTOR", "VELOCIDADE"), 0);
  if (level < 1 || level > 5) level = 3;
  // The database name must be known before the synthesizer starts.
  ApplySpeedLevel(level);
  s.configuredSoundsFolder = soundsFolder;
  if (int r = synth::DiphoneSynth::Start(); r != 0) {
    SpeechStart failure{r, synth::DiphoneSynth::DatabaseName(),
                        StartCause(synth::DiphoneSynth::LastStartProblem(), level), {}};
    synth::DiphoneSynth::Finish();
    return failure;
  }
  SpeechStart start{0, synth::DiphoneSynth::DatabaseName(), "", {}};
  s.lettersFolder = LettersFolderSetting();
  for (const synth::DiphoneSynth::FolderFallback& f : synth::DiphoneSynth::FolderFallbacks()) {
    start.notices.push_back(FallbackNotice(f.key, f.missing, f.used));
    if (f.key == "DIRLETRAS") s.lettersFolder = f.used;
  }
  s.soundsFolder = SoundsFolderFor(soundsFolder, &start.notices);
  s.started = true;
  ApplySpeedLevel(level);

  s.serverActive = false;
  if (SettingOn(settings::GetFamilySetting("TRADUTOR", "SAPI"))) {
    const int voice = LeadingNumber(settings::GetFamilySetting("SERVFALA", "VOZ"));
    int speed = LeadingNumber(settings::GetFamilySetting("SERVFALA", "VELOCIDADE"));
    const int pitch = LeadingNumber(settings::GetFamilySetting("SERVFALA", "TOM"));
    const int type = LeadingNumber(settings::GetFamilySetting("SERVFALA", "TIPOSAPI"));
    if (type != kEngineSapi4 && speed > 10) speed = 0;
    s.serverActive = SpeechServer::Start(voice, speed, pitch, type);
    s.engineType = type;
  }
  SetRatePercent(ReadRatePercent(settings::GetFamilySetting("TRADUTOR", "RITMO"), kRateDefault));
  return start;
}

namespace {

// The diphone voice is down: the Ondra engine (its own data and the mbrola
// program) says the whole cause; without it, the recorded TNERRINI sound.
// Its messages go to standard error only: a message box now would hide the
// screen that says what went wrong.
void SayStartFailure(const std::string& cp1252Text) {
  Log("speak", cp1252Text);
  const bool ondra = synth::OndraTts::Start("0", 0, 0, [](const std::string& message) {
    std::fprintf(stderr, "ecoterm: %s\n", codepage::ToUtf8(message).c_str());
  });
  if (ondra) {
    OndraEngine::Speak(cp1252Text);
    while (OndraEngine::Busy()) console::Pause(50);
    synth::OndraTts::Finish();
    return;
  }
  const std::string folder = SoundsFolderFor(S().configuredSoundsFolder, nullptr);
  if (PlayWaveFile(folder + "TNERRINI.wav") == 0)
    while (WaveBusy() && !console::KeyWaiting()) console::Pause(20);
}

}  // namespace

void ShowStartFailure(const SpeechStart& failure) {
  const std::string cause = codepage::Utf8ToCp1252(failure.cause);
  console::Write("Erro de inicializa\xE7\xE3o: " + std::to_string(failure.code) + "\r\n");
  console::Write("Banco de dados de voz: " + failure.database + "\r\n");
  if (!cause.empty()) console::Write(cause + "\r\n");
  std::fprintf(stderr, "ecoterm: erro de inicialização da voz: %s\n", failure.cause.c_str());
  SayStartFailure(messages::AnsiMessageText("TNERRINI") + " " + cause);
  console::ReadLine();
}

void FinishSpeech() {
  WaitWhileSpeaking();
  StopSpeech();
  if (S().serverActive) {
    SpeechServer::Finish();
    S().serverActive = false;
  }
  synth::DiphoneSynth::Finish();
}

int SpeedLevel() { return S().speedLevel; }

void ApplySpeedLevel(int level) {
  SpeechState& s = S();
  s.speedLevel = level;
  // The profile's VELOCIDADE is the level speech runs at: saved as it is.
  config::Profile().speedLevel = level;
  synth::DiphoneSynth::SetDatabaseName(Synthesizer("DIFONES", level));
  synth::DiphoneSynth::SetTuning(LeadingNumber(Synthesizer("CORTEFON", level)),
                                 WholeOr(Synthesizer("SOBRAFON", level), 0),
                                 WholeOr(Synthesizer("INTERPAL", level), 0));
  SetFastWave(SettingOn(Synthesizer("RAPIDINHO", level)));
  SetShortenWave(SettingOn(Synthesizer("CORTAFALA", level)));
  const PauseLengths defaults;
  s.pauses.point = WholeOr(Synthesizer("PAUSAPONTO", level), defaults.point);
  s.pauses.comma = WholeOr(Synthesizer("PAUSAVIRG", level), defaults.comma);
  s.pauses.colon = WholeOr(Synthesizer("PAUSADOISPONTOS", level), defaults.colon);
}

PauseLengths Pauses() {
  PauseLengths p = S().pauses;
  const int rate = S().ratePercent;
  p.point = p.point * kRateDefault / rate;
  p.comma = p.comma * kRateDefault / rate;
  p.colon = p.colon * kRateDefault / rate;
  return p;
}

int RatePercent() { return S().ratePercent; }

void SetRatePercent(int percent) {
  SpeechState& s = S();
  s.ratePercent = std::clamp(percent, kRateMin, kRateMax);
  config::Profile().speechRate = s.ratePercent;
  SetSpeechRate(s.ratePercent / 100.0);
  if (s.serverActive) SpeechServer::SetRate(s.ratePercent);
}

int ReadRatePercent(const std::string& text, int fallback) {
  const size_t from = text.find_first_not_of(" \t");
  if (from == std::string::npos) return fallback;
  int value = 0;
  if (!ParseWhole(text.substr(from, text.find_last_not_of(" \t") + 1 - from), value))
    return fallback;
  return std::clamp(value, kRateMin, kRateMax);
}

void Speak(const std::string& original) {
  if (original.empty()) return;
  RememberUtterance(original);
  const std::string text =
      SpokenForm(original, PunctuationLevelFromText(config::Profile().punctuationText));
  if (text.empty()) return;
  // Waiting for the engine may find it dead: the warning is then said
  // first, and this text by the diphone voice.
  if (S().serverActive) WaitWhileSpeaking();
  Log("speak", text);
  if (S().serverActive)
    HandToEngine(text);
  else
    SpeakBuiltIn(text);
}

void SpeakLetter(uint8_t ch) {
  RememberUtterance(std::string(1, static_cast<char>(ch)));
  Log("letter", std::string(1, static_cast<char>(ch)));
  PlayLetterSound(ch);
}

void SpellText(const std::string& text) {
  if (text.empty() || console::KeyWaiting()) return;
  Log("spell", text);
  RememberUtterance(text);
  for (char ch : text) {
    if (console::KeyWaiting()) break;
    PlayLetterSound(static_cast<uint8_t>(ch));
  }
}

void PlayNamedSound(const std::string& name, const std::string& text) {
  const std::string said = text.empty() ? messages::KnownMessageText(name) : text;
  RememberUtterance(said);
  Log("sound", name, said);
  WaitForServerSpeech();
  PlayFile(name);
}

bool SoundExists(const std::string& name) { return !SoundFile(name).empty(); }

void StopSpeech() {
  StopWave();
  S().abort = true;
  if (S().serverActive &&
      (S().engineType == kEngineOndra || SpeechServer::Busy(false)))
    SpeechServer::Stop();
  console::PostMessage({console::kMsgStopSpeech, 0, 0});
}

namespace {

constexpr const char* kEngineFailedKey = "TNFALSIS";

// An external engine taken for dead (it missed a time limit of
// engine_limits.h, or its service went away): the diphone voice speaks for
// the rest of the run, after a spoken warning.
void DropFailedEngine() {
  SpeechState& s = S();
  s.serverActive = false;
  s.serverPending = false;
  SpeechServer::Finish();
  if (SoundExists(kEngineFailedKey))
    PlayNamedSound(kEngineFailedKey);
  else
    Speak(messages::AnsiMessageText(kEngineFailedKey));
}

}  // namespace

bool IsSpeaking() {
  if (console::KeyWaiting()) {
    StopSpeech();
    return false;
  }
  if (WaveBusy()) return true;
  if (!S().serverActive) return false;
  if (SpeechServer::Busy(false)) return true;
  if (SpeechServer::Failed()) {
    DropFailedEngine();
    return IsSpeaking();
  }
  return false;
}

void WaitForServerSpeech() {
  if (!S().serverPending) return;
  WaitWhileSpeaking();
  S().serverPending = false;
}

void WaitSilent() {
  Log("click", "");
  WaitForServerSpeech();
  if (WaveSilentDevice()) return;
  PlayPlain(ClickSound());
  WaitWhileSpeaking();
}

bool Click() {
  if (WaveSilentDevice() && !S().serverActive) {
    // Nothing can be sounding: the click is only counted (and logged).
    Log("click", "");
    return true;
  }
  if (IsSpeaking()) return false;
  Log("click", "");
  PlayPlain(ClickSound());
  return true;
}

void WarningTone() {
  Log("tone", "");
  WaitForServerSpeech();
  while (console::KeyWaiting()) console::NextKey();
  PlayPlain(WarningSound(), false);
  WaitWhileSpeaking();
}

uint8_t ReadKeyEchoed() {
  const uint8_t key = console::NextKey();
  StopSpeech();
  if (key == 0) {
    // A special key is two bytes; leaving the code behind would make it
    // look like an ordinary key to whoever reads next.
    console::NextKey();
    return 0;
  }
  SpeakLetter(key);
  return key;
}

uint8_t ReadAnswerAfter(const std::function<void()>& ask) {
  console::DropTypedKeys();
  ask();
  return ReadKeyEchoed();
}

void EditSpokenText(std::string& text, uint8_t key) {
  if (key != 8) {
    text += static_cast<char>(key);
    SpeakLetter(key);
    return;
  }
  if (text.empty()) return;
  PlayNamedSound("_DEL");
  SpeakLetter(static_cast<uint8_t>(text.back()));
  text.pop_back();
}

void PlayWaveAndWait(const uint8_t* image, size_t size) {
  WaitForServerSpeech();
  PlayWaveImage(image, size);
  WaitWhileSpeaking();
}

void SpeakPhonemes(std::string_view phonemes, bool noPauses) {
  if (const DiphoneBlockSink& sink = S().diphoneSink) {
    synth::DiphoneSynth::SpeakPhonemes(phonemes, noPauses, sink);
    return;
  }
  synth::DiphoneSynth::SpeakPhonemes(
      phonemes, noPauses, [](const uint8_t* image, size_t size) { PlayWaveAndWait(image, size); },
      [] { return StopOnKey() && console::Created() && console::KeyWaiting(); });
}

void SetDiphoneBlockSink(DiphoneBlockSink sink) { S().diphoneSink = std::move(sink); }

void WriteAndSpeak(const std::string& text) {
  console::Write(text);
  Speak(text);
}

void WriteLineAndSpeak(const std::string& text) {
  WriteAndSpeak(text);
  console::Write("\r\n");
}

void WriteAndSpeakNumber(long value) { WriteAndSpeak(std::to_string(value)); }

void PlayDialTones(const std::string& text) {
  const bool fast = FastWave();
  const double rate = SpeechRate();
  SetFastWave(false);
  SetSpeechRate(1.0);
  for (char ch : text) {
    if (IsAsciiDigit(static_cast<uint8_t>(ch)) || ch == '#' || ch == '*') {
      const std::string name = std::string("dtmf_") + (ch == '*' ? 'X' : ch);
      Log("sound", name);
      std::string path = FindFile(LettersFolder(), name + ".wav");
      if (!path.empty()) PlayWaveFile(path);
      WaitWhileSpeaking();
      console::Pause(100);
    } else if (ch == ',') {
      console::Pause(1000);
    }
  }
  SetFastWave(fast);
  SetSpeechRate(rate);
}

std::string UpperCaseText(const std::string& text) {
  std::string upper = text;
  for (char& ch : upper) {
    const uint8_t b = static_cast<uint8_t>(ch);
    if ((b >= 'a' && b <= 'z') || b >= 224) ch = static_cast<char>(b - 32);
  }
  return upper;
}

std::string UpperNoAccents(const std::string& text) {
  static const std::array<uint8_t, 128> table = [] {
    std::array<uint8_t, 128> t{};
    t.fill(0xFE);
    auto set = [&t](int from, int to, char value) {
      for (int b = from; b <= to; ++b) t[static_cast<size_t>(b - 128)] = static_cast<uint8_t>(value);
    };
    // The old DOS Latin code page.
    set(128, 128, 'C'); set(129, 129, 'U'); set(130, 130, 'E'); set(131, 134, 'A');
    set(135, 135, 'C'); set(136, 138, 'E'); set(139, 141, 'I'); set(142, 143, 'A');
    set(144, 144, 'E'); set(147, 149, 'O'); set(150, 151, 'U'); set(152, 152, 'Y');
    set(153, 153, 'O'); set(154, 154, 'U'); set(160, 160, 'A'); set(161, 161, 'I');
    set(162, 162, 'O'); set(163, 163, 'U'); set(164, 165, 'N');
    // Windows-1252.
    set(192, 197, 'A'); set(198, 198, '\x91'); set(199, 199, 'C'); set(200, 203, 'E');
    set(204, 207, 'I'); set(209, 209, 'N'); set(210, 214, 'O'); set(215, 215, 'X');
    set(217, 220, 'U'); set(221, 221, 'Y'); set(224, 229, 'A'); set(230, 230, '\x91');
    set(231, 231, 'C'); set(232, 235, 'E'); set(236, 239, 'I'); set(241, 241, 'N');
    set(242, 246, 'O'); set(247, 247, 'X'); set(249, 252, 'U'); set(253, 253, 'Y');
    return t;
  }();
  std::string upper = text;
  for (char& ch : upper) {
    const uint8_t b = static_cast<uint8_t>(ch);
    if (b >= 'a' && b <= 'z')
      ch = static_cast<char>(b - 32);
    else if (b >= 128)
      ch = static_cast<char>(table[b - 128]);
  }
  return upper;
}

// Block alignment is channels x bytes per sample: the fixed 1 of old made
// every 16-bit or stereo header wrong.
void MakeWaveHeader(uint8_t* header, uint32_t dataLength, uint32_t rate, uint16_t channels,
                    uint16_t bits) {
  WriteWaveHeader(header, rate, bits, channels, dataLength);
}

bool SpeechServerActive() { return S().serverActive; }
void SetSpeechServerActive(bool active) { S().serverActive = active; }
int EngineType() { return S().engineType; }

void ResetSpeechForTests() {
  StopWave();
  S() = SpeechState();
  SetSpeechRate(1.0);
}

}  // namespace speech
