// The facts kept as tables: every key the help pages name has its command
// row, and every message key the sources use is in the catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "base/message_catalogue.h"
#include "core/commands.h"
#include "support/test_support.h"
#include "ui/help_pages.h"

namespace {

namespace fs = std::filesystem;

TEST(CommandTable, EveryKeyTheHelpNamesHasItsRow) {
  std::set<std::string> rows;
  for (const core::LocalCommandRow& row : core::LocalCommands())
    if (row.helpKey) rows.insert(row.helpKey);
  for (const std::string& key : ui::HelpKeyLines()) {
    // ALT+letter and ALT+digit are the user's own keys, not table rows.
    if (key == "TNAJALT") continue;
    EXPECT_TRUE(rows.count(key)) << key << " is named by the help but has no command row";
  }
}

TEST(CommandTable, EachKeyHasOneRow) {
  std::set<std::pair<int, bool>> keys;
  for (const core::LocalCommandRow& row : core::LocalCommands())
    EXPECT_TRUE(keys.insert({console::Code(row.key), row.shifted}).second)
        << int(console::Code(row.key)) << (row.shifted ? " with Shift" : "");
}

TEST(CommandTable, RowsNamingAHelpLineUseCatalogueKeys) {
  std::set<std::string> catalogue;
  for (const auto& entry : messages::CatalogueEntries()) catalogue.insert(entry.first);
  for (const core::LocalCommandRow& row : core::LocalCommands()) {
    if (row.helpKey) {
      EXPECT_TRUE(catalogue.count(row.helpKey)) << row.helpKey;
    }
  }
}

// Every string literal of the sources shaped like a message key (TN and
// capitals or digits) must be a key of the catalogue, or a mistyped key
// would print "Mensagem invalida" to a user. Names given to MessageSound
// are recorded sounds, not messages.
TEST(MessageKeys, EveryKeyTheSourcesUseIsInTheCatalogue) {
  std::set<std::string> catalogue;
  for (const auto& entry : messages::CatalogueEntries()) catalogue.insert(entry.first);
  const std::regex keyLiteral("(MessageSound\\()?\"(TN[A-Z0-9]{2,8})\"");
  int seen = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(testsupport::SourceDir()) / "src")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    if (entry.path().filename() == "message_catalogue.cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::sregex_iterator it(source.begin(), source.end(), keyLiteral), end; it != end; ++it) {
      if ((*it)[1].matched) continue;
      ++seen;
      EXPECT_TRUE(catalogue.count((*it)[2].str()))
          << (*it)[2].str() << " used in " << entry.path().filename() << " is not in the catalogue";
    }
  }
  EXPECT_GT(seen, 50);
}

}  // namespace
