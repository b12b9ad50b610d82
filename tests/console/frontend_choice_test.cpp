// Which front end the program takes, and what it says on standard error
// when it is not the one the user would expect: the real program, its
// output going into a pipe as in "ecoterm ... | tee".
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::TempDir;

struct Case {
  const char* name;
  std::map<std::string, std::string> env;
  std::vector<std::string> said;  // every one of them on standard error
  bool quiet;                     // nothing is said about the front end
};

}  // namespace

TEST(FrontendChoice, AStandInIsNamedWithItsReason) {
  const std::string notTerminal =
      "não dá para usar o terminal: nem a entrada nem a saída padrão são um terminal";
  const std::string headlessHint =
      "Sem tela, nada é mostrado e só as teclas de ECOTERM_KEYS chegam ao programa.";
  const Case cases[] = {
      {"no display, no terminal",
       {},
       {"ecoterm: usando o modo sem tela (headless): não há tela gráfica (DISPLAY), então o "
        "esperado era este terminal, mas " + notTerminal + ".",
        headlessHint, "ECOTERM_CONSOLE=headless para calar este aviso"},
       false},
      {"the terminal asked for",
       {{"ECOTERM_CONSOLE", "terminal"}},
       {"ecoterm: usando o modo sem tela (headless): ECOTERM_CONSOLE=terminal pediu este "
        "terminal, mas " + notTerminal + ".",
        headlessHint},
       false},
      {"the window asked for without a display",
       {{"ECOTERM_CONSOLE", "window"}},
       {"ecoterm: usando o modo sem tela (headless): ECOTERM_CONSOLE=window pediu a janela "
        "gráfica, mas a janela não abriu: ",
        "; e " + notTerminal + ".", headlessHint},
       false},
      {"headless asked for", {{"ECOTERM_CONSOLE", "headless"}}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    testsupport::WriteFamilySettings(home / "QUIRVA.INI");
    std::map<std::string, std::string> env = {{"DISPLAY", ""},        {"WAYLAND_DISPLAY", ""},
                                              {"ECOTERM_CONSOLE", ""}, {"ECOTERM_KEYS", ""},
                                              {"ECOTERM_AUDIO", "null"}, {"QUIRVA_HOME", home.path()}};
    for (const auto& [k, v] : c.env) env[k] = v;
    testsupport::RunResult r = testsupport::Run({testsupport::EcotermBinary()}, env, 30000);
    // Headless without a key script: over at the first wait for a key.
    EXPECT_EQ(r.status, 3) << r.out;
    for (const std::string& part : c.said) {
      EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    }
    if (c.quiet) {
      EXPECT_EQ(r.out.find("usando"), std::string::npos) << r.out;
    }
  }
}
