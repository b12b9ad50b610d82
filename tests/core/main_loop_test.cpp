// The main loop in-process: keys to the host in both sending modes, the
// Ctrl+Break signal, the history ring, and the idle reader over screens the
// emulator drew.
#include "core/main_loop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/host_profile.h"
#include "console/console.h"
#include "core/program.h"
#include "base/session.h"
#include "link/host_link.h"
#include "speech/speech.h"
#include "support/ecoterm_run.h"
#include "support/test_support.h"
#include "core/commands.h"
#include "core/emulator_host.h"
#include "reading/idle_reading.h"

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFamilySettings;
using testsupport::WriteFile;
using testsupport::kVoiceFolder;

// A log that does not exist reads as no lines, so a test that expects silence can compare with an
// empty list even after Start has deleted the file.
std::vector<std::string> LogLines(const std::string& path) {
  if (!testsupport::FileExists(path)) return {};
  return testsupport::SplitLines(ReadFile(path));
}

// The profile, the session, the send sink and the console outlive a test, so both ends of the
// fixture put them back to a known state. A typical test sets the profile, calls Start with its
// keys, feeds the screen through Host, runs the step under test, and then compares `sent` and the
// speech log.
class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFamilySettings(dir / "QUIRVA.INI", "[QUIRVA]\nPGMQUIRVA=" + dir.path() +
                                                 "\n[TRADUTOR]\nDIRLETRAS=" + dir.path() + "/sons\nDIRDIFONES=" +
                                                 kVoiceFolder + "\n");
    testsupport::Run({"mkdir", "-p", dir / "sons"});
    // Only the name matters here: the tests compare log lines such as "sound\tTNDEL", and the
    // audio output is set to null.
    WriteFile(dir / "sons/TNDEL.wav", "RIFF");
    speech::StartSpeech(3, dir / "sons");
    config::Profile() = config::HostProfile{};
    base::CurrentSession() = base::Session{};
    // The sink captures this fixture, so TearDown has to remove it before the object goes. Each
    // call adds one entry, which lets a test tell one send of "ab\r" from three sends of one byte.
    hostlink::SetSendSink([this](std::string_view bytes) { sent.emplace_back(bytes); });
  }
  void TearDown() override {
    hostlink::SetSendSink(nullptr);
    console::ResetForTests();
    config::Profile() = config::HostProfile{};
    base::CurrentSession() = base::Session{};
  }

  // The keys the next console will read, then a fresh terminal screen.
  void Start(const std::string& keys) {
    // The key file is written and named in the environment before the console is reset, since the
    // next console takes its keys from there. The log and `sent` are cleared last, so nothing from
    // the resets or from an earlier case in a loop counts.
    WriteFile(dir / "keys", keys);
    // emplace destroys the previous ScopedEnv before it makes the new one, so several Start calls
    // in one test do not stack their settings.
    keyScript.emplace("ECOTERM_KEYS", (dir / "keys").c_str());
    console::ResetForTests();
    core::ResetTerminal();
    testsupport::Run({"rm", "-f", log});
    sent.clear();
  }
  void Host(const std::string& bytes) {
    // The cast keeps bytes above 0x7F from being sign-extended where char is signed.
    for (char c : bytes) core::ActiveEmulator().Feed((uint8_t)c);
    core::ActiveEmulator().FlushOutput();
  }
  std::vector<std::string> Said() const { return LogLines(log); }
  // Only the speech, without the clicks between.
  std::vector<std::string> Spoken() const {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start of the line, so this is a prefix test;
    // "letter", "sound", "tone" and "spell" lines are dropped.
    for (const auto& l : Said())
      if (l.rfind("speak\t", 0) == 0) out.push_back(l);
    return out;
  }
  // For tests where the order of the bytes matters but not how they were divided into sends.
  std::string AllSent() const {
    std::string all;
    for (const auto& s : sent) all += s;
    return all;
  }

  // Members are built in the order they are declared, and `log`, `home` and `speechLog` take their
  // values from `dir`, so it must stay first. That also makes it the last to be destroyed.
  TempDir dir;
  std::string log = dir / "fala.log";
  ScopedEnv home{"QUIRVA_HOME", dir.path().c_str()};
  ScopedEnv headless{"ECOTERM_CONSOLE", "headless"};
  ScopedEnv speechLog{"ECOTERM_SPEECH_LOG", log.c_str()};
  ScopedEnv audio{"ECOTERM_AUDIO", "null"};
  std::optional<ScopedEnv> keyScript;
  std::vector<std::string> sent;  // one entry per send
};

