// Key scripts: parsing, and the headless runs they drive (exit statuses,
// dumps, the bytes keys become).
#include "console/key_script.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include "console/loopback_host.h"
#include "support/ecoterm_run.h"
#include "support/shell_host.h"
#include "support/test_support.h"

using namespace console;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(KeyScript, ParsesKeysAndActions) {
  // The bare line break after Ç makes no step and {{ makes one literal brace, so the 13 steps are
  // a, Ç, Enter, Alt+F4, Ctrl+Alt+F5, Shift+Ins, {, wait, waitfor, dump, Ctrl+Break, Alt+A and
  // Ctrl+C. Upper or lower case in a name makes no difference, as {ctrl+alt+f5} shows.
  KeyScript s = ParseKeyScript("aÇ\n{Enter}{Alt+F4}{ctrl+alt+f5}{Shift+Ins}{{{wait 300}"
                               "{waitfor Conexão realizada}{dump}{Ctrl+Break}{Alt+A}{Ctrl+c}");
  ASSERT_EQ(s.error, "");
  // Fatal on purpose: the lines below index up to step 12, which would read past the end of a
  // shorter list.
  ASSERT_EQ(s.steps.size(), 13u);
  EXPECT_EQ(s.steps[0].key.vk, Vk::Letter);
  EXPECT_EQ(*s.steps[0].ch, 'a');
  EXPECT_EQ(*s.steps[1].ch, 0xC7) << "UTF-8 in the file, CP1252 in the queue";
  // Ç is a capital and still carries no Shift, while the capital O in the paste test below does.
  EXPECT_TRUE(s.steps[1].key.mods.shift == false);
  EXPECT_EQ(s.steps[2].key.vk, Vk::Enter);
  EXPECT_EQ(*s.steps[2].ch, 13);
  EXPECT_EQ(s.steps[3].key.vk, Vk::F4);
  EXPECT_TRUE(s.steps[3].key.mods.alt);
  EXPECT_TRUE(s.steps[4].key.mods.ctrl && s.steps[4].key.mods.alt);
  EXPECT_EQ(s.steps[4].key.vk, Vk::F5);
  EXPECT_EQ(s.steps[5].key.vk, Vk::Insert);
  EXPECT_TRUE(s.steps[5].key.mods.shift);
  EXPECT_EQ(*s.steps[6].ch, '{');
  EXPECT_EQ(s.steps[7].kind, ScriptStep::kWait);
  EXPECT_EQ(s.steps[7].milliseconds, 300);
  EXPECT_EQ(s.steps[8].kind, ScriptStep::kWaitFor);
  // ã is two bytes in the script but the single byte E3 here, so the text is already in the form
  // the screen is searched in. The \x escape ends before the o because o is no hex digit.
  EXPECT_EQ(s.steps[8].text, "Conex\xE3o realizada");
  EXPECT_EQ(s.steps[9].kind, ScriptStep::kDump);
  EXPECT_EQ(s.steps[10].key.vk, Vk::Break);
  EXPECT_EQ(s.steps[11].key.letter, 'A');
  EXPECT_TRUE(s.steps[11].key.mods.alt);
  // A control byte is the letter's low five bits: c is 0x63, and 0x63 & 0x1F is 3.
  EXPECT_EQ(*s.steps[12].ch, 3) << "Ctrl+C types byte 3";
}

TEST(KeyScript, PasteTypesItsTextAllAtOnce) {
  KeyScript s = ParseKeyScript("x{paste Olá Mundo 1}{Enter}");
  ASSERT_EQ(s.error, "");
  // The whole paste is one step, between x and Enter; its keys sit in the step's own list instead
  // of becoming steps.
  ASSERT_EQ(s.steps.size(), 3u);
  ASSERT_EQ(s.steps[1].kind, ScriptStep::kPaste);
  const std::vector<ScriptKey>& keys = s.steps[1].keys;
  // Eleven keys for twelve bytes of script text: Olá is 3, the blanks 2, Mundo 5 and the 1 is 1,
  // as the two UTF-8 bytes of á make one key.
  ASSERT_EQ(keys.size(), 11u);
  std::string typed;
  for (const ScriptKey& k : keys) typed += (char)*k.ch;
  EXPECT_EQ(typed, "Ol\xE1 Mundo 1") << "UTF-8 in the file, CP1252 in the queue";
  EXPECT_EQ(keys[0].key.vk, Vk::Letter);
  EXPECT_TRUE(keys[0].key.mods.shift);
  EXPECT_EQ(keys[3].key.vk, Vk::Space);
  EXPECT_EQ(keys[10].key.vk, Vk::Digit);
  EXPECT_EQ(s.steps[2].key.vk, Vk::Enter);

  // Line breaks paste as Enter.
  s = ParseKeyScript("{paste a\r\nb\nc}");
  ASSERT_EQ(s.error, "");
  ASSERT_EQ(s.steps.size(), 1u);
  std::vector<int> bytes;
  for (const ScriptKey& k : s.steps[0].keys) bytes.push_back(*k.ch);
  // \r\n counts as one break and a lone \n as another, so six characters give five keys. Outside a
  // paste a line break is dropped instead.
  EXPECT_EQ(bytes, (std::vector<int>{'a', 13, 'b', 13, 'c'}));
  EXPECT_EQ(s.steps[0].keys[1].key.vk, Vk::Enter);
}

