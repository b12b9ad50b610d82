// README, the ALT F1 help and the quick settings name the same keys and the
// same speed range.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "base/codepage.h"
#include "base/ini.h"
#include "base/message_catalogue.h"
#include "support/test_support.h"
#include "ui/help_pages.h"

namespace {

// Each help line, how README spells its key, and how the help does.
struct KeyName {
  // Key of the help line in the message catalogue.
  const char* helpKey;
  const char* readme;
  // The text the help line must begin with, letter for letter; the description after it isn't
  // compared.
  const char* help;
};

// Every key that HelpKeyLines returns needs an entry here, so a new help line means a new entry
// and a new row in README.
constexpr KeyName kKeys[] = {
    {"TNAJUT1", "ALT F1", "ALT F1"},        {"TNAJUT2", "ALT F2", "ALT F2"},
    {"TNAJUT3", "ALT F3", "ALT F3"},        {"TNAJUT4", "ALT F4", "ALT F4"},
    {"TNAJUT5", "ALT F5", "ALT F5"},        {"TNAJUT6", "ALT F6", "ALT F6"},
    {"TNAJUT7", "ALT F7", "ALT F7"},        {"TNAJUT8", "ALT F8", "ALT F8"},
    {"TNAJUT9", "ALT F9", "ALT F9"},        {"TNAJUT10", "ALT F10", "ALT F10"},
    {"TNAJUT11", "ALT F11", "ALT F11"},     {"TNAJUT12", "ALT F12", "ALT F12"},
    {"TNAJCIMA", "ALT Up", "ALT CIMA"},     {"TNAJBAIX", "ALT Down", "ALT BAIXO"},
    {"TNAJUESQ", "ALT Left", "ALT ESQ"},    {"TNAJUDIR", "ALT Right", "ALT DIR"},
    {"TNAJUHOM", "ALT Home", "ALT HOME"},   {"TNAJUEND", "ALT End", "ALT END"},
    {"TNAJUPUP", "ALT PgUp", "ALT PGUP"},   {"TNAJUPDN", "ALT PgDn", "ALT PGDN"},
    {"TNAJUCF5", "Ctrl+ALT+F5", "CTL ALT F5"}, {"TNAJUCF8", "Ctrl+ALT+F8", "CLT ALT F8"},
    {"TNAJUC11", "ALT+Shift+F11", "ALT SHIFT F11"}, {"TNAJCINS", "Ctrl+Insert", "CTL INS"},
    {"TNAJSINS", "Shift+Insert", "SHIFT INS"},      {"TNAJALT", "ALT+letter, ALT+digit", "Teclas ALT"},
};

std::string Readme() { return testsupport::ReadFile(testsupport::SourceDir() + "/README.md"); }

// The catalogue text is converted to UTF-8 before it is compared or searched.
std::string HelpLine(const std::string& key) {
  return codepage::ToUtf8(messages::KnownMessageText(key));
}

TEST(KeysReadme, EveryKeyTheHelpNamesIsInReadmesKeyTable) {
  std::map<std::string, const KeyName*> known;
  // The map keeps pointers into kKeys, which is static and outlives it.
  for (const KeyName& k : kKeys) known[k.helpKey] = &k;
  const std::string readme = Readme();
  for (const std::string& key : ui::HelpKeyLines()) {
    // Has to stop the test: for an unknown key, known[key] below would insert a null pointer that
    // is then dereferenced.
    ASSERT_TRUE(known.count(key)) << key << " is a help line this table does not know";
    const KeyName& k = *known[key];
    const std::string line = HelpLine(key);
    EXPECT_EQ(line.rfind(k.help, 0), 0u) << key << ": the help says \"" << line << "\"";
    // The row is matched as exact text, spaces included. For TNAJCIMA it is "| ALT Up | ALT CIMA
    // |", so padding the table's columns in README would break the match.
    const std::string row = std::string("| ") + k.readme + " | " + k.help + " |";
    EXPECT_NE(readme.find(row), std::string::npos) << "README's key table lacks " << row;
  }
}

// The speed levels the program has are the [SINTETIZADOR] sets of the
// default settings; the quick settings, the configuration form and README
// give that range.
TEST(KeysReadme, SpeedRangeIsTheSameEverywhere) {
  const std::string quirva = testsupport::SourceDir() + "/data/QUIRVA.INI";
  int levels = 0;
  // Counts DIFONES1, DIFONES2 and so on up to the first that is missing or empty; sets numbered
  // after a gap aren't counted. With three sets, levels is 3 and the ranges looked for are "de 1 a
  // 3" and "1-3".
  while (!ini::ReadKey(quirva, "SINTETIZADOR", "DIFONES" + std::to_string(levels + 1), "").empty())
    ++levels;
  // Also catches a settings file that couldn't be read, which would leave levels at 0 and make the
  // ranges below meaningless.
  ASSERT_GT(levels, 1);
  const std::string range = "de 1 a " + std::to_string(levels);
  EXPECT_NE(HelpLine("TNVELFAL").find(range), std::string::npos) << HelpLine("TNVELFAL");
  EXPECT_NE(HelpLine("TNCVELOC").find(range), std::string::npos) << HelpLine("TNCVELOC");
  // Kept in a named string because the regex iterators below point into it.
  const std::string readme = Readme();
  const std::string dash = "1-" + std::to_string(levels);
  EXPECT_NE(readme.find("quick settings: speed " + dash), std::string::npos);
  EXPECT_NE(readme.find("speed level " + dash), std::string::npos);
  EXPECT_NE(readme.find("\"" + range + "\""), std::string::npos);
  // No other range for the speed anywhere in README.
  const std::regex otherRange("speed[^.|]*\\b1-([0-9]+)");
  // The pattern can't cross a full stop or a "|", so a range is tied to "speed" only within one
  // sentence or table cell, though it may run over a line break. Group 1 is the upper end of the
  // range, compared as text with levels.
  for (std::sregex_iterator it(readme.begin(), readme.end(), otherRange), end; it != end; ++it)
    EXPECT_EQ((*it)[1].str(), std::to_string(levels)) << (*it)[0].str();
}

}  // namespace
