// The lynx reception in-process: how the browser's answers are followed,
// and what is sent, said and stored when no page comes (the headless
// console with a key script; bytes for the host go to a sink).
#include "core/lynx_reception.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/host_profile.h"
#include "base/session.h"
#include "console/console.h"
#include "core/emulator_host.h"
#include "core/main_loop.h"
#include "core/program.h"
#include "link/host_link.h"
#include "speech/speech.h"
#include "support/test_support.h"

namespace {

using core::lynx::kEndMarker;
using core::lynx::kStartMarker;
using core::lynx::PromptStep;
using core::lynx::PromptWatch;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFamilySettings;
using testsupport::WriteFile;

struct PromptCase {
  const char* name;
  std::string bytes;
  int answers;  // "y" sent
  int readyAt;  // index of the byte that ends the wait; -1: none
};

// The byte strings are what lynx 2.9 sent under TERM=vt100.
const PromptCase kPromptCases[] = {
    {"the begin prompt of a short page",
     "\r\x1b[11B\x1b[0;7m\x0fPress <return> to begin: \x1b[m\x0f\x1b[K", 0, 36},
    {"a long page is confirmed first",
     "\r\x1b[11B\x1b[0;7m\x0f"
     "File is 5 screens long. Are you sure you want to print? (y) \x1b[m\x0f    \x1b[22;61H",
     1, -1},
    {"an older browser's [y] question", "Print the whole page? [y] ", 1, -1},
    {"each question is answered", "[y] (y) [n]", 3, -1},
    {"(y) only when whole", "(y (x) y) (Y)", 0, -1},
    {"the wait ends at the first colon", "ok: more: ", 0, 2},
};

TEST(LynxPromptWatch, FollowsTheBrowsersAnswers) {
  for (const PromptCase& c : kPromptCases) {
    SCOPED_TRACE(c.name);
    PromptWatch watch;
    int answers = 0, readyAt = -1;
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      const PromptStep step = watch.Next(static_cast<uint8_t>(c.bytes[i]));
      if (step == PromptStep::AnswerYes) ++answers;
      if (step == PromptStep::Ready) {
        readyAt = (int)i;
        break;
      }
    }
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(readyAt, c.readyAt);
  }
}

class LynxReceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::ResetForTests();
    console::SetInstantPauses(true);
    config::Profile() = config::HostProfile{};
    base::CurrentSession() = base::Session{};
    std::filesystem::create_directories(dir / "sons");
    WriteFamilySettings(dir / "QUIRVA.INI", "[QUIRVA]\nPGMQUIRVA=" + dir.path() +
                                                 "\n[TRADUTOR]\nDIRDIFONES=" +
                                                 testsupport::kVoiceFolder + "\n");
    speech::StartSpeech(3, dir / "sons");
    hostlink::SetSendSink([this](std::string_view bytes) { sent.append(bytes); });
  }
  void TearDown() override {
    hostlink::SetSendSink(nullptr);
    console::SetInstantPauses(false);
    console::ResetForTests();
    config::Profile() = config::HostProfile{};
    base::CurrentSession() = base::Session{};
  }

  // Keys the reception will read; set before the console starts.
  void Keys(const std::string& script) {
    WriteFile(keyFile, script);
    keys.emplace_back(std::make_unique<ScopedEnv>("ECOTERM_KEYS", keyFile.c_str()));
  }

  // The main loop's fresh screen with "Linha N" on every row N.
  void Start() {
    core::ResetTerminal();
    std::string rows;
    for (int n = 1; n <= 24; ++n) rows += "\x1b[" + std::to_string(n) + ";1HLinha " + std::to_string(n);
    for (char c : rows) core::ActiveEmulator().Feed(static_cast<uint8_t>(c));
    core::ActiveEmulator().FlushOutput();
    base::CurrentSession().loopRunning = true;
    std::filesystem::remove(log);
  }

  // The speech log, trailing blanks removed.
  std::vector<std::string> Said() const { return testsupport::SpeechLogLines(log); }
  bool Heard(const std::string& entry) const {
    for (const std::string& line : Said())
      if (line == entry) return true;
    return false;
  }

  TempDir dir;
  std::string log = dir / "fala.log";
  std::string keyFile = dir / "teclas.txt";
  std::string sent;
  ScopedEnv home{"QUIRVA_HOME", dir.path().c_str()};
  ScopedEnv headless{"ECOTERM_CONSOLE", "headless"};
  ScopedEnv noKeys{"ECOTERM_KEYS", nullptr};
  ScopedEnv audio{"ECOTERM_AUDIO", "null"};
  ScopedEnv speechLog{"ECOTERM_SPEECH_LOG", log.c_str()};
  std::vector<std::unique_ptr<ScopedEnv>> keys;
};

const std::string kOnlyEnd = std::string("\r\n") + kEndMarker + "\r\n";
const std::string kPrintCommand = "P\x1b[B\x1b[B\r";