TEST_F(MainLoopTest, LineModeSendsTheEditedLineInOneBuffer) {
  struct {
    bool crlf;
    const char* keys;
    std::vector<std::string> sends;
  } cases[] = {
      {false, "abc{Backspace}{Enter}", {"ab\r"}},
      {true, "abc{Backspace}{Enter}", {"ab\r\n"}},
      {true, "{Backspace}x{Enter}", {"x\r\n"}},  // Backspace on an empty line: nothing
      {false, "{Ctrl+Enter}", {"\n"}},
      {false, "\x01q{Enter}", {"q\r"}},  // other control characters are dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    config::Profile().lineMode = true;
    config::Profile().enterSendsCrLf = c.crlf;
    Start(c.keys);
    while (console::KeyWaiting()) core::HandleKeyLineMode();
    // Comparing the entries rather than the joined bytes proves the single buffer: "abc" less the
    // Backspace plus Enter must be one entry "ab\r", or "ab\r\n" with CR LF.
    EXPECT_EQ(sent, c.sends);
    EXPECT_TRUE(core::PendingLine().empty());
  }
}

TEST_F(MainLoopTest, LineModeEchoesAndSpellsLocally) {
  config::Profile().lineMode = true;
  Start("a");
  core::HandleKeyLineMode();
  EXPECT_EQ(Said(), std::vector<std::string>{"spell\ta"});

  // Spelling gives way to the next key already waiting.
  Start("abc{Backspace}");
  while (console::KeyWaiting()) core::HandleKeyLineMode();
  // No Enter was typed, so the line stays pending and the host has received nothing.
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(core::PendingLine(), "ab");
  EXPECT_EQ(console::CharAt(1, 1), 'a');
  EXPECT_EQ(console::CharAt(2, 1), 'b');
  EXPECT_EQ(console::CharAt(3, 1), ' ');
  // Each of a, b and c had another key waiting behind it, so no "spell" line appears; only the
  // Backspace is heard, with its sound and the letter it removed.
  EXPECT_EQ(Said(), (std::vector<std::string>{"sound\t_DEL", "letter\tc"}));
}

TEST_F(MainLoopTest, LineModeSendsPendingTextBeforeASpecialKey) {
  config::Profile().lineMode = true;
  Start("xy{F1}");
  while (console::KeyWaiting()) core::HandleKeyLineMode();
  // This has to be an ASSERT, because the next lines index both entries.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], "xy");
  EXPECT_EQ(sent[1].substr(0, 1), "\x1b");
}

