// The speech front with its real parts: the family settings that choose the
// level, the pauses, the tuning and the engine; how Speak cuts a text into
// recorded numbers, letter sounds, named sounds and clicks (read back from
// the speech log and from the blocks the wav: device writes); the sounds
// made in memory; and the real ecoterm program when the voice cannot start.
#include "speech/speech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "speech/speech_server.h"
#include "speech/wave_player.h"
#include "support/ecoterm_run.h"
#include "support/test_support.h"
#include "synth/diphone_synth.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;
using Lines = std::vector<std::string>;

void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// An 8-bit mono 11,025 Hz recording whose samples all hold `value`, so that
// a played block tells which recording it came from.
std::string Recording(uint8_t value, size_t samples = 300) {
  std::string s = "RIFF";
  Put32(s, static_cast<uint32_t>(36 + samples));
  s += "WAVEfmt ";
  Put32(s, 16);
  Put16(s, 1);
  Put16(s, 1);
  Put32(s, 11025);
  Put32(s, 11025);
  Put16(s, 1);
  Put16(s, 8);
  s += "data";
  Put32(s, static_cast<uint32_t>(samples));
  s.append(samples, static_cast<char>(value));
  return s;
}

struct Block {
  unsigned rate = 0, bits = 0, channels = 0;
  std::string data;
};

uint32_t Get32(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
         static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}
unsigned Get16(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8;
}

// The click: 64 samples between 128 and 187, then 192 of silence.
bool IsClick(const Block& b) {
  if (b.data.size() != 256 || b.bits != 8 || b.channels != 1 || b.rate != 11025) return false;
  for (size_t i = 0; i < b.data.size(); ++i) {
    const uint8_t v = static_cast<uint8_t>(b.data[i]);
    if (i < 64 ? (v < 128 || v > 187) : v != 128) return false;
  }
  return true;
}

constexpr int kClick = -1;

// Recording values of the letters folder: a character's sound holds its own
// code; the words and named sounds hold small numbers.
const std::map<std::string, uint8_t> kWords = {
    {"_zero", 1}, {"_SETE", 2}, {"_cinco", 3}, {"_MENOS", 4}, {"_cem", 5}, {"_mil", 6}, {"_um", 7},
};
const std::string kLetterCodes = "0123456789,.;:()-=/@Ww!";
const std::map<std::string, uint8_t> kTones = {
    {"dtmf_1", 200}, {"dtmf_X", 201}, {"dtmf_#", 202}, {"dtmf_2", 203},
};

class SpeechFront : public ::testing::Test {
 protected:
  SpeechFront()
      : console_("ECOTERM_CONSOLE", "headless"),
        home_("QUIRVA_HOME", dir_.path().c_str()),
        log_("ECOTERM_SPEECH_LOG", (dir_ / "speech.log").c_str()),
        keys_("ECOTERM_KEYS", nullptr),
        audio_("ECOTERM_AUDIO", ("wav:" + dir_ / "audio").c_str()) {
    for (const char* sub : {"letras", "sons", "difones", "audio"}) fs::create_directories(dir_ / sub);
    for (const auto& [name, value] : kWords) WriteFile(dir_ / ("letras/" + name + ".wav"), Recording(value));
    for (const auto& [name, value] : kTones) WriteFile(dir_ / ("letras/" + name + ".wav"), Recording(value));
    for (char ch : kLetterCodes)
      WriteFile(dir_ / "letras/_" + std::to_string(static_cast<uint8_t>(ch)) + ".wav",
                Recording(static_cast<uint8_t>(ch)));
    WriteDiphoneFixture();
    WriteSettings({});
    Reset();
    // A voice another test left started would speak the words here.
    synth::DiphoneSynth::Finish();
  }
  ~SpeechFront() override {
    Reset();
    synth::DiphoneSynth::Finish();
  }

  static void Reset() {
    console::ResetForTests();
    speech::ResetWaveForTests();
    speech::ResetSpeechForTests();
  }

