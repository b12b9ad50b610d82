// The command line of a Linux client: options, --help and --version.
#include "core/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/ssh_login.h"

namespace core {
namespace {

// Turns the program's arguments into a CommandLine and carries out the outcomes that end the
// program early. ReadCommandLine looks each option up in kValueOptions, has CheckValue judge its
// value at once and files it by slot; after the last argument it settles help, version and
// clashes, then builds the host, port or replay arguments. The first problem found ends the
// reading through Refused. Reading changes no environment and prints nothing: HandleCommandLine
// does that afterwards, either returning an exit status or setting the variables and returning -1.
constexpr const char* kVersion = "3.4b";

// An option that takes a value and what it stands for.
enum class Slot { kHost, kPort, kSsh, kReplay, kEnv };

// One row of the option table. variable is null except for kEnv, so it may be read only after the
// slot has been checked.
struct ValueOption {
  const char* longName;
  char shortName;  // 0: none
  Slot slot;
  const char* variable;  // kEnv
};

// A further kEnv option needs just a row here to be parsed and exported; limits on its value go in
// CheckValue, and its help text is written by hand in HelpText. Help and version are missing
// because they take no value.
constexpr ValueOption kValueOptions[] = {
    {"host", 0, Slot::kHost, nullptr},
    {"port", 'p', Slot::kPort, nullptr},
    {"ssh", 0, Slot::kSsh, nullptr},
    {"replay", 'r', Slot::kReplay, nullptr},
    {"frontend", 0, Slot::kEnv, "ECOTERM_CONSOLE"},
    {"audio", 0, Slot::kEnv, "ECOTERM_AUDIO"},
    {"speech-log", 0, Slot::kEnv, "ECOTERM_SPEECH_LOG"},
    {"settings", 0, Slot::kEnv, "QUIRVA_HOME"},
    {"data", 0, Slot::kEnv, "ECOTERM_DATA"},
    {"keys", 0, Slot::kEnv, "ECOTERM_KEYS"},
    {"screen", 0, Slot::kEnv, "ECOTERM_SCREEN"},
};

// The whole name must match, so a shortened --front is unknown. The pointer leads into the
// constant table and stays valid.
const ValueOption* FindLong(std::string_view name) {
  for (const ValueOption& o : kValueOptions)
    if (name == o.longName) return &o;
  return nullptr;
}

const ValueOption* FindShort(char c) {
  for (const ValueOption& o : kValueOptions)
    if (o.shortName != 0 && o.shortName == c) return &o;
  return nullptr;
}

// A port as the options take it: a decimal number 1-65535.
bool ValidPort(const std::string& text) {
  // Five digits at most keep the sum below at 99999 or less, so it cannot overflow. Leading zeros
  // count towards the length: 00080 passes as 80, 000080 is refused.
  if (text.empty() || text.size() > 5) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

// The reason a value is refused, empty when it will do.
std::string CheckValue(const ValueOption& o, const std::string& value) {
  // Messages built from this give the long name even when the user typed -p.
  const std::string name = std::string("--") + o.longName;
  if (value.empty()) return name + " precisa de um valor";
  if (o.slot == Slot::kPort && !ValidPort(value))
    return "porta inválida em " + name + ": " + value + " (use um número de 1 a 65535)";
  if (o.slot == Slot::kSsh) {
    const std::string address = HasSshScheme(value) ? value : "ssh://" + value;
    if (!ParseSshAddress(address)) return "endereço SSH inválido: " + value;
  }
  if (o.slot == Slot::kEnv) {
    // As a string_view, the comparisons below look at the text and not at the pointer.
    const std::string_view variable = o.variable;
    if (variable == "ECOTERM_CONSOLE" && value != "window" && value != "terminal" &&
        value != "headless")
      return "--frontend " + value + " desconhecido; use window, terminal ou headless";
    // The size test refuses a bare wav: with no folder after it. Variables not named here accept
    // any value that is not empty.
    if (variable == "ECOTERM_AUDIO" && value != "sdl" && value != "null" &&
        !(value.rfind("wav:", 0) == 0 && value.size() > 4))
      return "--audio " + value + " desconhecido; use sdl, null ou wav:PASTA";
  }
  return {};
}

// Starts from a fresh CommandLine, so arguments and variables gathered before the error are
// dropped.
CommandLine Refused(const std::string& why) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.error = why;
  return line;
}

}  // namespace

std::string VersionText() { return std::string("ecoterm ") + kVersion + "\n"; }

std::string UsageLine() { return "Use: ecoterm [opções] computador porta_opcional\n"; }

std::string HelpText() {
  return UsageLine() +
         "     ecoterm [opções] ssh://[usuário@]computador[:porta]\n"
         "     ecoterm [opções] arquivo -d\n"
         "\n"
         "Terminal falado: liga-se a um computador por Telnet, SSH ou porta serial e\n"
         "fala o que ele escreve. Sem computador, pergunta \"Nome do computador\".\n"
         "\n"
         "Opções:\n"
         "  --host COMPUTADOR       o computador (nome, endereço, seção do ECOTERM.INI\n"
         "                          ou porta serial, como COM1:9600,N,8,1)\n"
         "  -p, --port PORTA        a porta TCP (1 a 65535; 23 se não for dada)\n"
         "  --ssh [USUÁRIO@]COMPUTADOR[:PORTA]\n"
         "                          liga por SSH (o mesmo que ssh://...)\n"
         "  -r, --replay ARQUIVO    reproduz uma sessão gravada (o mesmo que ARQUIVO -d)\n"
         "  --frontend TELA         window (janela), terminal ou headless (sem tela);\n"
         "                          o mesmo que ECOTERM_CONSOLE\n"
         "  --audio SAÍDA           sdl (placa de som), null (sem som) ou wav:PASTA;\n"
         "                          o mesmo que ECOTERM_AUDIO\n"
         "  --speech-log ARQUIVO    escreve no arquivo uma linha por fala;\n"
         "                          o mesmo que ECOTERM_SPEECH_LOG\n"
         "  --settings PASTA        pasta das configurações (QUIRVA.INI, ECOTERM.INI);\n"
         "                          o mesmo que QUIRVA_HOME\n"
         "  --data PASTA            pasta dos dados instalados; o mesmo que ECOTERM_DATA\n"
         "  --keys ARQUIVO          roteiro de teclas; o mesmo que ECOTERM_KEYS\n"
         "  --screen ARQUIVO        grava a tela ao sair; o mesmo que ECOTERM_SCREEN\n"
         "  -h, --help              mostra este texto\n"
         "  -V, --version           mostra a versão\n"
         "\n"
         "Situação de saída: 0 fim normal; 1 nenhuma voz; 2 sem tela ou roteiro de\n"
         "teclas ruim; 64 linha de comando inválida; 66 arquivo a reproduzir ilegível;\n"
         "69 conexão não aberta; 255 Ctrl+Break.\n"
         "\n"
         "Teclas: ALT F1 ajuda, ALT F4 sai. Veja ecoterm(1).\n";
}

CommandLine ReadCommandLine(const std::vector<std::string>& argv) {
  CommandLine line;
  std::vector<std::string> positional;
  std::optional<std::string> host, port, ssh, replay;
  bool help = false, version = false, optionsEnded = false;

  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // "-d" is the replay mark of the old form, "-" alone no option.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-' || arg == "-d") {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const ValueOption* option = nullptr;
    std::optional<std::string> value;
    std::string shown = arg;
    if (arg[1] == '-') {
      std::string name = arg.substr(2);
      if (const size_t eq = name.find('='); eq != std::string::npos) {
        // Splits at the first equals sign, so --data=/a=b keeps /a=b. With --port= the value is
        // empty but present, so CheckValue refuses it instead of the next argument being taken.
        value = name.substr(eq + 1);
        name.resize(eq);
        shown = "--" + name;
      }
      if (name == "help" || name == "version") {
        if (value) return Refused("--" + name + " não aceita valor");
        (name == "help" ? help : version) = true;
        continue;
      }
      option = FindLong(name);
    } else {
      shown = arg.substr(0, 2);
      // These flags must stand alone: -hV falls through to FindShort and is refused as unknown
      // option -h.
      if (arg == "-h" || arg == "-V") {
        (arg == "-h" ? help : version) = true;
        continue;
      }
      option = FindShort(arg[1]);
      if (option && arg.size() > 2) value = arg.substr(2);  // -p2323
    }
    if (!option) return Refused("opção desconhecida: " + shown);
    if (!value) {
      if (i + 1 >= argv.size()) return Refused(shown + " precisa de um valor");
      // Takes the next argument whatever it looks like, even with a leading dash, and moves i on
      // so that it is not read again as an option.
      value = argv[++i];
    }
    // Runs before help and version are looked at, so a bad value is refused even beside --help.
    if (std::string why = CheckValue(*option, *value); !why.empty()) return Refused(why);
    switch (option->slot) {
      // A repeated option replaces the earlier value. Repeated kEnv options are all appended, and
      // setting them in order lets the last one win as well.
      case Slot::kHost: host = value; break;
      case Slot::kPort: port = value; break;
      case Slot::kSsh: ssh = value; break;
      case Slot::kReplay: replay = value; break;
      case Slot::kEnv: line.environment.emplace_back(option->variable, *value); break;
    }
  }