// In the 19-character case all 19 reach the host, but typedEcho stops at the first 16. Enter and
// the control character \x03 are sent without being noted as echo, and with spelling off nothing
// is noted.
TEST_F(MainLoopTest, CharacterModeSendsEachKeyAtOnce) {
  struct {
    bool crlf;
    bool spell;
    const char* keys;
    std::string sent;
    std::string echo;  // typed characters waiting for the host's echo
  } cases[] = {
      {false, true, "ls{Enter}", "ls\r", "ls"},
      {true, true, "ls{Enter}", "ls\r\n", "ls"},
      {false, false, "ls", "ls", ""},
      {false, true, "0123456789abcdefXYZ", "0123456789abcdefXYZ", "0123456789abcdef"},
      {false, true, "\x03", "\x03", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    config::Profile().enterSendsCrLf = c.crlf;
    config::Profile().spell = c.spell;
    Start(c.keys);
    // 3 is just a marker different from -1, so the check below can tell whether the key changed
    // it.
    base::CurrentSession().lastCursorRow = 3;
    while (console::KeyWaiting()) core::HandleKeyCharMode();
    EXPECT_EQ(AllSent(), c.sent);
    EXPECT_EQ(base::CurrentSession().typedEcho, c.echo);
    // Enter re-arms the idle reader.
    const bool enter = std::string(c.keys).find("{Enter}") != std::string::npos;
    EXPECT_EQ(base::CurrentSession().lastCursorRow, enter ? -1 : 3);
  }
}

TEST_F(MainLoopTest, CharacterModeBackspaceSaysTheLetterLeftOfTheCursor) {
  struct {
    config::SpeechMode mode;
    const char* screen;  // what the host shows before the key
    std::vector<std::string> said;
  } cases[] = {
      {config::SpeechMode::Normal, "abc", {"sound\tTNDEL", "letter\tc"}},
      {config::SpeechMode::Normal, "", {}},  // column 1: the key goes, nothing is said
      {config::SpeechMode::Mudo, "abc", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    config::Profile().speechMode = c.mode;
    Start("{Backspace}");
    Host(c.screen);
    // Drawing the screen may itself leave log lines; deleting the log here leaves only what the
    // key says.
    testsupport::Run({"rm", "-f", log});
    core::HandleKeyCharMode();
    // The key reaches the host in all three cases, also at column 1 and in Mudo mode: what is said
    // never decides what is sent. After "abc" the cursor is at column 4, and the letter said is
    // the one in column 3.
    EXPECT_EQ(AllSent(), "\b");
    EXPECT_EQ(Said(), c.said);
  }
}

TEST_F(MainLoopTest, SpecialKeysGoToTheHostUnlessAltIsHeld) {
  Start("{Up}");
  core::HandleKeyCharMode();
  EXPECT_EQ(AllSent().substr(0, 1), "\x1b");

  Start("{Alt+Up}");
  core::HandleKeyCharMode();
  EXPECT_EQ(AllSent(), "");
}

TEST_F(MainLoopTest, CtrlBreakSendsABreakAndTheLoopGoesOn) {
  // ALT F4 answered "s" is the only way out of the loop here; "x" waits in
  // the queue so that the breaks come while the loop runs.
  Start("x{Ctrl+Break}y{Ctrl+Break}{Alt+F4}s");
  // This runs on the test's own thread and returns only once the exit is confirmed, so a key
  // script without the final {Alt+F4}s would leave the test waiting.
  core::MainLoop();
  EXPECT_FALSE(base::CurrentSession().loopRunning);
  // FF F3 is Telnet IAC BRK, and each break keeps its place among the typed keys. The "s" is
  // missing because it answered the question instead of going to the host. In the literal, y can
  // follow \xF3 directly only because it is not a hex digit.
  EXPECT_EQ(AllSent(), "x\xFF\xF3y\xFF\xF3");
  EXPECT_FALSE(core::BreakRequested());
}

TEST_F(MainLoopTest, HistoryRingKeepsTheLastBytesInOrder) {
  core::ResetHistory();
  EXPECT_EQ(core::HistoryBytes(), "");
  for (char c : std::string("abc")) core::RecordHistory((uint8_t)c);
  EXPECT_EQ(core::HistoryBytes(), "abc");

  core::ResetHistory();
  std::string all;
  // Ten bytes more than the ring holds, so the first ten must be overwritten and what remains is
  // all.substr(10). The running alphabet makes a start that is off by a few bytes show up.
  for (size_t i = 0; i < core::kHistorySize + 10; ++i) all += char('a' + i % 26);
  for (char c : all) core::RecordHistory((uint8_t)c);
  const std::string kept = core::HistoryBytes();
  ASSERT_EQ(kept.size(), core::kHistorySize);
  EXPECT_EQ(kept, all.substr(10));
}

// Runs idle steps without moving the cursor.
void IdleSteps(int steps) {
  for (int i = 0; i < steps; ++i) reading::IdleRead();
}

TEST_F(MainLoopTest, IdleReaderSpeaksOnceOnTheFifthStep) {
  Start("");
  Host("\x1b[5;1HUsuario: ");
  // -1 matches no row, so the reader is armed wherever the host left the cursor.
  base::CurrentSession().lastCursorRow = -1;
  IdleSteps(4);
  EXPECT_TRUE(Said().empty());
  IdleSteps(1);
  EXPECT_EQ(Said(), std::vector<std::string>{"speak\tUsuario"});
  // Once the row has been read, more idle time on it stays silent.
  IdleSteps(10);
  EXPECT_EQ(Said().size(), 1u);

  // A line feed moves the cursor to another row: the reader is armed again.
  Host("\r\nSenha: ");
  IdleSteps(6);
  // The log was not cleared between the prompts, so the first one is still expected here.
  EXPECT_EQ(Spoken(), (std::vector<std::string>{"speak\tUsuario", "speak\tSenha"}));
}

TEST_F(MainLoopTest, IdleReaderWordsAndFields) {
  struct {
    const char* name;
    std::string screen;  // host bytes; the cursor ends where the host leaves it
    // The cursor column that sounds a tone before the speech. "Opcao: " fills columns 1 to 7 and
    // leaves the cursor at 8, so 8 sounds and 40 does not; 0 matches no column.
    int beepColumn;
    std::vector<std::string> said;
  } cases[] = {
      {"prompt ending in a colon", "\x1b[3;1HNome do arquivo: ", 0, {"speak\tNome do arquivo"}},
      {"word under the cursor", "\x1b[3;1Habrir fechar sair\x1b[3;7H", 0, {"speak\tfechar sair "}},
      {"column 1", "\x1b[3;1Hmenu principal\x1b[3;1H", 0, {"speak\tmenu principal "}},
      {"stray points go", "\x1b[3;1H(versao 3.4.) ", 0, {"speak\tversao 3.4", "letter\t."}},
      {"coloured field whole", "\x1b[3;1HCidade \x1b[44mSao Paulo   \x1b[0m\x1b[3;8H", 0,
       {"speak\tSao Paulo"}},
      {"cursor just after a field", "\x1b[3;1HCidade \x1b[44mRio\x1b[0m", 0, {"speak\tRio"}},
      {"a blank after a field is the word", "\x1b[3;1HCidade \x1b[44mRio\x1b[0m ", 0,
       {"speak\tCidade Rio"}},
      {"underscore field reads its label", "\x1b[3;1HCodigo: \x1b[47m______\x1b[0m\x1b[3;9H", 0,
       {"speak\tCodigo"}},
      {"beep column", "\x1b[3;1HOpcao: ", 8, {"tone\t", "speak\tOpcao"}},
      {"beep column elsewhere", "\x1b[3;1HOpcao: ", 40, {"speak\tOpcao"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::Profile().beepColumn = c.beepColumn;
    Start("");
    Host(c.screen);
    base::CurrentSession().lastCursorRow = -1;
    IdleSteps(5);
    EXPECT_EQ(Said(), c.said);
  }
}

TEST_F(MainLoopTest, FindFieldExtents) {
  struct {
    const char* name;
    std::string screen;
    // Where the search starts, counted from 1. It may be inside the field, one column to either
    // side of it, or on a later row, but a field further down is not found.
    int x, y;
    bool found;
    // First column and row, then last column and row, both ends included. "campo" from column 5
    // ends at 9; "abcdef" from column 78 fills 78 to 80 and then 1 to 3 of the next row, giving
    // {78, 2, 3, 3}.
    reading::FieldExtent field;
  } cases[] = {
      {"inside", "\x1b[2;5H\x1b[44mcampo\x1b[0m", 7, 2, true, {5, 2, 9, 2}},
      {"one left of it", "\x1b[2;5H\x1b[44mcampo\x1b[0m", 4, 2, true, {5, 2, 9, 2}},
      {"one right of it", "\x1b[2;5H\x1b[44mcampo\x1b[0m", 10, 2, true, {5, 2, 9, 2}},
      {"wraps to the next row", "\x1b[2;78H\x1b[44mabcdef\x1b[0m", 79, 2, true, {78, 2, 3, 3}},
      {"found backwards on an earlier row", "\x1b[1;70H\x1b[44mxy\x1b[0m", 5, 4, true,
       {70, 1, 71, 1}},
      {"none above", "\x1b[9;1H\x1b[44mabaixo\x1b[0m", 5, 4, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start("");
    Host(c.screen);
    testsupport::Run({"rm", "-f", log});
    reading::FieldExtent f;
    ASSERT_EQ(reading::FindField(c.x, c.y, f), c.found);
    if (!c.found) {
      // A failed search is heard as a single tone, and `f` is not looked at.
      EXPECT_EQ(Said(), std::vector<std::string>{"tone\t"});
      continue;
    }
    EXPECT_EQ(f.x1, c.field.x1);
    EXPECT_EQ(f.y1, c.field.y1);
    EXPECT_EQ(f.x2, c.field.x2);
    EXPECT_EQ(f.y2, c.field.y2);
  }
}

TEST_F(MainLoopTest, WrappedFieldIsReadOnItsFirstRow) {
  Start("");
  // The field starts at column 75, so six letters, "primei", fit before column 80 and the rest
  // wraps to row 3. The cursor is then put back inside the field's first row.
  Host("\x1b[2;75H\x1b[44mprimeira segunda\x1b[0m\x1b[2;76H");
  base::CurrentSession().lastCursorRow = -1;
  IdleSteps(5);
  EXPECT_EQ(Said(), std::vector<std::string>{"speak\tprimei"});
}

TEST_F(MainLoopTest, WordLeftAndRightAtTheEdges) {
  struct {
    const char* name;
    std::string screen;
    bool left;
    // Some starts lie outside the row on purpose: 200 reads from the row's end, -3 from its
    // beginning, and 0 going left says nothing. In "um  dois tres" the start at 13 is the last
    // letter, and the two blanks at columns 3 and 4 stop the reading.
    int x;
    std::vector<std::string> said;
  } cases[] = {
      {"left from column 0", "\x1b[1;1Habc", true, 0, {}},
      {"left past the row end", "\x1b[1;1Hfim", true, 200, {"speak\tfim"}},
      {"left two blanks end the stretch", "\x1b[1;1Hum  dois tres", true, 13, {"speak\tdois tres"}},
      {"left keeps a point between digits", "\x1b[1;1Hvalor 10.5", true, 10, {"speak\tvalor 10.5", "letter\t."}},
      {"right to the row end", std::string("\x1b[1;75Hfinal"), false, 75, {"speak\tfinal "}},
      {"right three blanks end it", "\x1b[1;1Hum dois   tres", false, 1, {"speak\tum dois "}},
      {"right of nothing reads left", "\x1b[1;1Hnome   ", false, 6, {"speak\tnome"}},
      {"right from a negative column", "\x1b[1;1Hx", false, -3, {"speak\tx "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start("");
    Host(c.screen);
    if (c.left)
      reading::SpeakWordLeft(c.x, 1);
    else
      reading::SpeakWordRight(c.x, 1);
    EXPECT_EQ(Said(), c.said);
  }
}

TEST_F(MainLoopTest, ReadingAnyScreenAtAnyPositionStaysInside) {
  // Every byte value in every colour, line drawing included, then each
  // reading operation at every position and one past each edge.
  Start("");
  std::string bytes;
  for (int i = 0; i < 24 * 80; ++i) {
    // The colour changes every 37 cells, which does not divide the 80 columns, so fields start at
    // varying columns and cross row ends. As 37 and 8 share no factor, all eight backgrounds come
    // up.
    if (i % 37 == 0) bytes += "\x1b[" + std::to_string(40 + i % 8) + "m";
    // 7919 leaves 79 modulo 224, and 79 and 224 share no factor, so each run of 224 cells meets
    // every value from 32 to 255 once.
    const uint8_t b = uint8_t((i * 7919) % 224 + 32);
    bytes += b == 0x9b ? ' ' : char(b);  // no CSI introducer
  }
  Host(bytes);
  for (int y = 0; y <= 25; ++y) {
    for (int x = -1; x <= 81; ++x) {
      reading::FieldExtent f;
      if (reading::FindField(x, y, f)) {
        EXPECT_GE(f.x1, 1);
        EXPECT_LE(f.x2, 80);
        EXPECT_GE(f.y1, 1);
        EXPECT_LE(f.y2, 24);
      }
      // Nothing is compared for these two calls; they only have to return from every position.
      reading::SpeakWordLeft(x, y);
      reading::SpeakWordRight(x, y);
    }
  }
}

TEST_F(MainLoopTest, LoginTextsAreSentInOrderEndedByEnter) {
  WriteFamilySettings(dir / "QUIRVA.INI", "[QUIRVA]\nPGMQUIRVA=" + dir.path() + "\n[TRADUTOR]\nDIRLETRAS=" + dir.path() +
                                             "/sons\nDIRDIFONES=" + kVoiceFolder + "\n[ECOTERM]\nTXT1=maria\nTXT3=segredo\nTXT21=nunca\n");
  config::Profile().enterSendsCrLf = true;
  Start("");
  core::SendLoginTexts();
  // TXT2 is not set and is passed over without ending the sequence, and TXT21 is not sent at all.
  // Each byte is a send of its own, CR and LF included, unlike the single buffer of line mode.
  EXPECT_EQ(sent, (std::vector<std::string>{"m", "a", "r", "i", "a", "\r", "\n", "s", "e", "g",
                                            "r", "e", "d", "o", "\r", "\n"}));
}

// The auto-search takes host bytes outside the loop; they are recorded as
// every host byte is.
TEST_F(MainLoopTest, AutoSearchRecordsWhatTheHostAnsweredInTheHistory) {
  uint16_t port = 0;
  const int listener = testsupport::ListenOnLoopback(&port);
  ASSERT_GE(listener, 0);
  // Each cursor-down is answered with the next line.
  std::thread host([listener] {
    const int peer = accept(listener, nullptr, nullptr);
    if (peer < 0) return;
    auto say = [peer](const std::string& text) {
      [[maybe_unused]] ssize_t n = write(peer, text.data(), text.size());
    };
    say("linha 1");
    int line = 1;
    // TCP may split or join the keys, so bytes collect here until a whole ESC [ B is present. The
    // loop then answers each one found and erases up to its end.
    std::string got;
    char buffer[64];
    ssize_t n;
    while ((n = read(peer, buffer, sizeof buffer)) > 0) {
      got.append(buffer, (size_t)n);
      for (size_t at; (at = got.find("\x1b[B")) != std::string::npos; got.erase(0, at + 3))
        say("\r\nlinha " + std::to_string(++line));
    }
    close(peer);
  });
  config::Profile().searchDelay = 0;
  Start("{wait 100}linha 3{Enter}");
  ASSERT_TRUE(hostlink::OpenTcpLink("127.0.0.1", port));
  while (!hostlink::ByteAvailable()) console::WaitForEvents(100, hostlink::LinkDescriptor());
  uint8_t byte;
  while (hostlink::ByteAvailable() && core::TakeHostByte(byte)) core::EmulateHostByte(byte);
  // The greeting "linha 1" has been drained by now; clearing here leaves only what the search
  // itself takes in.
  core::ResetHistory();

  ASSERT_TRUE(core::LocalCommand(console::Code(console::KeyCode::F11)));
  // The search moves down twice: "linha 2" does not match, "linha 3" does, and no further line is
  // asked for.
  EXPECT_EQ(core::HistoryBytes(), "\r\nlinha 2\r\nlinha 3");
  std::string row;
  for (int x = 1; x <= 7; ++x) row += (char)console::CharAt(x, console::CursorRow());
  EXPECT_EQ(row, "linha 3");

  // Closing the link makes the host thread's read return 0, which ends its loop. The shutdown is
  // for a thread still waiting in accept. The listener is closed only after the join, while no
  // other thread can be using its descriptor.
  hostlink::CloseLink();
  shutdown(listener, SHUT_RDWR);
  host.join();
  close(listener);
}

}  // namespace
