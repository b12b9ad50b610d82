// The speech-dispatcher engine against a real, private speech-dispatcher
// (see support/speechd_daemon.h for how it runs without any sound).
#include "speech/speechd_engine.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/console_fixture.h"
#include "support/ecoterm_run.h"
#include "support/speechd_daemon.h"
#include "support/telnet_host.h"
#include "support/test_support.h"

namespace {

namespace engine = speech::SpeechdEngine;
using Clock = std::chrono::steady_clock;
using testsupport::ScopedEnv;
using testsupport::SpeechdDaemon;
using testsupport::TempDir;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class SpeechdEngineTest : public testsupport::HeadlessConsoleTest {
 protected:
  SpeechdEngineTest()
      : address_("SPEECHD_ADDRESS", daemon_.Address().c_str()), audio_("ECOTERM_AUDIO", "null") {}
  ~SpeechdEngineTest() override { engine::Finish(); }

  void SetUp() override { ASSERT_TRUE(daemon_.Running()) << "speech-dispatcher did not start"; }

  // Waits in the console's own event wait, which the engine's notifications
  // wake, looking again every stepMs at most (as the program's speech loops
  // do); false when the voice was still busy after limitMs.
  static bool QuietWithin(int limitMs, int stepMs = 0) {
    const auto start = Clock::now();
    while (engine::Busy()) {
      if (MsSince(start) > limitMs) return false;
      console::WaitForEvents(stepMs > 0 ? stepMs : limitMs);
    }
    return true;
  }

  // The voice's record: one "VOICE|RATE|TEXT" line per piece spoken.
  std::vector<std::string> Pieces() const {
    std::vector<std::string> lines;
    std::istringstream in(daemon_.Spoken());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Waits for the record to show at least `count` pieces.
  std::vector<std::string> PiecesWithin(size_t count, int limitMs) const {
    const auto start = Clock::now();
    std::vector<std::string> lines = Pieces();
    while (lines.size() < count && MsSince(start) < limitMs) {
      usleep(20000);
      lines = Pieces();
    }
    return lines;
  }

  bool ToneSounded() {
    for (const std::string& line : Spoken())
      if (line.rfind("tone", 0) == 0) return true;
    return false;
  }

  SpeechdDaemon daemon_;
  ScopedEnv address_, audio_;
};

TEST_F(SpeechdEngineTest, VoiceAndRateFollowVozAndVelocidade) {
  struct Case {
    int voz, velocidade;
    const char* expected;  // VOICE|RATE as the synthesizer received them
  } cases[] = {
      {1, 0, "falso-pt|0|"},     {2, 5, "falso-en|50|"},   {2, -10, "falso-en|-100|"},
      {1, 10, "falso-pt|100|"},  {2, -3, "falso-en|-30|"}, {0, 7, "falso-pt|0|"},
      {99, -7, "falso-pt|0|"},   {-1, 4, "falso-pt|0|"},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("VOZ " + std::to_string(c.voz) + " VELOCIDADE " + std::to_string(c.velocidade));
    ASSERT_TRUE(engine::Start(c.voz, c.velocidade));
    engine::Speak("teste");
    EXPECT_TRUE(QuietWithin(5000));
    std::vector<std::string> lines = PiecesWithin(seen + 1, 2000);
    ASSERT_EQ(lines.size(), seen + 1);
    EXPECT_EQ(lines.back(), std::string(c.expected) + "teste");
    seen = lines.size();
    engine::Finish();
  }
}

// The speech rate in percent goes on the service's own rate scale from
// VELOCIDADE's point, +100 at three times the speed, before the next text.
TEST_F(SpeechdEngineTest, RateSettingGoesToTheServiceRate) {
  struct Case {
    int velocidade, percent;
    const char* expected;  // VOICE|RATE as the synthesizer received them
  } cases[] = {
      {0, 100, "falso-pt|0|"},   {0, 300, "falso-pt|100|"}, {0, 200, "falso-pt|63|"},
      {0, 50, "falso-pt|-63|"},  {5, 200, "falso-pt|100|"}, {-10, 500, "falso-pt|46|"},
      {-3, 130, "falso-pt|-6|"},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("VELOCIDADE " + std::to_string(c.velocidade) + " RITMO " + std::to_string(c.percent));
    ASSERT_TRUE(engine::Start(1, c.velocidade));
    engine::SetRate(c.percent);
    engine::Speak("teste");
    EXPECT_TRUE(QuietWithin(5000));
    std::vector<std::string> lines = PiecesWithin(seen + 1, 2000);
    ASSERT_EQ(lines.size(), seen + 1);
    EXPECT_EQ(lines.back(), std::string(c.expected) + "teste");
    EXPECT_EQ(engine::RateInUse(), engine::RateWanted());
    seen = lines.size();
    engine::Finish();
  }
}

TEST_F(SpeechdEngineTest, BusyFromSpeakingUntilTheEndNotificationWakesTheWait) {
  ASSERT_TRUE(engine::Start(1, 0));
  EXPECT_FALSE(engine::Busy());
  // Windows-1252 text reaches the service as UTF-8.
  const auto start = Clock::now();
  engine::Speak("A\xE7\xE3o r\xE1pida \x80 5");
  EXPECT_TRUE(engine::Busy());
  ASSERT_TRUE(QuietWithin(5000));
  // Each piece takes 0.4 s; the wait was woken by the end notification,
  // not by its own 5 s limit.
  EXPECT_GE(MsSince(start), 350);
  EXPECT_LT(MsSince(start), 3000);
  std::vector<std::string> lines = PiecesWithin(1, 2000);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "falso-pt|0|A\xC3\xA7\xC3\xA3o r\xC3\xA1pida \xE2\x82\xAC 5");
  EXPECT_FALSE(ToneSounded());
}

TEST_F(SpeechdEngineTest, MessagesQueueAndBusyLastsUntilTheLastOneEnds) {
  ASSERT_TRUE(engine::Start(1, 0));
  const auto start = Clock::now();
  engine::Speak("um");
  engine::Speak("dois");
  engine::Speak("tr\xEAs");
  ASSERT_TRUE(QuietWithin(8000));
  EXPECT_GE(MsSince(start), 1100);
  std::vector<std::string> lines = PiecesWithin(3, 2000);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "falso-pt|0|um");
  EXPECT_EQ(lines[1], "falso-pt|0|dois");
  EXPECT_EQ(lines[2], "falso-pt|0|tr\xC3\xAAs");
}