  // Help wins over version, and both win over the clashes tested below.
  if (help) {
    line.action = CommandLine::Action::kHelp;
    return line;
  }
  if (version) {
    line.action = CommandLine::Action::kVersion;
    return line;
  }

  const int named = (host ? 1 : 0) + (ssh ? 1 : 0) + (replay ? 1 : 0);
  if (named > 1) return Refused("--host, --ssh e --replay não podem ser usados juntos");
  if (named == 1 && !positional.empty())
    return Refused("computador dado duas vezes: " + positional.front());
  if (replay && port) return Refused("--port não cabe com --replay");
  // One positional argument may go with --port, as it is the host; a second would already be the
  // port, or the -d of a replay.
  if (port && positional.size() >= 2) return Refused("porta dada duas vezes: " + positional[1]);

  if (replay) {
    line.arguments = {*replay, "-d"};
  } else if (ssh) {
    line.arguments = {HasSshScheme(*ssh) ? *ssh : "ssh://" + *ssh};
  } else if (host) {
    line.arguments = {*host};
  } else {
    line.arguments = positional;
  }
  if (port) {
    if (line.arguments.empty()) return Refused("--port sem computador");
    // The port goes last, giving the HOST PORT form: --host alfa -p 2323 becomes alfa, 2323.
    line.arguments.push_back(*port);
  }
  return line;
}

int HandleCommandLine(CommandLine& line) {
  switch (line.action) {
    case CommandLine::Action::kHelp:
      std::fputs(HelpText().c_str(), stdout);
      // Flushing here brings out a write error, such as a full disk, while the exit status can
      // still report it.
      return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::kVersion:
      std::fputs(VersionText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::kUsageError:
      std::fprintf(stderr, "ecoterm: %s\n%s(ecoterm --help mostra as opções)\n", line.error.c_str(),
                   UsageLine().c_str());
      return 64;
    case CommandLine::Action::kRun:
      break;
  }
  // The final 1 overwrites variables already set, so the command line wins over the inherited
  // environment.
  for (const auto& [name, value] : line.environment) ::setenv(name.c_str(), value.c_str(), 1);
  return -1;
}

}  // namespace core
