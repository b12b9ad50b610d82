// INI module: lookup rules, byte-exact edits, atomic replace, section list.
#include "base/ini.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <utility>

#include "support/test_support.h"

namespace {

using testsupport::FolderEntries;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// One lookup and its answer. The content and the expected value are std::string because one case
// carries a NUL byte, which a C string would cut short.
struct ReadCase {
  const char* name;
  std::string content;
  const char* section;
  const char* key;
  std::string expected;  // "<default>" when the default must come back
};

// Pins how a line is picked and how its value is cleaned. The first section that matches, ASCII
// case ignored, is the one searched: with "[a] x=1 [a] k=2" a lookup of k gives the default,
// though a later twin holds it. Blanks around the value go first, then one pair of quotes, so k="
// v " keeps its inner blanks and k=""v"" comes back as "v" with quotes still on it.
TEST(IniRead, LookupRules) {
  const ReadCase cases[] = {
      {"plain", "[a]\nk=v\n", "a", "k", "v"},
      {"section case", "[Video]\nk=v\n", "VIDEO", "k", "v"},
      {"key case", "[a]\nFonte=x\n", "a", "FONTE", "x"},
      {"lower asked, upper stored", "[ECOTERM]\nPORTA=23\n", "ecoterm", "porta", "23"},
      {"first key wins", "[a]\nk=1\nK=2\n", "a", "k", "1"},
      {"first section wins", "[a]\nk=1\n[A]\nk=2\n", "a", "k", "1"},
      {"only the first section is searched", "[a]\nx=1\n[a]\nk=2\n", "a", "k", "<default>"},
      {"blanks trimmed", "[a]\n  k \t=  v w \t\n", "a", "k", "v w"},
      {"blanks around section name", "[ a ]\nk=v\n", "a", "k", "v"},
      {"indented header", "  [a]\nk=v\n", "a", "k", "v"},
      {"quotes removed", "[a]\nk=\" v \"\n", "a", "k", " v "},
      {"one pair of quotes only", "[a]\nk=\"\"v\"\"\n", "a", "k", "\"v\""},
      {"lone quote kept", "[a]\nk=\"\n", "a", "k", "\""},
      {"quote on one side kept", "[a]\nk=\"abc\n", "a", "k", "\"abc"},
      {"empty value is not the default", "[a]\nk=\n", "a", "k", ""},
      {"second = belongs to the value", "[a]\nk=x=y\n", "a", "k", "x=y"},
      {"CR LF", "[a]\r\nk=v\r\nz=w\r\n", "a", "z", "w"},
      {"CR alone", "[a]\rk=v\rz=w\r", "a", "z", "w"},
      {"CR alone, first key", "[x]\r[a]\rk=v\r", "a", "k", "v"},
      {"CR alone, no final line end", "[a]\rk=v", "a", "k", "v"},
      {"CR alone, later section", "[a]\rk=1\r[b]\rk=2\r", "b", "k", "2"},
      {"line ends mixed", "[a]\rk=1\n[b]\r\nk=2\r", "b", "k", "2"},
      {"no final line break", "[a]\nk=v", "a", "k", "v"},
      {"comment line", "[a]\n;k=c\nk=v\n", "a", "k", "v"},
      {"indented comment", "[a]\n  ;k=c\n", "a", "k", "<default>"},
      {"key before any section", "k=top\n[a]\nx=1\n", "a", "k", "<default>"},
      {"line without =", "[a]\nk\nk=v\n", "a", "k", "v"},
      {"bare key is no key", "[a]\nk\n", "a", "k", "<default>"},
      {"[ without ] does not end the section", "[a]\n[broken\nk=v\n", "a", "k", "v"},
      {"[ without ] is no section", "[broken\nk=v\n", "broken", "k", "<default>"},
      {"text after ]", "[a] ; hosts\nk=v\n", "a", "k", "v"},
      {"key of another section", "[a]\nx=1\n[b]\nk=v\n", "a", "k", "<default>"},
      {"missing section", "[a]\nk=v\n", "b", "k", "<default>"},
      {"empty file", "", "a", "k", "<default>"},
      {"Windows-1252 bytes", "[a\xe7\xe3o]\nk\xe9=\xc9\xe7\x80\n", "a\xe7\xe3o", "k\xe9", "\xc9\xe7\x80"},
      {"non-ASCII names compared exactly", "[\xc7]\nk=v\n", "\xe7", "k", "<default>"},
      {"NUL byte in value", std::string("[a]\nk=x\0y\n", 10), "a", "k", std::string("x\0y", 3)},
  };
  TempDir dir;
  // All cases share one path, so a read also has to notice that the file has been rewritten since
  // the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "t.ini", c.content);
    // The marker keeps two outcomes apart: a key that is absent gives DEF, while "k=" is present
    // and must give an empty string.
    std::string expected = c.expected == "<default>" ? "DEF" : c.expected;
    EXPECT_EQ(ini::ReadKey(dir / "t.ini", c.section, c.key, "DEF"), expected);
  }
}

// A path that cannot be read as a file is no error to the caller: it is answered with the default,
// just as a missing key is.
TEST(IniRead, MissingOrUnreadableFileGivesDefault) {
  TempDir dir;
  EXPECT_EQ(ini::ReadKey(dir / "none.ini", "a", "k", "d"), "d");
  EXPECT_EQ(ini::ReadKey(dir.path(), "a", "k", "d"), "d");  // a folder
  EXPECT_EQ(ini::ReadKey("", "a", "k", "d"), "d");
}

