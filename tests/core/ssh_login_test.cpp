// The ssh:// form of a host, and the blind password prompt with keys from
// a key script.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "core/ssh_login.h"
#include "support/test_support.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(SshAddress, PartsOfTheHostText) {
  struct Case {
    const char* text;
    bool valid;
    const char* user;
    const char* host;
    int port;
  };
  // The last @ ends the user, so "a@b@host" gives user "a@b". Without brackets, several colons
  // belong to the host: "fe80::1" stays whole with port 0, while "[::1]:2200" yields port 2200.
  const Case cases[] = {
      {"ssh://bia@servidor.example:2222", true, "bia", "servidor.example", 2222},
      {"ssh://servidor", true, "", "servidor", 0},
      {"SSH://root@10.0.0.5/", true, "root", "10.0.0.5", 0},
      {"  ssh://ana@host:22  ", true, "ana", "host", 22},
      {"ssh://[::1]:2200", true, "", "::1", 2200},
      {"ssh://eu@[fe80::1]", true, "eu", "fe80::1", 0},
      {"ssh://fe80::1", true, "", "fe80::1", 0},
      {"ssh://a@b@host", true, "a@b", "host", 0},
      {"servidor", false, "", "", 0},
      {"telnet://servidor", false, "", "", 0},
      {"ssh://", false, "", "", 0},
      {"ssh://bia@", false, "", "", 0},
      {"ssh://host:", false, "", "", 0},
      {"ssh://host:0", false, "", "", 0},
      {"ssh://host:65536", false, "", "", 0},
      {"ssh://host:22x", false, "", "", 0},
      {"ssh://[::1", false, "", "", 0},
      {"ssh://[::1]x", false, "", "", 0},
      {"ssh://dois nomes", false, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto address = core::ParseSshAddress(c.text);
    // A mismatch here ends the whole test, so the rows after it go unchecked.
    ASSERT_EQ(address.has_value(), c.valid);
    if (!address) continue;
    EXPECT_EQ(address->user, c.user);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
  }
}

// Each Ask overwrites screen and log, so checks on them must come before the next call.
class SshAnswer : public ::testing::Test {
 protected:
  // The answer read with keys typed from the script, and the speech log.
  std::optional<std::string> Ask(const std::string& keys, bool echo) {
    testsupport::WriteFile(home / "keys", keys);
    ScopedEnv script("ECOTERM_KEYS", (home / "keys").c_str());
    console::ResetForTests();
    std::optional<std::string> answer = core::AskSshAnswer("Senha: ", echo);
    // Taken before the second reset, while the console still holds what this prompt drew.
    screen = console::ScreenText();
    console::ResetForTests();
    // With no log file the text is empty, and searches in it simply find nothing.
    log = testsupport::FileExists(home / "speech.log") ? testsupport::ReadFile(home / "speech.log") : "";
    return answer;
  }

  // Declared first because the members below build their paths from it.
  TempDir home;
  ScopedEnv headless{"ECOTERM_CONSOLE", "headless"};
  ScopedEnv noSound{"ECOTERM_AUDIO", "null"};
  ScopedEnv quirvaHome{"QUIRVA_HOME", home.path().c_str()};
  ScopedEnv speechLog{"ECOTERM_SPEECH_LOG", (home / "speech.log").c_str()};
  ScopedEnv noScreen{"ECOTERM_SCREEN", nullptr};
  std::string screen, log;
};

TEST_F(SshAnswer, SecretIsTypedBlindWithAClickPerKey) {
  // Backspace takes "z" back (and at the start, nothing); a special key is
  // no part of it.
  EXPECT_EQ(Ask("{Backspace}pqz{Backspace}{Left}r{Enter}{wait 100}x", false),
            std::optional<std::string>("pqr"));
  EXPECT_NE(screen.find("Senha:"), std::string::npos);
  // Pairs are searched as well as the whole answer, so a partly shown secret fails too.
  for (const char* secret : {"pq", "qr", "pqr"}) EXPECT_EQ(screen.find(secret), std::string::npos);
  EXPECT_NE(log.find("speak\tSenha: "), std::string::npos) << log;
  // "z" counts although it was erased: a letter must not be spelled even before Backspace removes
  // it.
  for (const char* letter : {"letter\tp", "letter\tq", "letter\tr", "letter\tz"})
    EXPECT_EQ(log.find(letter), std::string::npos) << log;
  int clicks = 0;
  for (size_t at = log.find("click\t"); at != std::string::npos; at = log.find("click\t", at + 1)) ++clicks;
  // Eight keys go in up to Enter. The letters p, q, z and r give four clicks, which leaves two for
  // the Backspaces, Left and Enter together.
  EXPECT_EQ(clicks, 6);  // Backspace too
}

TEST_F(SshAnswer, EscapeGivesUpAndAnEchoedAnswerIsEdited) {
  // Esc returns no value at all, even with "abc" already typed, which callers can tell from an
  // empty answer.
  EXPECT_FALSE(Ask("abc{Esc}{wait 100}x", false).has_value());
  EXPECT_EQ(Ask("bia{Enter}{wait 100}x", true), std::optional<std::string>("bia"));
  EXPECT_NE(screen.find("Senha: bia"), std::string::npos) << screen;
}

}  // namespace
