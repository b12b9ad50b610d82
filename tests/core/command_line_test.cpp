// The command line: options and the old positional forms, --help, --version,
// and what a command line that cannot be used gets.
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/ecoterm_run.h"

namespace {

using core::CommandLine;
using core::ReadCommandLine;
using Action = CommandLine::Action;
using Args = std::vector<std::string>;
using Env = std::vector<std::pair<std::string, std::string>>;

// One command line and what ReadCommandLine must make of it. The last two fields are compared only
// for kRun rows; help, version and error rows leave them empty, which claims nothing about what
// the parser left there.
struct ReadCase {
  // The words after the program's name; the name itself is not part of the list.
  Args argv;
  Action action;
  // The old positional form the options are turned into, compared in order: the target comes
  // before the port however they were typed, so "--port=2323 h" gives "h", "2323".
  Args arguments;
  // Name and value pairs, compared as a vector: a change in their order fails the test just as a
  // wrong value does.
  Env environment;
};

TEST(CommandLineTest, OptionsBecomeTheProgramsArgumentsAndEnvironment) {
  const ReadCase cases[] = {
      {{}, Action::kRun, {}, {}},
      {{"host"}, Action::kRun, {"host"}, {}},
      {{"host", "2323"}, Action::kRun, {"host", "2323"}, {}},
      {{"sessao.bin", "-d"}, Action::kRun, {"sessao.bin", "-d"}, {}},
      {{"ssh://ana@h:2222"}, Action::kRun, {"ssh://ana@h:2222"}, {}},
      {{"COM1:9600,N,8,1"}, Action::kRun, {"COM1:9600,N,8,1"}, {}},
      {{"--host", "h", "--port", "2323"}, Action::kRun, {"h", "2323"}, {}},
      {{"--port=2323", "h"}, Action::kRun, {"h", "2323"}, {}},
      {{"-p2323", "h"}, Action::kRun, {"h", "2323"}, {}},
      {{"-p", "2323", "h"}, Action::kRun, {"h", "2323"}, {}},
      {{"--ssh", "ana@h"}, Action::kRun, {"ssh://ana@h"}, {}},
      {{"--ssh=ssh://h:2222"}, Action::kRun, {"ssh://h:2222"}, {}},
      {{"--ssh", "h", "-p", "2200"}, Action::kRun, {"ssh://h", "2200"}, {}},
      {{"--replay", "s.bin"}, Action::kRun, {"s.bin", "-d"}, {}},
      {{"-r", "s.bin"}, Action::kRun, {"s.bin", "-d"}, {}},
      {{"--", "-host-"}, Action::kRun, {"-host-"}, {}},
      {{"--frontend", "headless", "--audio=null", "--speech-log", "/tmp/f", "--settings", "/tmp/q",
        "h"},
       Action::kRun,
       {"h"},
       {{"ECOTERM_CONSOLE", "headless"},
        {"ECOTERM_AUDIO", "null"},
        {"ECOTERM_SPEECH_LOG", "/tmp/f"},
        {"QUIRVA_HOME", "/tmp/q"}}},
      {{"--audio", "wav:/tmp/w", "--keys", "k", "--screen", "s", "--data", "/d"},
       Action::kRun,
       {},
       {{"ECOTERM_AUDIO", "wav:/tmp/w"},
        {"ECOTERM_KEYS", "k"},
        {"ECOTERM_SCREEN", "s"},
        {"ECOTERM_DATA", "/d"}}},
      {{"--help"}, Action::kHelp, {}, {}},
      {{"host", "-h"}, Action::kHelp, {}, {}},
      {{"--version"}, Action::kVersion, {}, {}},
      {{"-V"}, Action::kVersion, {}, {}},
      {{"--bogus"}, Action::kUsageError, {}, {}},
      {{"-x"}, Action::kUsageError, {}, {}},
      {{"host", "-5"}, Action::kUsageError, {}, {}},
      {{"--port"}, Action::kUsageError, {}, {}},
      {{"--port", "0", "h"}, Action::kUsageError, {}, {}},
      {{"--port", "65536", "h"}, Action::kUsageError, {}, {}},
      {{"--port", "23"}, Action::kUsageError, {}, {}},
      {{"--port", "23", "h", "24"}, Action::kUsageError, {}, {}},
      {{"--host", "a", "b"}, Action::kUsageError, {}, {}},
      {{"--host", "a", "--ssh", "b"}, Action::kUsageError, {}, {}},
      {{"--replay", "f", "-p", "23"}, Action::kUsageError, {}, {}},
      {{"--ssh", "h:99999"}, Action::kUsageError, {}, {}},
      {{"--frontend", "tv"}, Action::kUsageError, {}, {}},
      {{"--audio", "wav:"}, Action::kUsageError, {}, {}},
      {{"--host="}, Action::kUsageError, {}, {}},
      {{"--help=yes"}, Action::kUsageError, {}, {}},
  };
  for (const ReadCase& c : cases) {
    // Brackets keep the argument boundaries visible in a failure, which joined words alone would
    // hide.
    std::string shown;
    for (const auto& a : c.argv) shown += " [" + a + "]";
    const CommandLine line = ReadCommandLine(c.argv);
    EXPECT_EQ(line.action, c.action) << shown << ": " << line.error;
    if (c.action == Action::kRun) {
      EXPECT_EQ(line.arguments, c.arguments) << shown;
      EXPECT_EQ(line.environment, c.environment) << shown;
    }
    // Here it is enough that a refusal carries some explanation; the wording is checked below, on
    // the program's own output.
    if (c.action == Action::kUsageError) {
      EXPECT_FALSE(line.error.empty()) << shown;
    }
  }
}

// One run of the real binary. A text in out or err need only appear somewhere in that stream, but
// an empty one demands that the stream be empty.
struct ProgramCase {
  Args argv;
  // 0 for help and version, 64 for each refused command line.
  int status;
  std::string out;  // on standard output
  std::string err;  // on standard error
};

// The program itself: what it prints and the status it ends with, before
// any screen or voice starts.
TEST(CommandLineTest, HelpVersionAndRefusedOptionsEndAtOnceWithTheirStatus) {
  const ProgramCase cases[] = {
      {{"--help"}, 0, "Use: ecoterm [opções] computador porta_opcional", ""},
      {{"-h"}, 0, "--replay ARQUIVO", ""},
      {{"--version"}, 0, "ecoterm 3.4b\n", ""},
      {{"--bogus"}, 64, "", "ecoterm: opção desconhecida: --bogus\nUse: ecoterm"},
      // Only "-d", in either place, is the replay mark.
      {{"servidor", "-D"}, 64, "", "ecoterm: opção desconhecida: -D\nUse: ecoterm"},
      {{"127.0.0.1", "--port", "0"}, 64, "", "porta inválida em --port: 0"},
      {{"--frontend=tv", "h"}, 64, "", "--frontend tv desconhecido"},
  };
  // The settings folder is shared by the cases, while each case gets its own dir, so a speech log
  // or error file left by one cannot be taken for the next one's.
  testsupport::TempDir home;
  for (const ProgramCase& c : cases) {
    testsupport::TempDir dir;
    // The two streams apart: standard error into a file.
    Args argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$ERRFILE\"", testsupport::EcotermBinary()};
    // With sh -c, the first word after the script becomes $0, here the binary, and the rest become
    // "$@", quoted so that each argument stays whole. Because of exec the program replaces the
    // shell, and the status Run sees is its own.
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    const testsupport::RunResult r =
        testsupport::Run(argv, {{"ERRFILE", dir / "err"}, {"ECOTERM_CONSOLE", "headless"},
                                {"ECOTERM_AUDIO", "null"}, {"QUIRVA_HOME", home.path()},
                                {"ECOTERM_SPEECH_LOG", dir / "speech"}});
    const std::string err = testsupport::ReadFile(dir / "err");
    std::string shown;
    for (const auto& a : c.argv) shown += " " + a;
    EXPECT_EQ(r.status, c.status) << shown << "\n" << r.out << err;
    // The empty case needs its own branch: find("") succeeds on any text, so it would let stray
    // output pass.
    if (c.out.empty()) {
      EXPECT_EQ(r.out, "") << shown;
    } else {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << shown << "\n" << r.out;
    }
    if (c.err.empty()) {
      EXPECT_EQ(err, "") << shown;
    } else {
      EXPECT_NE(err.find(c.err), std::string::npos) << shown << "\n" << err;
    }
    // Nothing started: no voice spoke.
    EXPECT_FALSE(testsupport::FileExists(dir / "speech")) << shown;
  }
}