TEST(IniRead, HugeValueComesBackWhole) {
  TempDir dir;
  // The value is 102400 bytes long. Its first and last bytes differ from the filling, so a value
  // cut or shifted at either end cannot pass, and reading "next" shows that the parser picks up
  // again at the right line after it.
  std::string big(100 * 1024, 'x');
  big[0] = 'a';
  big.back() = 'z';
  WriteFile(dir / "t.ini", "[a]\r\nk=" + big + "\r\nnext=1\r\n");
  EXPECT_EQ(ini::ReadKey(dir / "t.ini", "a", "k", ""), big);
  EXPECT_EQ(ini::ReadKey(dir / "t.ini", "a", "next", ""), "1");
}

TEST(IniRead, BinaryJunkNeverBreaksTheReader) {
  TempDir dir;
  // The seed is fixed, and the output of mt19937 is set by the standard, so a failing round fails
  // again on the next run.
  std::mt19937 rng(1234);
  for (int round = 0; round < 20; ++round) {
    std::string junk(4096, '\0');
    // Keeping the low eight bits lets any byte value occur, NUL, CR, LF, "[" and "=" among them.
    for (char& c : junk) c = static_cast<char>(rng() & 0xff);
    // A real section after the junk must still be found; the junk before it
    // must not yield a value for it.
    std::string content = junk + "\n[real]\nk=v";
    // There is no line break after k=v, so the write further down replaces a value that ends at
    // the end of the file.
    WriteFile(dir / "t.ini", content);
    EXPECT_EQ(ini::ReadKey(dir / "t.ini", "real", "k", "d"), "v");
    EXPECT_EQ(ini::ReadKey(dir / "t.ini", "real", "other", "d"), "d");
    EXPECT_EQ(ini::ReadKey(dir / "t.ini", "nothing-like-this", "k", "d"), "d");
    auto names = ini::SectionNames(dir / "t.ini");
    // Stops the test here, since back() on an empty vector is undefined. The junk may form section
    // names of its own, which is why just the last name is compared.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "real");
    // Editing such a file keeps the junk as it was.
    ASSERT_TRUE(ini::WriteKey(dir / "t.ini", "real", "k", "w"));
    EXPECT_EQ(ReadFile(dir / "t.ini"), junk + "\n[real]\nk=w");
  }
}

// One edit with the whole file before and after it. Comparing whole files is what catches a change
// to a byte outside the edited value.
struct WriteCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