TEST(KeyScript, WaitsForSpeechAndForAQuietHost) {
  KeyScript s = ParseKeyScript("{waitspeech Conexão realizada}{WaitQuiet 250}{waitquiet 0}");
  ASSERT_EQ(s.error, "");
  ASSERT_EQ(s.steps.size(), 3u);
  EXPECT_EQ(s.steps[0].kind, ScriptStep::kWaitSpeech);
  EXPECT_EQ(s.steps[0].text, "Conex\xE3o realizada");
  EXPECT_EQ(s.steps[1].kind, ScriptStep::kWaitQuiet);
  EXPECT_EQ(s.steps[1].milliseconds, 250);
  // Zero is accepted as a length; the next test shows that a negative one is refused.
  EXPECT_EQ(s.steps[2].milliseconds, 0);
}

TEST(KeyScript, RejectsWhatItDoesNotKnow) {
  // One sample per kind of mistake: an unknown name, a function key past those known, an unknown
  // modifier, a wait without a number, a missing closing brace, empty braces, a missing length, a
  // negative length, and a number with letters after it.
  for (const char* bad : {"{Foo}", "ab{F13}", "{Hyper+A}", "{wait x}", "{Enter", "{}", "{waitquiet}",
                          "{waitquiet -5}", "{waitquiet 1s}"}) {
    KeyScript s = ParseKeyScript(bad);
    EXPECT_NE(s.error, "") << bad;
  }
  // The message quotes the faulty item with its braces, so that it can be found in a long script.
  EXPECT_NE(ParseKeyScript("{Foo}").error.find("{Foo}"), std::string::npos);
}

namespace {

// Holds the scratch directory of one run. The object must outlive the reads of keys.log and
// screen.txt, since both lie in that directory.
struct Headless {
  TempDir dir;
  // Writes the script to disk as well as building the variables, so a second call on the same
  // object replaces the first script.
  std::map<std::string, std::string> Env(const std::string& script) {
    WriteFile(dir / "keys.txt", script);
    return {{"ECOTERM_CONSOLE", "headless"}, {"ECOTERM_KEYS", dir / "keys.txt"},
            {"ECOTERM_SCREEN", dir / "screen.txt"}, {"QUIRVA_HOME", dir / "home"},
            {"ECOTERM_AUDIO", "null"}, {"PROBE_KEYS_LOG", dir / "keys.log"}};
  }
};

std::string Probe() { return testsupport::TestBinDir() + "/console_probe"; }

}  // namespace

TEST(Headless, KeysBecomeTheTableBytes) {
  Headless h;
  // The closing {Ctrl+q} is what sets this run's status 0 apart from the 3 of a script that runs
  // out. It reaches the log too, as the final 17.
  auto r = testsupport::Run({Probe()}, h.Env("a{F1}{Up}{Ctrl+Left}{Alt+A}{Enter}{Ctrl+Enter}{Shift+Ins}{Ctrl+q}"));
  EXPECT_EQ(r.status, 0) << r.out;
  // ALT+A gives nothing while Ctrl+Break still ends the program.
  EXPECT_EQ(ReadFile(h.dir / "keys.log"), "97\n0\n59\n0\n72\n0\n115\n13\n10\n0\n254\n17\n");
}