  // A database of one unit, "$KA": 100 samples of value 200.
  void WriteDiphoneFixture() {
    std::string index(1, '\3');
    index += "$KA";
    index.append(5, '\0');
    Put16(index, 100);
    Put32(index, 0);
    WriteFile(dir_ / "difones/fix.IND", index);
    WriteFile(dir_ / "difones/fix.DIF", std::string(100, static_cast<char>(200)));
    WriteFile(dir_ / "difones/regras.rgr", "");
    WriteFile(dir_ / "difones/portug.exc", "");
  }

  // QUIRVA.INI with the fixture folders, DIFONESn = fix for every level,
  // and the given section → "KEY=value" lines on top.
  void WriteSettings(std::map<std::string, Lines> extra) {
    auto& tradutor = extra["TRADUTOR"];
    tradutor.insert(tradutor.begin(), {"DIRLETRAS=" + dir_ / "letras", "DIRDIFONES=" + dir_ / "difones"});
    // Keys not given are written empty (a key the file lacks would come
    // from the bundled settings), the databases as "fix".
    auto& sint = extra["SINTETIZADOR"];
    for (int level = 1; level <= 5; ++level) {
      const std::string n = std::to_string(level);
      for (const std::string& key : {"DIFONES" + n + "=", "CORTEFON" + n + "=", "SOBRAFON" + n + "=",
                                     "INTERPAL" + n + "=", "CORTAFALA" + n + "=", "RAPIDINHO" + n + "=",
                                     "PAUSAPONTO" + n + "=", "PAUSAVIRG" + n + "=",
                                     "PAUSADOISPONTOS" + n + "="}) {
        bool given = std::any_of(sint.begin(), sint.end(),
                                 [&](const std::string& l) { return l.rfind(key, 0) == 0; });
        if (!given) sint.push_back(key + (key[0] == 'D' ? "fix" : ""));
      }
    }
    std::string text;
    for (const auto& [section, lines] : extra) {
      text += "[" + section + "]\n";
      for (const auto& line : lines) text += line + "\n";
    }
    WriteFile(dir_ / "QUIRVA.INI", text);
  }

  Lines Log() {
    Lines lines;
    if (!testsupport::FileExists(dir_ / "speech.log")) return lines;
    lines = testsupport::SplitLines(ReadFile(dir_ / "speech.log"));
    fs::remove(dir_ / "speech.log");
    return lines;
  }

  // Every block the wav: device wrote since the last call, in order.
  std::vector<Block> Played() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "audio")) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    std::vector<Block> blocks;
    for (const auto& name : names) {
      std::string file = ReadFile(name);
      fs::remove(name);
      Block b;
      b.channels = Get16(file, 22);
      b.rate = Get32(file, 24);
      b.bits = Get16(file, 34);
      b.data = file.substr(44, Get32(file, 40));
      blocks.push_back(b);
    }
    return blocks;
  }

  // Which recording each block came from (its first sample), or kClick.
  std::vector<int> PlayedIds() {
    std::vector<int> ids;
    for (const Block& b : Played()) ids.push_back(IsClick(b) ? kClick : static_cast<uint8_t>(b.data[0]));
    return ids;
  }

  TempDir dir_;
  ScopedEnv console_, home_, log_, keys_, audio_;
};