// A replaced value takes the place of the old one up to the line end, trailing blanks included,
// while the key's spelling and the spacing before the value stay: "  Porta =  23  " becomes "
// Porta =  2323". A new key goes below the section's last key, or below its header when it has
// none, so blank lines and comments that lead into the next section stay with that section.
TEST(IniWrite, ChangesOnlyWhatItMust) {
  // A new section is set off by one blank line, unless the file is empty or already ends in one.
  // For "[a]\r\nx=1" the writer must first end the open line, then add the blank line, the header
  // and the key, all with the CR LF the file uses. A new key behind an unfinished last line leaves
  // the file without a final break, as it was.
  const WriteCase cases[] = {
      {"replace a value", "[a]\nk=1\n", "a", "k", "2", "[a]\nk=2\n"},
      {"name and spacing as written are kept", "[A]\n  Porta =  23  \n", "a", "PORTA", "2323",
       "[A]\n  Porta =  2323\n"},
      {"empty value replaced", "[a]\nk=\nz=1\n", "a", "k", "v", "[a]\nk=v\nz=1\n"},
      {"value emptied", "[a]\nk=v\n", "a", "k", "", "[a]\nk=\n"},
      {"quoted value replaced whole", "[a]\nk=\"x y\"\n", "a", "k", "z", "[a]\nk=z\n"},
      {"only the first of twin keys", "[a]\nk=1\nk=2\n", "a", "k", "9", "[a]\nk=9\nk=2\n"},
      {"only the first of twin sections", "[a]\nk=1\n[A]\nk=2\n", "A", "k", "9",
       "[a]\nk=9\n[A]\nk=2\n"},
      {"CR LF kept", "; top\r\n\r\n[a]\r\nk=1\r\n\r\n[b]\r\nk=1\r\n", "a", "k", "2",
       "; top\r\n\r\n[a]\r\nk=2\r\n\r\n[b]\r\nk=1\r\n"},
      {"new key after the last key, before blank lines", "[a]\nx=1\n\n[b]\ny=2\n", "a", "k", "v",
       "[a]\nx=1\nk=v\n\n[b]\ny=2\n"},
      {"new key before comments that lead into the next section",
       "[a]\nx=1\n; x\n\n; about b\n[b]\n", "a", "k", "v",
       "[a]\nx=1\nk=v\n; x\n\n; about b\n[b]\n"},
      {"new key in a section with no keys", "[a]\n\n[b]\n", "a", "k", "v", "[a]\nk=v\n\n[b]\n"},
      {"new key uses the file's CR LF", "[a]\r\nx=1\r\n", "a", "k", "v", "[a]\r\nx=1\r\nk=v\r\n"},
      {"CR alone kept", "[a]\rk=1\r\r[b]\rk=1\r", "a", "k", "2", "[a]\rk=2\r\r[b]\rk=1\r"},
      {"new key uses the file's CR", "[a]\rx=1\r", "a", "k", "v", "[a]\rx=1\rk=v\r"},
      {"new section in a CR file", "[a]\rx=1", "b", "k", "v", "[a]\rx=1\r\r[b]\rk=v\r"},
      {"new key at the end of a file without final line break", "[a]\nx=1", "a", "k", "v",
       "[a]\nx=1\nk=v"},
      {"new key after the last key, even past garbage", "[a]\nx=1\njunk\n", "a", "k", "v",
       "[a]\nx=1\njunk\nk=v\n"},
      {"new section after a blank line", "[a]\nx=1\n", "b", "k", "v", "[a]\nx=1\n\n[b]\nk=v\n"},
      {"new section when the file ends blank", "[a]\nx=1\n\n", "b", "k", "v",
       "[a]\nx=1\n\n[b]\nk=v\n"},
      {"new section without final line break", "[a]\r\nx=1", "b", "k", "v",
       "[a]\r\nx=1\r\n\r\n[b]\r\nk=v\r\n"},
      {"new section in an empty file", "", "b", "k", "v", "[b]\nk=v\n"},
      {"keys before any section are not a section", "k=1\n", "b", "k", "v", "k=1\n\n[b]\nk=v\n"},
      {"Windows-1252 bytes kept", "[a]\n; \xe7\xe3o\nk=\xe9\n", "a", "k", "\xc9\x80",
       "[a]\n; \xe7\xe3o\nk=\xc9\x80\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "t.ini", c.before);
    ASSERT_TRUE(ini::WriteKey(dir / "t.ini", c.section, c.key, c.value));
    EXPECT_EQ(ReadFile(dir / "t.ini"), c.after);
  }
}

TEST(IniWrite, KeepsARealFileByteForByte) {
  TempDir dir;
  // The file is split around the one line that changes, so the expected result is built from the
  // same two pieces and any other difference shows.
  const std::string head =
      "; Ecoterm hosts\r\n"
      "\r\n"
      "[casa]\r\n"
      "NOMECOMPUT=10.0.0.5\r\n"
      "PORTA=23\r\n";
  // Holds what a rewriting editor would tidy away: double blank lines, blanks after a header, a
  // tab before a key and a last line with no break.
  const std::string tail =
      "; spelling on\r\n"
      "SOLETRA=SIM\r\n"
      "\r\n"
      "\r\n"
      "[trabalho]  \r\n"
      "\tPORTA = 2323\r\n"
      "; last line has no break\r\n"
      "MODOFALA=N";
  WriteFile(dir / "ECOTERM.INI", head + "TERMINAL=vt100\r\n" + tail);
  // Section and key are asked for in another case than the file has. The stored spelling must
  // survive, since the names serve to find the line and are not written again.
  ASSERT_TRUE(ini::WriteKey(dir / "ECOTERM.INI", "CASA", "terminal", "HP700"));
  EXPECT_EQ(ReadFile(dir / "ECOTERM.INI"), head + "TERMINAL=HP700\r\n" + tail);
  EXPECT_EQ(ini::ReadKey(dir / "ECOTERM.INI", "trabalho", "porta", ""), "2323");
  EXPECT_EQ(ini::ReadKey(dir / "ECOTERM.INI", "trabalho", "MODOFALA", ""), "N");
}

TEST(IniWrite, CreatesAMissingFileAndReadsBack) {
  TempDir dir;
  const std::string file = dir / "new.ini";
  ASSERT_TRUE(ini::WriteKey(file, "ECOTERM", "PORTA", "23"));
  ASSERT_TRUE(ini::WriteKey(file, "ECOTERM", "ARQLYNX", "lynx.$$$"));
  ASSERT_TRUE(ini::WriteKey(file, "demo", "NOMECOMPUT", "127.0.0.1"));
  // Matches the first section and its first key in another case, so this write replaces 23 in
  // place. Had the names been compared exactly, a second section would appear at the end of the
  // file.
  ASSERT_TRUE(ini::WriteKey(file, "ecoterm", "porta", "2323"));
  EXPECT_EQ(ReadFile(file),
            "[ECOTERM]\nPORTA=2323\nARQLYNX=lynx.$$$\n\n[demo]\nNOMECOMPUT=127.0.0.1\n");
}

TEST(IniWrite, ValuesReadBackAsWritten) {
  TempDir dir;
  const std::string file = dir / "t.ini";
  // Text that looks like a comment or a header is harmless here because it stands after "k=", not
  // at the start of a line. None of the values has outer blanks or a pair of outer quotes, which
  // the reader would strip.
  const std::string values[] = {"", "x", "c:\\quirva\\som\\", "a=b", "; not a comment",
                                "[not a section]", std::string(5000, 'q'), "\xe7\xe3o \xff"};
  for (const auto& v : values) {
    ASSERT_TRUE(ini::WriteKey(file, "s", "k", v));
    // DEF as the default tells an empty value that was stored from a key that was not found.
    EXPECT_EQ(ini::ReadKey(file, "s", "k", "DEF"), v);
  }
}

// Each argument here would break the line structure or name something the reader does not take as
// a key or section. The key "k=x" with the value "v" would make the line "k=x=v", which reads back
// as key k with value "x=v"; ";k" would become a comment, and a key of blanks alone trims to
// nothing.
TEST(IniWrite, RefusesWhatCouldNotBeReadBack) {
  TempDir dir;
  const std::string file = dir / "t.ini";
  WriteFile(file, "[a]\nk=1\n");
  struct Bad {
    const char* section;
    const char* key;
    const char* value;
  } bad[] = {
      {"a", "k", "two\nlines"}, {"a", "k", "cr\rhere"}, {"a", "k=x", "v"}, {"a", "", "v"},
      {"a", "  ", "v"},         {"", "k", "v"},         {"a\nb", "k", "v"}, {"a", ";k", "v"},
      {"a", "[k", "v"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(std::string(b.section) + "/" + b.key);
    EXPECT_FALSE(ini::WriteKey(file, b.section, b.key, b.value));
  }
  // Checked once after the whole loop: a refused write must leave the file as it was, so one that
  // got through in any round shows here.
  EXPECT_EQ(ReadFile(file), "[a]\nk=1\n");
}

TEST(IniWriteAtomic, LeavesNoTemporaryFileBehind) {
  TempDir dir;
  WriteFile(dir / "t.ini", "[a]\nk=1\n");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(ini::WriteKey(dir / "t.ini", "a", "k", std::to_string(i)));
  // The path for a file that does not exist yet is separate ground from the replacements above and
  // must leave nothing extra either.
  ASSERT_TRUE(ini::WriteKey(dir / "u.ini", "a", "k", "v"));
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"t.ini", "u.ini"}));
}