TEST(Headless, ScriptUsedUpEndsWithStatusThreeAndDumps) {
  Headless h;
  // Two dumps result: one at {dump}, before {Up} is typed, and one when the script is used up.
  auto r = testsupport::Run({Probe()}, h.Env("{waitfor Teclas:}ab{dump}{Up}"));
  EXPECT_EQ(r.status, 3) << r.out;
  std::string dump = ReadFile(h.dir / "screen.txt");
  size_t ff = dump.find("\f\n");
  // If the separator were missing, npos + 2 would wrap round to 1 and the checks below would
  // compare meaningless slices.
  ASSERT_NE(ff, std::string::npos) << dump;
  std::string first = dump.substr(0, ff), last = dump.substr(ff + 2);
  // The dump waits until the program has read the keys before it.
  EXPECT_NE(first.find("Teclas: 97,98 "), std::string::npos) << first;
  // 0,72 is the Up key typed after {dump}, so it can show in the second screen but not in the
  // first, where a blank follows 98.
  EXPECT_NE(last.find("Teclas: 97,98,0,72"), std::string::npos) << last;
  EXPECT_NE(last.find("ÁÉÍÓÚÇ ãõâêô àü"), std::string::npos) << "UTF-8 text of the cells";
  // One line per row, trailing blanks kept.
  std::string row1 = last.substr(0, last.find('\n'));
  // size() counts bytes, so 80 matches the 80 columns just because the first row is plain ASCII;
  // an accented letter takes two bytes in the dump.
  EXPECT_EQ(row1.size(), 80u);
  size_t rows = 0;
  for (char c : last) rows += c == '\n';
  // The count also shows that no separator follows the last screen, as its line break would make
  // 26.
  EXPECT_EQ(rows, 25u);
}

// A paste longer than the key queue reaches the program whole, in order.
TEST(Headless, PasteLongerThanTheQueueArrivesWhole) {
  std::string text;
  // Steps of 5 through 36 characters visit all 36 before repeating, since 5 and 36 share no
  // factor: a, f, k and so on. Neighbours thus differ, and a lost, doubled or swapped key changes
  // the log.
  for (int i = 0; i < 300; ++i) text += (char)("abcdefghijklmnopqrstuvwxyz0123456789"[(i * 5) % 36]);
  Headless h;
  auto r = testsupport::Run({Probe()}, h.Env("{waitfor Teclas:}{paste " + text + "}{Ctrl+q}"));
  EXPECT_EQ(r.status, 0) << r.out;
  std::string expected;
  for (char c : text) expected += std::to_string((int)(uint8_t)c) + "\n";
  EXPECT_EQ(ReadFile(h.dir / "keys.log"), expected + "17\n");
}

TEST(Headless, WaitForTextThatNeverComesEndsWithStatusFour) {
  Headless h;
  auto r = testsupport::Run({Probe()}, h.Env("a{waitfor nunca aparece}x"));
  EXPECT_EQ(r.status, 4) << r.out;
  EXPECT_NE(r.out.find("nunca aparece"), std::string::npos) << r.out;
  // The a typed before the wait is on the dumped screen: a run that gives up still writes its
  // screen.
  EXPECT_NE(ReadFile(h.dir / "screen.txt").find("Teclas: 97"), std::string::npos);
}

// {waitspeech} ends on an utterance said after the last key typed;
// {waitquiet} once the host has sent nothing for that long, so the screen
// then holds the whole burst, however it was spaced.
TEST(KeyScriptHost, WaitsEndOnWhatIsSaidAndOnAQuietHost) {
  TempDir dir, home;
  // The pauses of 400 ms are well below the 1500 ms asked for, so the wait can't end between two
  // lines. The final sleep keeps the host running, so that the quiet comes from silence and not
  // from a closed connection.
  testsupport::WriteFile(dir / "host.sh",
                         "#!/bin/sh\nprintf 'um\\r\\n'; sleep 0.4; printf 'dois\\r\\n'; sleep 0.4\n"
                         "printf 'tres\\r\\n'\nexec sleep 30\n");
  // A script started through its #! line needs the execute bit.
  chmod((dir / "host.sh").c_str(), 0755);
  testsupport::ShellHost host(dir / "host.sh", testsupport::ShellHost::kBare);
  ASSERT_NE(host.port(), 0);
  testsupport::WriteFamilySettings(home / "QUIRVA.INI",
                                   testsupport::HostSection(host.port(), "MODOFALA=N\n"));
  testsupport::EcotermRun run = testsupport::RunEcotermHeadless(
      dir, home.path(), {}, "{waitspeech Conexão realizada}{waitquiet 1500}{dump}{Alt+F4}s");
  EXPECT_EQ(run.status, 0) << run.output;
  // One screen comes from {dump} and one from the end of the run; screens[0] is the former, taken
  // right after the quiet wait.
  ASSERT_GE(run.screens.size(), 2u);
  std::string first;
  for (const auto& row : run.screens[0]) first += row + "\n";
  EXPECT_NE(first.find("tres"), std::string::npos) << first;
}

