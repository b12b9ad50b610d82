// Opening a word or a file with another program, in-process on the headless
// console: which program each word starts and with which arguments, read
// back from a recording script started as that program.
#include "ui/open_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/console_fixture.h"
#include "support/ecoterm_run.h"
#include "support/test_support.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::SplitLines;
using testsupport::WaitUntil;
using testsupport::WriteFile;

class OpenProgram : public testsupport::HeadlessConsoleTest {
 protected:
  OpenProgram() {
    record_ = dir_ / "argv.txt";
    // The recorder notes its name, its folder and each argument on a line.
    recorder_ = dir_ / "bin/recorder";
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::create_directories(dir_ / "work");
    WriteFile(recorder_,
              "#!/bin/sh\n{ basename \"$0\"; pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"" +
                  record_ + ".tmp\"\nmv \"" + record_ + ".tmp\" \"" + record_ + "\"\n");
    chmod(recorder_.c_str(), 0755);
    // The desktop's opener is the recorder too.
    std::filesystem::copy_file(recorder_, dir_ / "bin/xdg-open");
    path_ = std::make_unique<ScopedEnv>("PATH", (dir_.path() + "/bin:" + std::getenv("PATH")).c_str());
    char* cwd = getcwd(nullptr, 0);
    oldFolder_ = cwd;
    std::free(cwd);
    EXPECT_EQ(chdir((dir_ / "work").c_str()), 0);
  }
  ~OpenProgram() override { EXPECT_EQ(chdir(oldFolder_.c_str()), 0); }

  void Settings(const std::string& quirva, const std::string& ecoterm = "") {
    testsupport::WriteFamilySettings(dir_ / "QUIRVA.INI",
                                     "[QUIRVA]\n" + quirva + "[ECOTERM]\n" + ecoterm);
  }

  // What the started program recorded: its name, its folder, its arguments.
  std::vector<std::string> Recorded() {
    if (!WaitUntil([&] { return FileExists(record_); }, 10000)) return {};
    std::vector<std::string> lines = SplitLines(ReadFile(record_));
    std::filesystem::remove(record_);
    return lines;
  }

  std::string record_, recorder_, oldFolder_;
  std::unique_ptr<ScopedEnv> path_;
};

TEST_F(OpenProgram, EachWordOpensWithItsProgram) {
  const std::string work = std::string(dir_ / "work");
  std::filesystem::copy_file(recorder_, dir_ / "work/prog.exe");
  Settings("PROG.LEI=" + recorder_ + "\nPROG.HTM=" + recorder_ + "\nPROG.ORG=" + recorder_ +
           "\nPROG.DOC=\"" + recorder_ + "\" -r  --somente-leitura\n");
  const struct {
    const char* word;
    std::vector<std::string> recorded;  // after the folder line
    const char* program;
  } cases[] = {
      // No dot: the first three letters are the extension.
      {"leia", {"leia"}, "recorder"},
      {"http://exemplo.com.br/a", {"http://exemplo.com.br/a"}, "recorder"},
      {"www.exemplo.com.br", {"www.exemplo.com.br"}, "recorder"},
      // Upper case is not an address: its extension is ORG.
      {"HTTP://EXEMPLO.ORG", {"HTTP://EXEMPLO.ORG"}, "recorder"},
      // A quoted program keeps the words after it as arguments.
      {"carta.doc", {"-r", "--somente-leitura", "carta.doc"}, "recorder"},
      // A program file runs from the current folder, with no arguments.
      {"prog.exe", {}, "prog.exe"},
      // No program for the extension: the desktop's opener.
      {"notas.txt", {"notas.txt"}, "xdg-open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_TRUE(ui::OpenWord(c.word));
    std::vector<std::string> expected{c.program, work};
    expected.insert(expected.end(), c.recorded.begin(), c.recorded.end());
    EXPECT_EQ(Recorded(), expected);
  }
}

TEST_F(OpenProgram, AddressesAndDocumentsWithoutAProgramGoToTheOpener) {
  Settings("");
  const struct {
    const char* word;
    const char* given;
  } cases[] = {
      {"https://exemplo.com.br", "https://exemplo.com.br"},
      // The opener wants a whole address.
      {"www.exemplo.com.br", "http://www.exemplo.com.br"},
      {"relatorio.pdf", "relatorio.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_TRUE(ui::OpenWord(c.word));
    const std::vector<std::string> recorded = Recorded();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0], "xdg-open");
    EXPECT_EQ(recorded[2], c.given);
  }
}

TEST_F(OpenProgram, WhatCannotBeStartedIsReported) {
  WriteFile(dir_ / "work/texto.exe", "não é programa");
  Settings("PROG.LEI=" + std::string(dir_ / "nao-existe") + "\nPROG.DOC=\"" + recorder_ + " -r\n");
  // A missing program file, one that is not executable, a missing program
  // for the extension, and an unclosed quote (the whole text is the
  // program, which does not exist).
  for (const char* word : {"sumiu.exe", "texto.exe", "leia", "carta.doc"}) {
    SCOPED_TRACE(word);
    EXPECT_FALSE(ui::OpenWord(word));
  }
  EXPECT_FALSE(ui::OpenWord(""));
  EXPECT_FALSE(FileExists(record_));
}

TEST_F(OpenProgram, TheEditorComesFromTheSettingsThenTheEnvironment) {
  ScopedEnv visual("VISUAL", "meu-editor --espera");
  ScopedEnv editor("EDITOR", "outro");
  Settings("", "EDITOR=" + recorder_ + "\n");
  EXPECT_EQ(ui::EditorProgram(), recorder_);
  Settings("");
  EXPECT_EQ(ui::EditorProgram(), "\"meu-editor\" --espera");
  {
    ScopedEnv noVisual("VISUAL", nullptr);
    EXPECT_EQ(ui::EditorProgram(), "\"outro\"");
  }
  // The editor's words stay arguments before the file.
  ScopedEnv recorderAsEditor("VISUAL", (recorder_ + " -n").c_str());
  ASSERT_TRUE(ui::OpenWithProgram(ui::EditorProgram(), "", {"/tmp/historico.txt"}));
  const std::vector<std::string> expected{"recorder", dir_ / "work", "-n", "/tmp/historico.txt"};
  EXPECT_EQ(Recorded(), expected);
}

}  // namespace
