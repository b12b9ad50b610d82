// Start-up, the replay of a recorded host session, and the way out.
#include "core/program.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/profile.h"
#include "ui/config_dialogs.h"
#include "ui/forms.h"
#include "base/host_profile.h"
#include "base/ini.h"
#include "base/settings.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "base/codepage.h"
#include "core/braille_output.h"
#include "core/commands.h"
#include "core/emulator_host.h"
#include "core/file_transfer.h"
#include "core/link_reports.h"
#include "core/main_loop.h"
#include "core/ssh_login.h"
#include "speech/messages.h"
#include "base/session.h"
#include "link/host_link.h"
#include "link/link_state.h"
#include "link/ssh_link.h"
#include "base/family_settings.h"
#include "ui/line_editor.h"
#include "speech/speech.h"

namespace core {
namespace {

constexpr int kSshPort = 22;

constexpr const char* kVersion = "3.4b";
constexpr const char* kUsage = "Use: ecoterm computador porta_opcional";
constexpr const char* kNotConfigured = "--- n\xe3o configurado ---";

std::vector<std::string>& Arguments() {
  static std::vector<std::string> args;
  return args;
}

int Lines() { return config::Profile().lines; }

// Output confined to the whole console, emulated screen and StatusLine,
// with the cursor left on the same cell.
void WholeConsoleRegion() {
  const console::Region r = console::RegionBounds();
  int column = r.left + console::CursorColumn();
  int row = r.top + console::CursorRow();
  console::SetRegion(1, 1, console::ScreenColumns, Lines() + 1);
  console::MoveCursor(column, row);
}

void WaitWhileSpeaking() {
  while (speech::IsSpeaking()) console::WaitForEvents(50);
}

// Whether the host text or the command line named the port.
bool portGiven = false;

// Whether a section of ECOTERM.INI holds a host's settings.
bool Configured(const std::string& section) {
  return !config::ReadProfileValue(section, "NOMECOMPUT").empty();
}

// Whether ECOTERM.INI has a section of that name, in any case.
bool SectionExists(const std::string& section) {
  for (const std::string& name : ini::SectionNames(settings::EcotermIniPath()))
    if (strcasecmp(name.c_str(), section.c_str()) == 0) return true;
  return false;
}

// Whether an address's own section may serve a connection to port: a
// Telnet host's serves any port (as it always did), an SSH host's only its
// own (PORTA, or SSH's port when it names none or Telnet's).
bool ServesPort(const std::string& section, int port) {
  config::HostProfile saved;
  saved.protocol = config::ReadProfileValue(section, "PROTOCOLO");
  if (!config::UsesSsh(saved)) return true;
  const config::NumberText written = config::ReadNumber(config::ReadProfileValue(section, "PORTA"));
  const bool named = written.valid && written.value >= 1 && written.value <= 65535 && written.value != 23;
  return (named ? int(written.value) : kSshPort) == port;
}

// The section whose settings a connection to name (a section or an
// address) uses: "name:port" when the port was given and has one, else
// name's own, unless it is an SSH host's on another port: SSH settings
// never take over a Telnet port of the same address. Empty when none.
std::string SectionFor(const std::string& name, int port, bool portGiven) {
  if (portGiven) {
    const std::string specific = name + ":" + std::to_string(port);
    if (SectionExists(specific)) return specific;
  }
  if (!Configured(name) || (portGiven && !ServesPort(name, port))) return "";
  return name;
}

// Loads the section SectionFor finds and makes it the one saved to; with
// none, a new section is named by the address, and the port when one was
// given. Whether a section was loaded.
bool TakeSection(const std::string& name, int port, bool portGiven) {
  const std::string section = SectionFor(name, port, portGiven);
  base::CurrentSession().profileSection =
      !section.empty() ? section : portGiven ? name + ":" + std::to_string(port) : name;
  if (section.empty()) return false;
  core::LoadProfile(section);
  // A section named by address and port may leave the address out.
  if (config::Profile().hostName.empty()) config::Profile().hostName = name;
  return true;
}

// An ssh:// host text: the profile of the host name's section (when
// ECOTERM.INI has one), then SSH with the user and port the text gives.
// False for any other text.
bool TakeSshAddress(const std::string& text) {
  const std::optional<SshAddress> address = ParseSshAddress(text);
  if (!address) return false;
  config::HostProfile& p = config::Profile();
  if (!TakeSection(address->host, address->port != 0 ? address->port : kSshPort, address->port != 0))
    p.hostName = address->host;
  p.protocol = "SSH";
  if (!address->user.empty()) p.userName = address->user;
  if (address->port != 0) {
    p.tcpPort = address->port;
    portGiven = true;
  }
  return true;
}

// The port of an SSH host: Telnet's port only when its section asks for
// it; left to the defaults, SSH's own.
uint16_t SshPort() {
  const config::HostProfile& p = config::Profile();
  if (!portGiven && p.tcpPort == 23 &&
      config::ReadProfileValue(base::CurrentSession().profileSection, "PORTA").empty())
    return kSshPort;
  return (uint16_t)p.tcpPort;
}

// The host, and the port or "-d", from the command line.
void ParseCommandLine() {
  const auto& args = Arguments();
  config::HostProfile& p = config::Profile();
  // An ssh:// address that does not parse (a port outside 1-65535, or not
  // a number) is a command line that cannot be used, not a host name.
  const bool badSshAddress = HasSshScheme(args[0]) && !ParseSshAddress(args[0]);
  if (!badSshAddress && TakeSshAddress(args[0])) {
    if (args.size() < 2) return;
    const config::NumberText port = config::ReadNumber(args[1]);
    if (port.valid && port.value >= 1 && port.value <= 65535) {
      p.tcpPort = (int)port.value;
      portGiven = true;
      return;
    }
    speech::WriteLineAndSpeak(kUsage);
    WaitWhileSpeaking();
    speech::FinishSpeech();
    console::CloseConsole(kExitUsage);
  }
  if (badSshAddress) {
    speech::WriteLineAndSpeak(kUsage);
    WaitWhileSpeaking();
    speech::FinishSpeech();
    console::CloseConsole(kExitUsage);
  }
  p.hostName = args[0];
  p.tcpPort = 23;
  // A host configured in ECOTERM.INI may be named by its section, as at the
  // prompt; a port given here still wins.
  if (args.size() < 2 || args[1] == "-d") {
    TakeSection(args[0], 23, false);
    if (args.size() >= 2) base::CurrentSession().replayMode = true;
    return;
  }
  config::NumberText port = config::ReadNumber(args[1]);
  if (!port.valid || port.value < 1 || port.value > 65535) {
    speech::WriteLineAndSpeak(kUsage);
    WaitWhileSpeaking();
    speech::FinishSpeech();
    console::CloseConsole(kExitUsage);
  }
  TakeSection(args[0], int(port.value), true);
  const bool ownSection = base::CurrentSession().profileSection != args[0] && SectionExists(base::CurrentSession().profileSection);
  p.tcpPort = (int)port.value;
  portGiven = true;
  // A port other than Telnet's is a line-by-line service; an SSH shell is
  // not, nor a port whose own section says how it is used.
  if (p.tcpPort != 23 && !config::UsesSsh(p) && !ownSection) {
    p.lineMode = true;
    p.enterSendsCrLf = true;
    p.speechMode = config::SpeechMode::Verborragico;
  }
}

// The hosts of ECOTERM.INI in a pick list at the cursor; the chosen name,
// empty when the list was left with Escape.
std::string HostPickList() {
  std::vector<std::string> names = ini::SectionNames(settings::EcotermIniPath());
  if (names.empty()) names.push_back(kNotConfigured);
  const int column = console::CursorColumn();
  ui::MenuOpen(column, console::CursorRow(), console::ScreenColumns - 1 - column, (int)names.size(),
                   5);
  for (const auto& name : names) ui::MenuAdd("", name);
  ui::MenuSort();
  const std::string chosen = ui::MenuRun() > 0 ? ui::MenuChosenText() : std::string();
  console::Write(config::Profile().useAccents ? chosen : codepage::AnsiToOem(chosen));
  console::WriteLine();
  return chosen;
}

[[noreturn]] void CancelProgram() {
  messages::SayMessage("TNPROCAN", 1);
  console::PauseToBeSeen(2000);
  speech::FinishSpeech();
  console::CloseConsole();
}

// The host and port the command line names, worked out without a word
// said, so that connecting can begin while the greeting is spoken; false
// for a serial port, a replay or a command line that will be refused.
bool HostFromCommandLine(std::string& host, uint16_t& port) {
  const auto& args = Arguments();
  if (args.empty() || args[0].empty() || hostlink::IsSerialSpec(args[0])) return false;
  // Nothing to begin for an SSH host: its connection asks questions.
  if (HasSshScheme(args[0]) || config::UsesSsh(config::Profile())) return false;
  config::NumberText given;
  if (args.size() >= 2) {
    given = config::ReadNumber(args[1]);
    if (!given.valid || given.value < 1 || given.value > 65535) return false;
  }
  const std::string name = SectionFor(args[0], int(given.value), args.size() >= 2);
  config::HostProfile section;
  section.protocol = config::ReadProfileValue(name, "PROTOCOLO");
  if (!name.empty() && config::UsesSsh(section)) return false;
  host = args[0];
  port = 23;
  if (!name.empty()) {
    if (const std::string address = config::ReadProfileValue(name, "NOMECOMPUT"); !address.empty())
      host = address;
    const config::NumberText saved = config::ReadNumber(config::ReadProfileValue(name, "PORTA"));
    if (saved.valid && saved.value >= 1 && saved.value <= 65535) port = (uint16_t)saved.value;
  }
  if (args.size() >= 2) port = (uint16_t)given.value;
  return true;
}

// The host from the spoken prompt or its pick list, its profile, and the
// question whether the default configuration will do.
void AskHostName() {
  config::HostProfile& p = config::Profile();
  std::string host = p.hostName;
  if (host.empty()) {
    messages::SayMessage("TNNOMCOM", 0);
    const int column = console::CursorColumn();
    const int key = ui::EditFieldToEdge(host, column, console::CursorRow(), true,
                                            std::max(1, console::ScreenColumns - column));
    if (key == 27) CancelProgram();
    if (key != 13 && host.empty()) {
      console::WriteLine();
      host = HostPickList();
      if (host.empty()) CancelProgram();
    } else {
      console::WriteLine();
    }
  }
  if (!TakeSshAddress(host)) {
    p.hostName = host;
    // The name typed may be a nickname: its section's NOMECOMPUT is the address.
    TakeSection(host, 23, false);
  }

  const std::string standard = settings::GetFamilySetting("ECOTERM", "PADRAO");
  char answer = 'S';
  if (!standard.empty() && std::toupper((unsigned char)standard[0]) != 'S') {
    messages::SayMessage("TNCNFPAD", 0);
    answer = (char)speech::ReadKeyEchoed();
    if (answer >= 32) console::Write(std::string(1, answer));
    console::WriteLine();
  }
  if (answer == 'n' || answer == 'N') {
    // A nickname's section is saved under the nickname.
    ui::ConfigureHost(p.hostName);
    if (!config::SaveProfile(base::CurrentSession().profileSection))
      messages::SayMessage("TNERGRAV", 1);
  }
}

// Whether the acompanhar mode was given to a shell host this start.
bool shellModeGiven = false;

// A shell host (SSH, or a Telnet host told it runs an xterm) whose own
// section names no speech mode starts in the acompanhar mode, which reads
// a shell's output once it settles: the Normal mode never speaks it. Other
// hosts, and any mode the settings name, are left as they are.
void GiveShellHostItsMode() {
  config::HostProfile& p = config::Profile();
  if (hostlink::IsSerialSpec(p.hostName) || p.speechMode != config::SpeechMode::Normal) return;
  const std::string terminal = settings::GetFamilySetting("ECOTERM", "TERMINAL");
  const bool xterm = config::KeySetOf(p) == config::KeySet::Xterm ||
                     strncasecmp(terminal.c_str(), "xterm", 5) == 0;
  if (!config::UsesSsh(p) && !xterm) return;
  if (!config::ReadProfileValue(base::CurrentSession().profileSection, "MODOFALA").empty()) return;
  if (config::SpeechModeFromText(settings::GetFamilySetting("ECOTERM", "MODOFALA")) !=
      config::SpeechMode::Normal)
    return;
  p.speechMode = p.profileSpeechMode = config::SpeechMode::Acompanhar;
  shellModeGiven = true;
}

// The first time a shell host is given the acompanhar mode, how to change
// it is said; EXPLICAMODO=NAO in QUIRVA.INI [ECOTERM] marks it done.
void ExplainShellMode() {
  if (!shellModeGiven) return;
  shellModeGiven = false;
  const std::string done = settings::GetFamilySetting("ECOTERM", "EXPLICAMODO");
  if (!done.empty() && !config::ReadYes(done, config::YesRule::NotNAnyCase)) return;
  messages::SayMessage("TNAVACOM", 1);
  config::WriteProfileValue("", "EXPLICAMODO", "NAO");
}

// A replay file read in blocks.
class ReplaySource {
 public:
  explicit ReplaySource(int fd) : fd_(fd) {}
  // The next byte, or -1 at the end of the file or after a read error.
  int Next() {
    if (pos_ == len_ && !Fill()) return -1;
    return buffer_[pos_++];
  }
  int error() const { return error_; }