// Each wait for an event gives up after 10 s with status 4 and says what it
// waited for; they run side by side.
TEST(KeyScriptHost, WaitsForEventsThatNeverComeEndWithStatusFour) {
  TempDir dir;
  // An x every 50 ms or so never leaves a gap of 500 ms, so {waitquiet 500} can't be met, while
  // pronto does arrive and lets the script get as far as that wait.
  testsupport::WriteFile(dir / "host.sh", "#!/bin/sh\nprintf 'pronto\\r\\n'\nwhile :; do printf 'x'; sleep 0.05; done\n");
  chmod((dir / "host.sh").c_str(), 0755);
  testsupport::ShellHost host(dir / "host.sh", testsupport::ShellHost::kBare);
  ASSERT_NE(host.port(), 0);
  const struct {
    std::string keys, said;
  } cases[] = {
      {"{waitspeech nunca dito}", "\"nunca dito\" não foi dito em 10 s"},
      {"{waitfor pronto}{waitquiet 500}", "não ficou 500 ms sem enviar nada em 10 s"},
  };
  std::vector<std::future<testsupport::EcotermRun>> runs;
  // Held by pointer because the threads keep references to the directories: the vector moves its
  // elements when it grows, but the objects pointed to stay where they are.
  std::vector<std::unique_ptr<TempDir>> dirs;
  for (const auto& c : cases) {
    dirs.push_back(std::make_unique<TempDir>());
    TempDir& d = *dirs.back();
    dirs.push_back(std::make_unique<TempDir>());
    TempDir& home = *dirs.back();
    testsupport::WriteFamilySettings(home / "QUIRVA.INI",
                                     testsupport::HostSection(host.port(), "MODOFALA=N\n"));
    // launch::async starts the run now; a deferred one would not start until get(), and the two
    // waits of 10 s would follow each other. Each thread gets its own copy of the keys.
    runs.push_back(std::async(std::launch::async, [&d, &home, keys = c.keys] {
      return testsupport::RunEcotermHeadless(d, home.path(), {}, keys);
    }));
  }
  // runs has one entry per case, in the same order, so i names the case. dirs has two per case and
  // can't be indexed this way.
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].keys);
    testsupport::EcotermRun run = runs[i].get();
    EXPECT_EQ(run.status, 4) << run.output;
    EXPECT_NE(run.output.find(cases[i].said), std::string::npos) << run.output;
  }
}

TEST(Headless, UnknownKeyNameEndsWithStatusTwo) {
  Headless h;
  auto r = testsupport::Run({Probe()}, h.Env("abc{Ctrl+Foo}"));
  // Three good keys stand before the unknown name and the status is still 2, not the 3 of a script
  // used up.
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("{Ctrl+Foo}"), std::string::npos) << r.out;
}

TEST(Headless, FirstStartWritesTheDefaultSettings) {
  Headless h;
  // The status is left unchecked, as just the settings file matters here. Env names the home
  // directory but writes nothing there, so what is found comes from the program.
  testsupport::Run({testsupport::EcotermBinary()}, h.Env("{Enter}"));
  std::string ini = ReadFile(h.dir / "home/QUIRVA.INI");
  EXPECT_NE(ini.find("[VIDEO]"), std::string::npos);
  EXPECT_NE(ini.find("PGMQUIRVA="), std::string::npos);
}

