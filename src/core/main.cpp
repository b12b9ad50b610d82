// Ecoterm's program entry.
#include <cstdio>
#include <filesystem>
#include <string>

#include "config/settings.h"
#include "console/console.h"
#include "core/codepage.h"
#include "speech/family_settings.h"

namespace {

std::string T(const char* utf8) { return codepage::Utf8ToCp1252(utf8); }

}  // namespace

int main() {
  speech::SetProgramFolder(std::filesystem::current_path().string());
  std::string message;
  if (!settings::EnsureDefaultSettings(&message)) std::fprintf(stderr, "ecoterm: %s\n", message.c_str());

  console::WriteLine(T("Ecoterm - terminal falado"));
  console::WriteLine(T("Digite uma linha e Enter; uma linha vazia termina."));
  for (;;) {
    console::Write("> ");
    std::string line = console::ReadLine();
    if (line.empty()) break;
    console::WriteLine(T("Você digitou: ") + line);
  }
  console::CloseConsole();
}