TEST_F(SpeechdEngineTest, StopCancelsWhatIsSpeakingAndWhatIsQueued) {
  ASSERT_TRUE(engine::Start(1, 0));
  engine::Speak("primeira frase");
  engine::Speak("segunda frase");
  engine::Speak("terceira frase");
  ASSERT_EQ(PiecesWithin(1, 3000).size(), 1u);
  engine::Stop();
  // How soon is bench/speech_latency's figure (key to cancelled).
  ASSERT_TRUE(QuietWithin(3000));
  // The voice speaks again after a stop, and what was queued before it is
  // never said: the next piece is the new one.
  engine::Speak("de novo");
  EXPECT_TRUE(engine::Busy());
  ASSERT_TRUE(QuietWithin(5000));
  std::vector<std::string> lines = PiecesWithin(2, 2000);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "falso-pt|0|de novo") << daemon_.Spoken();
}

TEST_F(SpeechdEngineTest, StopWhenSilentChangesNothing) {
  ASSERT_TRUE(engine::Start(1, 0));
  engine::Stop();
  EXPECT_FALSE(engine::Busy());
  engine::Speak("depois");
  EXPECT_TRUE(QuietWithin(5000));
  EXPECT_EQ(PiecesWithin(1, 2000).size(), 1u);
}

TEST_F(SpeechdEngineTest, EmptyTextAndControlCharactersStillEndTheMessage) {
  ASSERT_TRUE(engine::Start(1, 0));
  engine::Speak("");
  EXPECT_TRUE(QuietWithin(5000));
  engine::Speak(std::string("linha\r\nnova\tum\0dois", 19));
  EXPECT_TRUE(QuietWithin(5000));
  std::vector<std::string> lines = PiecesWithin(1, 2000);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "falso-pt|0|linha  nova um dois");
  EXPECT_FALSE(ToneSounded());
}