TEST(IniWriteAtomic, ReplacesTheFileInsteadOfRewritingIt) {
  // A reader holding the old file open keeps seeing the old contents whole.
  TempDir dir;
  WriteFile(dir / "t.ini", "[a]\nk=old\n");
  struct stat before, after;
  ASSERT_EQ(stat((dir / "t.ini").c_str(), &before), 0);
  ASSERT_TRUE(ini::WriteKey(dir / "t.ini", "a", "k", "new"));
  ASSERT_EQ(stat((dir / "t.ini").c_str(), &after), 0);
  // The new contents are a second file while the old one still exists, so the two cannot share an
  // inode number. An equal number would mean the bytes were rewritten in place, where a reader
  // could see half of them.
  EXPECT_NE(before.st_ino, after.st_ino);
}

TEST(IniWriteAtomic, KeepsPermissions) {
  TempDir dir;
  WriteFile(dir / "t.ini", "[a]\nk=1\n");
  // The replacement is a new inode and does not inherit the mode of the old one, so the writer has
  // to carry it over. Settings closed to other users would otherwise open up, or the reverse, at
  // the first edit.
  ASSERT_EQ(chmod((dir / "t.ini").c_str(), 0640), 0);
  ASSERT_TRUE(ini::WriteKey(dir / "t.ini", "a", "k", "2"));
  struct stat st;
  ASSERT_EQ(stat((dir / "t.ini").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(IniWriteAtomic, WritesThroughASymbolicLink) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  WriteFile(dir / "real/t.ini", "[a]\nk=1\n");
  std::filesystem::create_symlink(dir / "real/t.ini", dir / "link.ini");
  ASSERT_TRUE(ini::WriteKey(dir / "link.ini", "a", "k", "2"));
  // Renaming onto the link's own path would put a regular file in place of the link and leave the
  // real file with the old value, so the writer has to work on the file the link leads to.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
  EXPECT_EQ(ReadFile(dir / "real/t.ini"), "[a]\nk=2\n");
  EXPECT_EQ(FolderEntries(dir / "real"), std::vector<std::string>{"t.ini"});
}

TEST(IniWriteAtomic, FailsCleanlyWhereItCannotWrite) {
  TempDir dir;
  WriteFile(dir / "plain", "not a folder");
  std::filesystem::create_directory(dir / "sub");
  const std::string targets[] = {
      dir / "missing/t.ini",  // folder does not exist
      dir / "plain/t.ini",    // "folder" is a file
      dir / "sub",            // the target is a folder
  };
  for (const auto& t : targets) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(ini::WriteKey(t, "a", "k", "v"));
  }
  EXPECT_EQ(ReadFile(dir / "plain"), "not a folder");
  // A write aimed at a folder must not leave a temporary copy inside it.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "sub"));
}

TEST(IniWriteAtomic, FailsInAReadOnlyFolderAndKeepsTheFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir;
  std::filesystem::create_directory(dir / "ro");
  WriteFile(dir / "ro/t.ini", "[a]\nk=1\n");
  // Mode 0555 forbids new entries in the folder while t.ini itself can still be opened for
  // writing. Both writes must therefore fail: falling back to writing in place would give up the
  // atomic replacement and show as a changed file.
  ASSERT_EQ(chmod((dir / "ro").c_str(), 0555), 0);
  EXPECT_FALSE(ini::WriteKey(dir / "ro/t.ini", "a", "k", "2"));
  EXPECT_FALSE(ini::WriteKey(dir / "ro/new.ini", "a", "k", "2"));
  // Entries cannot be deleted from a folder without write permission, so it is given back before
  // the folder is cleaned up.
  chmod((dir / "ro").c_str(), 0755);
  EXPECT_EQ(ReadFile(dir / "ro/t.ini"), "[a]\nk=1\n");
  EXPECT_EQ(FolderEntries(dir / "ro"), std::vector<std::string>{"t.ini"});
}

// The list keeps the first spelling of a name and drops later ones that differ in ASCII case: casa
// stays, [CASA] goes. Names are trimmed, a "[" with no "]" and a commented header do not count,
// and a header on a last line without a break does.
TEST(IniSectionNames, FileOrderEachOnce) {
  TempDir dir;
  WriteFile(dir / "t.ini",
            "k=top\r\n[casa]\r\nx=1\r\n[ Trabalho ]\r\n[broken\r\n;[comment]\r\n[CASA]\r\n"
            "[demo]\r\n[trabalho]\r\n[\xe7\xe3o]");
  EXPECT_EQ(ini::SectionNames(dir / "t.ini"),
            (std::vector<std::string>{"casa", "Trabalho", "demo", "\xe7\xe3o"}));
  EXPECT_TRUE(ini::SectionNames(dir / "none.ini").empty());
  WriteFile(dir / "empty.ini", "");
  EXPECT_TRUE(ini::SectionNames(dir / "empty.ini").empty());
}

// ---- several keys in one replacement ----

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// The results of WriteKey, covered above, serve as the reference: one.ini gets the pairs one call
// at a time, all.ini gets them in a single call, and the bytes must agree. In the case of the key
// given twice, A=1 is added first and "a" then replaces its value, so both files end as
// "[h]\nA=2\n".
TEST(IniWriteKeys, SameResultAsOneKeyAtATime) {
  const struct {
    const char* name;
    const char* content;  // nullptr: no file
    const char* section;
    KeyValues values;
  } cases[] = {
      {"keys present and missing", "; top\n[h]\nA = 1\n; note\n\n[o]\nA=x\n", "h",
       {{"a", "2"}, {"B", "3"}, {"C", ""}}},
      {"missing section", "[o]\nA=x", "h", {{"A", "1"}, {"B", "2"}}},
      {"missing file", nullptr, "h", {{"A", "1"}, {"B", "2"}}},
      {"CR LF kept", "[h]\r\nA=1\r\n[o]\r\nB=2\r\n", "H", {{"B", "3"}, {"A", "4"}}},
      {"no final line break", "[h]\nA=1", "h", {{"B", "2"}, {"C", "3"}}},
      {"same key twice: the last wins", "[h]\n", "h", {{"A", "1"}, {"a", "2"}}},
      {"only the first of two sections", "[h]\nA=1\n[H]\nA=9\n", "h", {{"A", "2"}, {"B", "3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, because the case with no file needs both files absent at the
    // start.
    TempDir dir;
    if (c.content) {
      WriteFile(dir / "one.ini", c.content);
      WriteFile(dir / "all.ini", c.content);
    }
    for (const auto& [k, v] : c.values) ASSERT_TRUE(ini::WriteKey(dir / "one.ini", c.section, k, v));
    ASSERT_TRUE(ini::WriteKeys(dir / "all.ini", c.section, c.values));
    EXPECT_EQ(ReadFile(dir / "all.ini"), ReadFile(dir / "one.ini"));
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"all.ini", "one.ini"}));
  }
}

// The valid pair comes first on purpose. If pairs were checked and written one after another, k
// would already be 2 when the bad one is met; checking them all before writing keeps the call all
// or nothing.
TEST(IniWriteKeys, OneRefusedKeyWritesNothing) {
  TempDir dir;
  const std::string file = dir / "t.ini";
  WriteFile(file, "[a]\nk=1\n");
  EXPECT_FALSE(ini::WriteKeys(file, "a", {{"k", "2"}, {"bad=key", "3"}}));
  EXPECT_FALSE(ini::WriteKeys(file, "a", {{"k", "2"}, {"j", "two\nlines"}}));
  EXPECT_FALSE(ini::WriteKeys(file, "", {{"k", "2"}}));
  EXPECT_EQ(ReadFile(file), "[a]\nk=1\n");
  // Also shows that the refused pairs did not get into the parsed copy that answers reads.
  EXPECT_EQ(ini::ReadKey(file, "a", "k", ""), "1");
}

// A file system of its own, mounted for one test and unmounted after it.
class Mounted {
 public:
  // tmpfs of `kilobytes`, or, with readOnlyOf set, that folder bound read-only.
  Mounted(const std::string& at, int kilobytes, const std::string& readOnlyOf = "") : at_(at) {
    // The mount point has to exist before mount can use it.
    std::filesystem::create_directories(at);
    if (readOnlyOf.empty()) {
      std::string options = "size=" + std::to_string(kilobytes) + "k";
      // Mounting needs privileges a normal test run lacks. A failure is kept in ok_ and why_
      // rather than thrown, so the test can skip itself.
      ok_ = mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    } else if (mount(readOnlyOf.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0) {
      ok_ = true;
      // Linux ignores the read-only flag on the call that makes a bind mount, so a second call
      // that remounts it is needed.
      if (mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        // A bind that could not be made read-only would let writes through to the real folder, so
        // it is undone. With ok_ false the destructor then leaves the path alone.
        umount(at.c_str());
        ok_ = false;
      }
    }
    if (!ok_) why_ = std::string("mount not permitted here: ") + std::strerror(errno);
  }
  ~Mounted() {
    // Runs only for a mount this object made. The lazy detach takes the mount out of the tree even
    // if a file on it is still open.
    if (ok_) umount2(at_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

 private:
  std::string at_;
  bool ok_ = false;
  std::string why_;
};

// Fills the file system that holds folder until it has no room left.
void FillUp(const std::string& folder) {
  // The file is left in place to hold the space, so a test that lists the folder afterwards has to
  // expect "filler" too.
  int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'x');
  // Whole blocks use up most of the room; the loop ends when write returns -1. The single bytes
  // that follow use whatever is left that is smaller than a block.
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, block.data(), 1) > 0) {
  }
  close(fd);
}

TEST(IniWriteKeys, FullDiskLeavesTheOldFileWhole) {
  TempDir dir;
  // Declared after dir, so it is destroyed first: the file system must be unmounted before the
  // folder below it can be removed.
  Mounted disk(dir / "disk", 64);
  if (!disk.ok()) GTEST_SKIP() << disk.why();
  const std::string file = dir / "disk/t.ini";
  const std::string old = "[a]\nk=1\n; keep me\n";
  WriteFile(file, old);
  // Loads the parsed copy before the disk fills. The same read after the failed writes then shows
  // that neither the file nor that copy took a new value.
  ASSERT_EQ(ini::ReadKey(file, "a", "k", ""), "1");
  FillUp(dir / "disk");
  // The new file would need over 8000 bytes on a disk with none left, so the temporary copy cannot
  // be completed and must not be renamed over the old file.
  EXPECT_FALSE(ini::WriteKeys(file, "a", {{"k", "2"}, {"long", std::string(8000, 'v')}}));
  EXPECT_FALSE(ini::WriteKey(file, "a", "k", std::string(8000, 'w')));
  EXPECT_EQ(ReadFile(file), old);
  EXPECT_EQ(ini::ReadKey(file, "a", "k", ""), "1");
  // The partly written copy has to be deleted as well, or it would go on taking room on a disk
  // that is already full.
  EXPECT_EQ(FolderEntries(dir / "disk"), (std::vector<std::string>{"filler", "t.ini"}));
}

TEST(IniWriteKeys, ReadOnlyFileSystemLeavesTheOldFileWhole) {
  TempDir dir;
  std::filesystem::create_directory(dir / "rw");
  WriteFile(dir / "rw/t.ini", "[a]\nk=1\n");
  // Both paths show the same files, but writes through "ro" are refused by the mount itself and
  // not by permission bits, so this holds for the superuser too.
  Mounted ro(dir / "ro", 0, dir / "rw");
  if (!ro.ok()) GTEST_SKIP() << ro.why();
  EXPECT_FALSE(ini::WriteKeys(dir / "ro/t.ini", "a", {{"k", "2"}}));
  EXPECT_FALSE(ini::WriteKey(dir / "ro/new.ini", "a", "k", "2"));
  EXPECT_EQ(ReadFile(dir / "ro/t.ini"), "[a]\nk=1\n");
  // Looks from the writable side, where a stray temporary copy would show as well.
  EXPECT_EQ(FolderEntries(dir / "rw"), std::vector<std::string>{"t.ini"});
}

// ---- the parsed file is kept until the file changes ----

void SetModified(const std::string& path, const timespec& when) {
  // utimensat takes the access time first and the modification time second; both get the same
  // value here.
  const timespec times[2] = {when, when};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec ModifiedAt(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mtim;
}

// Rewrites the bytes of path in place: same inode, same size when content is.
void Overwrite(const std::string& path, const std::string& content) {
  // Without O_CREAT a missing file fails the test instead of being made anew with another inode,
  // which would defeat the purpose of the cache tests.
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
}

// The cases that edit the file from outside vary one of modification time, size and inode and hold
// the other two still, so the cache must compare all three. Leaving one out would let a case
// return the old value 1.
TEST(IniCache, ReadAgainWhenTheFileChanges) {
  TempDir dir;
  const std::string file = dir / "t.ini";
  const struct {
    const char* name;
    // The change is kept as a function because it must run after the first read has loaded the
    // cache, not while the table is being built.
    std::function<void()> change;
    std::string expected;
  } cases[] = {
      {"same size, a nanosecond later",
       [&] {
         // Taken before the overwrite, which moves the time itself.
         timespec t = ModifiedAt(file);
         Overwrite(file, "[a]\nk=2\n");
         // The nanosecond field must stay below 1000000000, so 999999999 wraps to 0. The seconds
         // are left alone, which still gives a time different from the cached one.
         t.tv_nsec = t.tv_nsec == 999999999 ? 0 : t.tv_nsec + 1;
         SetModified(file, t);
       },
       "2"},
      {"other size, same time",
       [&] {
         timespec t = ModifiedAt(file);
         // This is 9 bytes against the 8 of the first contents, and the time is put back, so size
         // alone gives the change away.
         Overwrite(file, "[a]\nk=22\n");
         SetModified(file, t);
       },
       "22"},
      {"another file renamed over it, same size and time",
       [&] {
         timespec t = ModifiedAt(file);
         WriteFile(dir / "other.ini", "[a]\nk=3\n");
         SetModified(dir / "other.ini", t);
         // other.ini was made while the first file still existed, so its inode differs even though
         // size and time are equal.
         std::filesystem::rename(dir / "other.ini", file);
       },
       "3"},
      {"removed", [&] { std::filesystem::remove(file); }, "<none>"},
      {"written here", [&] { ASSERT_TRUE(ini::WriteKey(file, "a", "k", "4")); }, "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from the same contents and brings the file back after the case that removes
    // it.
    WriteFile(file, "[a]\nk=1\n");
    ASSERT_EQ(ini::ReadKey(file, "a", "k", "<none>"), "1");
    c.change();
    EXPECT_EQ(ini::ReadKey(file, "a", "k", "<none>"), c.expected);
    EXPECT_EQ(ini::SectionNames(file).empty(), c.expected == "<none>");
  }
}

TEST(IniCache, UnchangedFileIsNotReadAgain) {
  // Same inode, size and time: the bytes swapped behind its back go unseen,
  // which shows the parsed copy is the one answering.
  TempDir dir;
  const std::string file = dir / "t.ini";
  WriteFile(file, "[a]\nk=1\n");
  ASSERT_EQ(ini::ReadKey(file, "a", "k", ""), "1");
  const timespec t = ModifiedAt(file);
  Overwrite(file, "[a]\nk=2\n");
  // Without this the overwrite would leave a newer time, and the read below would rightly give 2.
  SetModified(file, t);
  EXPECT_EQ(ini::ReadKey(file, "a", "k", ""), "1");
}

TEST(IniCache, ManySectionsListedQuickly) {
  // A host list read section by section against the whole list would take
  // minutes here; the cached file takes a fraction of a second (the figure
  // is bench/ini_bench's), so a minute is a bound no loaded machine misses.
  TempDir dir;
  const int kSections = 100000;
  std::string content;
  std::vector<std::string> expected;
  for (int i = 0; i < kSections; ++i) {
    content += "[host" + std::to_string(i) + "]\nNOMECOMPUT=h" + std::to_string(i) + "\n";
    expected.push_back("host" + std::to_string(i));
  }
  // Two names repeated in another case. They must not be listed again, and a lookup of host99999
  // must still give h99999 from the first one, not "later".
  content += "[HOST7]\n[Host99999]\nNOMECOMPUT=later\n";
  WriteFile(dir / "t.ini", content);
  // Timing starts once the file is on disk, so it covers the first parse, the list of names and
  // fifty lookups.
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> names = ini::SectionNames(dir / "t.ini");
  // The section asked for is the last of the 100000 distinct ones, the worst place for a search
  // that runs from the top.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(ini::ReadKey(dir / "t.ini", "HOST99999", "nomecomput", ""), "h99999");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(names, expected);
  EXPECT_LT(took, std::chrono::seconds(60));
}

// ---- what is not a regular file ----

// Runs fn on another thread; when it has not finished within two seconds it
// is taken to be stuck opening fifo, which is then opened from the other end
// so that the test can end, and false comes back.
bool FinishesInTime(const std::function<void()>& fn, const std::string& fifo) {
  // The async policy gives fn a thread of its own. The future's destructor waits for that thread,
  // so returning while fn is stuck would hang the test; both ways out therefore come after fn has
  // ended, which also makes it sound for fn to write to the caller's locals.
  auto done = std::async(std::launch::async, fn);
  if (done.wait_for(std::chrono::seconds(2)) == std::future_status::ready) return true;
  // Repeated because fn may open the fifo more than once and get stuck each time.
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    // Opening a fifo for writing without blocking succeeds only when a reader is there or waiting,
    // and fails at once otherwise, so this thread cannot get stuck too. The open releases the
    // waiting reader and the close gives it end of file.
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
  }
  return false;
}

TEST(IniNotARegularFile, FifoReadsAsMissingWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir / "t.ini";
  // The path is a regular file first, so the cache holds an entry for it when the fifo takes its
  // place. The old value must not be given for the fifo.
  WriteFile(fifo, "[a]\nk=cached\n");
  ASSERT_EQ(ini::ReadKey(fifo, "a", "k", "DEF"), "cached");
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // These start with values that no correct call would leave, so a call that did nothing shows in
  // the checks below.
  std::string value = "?";
  std::vector<std::string> names{"?"};
  bool written = true;
  EXPECT_TRUE(FinishesInTime([&] { value = ini::ReadKey(fifo, "a", "k", "DEF"); }, fifo));
  EXPECT_TRUE(FinishesInTime([&] { names = ini::SectionNames(fifo); }, fifo));
  EXPECT_TRUE(FinishesInTime([&] { written = ini::WriteKey(fifo, "a", "k", "v"); }, fifo));
  EXPECT_EQ(value, "DEF");
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(written);
  struct stat st;
  // The write must be refused, not carried out by renaming a regular file over the fifo; lstat
  // looks at the entry itself.
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"t.ini"});
}

