// Opening files and addresses with other programs: the program text's
// quoting, the editor's choice, and what a word from the line editor opens.
#include "ui/open_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/family_settings.h"
#include "base/process_posix.h"
#include "console/console.h"
#include "speech/speech.h"

namespace ui {
namespace {

constexpr const char* kOpener = "xdg-open";
constexpr const char* kTerminalEditor = "/usr/bin/sensible-editor";

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
    const size_t end = text.find_first_of(" \t", at);
    words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  return words;
}

// Speech is not cut by the other program taking the screen or the sound.
void WaitWhileSpeaking() {
  while (speech::IsSpeaking()) console::WaitForEvents(20);
}

// A document name that begins with "-" would be read as an option.
std::string AsOperand(const std::string& name) { return !name.empty() && name[0] == '-' ? "./" + name : name; }

bool Executable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string CurrentFolder() {
  char* cwd = getcwd(nullptr, 0);
  std::string folder = cwd ? cwd : ".";
  std::free(cwd);
  return folder;
}

// Runs argv[0] with argv: in a terminal the other program takes it over
// until it ends; the window lets it run beside.
bool Run(const std::vector<std::string>& argv, const std::string& folder) {
  WaitWhileSpeaking();
  const bool lent = console::SuspendForProgram();
  const pid_t pid = base::StartProgram(argv, folder);
  if (lent) {
    base::WaitForProgram(pid);
    console::ResumeAfterProgram();
  } else {
    base::LetProgramRun(pid);
  }
  WaitWhileSpeaking();
  return pid > 0;
}

}  // namespace

bool OpenWithProgram(const std::string& program, const std::string& folder,
                     const std::vector<std::string>& parameters) {
  std::vector<std::string> argv;
  const std::string text = Trim(program);
  const size_t close = text.size() > 1 && text[0] == '"' ? text.find('"', 1) : std::string::npos;
  if (close != std::string::npos) {
    argv.push_back(text.substr(1, close - 1));
    for (const std::string& word : Words(text.substr(close + 1))) argv.push_back(word);
  } else if (!text.empty()) {
    argv.push_back(text);
  } else {
    argv.push_back(kOpener);
  }
  argv.insert(argv.end(), parameters.begin(), parameters.end());
  return Run(argv, folder);
}

std::string EditorProgram() {
  std::string editor = settings::GetFamilySetting("ECOTERM", "EDITOR");
  if (editor.empty()) editor = settings::GetFamilySetting("PLUMARA", "EDITOR");
  if (!editor.empty()) return editor;
  // The environment's editors may carry options ("code --wait"): quoted
  // here so that the words after the program stay arguments.
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(name);
    if (!value) continue;
    const std::vector<std::string> words = Words(value);
    if (words.empty()) continue;
    std::string quoted = "\"" + words[0] + "\"";
    for (size_t i = 1; i < words.size(); ++i) quoted += " " + words[i];
    return quoted;
  }
  // In a terminal, Debian's choice of editor for the user runs in it; the
  // desktop's opener takes the file otherwise.
  if (console::FrontendName() == "terminal" && Executable(kTerminalEditor)) return kTerminalEditor;
  return "";
}

bool OpenWord(const std::string& word) {
  if (word.empty()) return false;
  const std::string folder = CurrentFolder();
  if (word.rfind("http://", 0) == 0 || word.rfind("https://", 0) == 0 || word.rfind("www.", 0) == 0) {
    const std::string browser = settings::GetFamilySetting("QUIRVA", "PROG.HTM");
    // The desktop's opener takes only full addresses.
    const std::string address = browser.empty() && word[0] == 'w' ? "http://" + word : word;
    return OpenWithProgram(browser, folder, {address});
  }
  const size_t dot = word.find('.');
  const std::string extension =
      speech::UpperCaseText(dot == std::string::npos ? word.substr(0, 3) : word.substr(dot + 1, 3));
  if (extension == "EXE" || extension == "COM") {
    const std::string path = word[0] == '/' ? word : folder + "/" + word;
    if (!Executable(path)) return false;
    return Run({path}, folder);
  }
  const std::string program = settings::GetFamilySetting("QUIRVA", "PROG." + extension);
  return OpenWithProgram(program, folder, {AsOperand(word)});
}

}  // namespace ui