// Switching the Braille keyboard on and off is announced with tones played
// on the wave device: two for on, one for off, each the generated square
// wave of its frequency.
TEST(Headless, BrailleModeTonesAreHeard) {
  Headless h;
  auto env = h.Env("{waitfor Teclas:}{Ctrl+Alt+F11}{Ctrl+Alt+F12}{Ctrl+q}");
  env["PROBE_CLEAR_BREAK"] = "1";
  env["ECOTERM_AUDIO"] = "wav:" + (h.dir / "audio");
  auto r = testsupport::Run({Probe()}, env);
  EXPECT_EQ(r.status, 0) << r.out;
  // Switching on gives 800 then 1600, switching off gives 100. Each tone lands in a file of its
  // own, numbered from 000001 in playing order.
  const int frequencies[] = {800, 1600, 100};
  for (int i = 0; i < 3; ++i) {
    std::string name = h.dir / ("audio/00000" + std::to_string(i + 1) + ".wav");
    std::vector<uint8_t> want = MakeToneWave(frequencies[i]);
    EXPECT_EQ(ReadFile(name), std::string(want.begin(), want.end())) << name;
  }
  // A fourth file would mean a tone beyond the three expected.
  EXPECT_FALSE(testsupport::FileExists(h.dir / "audio/000004.wav"));
  EXPECT_EQ(ReadFile(h.dir / "keys.log"), "17\n") << "mode switches type nothing";
}

TEST(KeyScriptFile, ReadsARegularFile) {
  TempDir dir;
  WriteFile(dir / "keys.txt", "ab{Enter}");
  KeyScript s = LoadKeyScript(dir / "keys.txt");
  ASSERT_EQ(s.error, "");
  ASSERT_EQ(s.steps.size(), 3u);
  EXPECT_EQ(s.steps[2].key.vk, Vk::Enter);
}

TEST(KeyScriptFile, AnythingButARegularFileIsRefusedAtOnce) {
  TempDir dir;
  // Opening a FIFO for reading normally blocks until a writer comes, and here none does. That
  // makes it the case that shows whether the file's type is checked without waiting.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  const struct {
    std::string path;
    std::string error;  // ending in a blank: how the message starts
  } cases[] = {
      {dir / "fifo", dir / "fifo" + " não é um arquivo comum"},
      {dir.path(), dir.path() + " não é um arquivo comum"},
      {"/dev/zero", "/dev/zero não é um arquivo comum"},
      {dir / "falta", "não foi possível ler " + dir / "falta" + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Loaded on another thread so that a blocked open shows as a timeout after 2 s instead of
    // hanging the test.
    auto loading = std::async(std::launch::async, [&] { return LoadKeyScript(c.path); });
    if (loading.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
      // Stuck opening the FIFO: open its other end so that the test ends.
      while (loading.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        // With O_NONBLOCK this open fails while no reader is there, hence the retries. Once it
        // succeeds the stuck reader goes on, and the close gives it end of file.
        int fd = open(c.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
      }
      ADD_FAILURE() << "the open waited";
    }
    KeyScript s = loading.get();
    // The system's reason follows the message of a file that cannot be opened.
    if (c.error.back() == ' ')
      EXPECT_EQ(s.error.substr(0, c.error.size()), c.error);
    else
      EXPECT_EQ(s.error, c.error);
    // A refused file leaves no steps behind, so nothing of it could be typed.
    EXPECT_TRUE(s.steps.empty());
  }
}

// 500 characters through the key script, one key at a time or pasted in
// one go, reach the host of the program (connected in character mode), all
// of them and in order.
TEST(KeyScriptHost, FiveHundredCharactersReachTheHost) {
  std::string burst;
  const std::string kinds = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // 11 shares no factor with 62, so each round of 62 visits all the characters, and i / 62 shifts
  // the next round by one: i = 0 gives a, i = 62 gives b. A lost stretch therefore can't pass for
  // its neighbour.
  for (int i = 0; i < 500; ++i) burst += kinds[(i * 11 + i / 62) % kinds.size()];
  const struct {
    const char* name;
    std::string keys;
  } cases[] = {{"typed", burst}, {"pasted", "{paste " + burst + "}"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh host for each case, so that its byte count starts at zero. It must exist before the
    // settings are written, as they carry its port.
    testsupport::LoopbackHost host("pronto> ", burst.size());
    ASSERT_NE(host.port(), 0);
    TempDir dir, home;
    testsupport::WriteFamilySettings(home / "QUIRVA.INI",
                                     "[ECOTERM]\nDIRECOTERM=\nNOMECOMPUT=127.0.0.1\nPORTA=" +
                                         std::to_string(host.port()) + "\nMODOFALA=N\n");
    // Waiting for the greeting holds the keys back until the connection is up and the host's text
    // is on the screen.
    testsupport::EcotermRun run =
        testsupport::RunEcotermHeadless(dir, home.path(), {}, "{waitfor pronto>}" + c.keys);
    EXPECT_EQ(host.received(), burst);
    // The host hangs up once it has everything, which ends the program.
    EXPECT_EQ(run.status, 0) << run.output;
  }
}