TEST(IniNotARegularFile, DevicesReadAsMissing) {
  // /dev/null ends at once and /dev/zero never ends, so a reader that took the second for a file
  // would not come back.
  for (const char* device : {"/dev/null", "/dev/zero"}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(ini::ReadKey(device, "a", "k", "DEF"), "DEF");
    EXPECT_TRUE(ini::SectionNames(device).empty());
  }
}

// ---- temporary copies left by a crash ----

pid_t DeadProcess() {
  pid_t pid = fork();
  // _exit ends the child without running exit handlers or flushing output buffers copied from the
  // test process.
  if (pid == 0) _exit(0);
  int status = 0;
  // Until it is waited for, an ended child keeps its process number and still looks present to a
  // check by number.
  waitpid(pid, &status, 0);
  return pid;
}

TEST(IniStaleTemporaryFiles, OnlyOurDeadCopiesGo) {
  TempDir dir;
  const std::string dead = std::to_string(DeadProcess());
  const std::string self = std::to_string(getpid());
  WriteFile(dir / "t.ini", "[a]\nk=1\n");
  // The writer's names are a dot, the file's name, the process number, a counter and ".tmp". Just
  // the copies whose process is gone may be deleted.
  const std::vector<std::string> removed = {".t.ini." + dead + ".0.tmp",
                                            ".t.ini." + dead + ".17.tmp"};
  const std::vector<std::string> kept = {
      ".t.ini." + self + ".0.tmp",  // this process: may be writing now
      ".t.ini.1.0.tmp",             // a process that runs
      ".u.ini." + dead + ".0.tmp",  // another file's
      ".t.ini." + dead + ".x.tmp",  // not the writer's pattern
      ".t.ini." + dead + ".0.new",
      "t.ini." + dead + ".0.tmp",
  };
  for (const auto& n : removed) WriteFile(dir / n, "partial");
  for (const auto& n : kept) WriteFile(dir / n, "partial");
  // The name fits the pattern but it is a folder, so it must stay and must not be counted.
  std::filesystem::create_directory(dir / (".t.ini." + dead + ".5.tmp"));
  EXPECT_EQ(ini::RemoveStaleTemporaryFiles(dir / "t.ini"), removed.size());
  std::vector<std::string> expected = kept;
  expected.push_back(".t.ini." + dead + ".5.tmp");
  expected.push_back("t.ini");
  // The names are compared in order, so the expected list is sorted to match the folder listing.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderEntries(dir.path()), expected);
  EXPECT_EQ(ReadFile(dir / "t.ini"), "[a]\nk=1\n");
  EXPECT_EQ(ini::RemoveStaleTemporaryFiles(dir / "missing/t.ini"), 0u);
}

}  // namespace