// 70,000 characters go to the service whole (the protocol has no length
// limit; the synthesizer cuts them into pieces of its own).
TEST_F(SpeechdEngineTest, SeventyThousandCharactersAreSpokenAndCanBeStopped) {
  ASSERT_TRUE(engine::Start(1, 0));
  std::string text;
  while (text.size() < 70000) text += "palavra n\xFAmero " + std::to_string(text.size()) + ". ";
  text.resize(70000);
  const auto start = Clock::now();
  engine::Speak(text);
  EXPECT_LT(MsSince(start), 2000);
  EXPECT_TRUE(engine::Busy());
  std::vector<std::string> lines = PiecesWithin(1, 5000);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("falso-pt|0|palavra n\xC3\xBAmero 0.", 0), 0u) << lines[0];
  engine::Stop();
  EXPECT_TRUE(QuietWithin(3000));
  EXPECT_FALSE(ToneSounded());
}

TEST_F(SpeechdEngineTest, ServiceKilledWhileSpeakingEndsBusyWithoutHanging) {
  ASSERT_TRUE(engine::Start(1, 0));
  engine::Speak("uma frase longa");
  engine::Speak("outra frase");
  ASSERT_EQ(PiecesWithin(1, 3000).size(), 1u);
  ASSERT_TRUE(engine::Busy());
  // No notification comes from a dead service: the next look finds it gone.
  daemon_.Kill();
  EXPECT_TRUE(QuietWithin(2000, 50));
  // Speaking to the dead service gives the warning tone; nothing waits.
  const auto start = Clock::now();
  engine::Speak("ningu\xE9m ouve");
  EXPECT_TRUE(ToneSounded());
  EXPECT_FALSE(engine::Busy());
  engine::Stop();
  engine::Finish();
  EXPECT_LT(MsSince(start), 2000);
}

TEST_F(SpeechdEngineTest, FinishWaitsForTheMessageThenCloses) {
  ASSERT_TRUE(engine::Start(1, 0));
  const auto start = Clock::now();
  engine::Speak("at\xE9 logo");
  engine::Finish();
  EXPECT_GE(MsSince(start), 350);
  EXPECT_LT(MsSince(start), 5000);
  EXPECT_FALSE(engine::Busy());
  EXPECT_EQ(PiecesWithin(1, 2000).size(), 1u);
  // Finished, the engine can start again.
  ASSERT_TRUE(engine::Start(1, 0));
  engine::Speak("outra vez");
  EXPECT_TRUE(QuietWithin(5000));
}

// A voice module that fails on the text holding "trava": the engine waits
// no longer than that text's time limit (or, once stopped, the stop's), then
// takes the service for dead, and nothing waits on it any more. A silent
// voice that is stopped recovers. (How the service takes a stop after its
// module died depends on which of the two it notices first.)
class SpeechdEngineFault : public testsupport::HeadlessConsoleTest {
 protected:
  ~SpeechdEngineFault() override { engine::Finish(); }
};

TEST_F(SpeechdEngineFault, AVoiceThatNeverEndsIsTakenForDeadAfterItsLimit) {
  using testsupport::VoiceFault;
  struct Case {
    const char* what;
    VoiceFault fault;
    bool stop;
    bool failedAtOnce;  // else only the next text shows whether it failed
    bool failed;
  } cases[] = {
      {"silent voice", VoiceFault::kSilentVoice, false, true, true},
      {"silent voice, stopped", VoiceFault::kSilentVoice, true, false, false},
      {"module died", VoiceFault::kModuleDies, false, true, true},
      {"service frozen", VoiceFault::kServiceFreezes, false, true, true},
  };
  ScopedEnv audio("ECOTERM_AUDIO", "null");
  // The limits are some seconds: this only guards against a wait for ever.
  auto quiet = [] {
    const auto start = Clock::now();
    while (engine::Busy() && MsSince(start) < 120000) console::WaitForEvents(100);
    return !engine::Busy();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpeechdDaemon daemon("0.05", true, false, c.fault, "trava");
    ASSERT_TRUE(daemon.Running());
    ScopedEnv address("SPEECHD_ADDRESS", daemon.Address().c_str());
    ASSERT_TRUE(engine::Start(1, 0));
    engine::Speak("isto trava");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !daemon.Spoken().empty(); }, 10000));
    if (c.stop) engine::Stop();
    EXPECT_TRUE(quiet());
    EXPECT_EQ(engine::Failed(), c.failedAtOnce) << daemon.Spoken();
    if (!c.failedAtOnce) {
      engine::Speak("depois");
      EXPECT_TRUE(quiet());
      EXPECT_EQ(engine::Failed(), c.failed) << daemon.Spoken();
      EXPECT_EQ(daemon.Spoken().find("falso-pt|0|depois") != std::string::npos, !c.failed)
          << daemon.Spoken();
    }
    if (c.failed) {
      // Nothing more goes to the service, and nothing waits on it.
      const std::string before = daemon.Spoken();
      engine::Speak("nada mais");
      EXPECT_FALSE(engine::Busy());
      engine::Stop();
      EXPECT_FALSE(engine::Busy());
      EXPECT_EQ(daemon.Spoken(), before);
    }
    engine::Finish();
    EXPECT_FALSE(engine::Failed());
  }
}