// The options stand for the environment variables: a replay run with
// options alone shows the file and logs what it says.
TEST(CommandLineTest, OptionsAloneRunAHeadlessReplay) {
  testsupport::TempDir dir, home;
  testsupport::WriteFamilySettings(home / "QUIRVA.INI", "[ECOTERM]\nDIRECOTERM=\n");
  testsupport::WriteFile(dir / "sessao.bin", "linha gravada\r\n");
  // The dump waits for the replayed line, since a screen taken earlier might not hold it yet.
  testsupport::WriteFile(dir / "keys", "{waitfor linha gravada}{dump}{Enter}");
  // No environment is passed here, unlike in the test above, so the console, audio and file
  // choices have to come from the options. Both spellings are used, "--audio=null" and a value as
  // a separate word.
  const testsupport::RunResult r = testsupport::Run(
      {testsupport::EcotermBinary(), "--frontend", "headless", "--audio=null", "--settings",
       home.path(), "--speech-log", dir / "speech", "--keys", dir / "keys", "--screen",
       dir / "screen", "--replay", dir / "sessao.bin"});
  // Fatal, because the files read next mean little if the run itself failed.
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(testsupport::ReadFile(dir / "screen").find("linha gravada"), std::string::npos);
  // The greeting went to the speech log the option named.
  EXPECT_NE(testsupport::ReadFile(dir / "speech").find("Ecoterm"), std::string::npos)
      << testsupport::ReadFile(dir / "speech");
}

}  // namespace