namespace {

// The same settings in the two encodings a settings file comes in.
struct EncodedFile {
  const char* name;
  std::string before;  // the file as an editor left it
  std::string after;   // after the program set USUARIO and a new section
};

}  // namespace

// A file from a Linux editor (UTF-8) and one from an older installation
// (Windows-1252) read alike and keep their encoding and every other byte.
TEST(IniEncoding, Utf8AndWindows1252FilesReadAlikeAndKeepTheirBytes) {
  // Some literals are split, as in "\xc3\x89" "bano", because a hex escape takes in every hex
  // digit that follows and would swallow the b and the a.
  const EncodedFile files[] = {
      {"UTF-8",
       "; configura\xc3\xa7\xc3\xa3o\n[\xc3\x89" "bano]\nNOMECOMPUT=10.0.0.5\nUSUARIO=jo\xc3\xa3o\n"
       "; \xe2\x82\xac \xe2\x80\x94 \xe4\xb8\xad\n",
       "; configura\xc3\xa7\xc3\xa3o\n[\xc3\x89" "bano]\nNOMECOMPUT=10.0.0.5\nUSUARIO=jos\xc3\xa9\n"
       "; \xe2\x82\xac \xe2\x80\x94 \xe4\xb8\xad\n\n[A\xc3\xa7\xc3\xba" "car]\nMODOFALA=A\n"},
      {"Windows-1252",
       "; configura\xe7\xe3o\r\n[\xc9" "bano]\r\nNOMECOMPUT=10.0.0.5\r\nUSUARIO=jo\xe3o\r\n; \x80 \x97\r\n",
       "; configura\xe7\xe3o\r\n[\xc9" "bano]\r\nNOMECOMPUT=10.0.0.5\r\nUSUARIO=jos\xe9\r\n; \x80 \x97\r\n"
       "\r\n[A\xe7\xfa" "car]\r\nMODOFALA=A\r\n"},
      {"UTF-8 with a byte order mark",
       "\xef\xbb\xbf[\xc3\x89" "bano]\nNOMECOMPUT=10.0.0.5\nUSUARIO=jo\xc3\xa3o\n",
       "\xef\xbb\xbf[\xc3\x89" "bano]\nNOMECOMPUT=10.0.0.5\nUSUARIO=jos\xc3\xa9\n\n[A\xc3\xa7\xc3\xba"
       "car]\nMODOFALA=A\n"},
  };
  TempDir dir;
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string file = dir / "ECOTERM.INI";
    WriteFile(file, f.before);
    // The program's own text is Windows-1252, whatever the file holds.
    EXPECT_EQ(ini::SectionNames(file), std::vector<std::string>{"\xc9" "bano"});
    // The same answer for all three files: ã is the bytes C3 A3 in the UTF-8 ones and E3 in the
    // other, and the reader hands back E3 in each case.
    EXPECT_EQ(ini::ReadKey(file, "\xc9" "bano", "USUARIO", ""), "jo\xe3o");
    // Case is ignored for ASCII letters only, so É and é (C9 and E9) name different sections.
    EXPECT_EQ(ini::ReadKey(file, "\xe9" "bano", "NOMECOMPUT", "<none>"), "<none>");
    // The value is given in Windows-1252 and must be stored in the file's own encoding: é goes in
    // as C3 A9 in the UTF-8 files and as E9 in the other.
    ASSERT_TRUE(ini::WriteKey(file, "\xc9" "bano", "USUARIO", "jos\xe9"));
    ASSERT_TRUE(ini::WriteKey(file, "A\xe7\xfa" "car", "MODOFALA", "A"));
    EXPECT_EQ(ReadFile(file), f.after);
    EXPECT_EQ(ini::ReadKey(file, "\xc9" "bano", "USUARIO", ""), "jos\xe9");
    EXPECT_EQ(ini::ReadKey(file, "A\xe7\xfa" "car", "MODOFALA", ""), "A");
  }
}