// The browser never prompts here: the keys typed meanwhile are checked
// until Esc, which stores only the end marker and cancels the browser's
// print with Ctrl+G rather than starting it with CR.
TEST_F(LynxReceptionTest, KeysWhileWaitingForThePromptAndEsc) {
  const std::string file = dir / "p.txt";
  Keys("{dump}" + file + "{Enter}#{Home}{End}{Up}{Esc}");
  Start();
  core::lynx::ReceiveLynxText();

  EXPECT_EQ(sent, kPrintCommand + "#\x1b[A\x07");
  EXPECT_EQ(ReadFile(file), kOnlyEnd);
  EXPECT_EQ(config::Profile().lynxFile, file);
  EXPECT_TRUE(Heard("letter\t#"));
  // The prompt and TNRECTEL scrolled the screen twice: Home reads what was
  // row 3; End reads row 22, which now holds the prompt.
  EXPECT_TRUE(Heard("speak\tLinha 3"));
  EXPECT_TRUE(Heard("speak\tQual o nome do arquivo de texto a receber ? " + file));
  EXPECT_TRUE(Heard("speak\tArquivando pagina www"));
  EXPECT_TRUE(Heard("speak\tArquivo gravado."));
}

// An empty name keeps ARQLYNX, which the name typed before replaced and
// which is saved with the profile; the file is appended to. Keys are not
// spelled with SOLETRA off.
TEST_F(LynxReceptionTest, TypedNameStaysForTheNextReceptionAndTheProfile) {
  const std::string file = dir / "p.txt";
  WriteFile(file, "antes\r\n");
  Keys("{dump}" + file + "{Enter}{Esc}{dump}{Enter}%{Esc}");
  Start();
  config::Profile().spell = false;
  core::lynx::ReceiveLynxText();
  core::lynx::ReceiveLynxText();

  EXPECT_EQ(ReadFile(file), "antes\r\n" + kOnlyEnd + kOnlyEnd);
  EXPECT_EQ(sent, kPrintCommand + "\x07" + kPrintCommand + "%\x07");
  EXPECT_FALSE(Heard("letter\t%"));
  ASSERT_TRUE(config::SaveProfile("casa"));
  EXPECT_EQ(config::ReadProfileValue("casa", "ARQLYNX"), file);
}

TEST_F(LynxReceptionTest, UnwritableFileCancelsBeforeTheBrowserIsTouched) {
  // Too long a path to type at the prompt: it comes from ARQLYNX.
  const std::string file = dir / "nao-existe/pagina.txt";
  Keys("{dump}{Enter}");
  Start();
  config::Profile().lynxFile = file;
  core::lynx::ReceiveLynxText();

  EXPECT_EQ(sent, "");
  EXPECT_TRUE(Heard("speak\tErro ao criar arquivo. Recepcao cancelada"));
  EXPECT_FALSE(Heard("speak\tArquivando pagina www"));
  EXPECT_FALSE(FileExists(file));
}

// Every byte the browser sent, the discarded menu included, is in the
// history and the running capture, as every host byte is.
TEST_F(LynxReceptionTest, BrowserBytesGoToTheHistoryAndTheCapture) {
  uint16_t port = 0;
  const int listener = testsupport::ListenOnLoopback(&port);
  ASSERT_GE(listener, 0);
  // Each answer waits for the keystroke it answers; the page comes with
  // the prompt, so that it is there when the prompt is seen.
  std::thread browser([listener] {
    const int peer = accept(listener, nullptr, nullptr);
    if (peer < 0) return;
    std::string got;
    auto until = [&](char c) {
      char buffer[64];
      while (got.find(c) == std::string::npos) {
        const ssize_t n = read(peer, buffer, sizeof buffer);
        if (n <= 0) return false;
        got.append(buffer, (size_t)n);
      }
      got.erase(0, got.find(c) + 1);
      return true;
    };
    auto say = [peer](const std::string& text) {
      [[maybe_unused]] ssize_t n = write(peer, text.data(), text.size());
    };
    if (until('P')) say("MENU");
    if (until('\r')) say("[y]");
    if (until('y')) say("begin: l1\r\nl2\r\n");
    until('\r');
    until('\r');
    close(peer);
  });
  const std::string file = dir / "p.txt";
  Keys("{dump}" + file + "{Enter}");
  Start();
  base::Session& session = base::CurrentSession();
  session.captureFile = std::fopen((dir / "captura").c_str(), "wb");
  ASSERT_NE(session.captureFile, nullptr);
  session.captureActive = true;
  ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", port));
  core::ResetHistory();

  core::lynx::ReceiveLynxText();
  hostlink::CloseLink();
  browser.join();
  close(listener);
  std::fclose(session.captureFile);
  session.captureActive = false;
  session.captureFile = nullptr;

  const std::string bytes = "MENU[y]begin: l1\r\nl2\r\n";
  EXPECT_EQ(core::HistoryBytes(), bytes);
  EXPECT_EQ(ReadFile(dir / "captura"), bytes);
  EXPECT_EQ(ReadFile(file), std::string(kStartMarker) + "\r\n l1\r\nl2\r\n" + kOnlyEnd);
}

}  // namespace