 private:
  bool Fill() {
    if (fd_ < 0) return false;
    ssize_t n;
    do n = ::read(fd_, buffer_, sizeof buffer_);
    while (n < 0 && errno == EINTR);
    if (n < 0) error_ = errno;
    if (n <= 0) {
      fd_ = -1;
      return false;
    }
    pos_ = 0;
    len_ = (size_t)n;
    return true;
  }

  int fd_;
  int error_ = 0;
  uint8_t buffer_[65536];
  size_t pos_ = 0, len_ = 0;
};

// Prints a text of this program's own (UTF-8 here) in the console's
// character set and speaks it.
void Tell(const std::string& utf8, bool lineBreak) {
  const std::string ansi = codepage::Utf8ToCp1252(utf8);
  console::Write(config::Profile().useAccents ? ansi : codepage::AnsiToOem(ansi));
  if (lineBreak) console::WriteLine();
  speech::Speak(ansi);
}

constexpr size_t kReplayKeyCheckBytes = 4096;

void ReplayFailed(const std::string& what, const std::string& path) {
  Tell(what + ": " + path, true);
}

// Waits for Enter without echoing anything, so the replayed screen stays as
// the host left it.
void WaitForEnter() {
  for (;;) {
    uint8_t k = console::NextKey();
    if (k == 0) {
      console::NextKey();
      continue;
    }
    if (k == 13 || k == 10) return;
  }
}

// A reconnection after a changed host key was refused may offer to trust
// the new key.
bool offerChangedKey = false;

// Whether the program ends with the link (FIMNAQUEDA SIM), or stays with
// the last screen for Enter to connect again (NAO). Left empty it stays,
// unless a key script types the keys: scripts written for the end would
// otherwise wait for an Enter that never comes.
bool EndsWithTheLink() {
  const std::string value = settings::GetFamilySetting("ECOTERM", "FIMNAQUEDA");
  if (!value.empty()) return config::ReadYes(value, config::YesRule::IsSAnyCase);
  return console::KeysFromScript();
}

// The link ended (cause: its catalogue key, or nullptr when the failure to
// connect was said already): said and shown on the StatusLine with the way
// on, the screen above left as the host left it for the reading keys.
// True when Enter asks to connect again, false for ALT F4.
bool WaitToReconnect(const char* cause) {
  int column = 1, row = 1;
  LastHostCursor(column, row);
  const int statusRow = Lines() + 1;
  console::SetRegion(1, 1, console::ScreenColumns, statusRow);
  console::MoveCursor(1, statusRow);
  console::SetBackground(0);
  console::SetForeground(7);
  console::ClearToLineEnd();
  if (cause) {
    messages::SayMessage(cause, 0);
    console::Write(" ");
  }
  messages::SayMessage("TNRECONE", 0);
  console::ClearToLineEnd();
  console::SetRegion(1, 1, console::ScreenColumns, Lines());
  console::MoveCursor(std::clamp(column, 1, console::ScreenColumns), std::clamp(row, 1, Lines()));
  // ALT keys belong to the program here, as in the main loop.
  console::SetCtrlBreakEnds(false);
  console::SetAltF4Reaches(true);
  bool again = false;
  for (;;) {
    const uint8_t key = console::NextKey();
    if (key == 13 || key == 10) {
      again = true;
      break;
    }
    if (key != 0) continue;  // nothing takes typed text without a host
    const uint8_t code = console::NextKey();
    if (console::Is(code, console::KeyCode::F4)) {
      if (console::LastKeyAltHeld()) break;
      continue;
    }
    // The reading keys and the other local commands still work.
    LocalCommand(code);
  }
  console::SetAltF4Reaches(false);
  console::SetCtrlBreakEnds(true);
  return again;
}

// Esc, ALT F4 or Ctrl+C typed while connecting gives the attempt up; that
// key is taken, and every other key typed meanwhile stays queued for the
// host once it answers.
bool ConnectCancelTyped() {
  return console::TakeAltF4() || console::TakeKeyByte(27) || console::TakeKeyByte(3);
}

// Opens the link the profile names; false once the failure (or the
// cancelling) was said. ALT F4 reaches the key queue meanwhile, as
// Ctrl+Break still ends the program.
bool Connect() {
  const config::HostProfile& p = config::Profile();
  if (hostlink::IsSerialSpec(p.hostName)) return hostlink::OpenSerialLink(p.hostName);
  hostlink::SetConnectStop(ConnectCancelTyped);
  console::SetAltF4Reaches(true);
  bool open;
  if (config::UsesSsh(p)) {
    // The shell is 80 columns by the rows the profile emulates.
    InstallSshLogin(offerChangedKey);
    open = hostlink::OpenSshLink(p.userName, p.hostName, SshPort(), 80, p.lines);
  } else {
    open = hostlink::OpenTcpLink(p.hostName, (uint16_t)p.tcpPort);
    if (open && p.tcpPort == 23) hostlink::RequestRemoteEcho();
  }
  console::SetAltF4Reaches(false);
  hostlink::SetConnectStop(nullptr);
  if (!open) hostlink::CloseLink();
  return open;
}

}  // namespace

void ProgramEntry(const std::vector<std::string>& args) {
  Arguments() = args;
  if (args.size() == 2 && args[1] == "-d") {
    StartUp();
    base::CurrentSession().replayMode = true;
    const bool replayed = ReplayFile(args[0]);
    console::SetCtrlBreakEnds(true);
    EndProgram(replayed ? kExitOk : kExitNoReplay);
  }
  StartUp();
  const bool endsWithLink = EndsWithTheLink();
  SetLossShownAtOnce(endsWithLink);
  // A connection that failed, was cancelled or got no answer in time ends
  // the program alike, once its message was said; a refused host key
  // leaves the user where the refusal can be heard again and reconsidered.
  bool open = Connect();
  if (!open && (endsWithLink || !hostlink::ssh::HostKeyRefused())) EndProgram(kExitNoConnection);
  for (;;) {
    const char* cause = nullptr;
    if (open) {
      ExplainShellMode();
      console::SetCtrlBreakEnds(false);
      MainLoop();
      console::SetCtrlBreakEnds(true);
      const bool lost = hostlink::LinkLost();
      const bool closed = hostlink::LastLostCause() == hostlink::LostCause::Closed;
      hostlink::CloseLink();
      if (!lost || endsWithLink) EndProgram();
      cause = closed ? "TNCONENC" : "TNCONPER";
    }
    offerChangedKey = !open && hostlink::ssh::HostKeyRefused();
    if (!WaitToReconnect(cause)) EndProgram(open ? kExitOk : kExitNoConnection);
    // The new connection's messages start on a clear screen.
    console::SetRegion(1, 1, console::ScreenColumns, Lines() + 1);
    console::ClearRegion();
    console::MoveCursor(1, 1);
    messages::SayMessage("TNCOMUNI", 1);
    open = Connect();
  }
}

// Speech could not start: the failure screen, then the end. The same
// shutdown as closing the console, but a start that failed is not reported
// as success.
[[noreturn]] static void SpeechStartFailed(const speech::SpeechStart& start) {
  speech::ShowStartFailure(start);
  console::EndProgram(1);
}

void StartUp() {
  InstallLinkReports();
  ui::SetSpeechRestartFailed(SpeechStartFailed);
  // Whatever made the settings unusable is said once, when the screen and
  // the voice are up; standard error gets it at once.
  std::vector<std::string> notices;
  std::string problem;
  if (!settings::EnsureDefaultSettings(&problem)) notices.push_back("Aviso: " + problem);
  if (const std::string unusable = settings::FamilySettingsProblem(); !unusable.empty())
    notices.push_back("Aviso: configurações não utilizáveis: " + unusable + "; usando os valores de fábrica");
  for (const std::string& notice : notices) std::fprintf(stderr, "ecoterm: %s\n", notice.c_str());

  const std::string soundsFolder = settings::GetFamilySetting("ECOTERM", "DIRECOTERM");
  const speech::SpeechStart start = speech::StartSpeech(0, soundsFolder);
  if (!start.Ok()) SpeechStartFailed(start);
  for (const std::string& notice : start.notices) {
    std::fprintf(stderr, "ecoterm: %s\n", notice.c_str());
    notices.push_back(notice);
  }

  // The family defaults are loaded before anything is printed: the console
  // takes its rows and character set from them when it is created.
  config::Profile().hostName.clear();
  core::LoadProfile("");
  core::StartBraille();
  std::string aheadHost;
  uint16_t aheadPort = 0;
  if (HostFromCommandLine(aheadHost, aheadPort)) hostlink::ConnectAhead(aheadHost, aheadPort);

  console::SetBackground(1);
  messages::SayMessage("TNINIC", 0);
  speech::WriteLineAndSpeak(kVersion);
  console::SetBackground(0);
  console::WriteLine();
  for (const std::string& notice : notices) Tell(notice, true);

  if (!Arguments().empty())
    ParseCommandLine();
  else
    AskHostName();
  GiveShellHostItsMode();

  messages::SayMessage("TNCOMUNI", 1);
  WaitWhileSpeaking();
  console::SetForeground(7);
  ResetHistory();
}

void ResetTerminal() {
  console::EnsureCreated();
  console::SetCtrlBreakEnds(false);
  base::Session& session = base::CurrentSession();
  session.typedEcho.clear();

  const int lines = Lines();
  console::SetRegion(1, 1, console::ScreenColumns, lines + 1);
  console::ClearRegion();
  console::SetBackground(1);
  console::MoveCursor(52, lines + 1);
  messages::SayMessage("TNTECF4", 0);
  console::SetBackground(0);
  console::MoveCursor(1, 1);
  console::SetRegion(1, 1, console::ScreenColumns, lines);

  ActiveEmulator().Reset();
  EndCapture();
  ResetLoopState();
  session.lastCursorRow = 0;
}

bool ReplayFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    ReplayFailed("Não consegui abrir o arquivo a reproduzir", path);
    return false;
  }
  // Only a plain file has an end: a device or a pipe could feed the
  // emulator for ever.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    ReplayFailed("O arquivo a reproduzir não é um arquivo comum", path);
    return false;
  }

  // From here on ALT F4 is the user's: it stops the replay.
  console::SetAltF4Reaches(true);
  ResetTerminal();
  ReplaySource source(fd);
  term::Emulator& emulator = ActiveEmulator();
  base::Session& session = base::CurrentSession();
  session.replayStopped = false;
  // The HP emulator takes the keys itself (one step per key, ALT F4 stops);
  // with the others, keys are looked at every few thousand bytes.
  const bool emulatorTakesKeys = config::Profile().terminal == config::TerminalType::Hp;
  size_t fed = 0;
  for (int c; !session.replayStopped && (c = source.Next()) >= 0;) {
    emulator.Feed((uint8_t)c);
    // Other keys stay queued: Enter typed ahead ends the wait at the end.
    if (++fed % kReplayKeyCheckBytes == 0 && !emulatorTakesKeys && console::TakeAltF4())
      session.replayStopped = true;
  }
  console::SetAltF4Reaches(false);
  ::close(fd);
  emulator.FlushOutput();
  if (session.replayStopped) return true;

  // The way out goes through the StatusLine, below the emulated screen, in
  // colours that can be read whatever the host left set.
  WholeConsoleRegion();
  console::SetBackground(0);
  console::SetForeground(7);
  if (source.error() != 0) {
    const int column = console::CursorColumn(), row = console::CursorRow();
    console::MoveCursor(1, Lines() + 1);
    console::ClearToLineEnd();
    Tell("Erro de leitura no arquivo a reproduzir: " + path, false);
    console::MoveCursor(column, row);
  }
  WaitForEnter();
  return source.error() == 0;
}

void EndProgram(int status) {
  WholeConsoleRegion();
  console::Write("\r\n");
  console::MoveCursor(1, Lines() + 1);
  console::ClearToLineEnd();
  messages::SayMessage("TNFIMPRG", 0);
  console::PauseToBeSeen(2000);
  speech::FinishSpeech();
  console::CloseConsole(status);
}

}  // namespace core