// A new file, and one of plain ASCII, take accents in UTF-8, as the rest
// of a Linux system writes them; what has no Windows-1252 byte reads as "?".
TEST(IniEncoding, NewAndAsciiFilesAreWrittenInUtf8) {
  TempDir dir;
  const std::string file = dir / "QUIRVA.INI";
  ASSERT_TRUE(ini::WriteKey(file, "ECOTERM", "ARQLYNX", "p\xe1gina.txt"));
  EXPECT_EQ(ReadFile(file), "[ECOTERM]\nARQLYNX=p\xc3\xa1gina.txt\n");
  // Plain ASCII is the same in both encodings and gives no hint of either, so the accent written
  // next settles it as UTF-8.
  WriteFile(file, "[ECOTERM]\nEDITOR=vi\n");
  ASSERT_TRUE(ini::WriteKey(file, "ECOTERM", "EDITOR", "\xe9" "d"));
  EXPECT_EQ(ReadFile(file), "[ECOTERM]\nEDITOR=\xc3\xa9" "d\n");
  WriteFile(file, "[ECOTERM]\nEDITOR=\xe4\xb8\xad\n");
  // The three bytes are one character, so one question mark comes back, not three.
  EXPECT_EQ(ini::ReadKey(file, "ECOTERM", "EDITOR", ""), "?");
}

