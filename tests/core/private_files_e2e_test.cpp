// Every file the whole program fills with what the host sent (capture,
// lynx page, screens file, ALT-key file, history dump), against a real
// host: made readable by the user alone, and never written through a link
// planted in a folder anyone may write to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/ecoterm_run.h"
#include "support/shell_host.h"

namespace {

using testsupport::AltKeyRecord;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::ShellHost;
using testsupport::TempDir;
using testsupport::WriteFamilySettings;
using testsupport::WriteFile;
using Outcome = testsupport::EcotermRun;

const std::string kRefused =
    "speak\tArquivo recusado: link ou arquivo de outro usuário em pasta compartilhada";

struct Writer {
  const char* name;
  const char* setting;  // the [ECOTERM] key naming the file; "": typed at ALT F3
  std::string more;     // other [ECOTERM] settings
  std::string keys;     // "@" stands for the name typed
};

const Writer kWriters[] = {
    {"Capture", "", "",
     "{waitfor pronto}{Alt+F3}c@{Enter}c{dump}{Alt+F4}s"},
    {"LynxPage", "ARQLYNX", "MODOFALA=L\n",
     "{waitfor pronto}{Alt+F3}{wait 300}{Enter}{wait 1500}{Esc}{wait 2500}{Alt+F4}s"},
    {"ScreensFile", "ARQTELAS", "ARQALTS=g.amb\n", "{waitfor pronto}{Alt+G}{dump}{Alt+F4}s"},
    {"AltKeyFile", "ARQALTS", "",
     "{waitfor pronto}{Alt+F10}{waitfor Pressione a letra}a{waitfor Usa algum campo}n"
     "{waitfor no in}{Enter}{waitfor no fim da area}{Enter}{waitfor Ler, soletrar}l{dump}"
     "{Alt+F4}s"},
    {"HistoryDump", "ARQDUMP", "EDITOR=/bin/true\n",
     "{waitfor pronto}{Ctrl+Alt+F3}{dump}{Alt+F4}s"},
};

class PrivateFilesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    char* cwd = getcwd(nullptr, 0);
    oldCwd = cwd ? cwd : "/";
    std::free(cwd);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::string program = dir / "host.sh";
    WriteFile(program, "#!/bin/sh\nprintf 'pronto\\r\\n'\nexec cat >/dev/null\n");
    chmod(program.c_str(), 0755);
    // ALT+G saves row 1 to the screens file.
    WriteFile(home / "g.amb", AltKeyRecord('G', "G1,1,1,6"));
  }
  void TearDown() override {
    if (chdir(oldCwd.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << oldCwd;
  }

  // The program against the host, the file named `name` (typed, or given
  // in the writer's setting).
  Outcome Run(const ShellHost& host, const Writer& w, const std::string& name) {
    std::string settings = w.more;
    if (*w.setting) settings += std::string(w.setting) + "=" + name + "\n";
    std::string keys = w.keys;
    if (const size_t at = keys.find('@'); at != std::string::npos) keys.replace(at, 1, name);
    WriteFamilySettings(home / "QUIRVA.INI", testsupport::HostSection(host.port(), settings));
    return testsupport::RunEcotermHeadless(dir, home.path(), {}, keys);
  }

  TempDir dir;
  TempDir home;
  std::string oldCwd;
};

// A new file is 0600. A relative name in the settings lies in the settings
// folder (the typed capture name in the current folder).
TEST_F(PrivateFilesE2E, EachWriterCreatesItsFileForTheUserAlone) {
  ShellHost host(dir / "host.sh", ShellHost::kBare);
  ASSERT_NE(host.port(), 0);
  umask(022);
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    const std::string file = (*w.setting ? home : dir) / "saida.txt";
    const Outcome o = Run(host, w, "saida.txt");
    ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file << "\n" << o.SpeechText();
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(*w.setting && FileExists(dir / "saida.txt")) << "written in the current folder";
    std::remove(file.c_str());
  }
}

// In a world-writable sticky folder the name is a link someone put there:
// the file it points at is not touched, the link stays, and the user hears
// why.
TEST_F(PrivateFilesE2E, ALinkPlantedInASharedFolderIsNotFollowed) {
  ShellHost host(dir / "host.sh", ShellHost::kBare);
  ASSERT_NE(host.port(), 0);
  namespace fs = std::filesystem;
  fs::create_directory(dir / "pub");
  chmod((dir / "pub").c_str(), 01777);
  const std::string victim = AltKeyRecord('Z', "L1,1,1,1");
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    WriteFile(dir / "alvo.txt", victim);
    fs::remove(dir / "pub/saida.txt");
    fs::create_symlink(dir / "alvo.txt", dir / "pub/saida.txt");
    const Outcome o = Run(host, w, *w.setting ? dir / "pub/saida.txt" : "pub/saida.txt");
    ASSERT_EQ(o.status, 0) << o.output << o.SpeechText();
    EXPECT_EQ(ReadFile(dir / "alvo.txt"), victim);
    EXPECT_TRUE(fs::is_symlink(dir / "pub/saida.txt"));
    EXPECT_TRUE(o.Said(kRefused)) << o.SpeechText();
  }
}

}  // namespace