// Without a service to reach, Start answers false in bounded time and the
// program keeps its own voice.
class SpeechdEngineUnreachable : public testsupport::HeadlessConsoleTest {
 protected:
  ~SpeechdEngineUnreachable() override { engine::Finish(); }
  TempDir scratch_;
};

TEST_F(SpeechdEngineUnreachable, NoServiceAndNoWayToStartOneGivesFalseQuickly) {
  struct Case {
    const char* what;
    std::string address;
  } cases[] = {
      {"no socket", "unix_socket:" + (scratch_ / "nada.sock")},
      {"folder missing", "unix_socket:" + (scratch_ / "falta/nada.sock")},
      {"closed port", "inet_socket:127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort())},
      {"remote host", "inet_socket:192.0.2.1:6560"},
      {"nonsense", "xyz:abc"},
  };
  // No speech-dispatcher program to start.
  ScopedEnv noPath("PATH", scratch_.path().c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv address("SPEECHD_ADDRESS", c.address.c_str());
    const auto start = Clock::now();
    EXPECT_FALSE(engine::Start(1, 0));
    EXPECT_LT(MsSince(start), 4500);
    EXPECT_FALSE(engine::Busy());
    engine::Speak("nada");
    engine::Stop();
    engine::Finish();
  }
}

TEST_F(SpeechdEngineUnreachable, AListenerThatNeverAnswersGivesFalseInBoundedTime) {
  const std::string path = scratch_ / "mudo.sock";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strcpy(sa.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  ScopedEnv address("SPEECHD_ADDRESS", ("unix_socket:" + path).c_str());
  const auto start = Clock::now();
  EXPECT_FALSE(engine::Start(1, 0));
  EXPECT_LT(MsSince(start), 5000);
  close(fd);
}

// With nothing listening yet, Start runs "speech-dispatcher --spawn" for the
// address, as libspeechd's autospawn does, and speaks through it.
TEST_F(SpeechdEngineUnreachable, AServiceNotRunningIsStartedForTheAddress) {
  SpeechdDaemon service("0.2", /*launch=*/false);
  std::vector<std::unique_ptr<ScopedEnv>> env;
  for (const std::string& e : service.Environment()) {
    size_t eq = e.find('=');
    env.push_back(std::make_unique<ScopedEnv>(e.substr(0, eq), e.substr(eq + 1).c_str()));
  }
  ScopedEnv address("SPEECHD_ADDRESS", service.Address().c_str());
  ScopedEnv audio("ECOTERM_AUDIO", "null");
  const auto start = Clock::now();
  ASSERT_TRUE(engine::Start(2, 3));
  EXPECT_LT(MsSince(start), 4500);
  engine::Speak("acordou");
  engine::Finish();
  const auto spokenBy = Clock::now() + std::chrono::seconds(2);
  while (service.Spoken().empty() && Clock::now() < spokenBy) usleep(20000);
  EXPECT_EQ(service.Spoken(), "falso-en|30|acordou\n");
}

// The whole program with TIPOSAPI 5 or 54: the banner, the host's text and
// the farewell are spoken by the service with the VOZ and VELOCIDADE of
// [SERVFALA], the farewell waited for before the program ends.
TEST(SpeechdEngineProgram, TheProgramSpeaksThroughTheService) {
  for (const char* type : {"5", "54"}) {
    SCOPED_TRACE(std::string("TIPOSAPI ") + type);
    SpeechdDaemon service("0.05");
    ASSERT_TRUE(service.Running());
    TempDir dir, home;
    testsupport::WriteFamilySettings(
        home / "QUIRVA.INI", std::string("[ECOTERM]\nDIRECOTERM=\n[TRADUTOR]\nSAPI=S\n"
                                         "[SERVFALA]\nVOZ=2\nVELOCIDADE=4\nTIPOSAPI=") +
                                 type + "\n");
    testsupport::WriteFile(dir / "sessao.bin", "Ol\xe1 mundo\r\n");
    testsupport::EcotermRun o = testsupport::RunEcotermHeadless(
        dir, home.path(), {dir / "sessao.bin", "-d"}, "{wait 1500}{Enter}", 20000,
        {{"SPEECHD_ADDRESS", service.Address()}});
    EXPECT_EQ(o.status, 0) << o.output;
    const std::string spoken = service.Spoken();
    EXPECT_NE(spoken.find("falso-en|40|Ecoterm - Quarel - v."), std::string::npos) << spoken;
    EXPECT_NE(spoken.find("falso-en|40|3.4b"), std::string::npos) << spoken;
    const size_t end = spoken.rfind("falso-en|40|Programa terminado\n");
    ASSERT_NE(end, std::string::npos) << spoken;
    EXPECT_EQ(end + std::strlen("falso-en|40|Programa terminado\n"), spoken.size()) << spoken;
  }
}

// The whole program when the service freezes while it says that the
// connection is being made (as it does waiting on a voice module that
// died): the program says the warning and goes on with the diphone voice,
// ALT F4 and "s" are taken, and it ends normally.
TEST(SpeechdEngineProgram, AFrozenServiceGivesWayToTheDiphoneVoice) {
  if (access(testsupport::kTelnetd, X_OK) != 0) GTEST_SKIP() << "install inetutils-telnetd";
  SpeechdDaemon service("0.05", true, false, testsupport::VoiceFault::kServiceFreezes,
                        "Tentando");
  ASSERT_TRUE(service.Running());
  TempDir dir, home;
  testsupport::WriteFile(dir / "host.sh",
                         "#!/bin/sh\necho 'bom dia pessoal'\nsleep 60\n");
  chmod((dir / "host.sh").c_str(), 0755);
  testsupport::TelnetHost host(dir / "host.sh");
  ASSERT_NE(host.port(), 0);
  testsupport::WriteFamilySettings(
      home / "QUIRVA.INI",
      testsupport::HostSection(host.port(), "[TRADUTOR]\nSAPI=S\n[SERVFALA]\nVOZ=1\nTIPOSAPI=5\n"));
  // The run is given minutes: the engine's limits are some seconds.
  testsupport::EcotermRun o = testsupport::RunEcotermHeadless(
      dir, home.path(), {}, "{waitfor Tentando}{waitfor ALT F1 Ajuda}{Alt+F4}{waitfor Confirma fim}s", 180000,
      {{"SPEECHD_ADDRESS", service.Address()}});
  EXPECT_EQ(o.status, 0) << o.output << o.SpeechText();
  const int connecting = o.Index("speak\tTentando conex\xC3\xA3o...");
  const int warning = o.Index("speak\tVoz do sistema n\xC3\xA3o responde; usando a voz interna");
  const int farewell = o.Index("speak\tPrograma terminado");
  EXPECT_GE(connecting, 0) << o.SpeechText();
  EXPECT_GT(warning, connecting) << o.SpeechText();
  EXPECT_GT(farewell, warning) << o.SpeechText();
  // The service froze while saying that the connection is being made, and
  // heard nothing after.
  const std::string spoken = service.Spoken();
  EXPECT_NE(spoken.find("Tentando conex\xC3\xA3o..."), std::string::npos) << spoken;
  EXPECT_EQ(spoken.find("Programa terminado"), std::string::npos) << spoken;
}

}  // namespace
