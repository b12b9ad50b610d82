// Opening and replacing files for host output on real folders: the mode
// they get, and what a link or someone else's file in a shared folder does.
#include "base/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Checks what the private file calls do to real files: whether the write succeeds, whether it is
// refused, and the content and mode left behind. Most cases are rows of one table. For each row
// the loop sets a scene in the fixture's folders, sends the text through Write, and compares the
// returned Outcome before reading the file back from disk. The rows share one temporary folder, so
// the names they use are cleared before each scene. Files owned by another user get a test of
// their own, because only the superuser can set that scene.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // The mask drops the file type bits, so a regular file gives 0600 and not 0100600. A path that
  // stat cannot reach gives 0.
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Appends, truncates or replaces `text` at path the way each writer does.
enum class Way { Append, Truncate, Replace };

// Keeps a refusal apart from a plain failure: a planted link gives written false and refused true,
// while a folder in the way gives false for both.
struct Outcome {
  bool written;
  bool refused;
};

Outcome Write(Way way, const std::string& path, const std::string& text) {
  if (way == Way::Replace) {
    bool refused = false;
    const bool ok = base::ReplacePrivateFile(path, text, nullptr, &refused);
    return {ok, refused};
  }
  base::PrivateOpen opened;
  std::FILE* file = base::OpenPrivateStream(
      path, way == Way::Append ? base::PrivateWrite::Append : base::PrivateWrite::Truncate, &opened);
  if (!file) return {false, opened.refused};
  const bool ok = std::fputs(text.c_str(), file) >= 0;
  // Short text may still sit in the stdio buffer after fputs, so a failed write can first show at
  // fclose. fclose stands on the left of && so that the stream is closed even when fputs failed.
  return {std::fclose(file) == 0 && ok, false};
}

struct Case {
  const char* name;
  // Null in the rows that start from an empty folder; the loop tests it before calling.
  std::function<void(const TempDir&)> before;  // sets the scene in the folder
  const char* at;                          // the name written, in the folder
  Way way;
  bool written, refused;
  const char* file;      // the file to look at afterwards ("" none)
  std::string content;   // what it holds afterwards
  mode_t mode;           // its mode afterwards (0: not checked)
};

class PrivateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed umask gives the 0600 results their meaning: a file created with the usual 0666 would
    // come out as 0644 here.
    umask(022);
    fs::create_directory(dir / "pub");
    // The umask cuts a new folder to 0755, so the write bits for everyone need a chmod of their
    // own. That makes pub the shared folder, while meu stays writable by its owner only.
    chmod((dir / "pub").c_str(), 01777);
    fs::create_directory(dir / "meu");
  }
  TempDir dir;
};

void Old(const std::string& path, mode_t mode) {
  WriteFile(path, "velho\n");
  // chmod ignores the umask, so the file gets exactly the mode asked for; 0666 given at creation
  // would end as 0644.
  chmod(path.c_str(), mode);
}