std::vector<int> Codes(const std::string& text) {
  std::vector<int> ids;
  for (char ch : text) ids.push_back(static_cast<uint8_t>(ch));
  return ids;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(SpeechFront, SpeakCutsTextIntoNumbersLettersAndNamedSounds) {
  const struct {
    const char* text;
    Lines said;  // after "speak\t" + text
    std::vector<int> played;
  } cases[] = {
      // The recording of "sete" is stored as _SETE.wav.
      {"007", {"sound\t_zero", "sound\t_zero", "sound\t_sete"}, {1, 1, 2}},
      {"100000", {"sound\t_cem", "sound\t_mil"}, {5, 6}},
      {"1234567", {"spell\t1234567"}, Codes("1234567")},
      {"12-34", {"spell\t12-34"}, Codes("12-34")},
      {"-5", {"sound\t_MENOS", "sound\t_cinco"}, {4, 3}},
      {"1.000", {"sound\t_um", "letter\t.", "sound\t_zero", "sound\t_zero", "sound\t_zero"},
       {7, '.', 1, 1, 1}},
      {"(1)", {"letter\t(", "sound\t_um", "letter\t)"}, Join({Codes("("), {7}, Codes(")")})},
      {"WwW", {"spell\tWwW"}, Codes("WwW")},
      {" wWw ", {"spell\twWw"}, Codes("wWw")},
      {"wwww", {}, {}},
      {"www.", {"spell\twww", "letter\t."}, Codes("www.")},
      {"a://b", {"spell\t:", "letter\t/", "letter\t/"}, Codes("://")},
      {"guarda-chuva", {}, {}},
      {"-a", {"letter\t-"}, Codes("-")},
      {"x\ty", {}, {}},
      {"@@", {"letter\t@", "letter\t@"}, Codes("@@")},
      {"a, b; c.", {"letter\t,", "letter\t;", "letter\t."}, Codes(",;.")},
      {"a=========b",
       {"letter\t=", "letter\t=", "letter\t=", "letter\t=", "click\t", "click\t", "click\t", "click\t",
        "click\t"},
       Join({Codes("===="), {kClick, kClick, kClick, kClick, kClick}})},
      {"a------b",
       {"letter\t-", "letter\t-", "letter\t-", "letter\t-", "click\t", "letter\t-", "click\t",
        "letter\t-"},
       Join({Codes("----"), {kClick, '-', kClick, '-'}})},
      // Letters, digits and spaces between two symbols do not reset the count.
      {"!a!1!2 !x!", {"letter\t!", "letter\t!", "sound\t_um", "letter\t!", "letter\t!", "click\t"},
       {'!', '!', 7, '!', '!', kClick}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    speech::Speak(c.text);
    std::string logged = c.text;
    std::replace(logged.begin(), logged.end(), '\t', ' ');
    Lines expected{"speak\t" + logged};
    expected.insert(expected.end(), c.said.begin(), c.said.end());
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(PlayedIds(), c.played);
  }
}


// A key pressed while the first piece sounds ends the text there; the key
// stays for the caller.
TEST_F(SpeechFront, KeyDuringLongTextStopsAfterThePieceAndStaysQueued) {
  WriteFile(dir_ / "keys.txt", "{waitfor GO}x");
  ScopedEnv keys("ECOTERM_KEYS", (dir_ / "keys.txt").c_str());
  console::ResetForTests();
  int done = 0;
  console::SetMessageHook([&done](const console::Message& m) {
    if (m.id == console::kMsgWaveDone && ++done == 1) console::WriteText("GO");
    return intptr_t{0};
  });
  speech::Speak("1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5");
  console::ClearMessageHook();
  EXPECT_EQ(Log(), (Lines{"speak\t1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5", "sound\t_um"}));
  EXPECT_EQ(PlayedIds(), std::vector<int>{7});
  ASSERT_TRUE(console::KeyWaiting());
  EXPECT_EQ(console::NextKey(), 'x');
}

TEST_F(SpeechFront, ClickAndWarningSounds) {
  speech::SetShortenWave(true);
  speech::WaitSilent();
  EXPECT_TRUE(speech::ShortenWave());
  std::vector<Block> click = Played();
  ASSERT_EQ(click.size(), 1u);
  EXPECT_TRUE(IsClick(click[0]));

  speech::WarningTone();
  std::vector<Block> tone = Played();
  ASSERT_EQ(tone.size(), 1u);
  EXPECT_EQ(tone[0].rate, 11025u);
  EXPECT_EQ(tone[0].bits, 8u);
  EXPECT_EQ(tone[0].channels, 1u);
  ASSERT_EQ(tone[0].data.size(), 512u);
  const uint8_t pattern[] = {128, 112, 96, 80, 64, 80, 96, 112};
  for (size_t i = 0; i + 1 < 512; ++i)
    ASSERT_EQ(static_cast<uint8_t>(tone[0].data[i]), pattern[i % 8]) << i;
  EXPECT_EQ(static_cast<uint8_t>(tone[0].data[511]), 128);
  EXPECT_EQ(Log(), (Lines{"click\t", "tone\t"}));
}

TEST_F(SpeechFront, DialTonesPlayAtTheirOwnSpeed) {
  speech::SetFastWave(true);
  speech::PlayDialTones("1*#,2a");
  EXPECT_TRUE(speech::FastWave());
  std::vector<Block> blocks = Played();
  std::vector<int> ids;
  for (const Block& b : blocks) {
    ids.push_back(static_cast<uint8_t>(b.data[0]));
    EXPECT_EQ(b.rate, 11025u);
  }
  EXPECT_EQ(ids, (std::vector<int>{200, 201, 202, 203}));
  EXPECT_EQ(Log(), (Lines{"sound\tdtmf_1", "sound\tdtmf_X", "sound\tdtmf_#", "sound\tdtmf_2"}));
}

TEST_F(SpeechFront, NamedSoundsFoundAsWrittenFirstThenInAnyCase) {
  WriteFile(dir_ / "letras/_ZERO.wav", Recording(9));  // _zero.wav (1) is there too
  WriteFile(dir_ / "sons/TNInic.Wav", Recording(10));
  speech::StartSpeech(3, dir_ / "sons");
  const struct {
    const char* name;
    std::vector<int> played;
  } cases[] = {
      {"_zero", {1}}, {"_ZERO", {9}}, {"_menos", {4}},
      {"tninic", {10}}, {"TNINIC", {10}}, {"_tninic", {}}, {"nada", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(speech::SoundExists(c.name), !c.played.empty());
    speech::PlayNamedSound(c.name);
    EXPECT_EQ(PlayedIds(), c.played);
  }
  speech::SpeakLetter('W');
  EXPECT_EQ(PlayedIds(), std::vector<int>{'W'});
}

TEST_F(SpeechFront, UpperCaseTables) {
  const struct {
    std::string text, upper, plain;
  } cases[] = {
      {"abc xyz", "ABC XYZ", "ABC XYZ"},
      {"a\xE7\xE3o", "A\xC7\xC3O", "ACAO"},
      {"\xE0\xFF\xF7\xE6", "\xC0\xDF\xD7\xC6", "A\xFEX\x91"},
      {"\x80\x81\x82\x83\x86\x87\x88\x8B\x8E\x90\x93\x96\x98\x99\x9A",
       "\x80\x81\x82\x83\x86\x87\x88\x8B\x8E\x90\x93\x96\x98\x99\x9A", "CUEAACEIAEOUYOU"},
      {"\x91\x92\x9B\x9F\xA0\xA1\xA2\xA3\xA4\xA5\xA6", "\x91\x92\x9B\x9F\xA0\xA1\xA2\xA3\xA4\xA5\xA6",
       "\xFE\xFE\xFE\xFE" "AIOUNN\xFE"},
      {"\xC0\xC5\xC6\xC7\xC8\xCC\xD0\xD1\xD2\xD7\xD8\xD9\xDD\xDE\xDF",
       "\xC0\xC5\xC6\xC7\xC8\xCC\xD0\xD1\xD2\xD7\xD8\xD9\xDD\xDE\xDF",
       "AA\x91" "CEI\xFENOX\xFEUY\xFE\xFE"},
      {"\xE5\xF0\xF1\xF6\xF8\xFC\xFD\xFE\xFF", "\xC5\xD0\xD1\xD6\xD8\xDC\xDD\xDE\xDF",
       "A\xFENO\xFEUY\xFE\xFE"},
      {"1-{}~\x7F", "1-{}~\x7F", "1-{}~\x7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(speech::UpperCaseText(c.text), c.upper);
    EXPECT_EQ(speech::UpperNoAccents(c.text), c.plain);
  }
}

TEST_F(SpeechFront, WaveHeaderIsCanonical) {
  const struct {
    uint32_t length, rate;
    uint16_t channels, bits;
    uint32_t byteRate;
    uint16_t align;
  } cases[] = {{256, 11025, 1, 8, 11025, 1}, {1000, 16000, 1, 16, 32000, 2}, {8, 44100, 2, 16, 176400, 4}};
  for (const auto& c : cases) {
    uint8_t header[44];
    speech::MakeWaveHeader(header, c.length, c.rate, c.channels, c.bits);
    std::string h(reinterpret_cast<char*>(header), 44);
    EXPECT_EQ(h.substr(0, 4), "RIFF");
    EXPECT_EQ(Get32(h, 4), c.length + 36);
    EXPECT_EQ(h.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Get32(h, 16), 16u);
    EXPECT_EQ(Get16(h, 20), 1u);
    EXPECT_EQ(Get16(h, 22), c.channels);
    EXPECT_EQ(Get32(h, 24), c.rate);
    EXPECT_EQ(Get32(h, 28), c.byteRate);
    EXPECT_EQ(Get16(h, 32), c.align);
    EXPECT_EQ(Get16(h, 34), c.bits);
    EXPECT_EQ(h.substr(36, 4), "data");
    EXPECT_EQ(Get32(h, 40), c.length);
  }
}

TEST_F(SpeechFront, LevelAndPausesFromTheSettings) {
  const struct {
    int requested;
    Lines tradutor, sintetizador;
    int level;
    speech::PauseLengths pauses;
  } cases[] = {
      {0, {"VELOCIDADE=9"}, {}, 3, {}},
      {5, {"VELOCIDADE=1"}, {}, 5, {}},
      {0, {"VELOCIDADE=2"}, {"PAUSAPONTO2=400"}, 2, {400, 150, 200}},
      {0, {}, {"PAUSAVIRG3=abc", "PAUSAPONTO3=300", "PAUSADOISPONTOS3=75x"}, 3, {300, 150, 200}},
      {3, {}, {"PAUSAVIRG3=0", "PAUSAPONTO3=", "PAUSADOISPONTOS3=-50"}, 3, {250, 0, -50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    WriteSettings({{"TRADUTOR", c.tradutor}, {"SINTETIZADOR", c.sintetizador}});
    speech::StartSpeech(c.requested, "");
    EXPECT_EQ(speech::SpeedLevel(), c.level);
    EXPECT_EQ(speech::Pauses().point, c.pauses.point);
    EXPECT_EQ(speech::Pauses().comma, c.pauses.comma);
    EXPECT_EQ(speech::Pauses().colon, c.pauses.colon);
    speech::FinishSpeech();
  }
}

// The tuning reaches the sound assembly: the one unit "$KA" (100 bytes) is
// cut by CORTEFON down to no less than SOBRAFON, and INTERPAL silence
// follows a word that is not the last.
TEST_F(SpeechFront, TuningFromTheSettings) {
  const struct {
    Lines keys;
    size_t bytes;  // of "[ ka][ ka]"
    bool fast, shorten;
  } cases[] = {
      {{"CORTEFON3=12abc"}, 2 * 88, false, false},
      {{"CORTEFON3=abc"}, 2 * 100, false, false},
      {{"CORTEFON3=90", "SOBRAFON3=50"}, 2 * 50, false, false},
      {{"CORTEFON3=90", "SOBRAFON3=50x"}, 2 * 10, false, false},
      {{"INTERPAL3=250", "RAPIDINHO3=S"}, 2 * 100 + 200, true, false},
      {{"INTERPAL3=250x", "CORTAFALA3=sim", "RAPIDINHO3=N\xE3o"}, 2 * 100, false, true},
      {{"CORTAFALA3=", "RAPIDINHO3=nunca"}, 2 * 100, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys[0]);
    WriteSettings({{"SINTETIZADOR", c.keys}});
    speech::StartSpeech(3, "");
    EXPECT_EQ(speech::FastWave(), c.fast);
    EXPECT_EQ(speech::ShortenWave(), c.shorten);
    size_t bytes = 0;
    speech::SetDiphoneBlockSink([&bytes](const uint8_t*, size_t size) { bytes += size - 44; });
    speech::SpeakPhonemes("[ ka][ ka]", false);
    speech::SetDiphoneBlockSink(nullptr);
    EXPECT_EQ(bytes, c.bytes);
    speech::FinishSpeech();
  }
}

TEST_F(SpeechFront, DatabaseNameFollowsTheLevel) {
  WriteSettings({{"SINTETIZADOR", {"DIFONES2=outro", "DIFONES4=nomecomprido", "DIFONES5="}}});
  speech::StartSpeech(3, "");
  EXPECT_EQ(synth::DiphoneSynth::DatabaseName(), "fix");
  speech::ApplySpeedLevel(4);
  EXPECT_EQ(synth::DiphoneSynth::DatabaseName(), "nomecomp");
  speech::ApplySpeedLevel(5);
  EXPECT_EQ(synth::DiphoneSynth::DatabaseName(), "");
  speech::ApplySpeedLevel(2);
  EXPECT_EQ(synth::DiphoneSynth::DatabaseName(), "outro");
  EXPECT_EQ(speech::SpeedLevel(), 2);
  speech::FinishSpeech();
}

// What the engines are asked for is what the settings give. No speech
// service can be reached or started here, so 5 and 54 do not start; every
// other type starts eSpeak NG.
TEST_F(SpeechFront, ExternalEngineChoice) {
  ScopedEnv noService("SPEECHD_ADDRESS", ("unix_socket:" + dir_ / "nenhum.sock").c_str());
  ScopedEnv noSpawn("PATH", "/nonexistent");
  const struct {
    const char* sapi;
    const char* type;
    const char* speed;
    bool asked;
    int speedGiven;
  } cases[] = {
      {"N\xE3o", "5", "2", false, 0}, {"n", "5", "2", false, 0}, {"", "5", "2", false, 0},
      {"S", "5", "15", true, 0},      {"Sim", "54", "11", true, 0}, {"S", "54", "10", true, 10},
      {"S", "4", "15", true, 15},     {"S", "0", "15", true, 0},   {"x", "99", "7", true, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sapi) + " " + c.type + " " + c.speed);
    WriteSettings({{"TRADUTOR", {std::string("SAPI=") + c.sapi}},
                   {"SERVFALA", {"VOZ=2", std::string("VELOCIDADE=") + c.speed, "TOM=-3",
                                 std::string("TIPOSAPI=") + c.type}}});
    speech::SpeechServer::Start(-1, -1, -1, 77);  // marks "not asked"
    speech::StartSpeech(3, "");
    const int type = std::atoi(c.type);
    EXPECT_EQ(speech::SpeechServerActive(), c.asked && type != 5 && type != 54);
    speech::SpeechServer::StartRequest got = speech::SpeechServer::LastStartRequest();
    if (c.asked) {
      EXPECT_EQ(got.voice, 2);
      EXPECT_EQ(got.speed, c.speedGiven);
      EXPECT_EQ(got.pitch, -3);
      EXPECT_EQ(got.engineType, std::atoi(c.type));
      EXPECT_EQ(speech::EngineType(), std::atoi(c.type));
    } else {
      EXPECT_EQ(got.engineType, 77);
    }
    speech::FinishSpeech();
    EXPECT_FALSE(speech::SpeechServerActive()) << "the end of speech lets the service go";
  }
}

// SAPI=S with TIPOSAPI=3: the Ondra engine over the real mbrola speaks the
// whole text; Speak returns after handing it over, and a letter sound that
// follows waits until the engine is done.
TEST_F(SpeechFront, OndraEngineSpeaksWholeTexts) {
  ASSERT_TRUE(testsupport::HaveProgram("mbrola")) << "install the Debian packages mbrola and mbrola-br4";
  ScopedEnv data("ECOTERM_DATA", (testsupport::SourceDir() + "/data").c_str());
  WriteSettings({{"TRADUTOR", {"SAPI=S"}}, {"SERVFALA", {"TIPOSAPI=3", "VELOCIDADE=15"}}});
  speech::StartSpeech(3, "");
  ASSERT_TRUE(speech::SpeechServerActive());
  EXPECT_EQ(speech::EngineType(), 3);
  EXPECT_EQ(speech::SpeechServer::LastStartRequest().speed, 0);
  speech::Speak("bom dia, 12-34");
  speech::SpeakLetter(',');
  EXPECT_EQ(Log(), (Lines{"speak\tbom dia, 12-34", "letter\t,"}));
  std::vector<Block> blocks = Played();
  ASSERT_GE(blocks.size(), 2u);
  for (size_t i = 0; i + 1 < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].rate, 16000u);
    EXPECT_EQ(blocks[i].bits, 16u);
  }
  EXPECT_EQ(blocks.back().bits, 8u);
  EXPECT_EQ(static_cast<uint8_t>(blocks.back().data[0]), ',');
  speech::FinishSpeech();
  EXPECT_FALSE(speech::SpeechServerActive());
}

// A start that fails says why and with which database, and starts nothing:
// neither the diphone voice nor the external engine.
TEST_F(SpeechFront, StartSpeechReportsWhyTheVoiceDidNotStart) {
  const struct {
    const char* what;
    Lines sintetizador;
    const char* removed;  // a file of the diphone folder, or nullptr
    int code;
    const char* database;
    std::string cause;
  } cases[] = {
      {"started", {}, nullptr, 0, "fix", ""},
      {"no database name", {"DIFONES3="}, nullptr, 1, "", "nenhum banco de dados de voz em [SINTETIZADOR] DIFONES3"},
      {"no such database", {"DIFONES3=nenhum"}, nullptr, 1, "nenhum",
       "não consegui abrir " + dir_ / "difones/nenhum.IND" + ": não existe"},
      {"no rules", {}, "regras.rgr", 2, "fix",
       "não consegui carregar as regras de pronúncia de " + dir_ / "difones/regras.rgr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteDiphoneFixture();
    if (c.removed) fs::remove(dir_ / ("difones/" + std::string(c.removed)));
    WriteSettings({{"SINTETIZADOR", c.sintetizador}, {"TRADUTOR", {"SAPI=S"}},
                   {"SERVFALA", {"TIPOSAPI=3"}}});
    const speech::SpeechStart start = speech::StartSpeech(3, "");
    EXPECT_EQ(start.Ok(), c.code == 0);
    EXPECT_EQ(start.code, c.code);
    EXPECT_EQ(start.database, c.database);
    EXPECT_EQ(start.cause, c.cause);
    EXPECT_TRUE(start.notices.empty());
    EXPECT_EQ(synth::DiphoneSynth::Started(), c.code == 0);
    if (c.code != 0) {
      EXPECT_FALSE(speech::SpeechServerActive());
    }
    speech::FinishSpeech();
  }
}

// No voice can start (the database is nowhere): the real program prints the
// error, the database and the cause, says them with whatever can still
// speak (the Ondra engine over mbrola, else the recorded TNERRINI sound),
// waits for Enter and ends with a failure status.
TEST_F(SpeechFront, ProgramSaysWhyNoVoiceCouldStart) {
  ASSERT_TRUE(testsupport::HaveProgram("mbrola")) << "install the Debian packages mbrola and mbrola-br4";
  const std::string cause = "não consegui abrir " + dir_ / "difones/nenhum.IND" + ": não existe";
  const std::string said = "speak\tErro de inicialização da voz. " + cause;
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    bool recordedSound;  // the Ondra engine cannot run: the TNERRINI sound
  } cases[] = {
      {"Ondra speaks the cause", {}, false},
      {"no mbrola: the recorded sound", {{"PATH", dir_ / "empty-path"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home, scratch;
    WriteFile(home / "QUIRVA.INI", "[TRADUTOR]\nDIRLETRAS=" + dir_ / "letras" + "\nDIRDIFONES=" + dir_ / "difones" +
                                       "\n[SINTETIZADOR]\nDIFONES1=fix\nDIFONES2=fix\nDIFONES3=nenhum\n"
                                       "DIFONES4=fix\nDIFONES5=fix\n");
    std::map<std::string, std::string> env = c.env;
    fs::create_directories(scratch / "audio");
    env["ECOTERM_AUDIO"] = "wav:" + scratch / "audio";
    for (const char* keys : {"", "{Enter}"}) {
      testsupport::EcotermRun run = testsupport::RunEcotermHeadless(scratch, home.path(), {}, keys, 60000, env);
      EXPECT_EQ(run.status, *keys ? 1 : 3) << run.output;
      EXPECT_TRUE(run.Shows("Erro de inicialização: 1")) << run.output;
      EXPECT_TRUE(run.Shows("Banco de dados de voz: nenhum")) << run.output;
      EXPECT_TRUE(run.Shows(cause)) << run.output;
      EXPECT_EQ(run.speech, Lines{said});
      EXPECT_NE(run.output.find("ecoterm: erro de inicialização da voz: " + cause), std::string::npos) << run.output;
    }
    // The recorded sound is one 8-bit 11,025 Hz file; the engine's speech
    // comes at the voice's 16,000 Hz.
    const Lines played = testsupport::FolderEntries(scratch / "audio");
    ASSERT_FALSE(played.empty());
    const std::string first = ReadFile(scratch / ("audio/" + played.front()));
    ASSERT_GE(first.size(), 44u);
    EXPECT_EQ(Get32(first, 24), c.recordedSound ? 11025u : 16000u);
  }
}

// Settings the voice cannot use as they are: the program starts all the same
// on the bundled defaults and says once, in its greeting, what it passed
// over and why; standard error says it too, in Portuguese.
TEST_F(SpeechFront, ProgramStartsOnTheBundledDefaultsAndSaysWhatItPassedOver) {
  const std::string bundled = fs::absolute(testsupport::BuiltDataDir()).string();
  TempDir plain;
  WriteFile(plain / "file", "x");
  const struct {
    const char* name;
    std::string quirva;  // the settings folder's QUIRVA.INI ("" none)
    bool homeUnderAFile;
    std::string notice;
  } cases[] = {
      {"garbage settings", "\x01lixo sem se\xE7\xF5" "es\n", false,
       "Aviso: configurações não utilizáveis: {home}/QUIRVA.INI está vazio ou não tem seções; usando os "
       "valores de fábrica"},
      {"missing letters folder", "[TRADUTOR]\nDIRLETRAS=/nao/ha/letras\n", false,
       "Aviso: não pude usar /nao/ha/letras/ (DIRLETRAS); usando os sons de fábrica em " + bundled +
           "/som/letras/"},
      {"missing diphone folder", "[TRADUTOR]\nDIRDIFONES=/nao/ha/difones/\n", false,
       "Aviso: não pude usar /nao/ha/difones/ (DIRDIFONES); usando os sons de fábrica em " + bundled +
           "/som/difones/"},
      {"missing messages folder", "[ECOTERM]\nDIRECOTERM=/nao/ha/sons\n", false,
       "Aviso: não pude usar /nao/ha/sons/ (DIRECOTERM); usando os sons de fábrica em " + bundled +
           "/som/ecoterm/"},
      {"settings folder cannot be made", "", true,
       "Aviso: não consegui criar a pasta de configurações {home}: um dos nomes do caminho não é uma pasta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home, scratch;
    const std::string homePath = c.homeUnderAFile ? plain / "file/cfg" : home.path();
    if (!c.quirva.empty()) {
      if (c.quirva.front() == '[')
        testsupport::WriteFamilySettings(homePath + "/QUIRVA.INI", c.quirva);
      else
        WriteFile(homePath + "/QUIRVA.INI", c.quirva);
    }
    std::string notice = c.notice;
    if (size_t at = notice.find("{home}"); at != std::string::npos) notice.replace(at, 6, homePath);
    testsupport::EcotermRun run = testsupport::RunEcotermHeadless(scratch, homePath, {}, "");
    EXPECT_EQ(run.status, 3) << run.output;  // the key script ran out at the host prompt
    EXPECT_EQ(run.Count("speak\t" + notice), 1) << testing::PrintToString(run.speech);
    EXPECT_NE(run.output.find("ecoterm: " + notice), std::string::npos) << run.output;
    EXPECT_TRUE(run.Shows(notice.substr(0, 40))) << run.output;
    // The voice works: the greeting is there, and nothing failed to start.
    EXPECT_TRUE(run.Said("sound\tTNINIC\tEcoterm - Quarel - v.")) << testing::PrintToString(run.speech);
    EXPECT_EQ(run.output.find("Erro de inicializa"), std::string::npos) << run.output;
  }
}

}  // namespace