// The writer finds the section and key the reader finds: a UTF-8 name with
// a letter Windows-1252 lacks ("Łódź" reads as "?ódz") gets its key in that
// very section, not in a second one the reader never looks at; a byte order
// mark before bytes that are no UTF-8 leaves the file Windows-1252.
TEST(IniEncoding, WriterFindsTheSectionTheReaderFinds) {
  TempDir dir;
  const std::string file = dir / "ECOTERM.INI";
  WriteFile(file, "[\xc5\x81\xc3\xb3" "dz]\nPORTA=23\n");
  const std::string section = ini::SectionNames(file).at(0);
  // C5 81 is Ł, which has no Windows-1252 byte and turns into "?", while C3 B3 is ó and turns into
  // F3.
  EXPECT_EQ(section, "?\xf3" "dz");
  // The name passed in contains the replacement "?", so the writer has to compare it with the
  // converted section name. Against the raw bytes it would match nothing, and a second section
  // would be added.
  ASSERT_TRUE(ini::WriteKey(file, section, "MODOFALA", "A"));
  EXPECT_EQ(ReadFile(file), "[\xc5\x81\xc3\xb3" "dz]\nPORTA=23\nMODOFALA=A\n");
  EXPECT_EQ(ini::ReadKey(file, section, "MODOFALA", ""), "A");

  // E3 followed by a blank is not valid UTF-8, so the bytes outweigh the mark. Trusting the mark
  // would spoil the ã on reading.
  WriteFile(file, "\xef\xbb\xbf[casa]\nNOME=S\xe3o Paulo\n");
  EXPECT_EQ(ini::ReadKey(file, "casa", "NOME", ""), "S\xe3o Paulo");
  ASSERT_TRUE(ini::WriteKey(file, "casa", "PORTA", "23"));
  // The mark and the E3 byte both stay as they were; the edit adds one line and does not convert
  // the file.
  EXPECT_EQ(ReadFile(file), "\xef\xbb\xbf[casa]\nNOME=S\xe3o Paulo\nPORTA=23\n");
  EXPECT_EQ(ini::ReadKey(file, "casa", "NOME", ""), "S\xe3o Paulo");
}