TEST_F(PrivateFile, WritersMakePrivateFilesAndFollowNoPlantedLink) {
  const Case cases[] = {
      {"NewFileAppended", nullptr, "meu/f", Way::Append, true, false, "meu/f", "novo\n", 0600},
      {"NewFileTruncated", nullptr, "meu/f", Way::Truncate, true, false, "meu/f", "novo\n", 0600},
      {"NewFileReplaced", nullptr, "meu/f", Way::Replace, true, false, "meu/f", "novo\n", 0600},
      {"NewFileInASharedFolder", nullptr, "pub/f", Way::Append, true, false, "pub/f", "novo\n", 0600},
      {"ExistingKeepsItsModeAppended", [](const TempDir& d) { Old(d / "meu/f", 0644); }, "meu/f",
       Way::Append, true, false, "meu/f", "velho\nnovo\n", 0644},
      {"ExistingKeepsItsModeTruncated", [](const TempDir& d) { Old(d / "meu/f", 0640); }, "meu/f",
       Way::Truncate, true, false, "meu/f", "novo\n", 0640},
      {"ExistingKeepsItsModeReplaced", [](const TempDir& d) { Old(d / "meu/f", 0644); }, "meu/f",
       Way::Replace, true, false, "meu/f", "novo\n", 0644},
      {"OwnLinkInOwnFolderFollowedAppended",
       [](const TempDir& d) {
         Old(d / "alvo", 0600);
         fs::create_symlink(d / "alvo", d / "meu/f");
       },
       "meu/f", Way::Append, true, false, "alvo", "velho\nnovo\n", 0600},
      {"OwnLinkInOwnFolderFollowedReplaced",
       [](const TempDir& d) {
         // This row reads alvo afterwards, so the replacement has to land on the link's target and
         // not take the place of the link.
         Old(d / "alvo", 0600);
         fs::create_symlink(d / "alvo", d / "meu/f");
       },
       "meu/f", Way::Replace, true, false, "alvo", "novo\n", 0600},
      {"PlantedLinkAppended",
       [](const TempDir& d) {
         Old(d / "alvo", 0644);
         fs::create_symlink(d / "alvo", d / "pub/f");
       },
       "pub/f", Way::Append, false, true, "alvo", "velho\n", 0644},
      {"PlantedLinkTruncated",
       [](const TempDir& d) {
         Old(d / "alvo", 0644);
         fs::create_symlink(d / "alvo", d / "pub/f");
       },
       "pub/f", Way::Truncate, false, true, "alvo", "velho\n", 0644},
      {"PlantedLinkReplaced",
       [](const TempDir& d) {
         Old(d / "alvo", 0644);
         fs::create_symlink(d / "alvo", d / "pub/f");
       },
       "pub/f", Way::Replace, false, true, "alvo", "velho\n", 0644},
      {"PlantedDanglingLinkCreatesNothing",
       [](const TempDir& d) { fs::create_symlink(d / "alvo", d / "pub/f"); }, "pub/f", Way::Append,
       false, true, "", "", 0},
      {"FolderInTheWay", [](const TempDir& d) { fs::create_directory(d / "meu/f"); }, "meu/f",
       Way::Append, false, false, "", "", 0},
      {"FolderInTheWayOfAReplace", [](const TempDir& d) { fs::create_directory(d / "meu/f"); },
       "meu/f", Way::Replace, false, false, "", "", 0},
      {"FifoNeverWaitedFor", [](const TempDir& d) { mkfifo((d / "meu/f").c_str(), 0600); },
       "meu/f", Way::Append, false, false, "", "", 0},
      {"MissingFolder", nullptr, "falta/f", Way::Replace, false, false, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier row may have left a file, a folder or a link under these names. A leftover would
    // turn a new file into an existing one or make create_symlink throw. remove_all on a link
    // removes the link and not its target.
    fs::remove_all(dir / "pub/f");
    fs::remove_all(dir / "meu/f");
    fs::remove(dir / "alvo");
    if (c.before) c.before(dir);
    // In the FIFO row nobody reads the other end, so a blocking open for writing would hang the
    // test here.
    const Outcome o = Write(c.way, dir / c.at, "novo\n");
    EXPECT_EQ(o.written, c.written);
    EXPECT_EQ(o.refused, c.refused);
    if (*c.file) {
      EXPECT_EQ(ReadFile(dir / c.file), c.content);
      EXPECT_EQ(ModeOf(dir / c.file), c.mode);
    }
    if (c.refused) {
      EXPECT_TRUE(fs::is_symlink(dir / c.at)) << "the link itself stays";
      // Only the dangling link row is both refused and without content, so there this demands that
      // alvo was not created through the link.
      EXPECT_FALSE(FileExists(dir / "alvo") && c.content.empty());
    }
    // Nothing is left beside the file.
    for (const char* folder : {"meu", "pub"})
      for (const auto& entry : fs::directory_iterator(dir / folder))
        EXPECT_EQ(entry.path().filename().string().rfind(".f.", 0), std::string::npos) << entry.path();
  }
}

// In a shared folder a file someone else made is not written to: whoever
// made it could read what the host sent.
TEST_F(PrivateFile, AnotherUsersFileInASharedFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another user";
  for (Way way : {Way::Append, Way::Truncate, Way::Replace}) {
    // Mode 0666 lets everyone write, so the refusal has to come from the owner and not from the
    // permission bits.
    Old(dir / "pub/f", 0666);
    ASSERT_EQ(chown((dir / "pub/f").c_str(), 65534, 65534), 0);
    const Outcome o = Write(way, dir / "pub/f", "novo\n");
    EXPECT_FALSE(o.written);
    EXPECT_TRUE(o.refused);
    EXPECT_EQ(ReadFile(dir / "pub/f"), "velho\n");
    fs::remove(dir / "pub/f");
  }
}

TEST(SharedFolder, WorldWritableFoldersOnly) {
  TempDir dir;
  fs::create_directory(dir / "a");
  chmod((dir / "a").c_str(), 01777);
  fs::create_directory(dir / "b");
  chmod((dir / "b").c_str(), 0755);
  EXPECT_TRUE(base::SharedFolder(dir / "a"));
  EXPECT_FALSE(base::SharedFolder(dir / "b"));
  EXPECT_TRUE(base::SharedFolder("/tmp"));
  // A folder that does not exist counts as not shared.
  EXPECT_FALSE(base::SharedFolder(dir / "falta"));
}

}  // namespace
