// Runs the real ecoterm program headless with a key script and reads back
// what it showed (every screen dump) and what it said (the speech log).
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace testsupport {

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

using Screen = std::vector<std::string>;  // rows, UTF-8, trailing blanks kept

struct EcotermRun {
  int status = -1;
  std::vector<Screen> screens;      // every dump, the last one written at exit
  std::vector<std::string> speech;  // the speech log's lines
  std::string output;

  const Screen& last() const { return screens.back(); }
  int Count(const std::string& line) const {
    return (int)std::count(speech.begin(), speech.end(), line);
  }
  bool Said(const std::string& line) const { return Count(line) > 0; }
  // Where a line stands in the speech log; -1 when it is not there.
  int Index(const std::string& line) const {
    auto it = std::find(speech.begin(), speech.end(), line);
    return it == speech.end() ? -1 : int(it - speech.begin());
  }
  // The whole speech log, a line each, for failure messages.
  std::string SpeechText() const {
    std::string text;
    for (const auto& line : speech) text += line + "\n";
    return text;
  }
  // Whether the last screen shows the text on one of its rows.
  bool Shows(const std::string& text) const {
    if (screens.empty()) return false;
    for (const auto& row : last())
      if (row.find(text) != std::string::npos) return true;
    return false;
  }
};

// Runs ecoterm with args and the key script keys; scratch files go in dir,
// settings in home.
inline EcotermRun RunEcotermHeadless(const TempDir& dir, const std::string& home,
                                     const std::vector<std::string>& args,
                                     const std::string& keys, int timeoutMs = 60000,
                                     const std::map<std::string, std::string>& moreEnv = {}) {
  WriteFile(dir / "keys", keys);
  std::vector<std::string> argv{testsupport::EcotermBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::map<std::string, std::string> env{{"ECOTERM_CONSOLE", "headless"},
                                         {"ECOTERM_KEYS", dir / "keys"},
                                         {"ECOTERM_SCREEN", dir / "screen"},
                                         {"ECOTERM_SPEECH_LOG", dir / "speech"},
                                         {"ECOTERM_AUDIO", "null"},
                                         {"QUIRVA_HOME", home}};
  for (const auto& [name, value] : moreEnv) env[name] = value;
  RunResult result = Run(argv, env, timeoutMs);
  EcotermRun o;
  o.status = result.status;
  o.output = result.out;
  if (FileExists(dir / "speech")) o.speech = SplitLines(ReadFile(dir / "speech"));
  if (FileExists(dir / "screen")) {
    o.screens.emplace_back();
    for (const auto& line : SplitLines(ReadFile(dir / "screen"))) {
      if (line == "\f")
        o.screens.emplace_back();
      else
        o.screens.back().push_back(line);
    }
  }
  Run({"rm", "-f", dir / "screen", dir / "speech"});
  return o;
}

// One key of an ALT-key file, as ALT F10 writes it: the key, its area
// from row 1 column 1, no key text, and the action.
inline std::string AltKeyRecord(char key, const std::string& action) {
  return std::string("*\r\n") + key + "\r\n1 1\r\n\r\n" + action + "\r\n";
}

// The program headless against a host on 127.0.0.1:port, with the
// [ECOTERM] settings given (HostSection) in home's QUIRVA.INI.
inline EcotermRun RunAgainstHost(const TempDir& dir, const TempDir& home, int port,
                                 const std::string& ecoterm, const std::string& keys) {
  WriteFamilySettings(home / "QUIRVA.INI", HostSection(port, ecoterm));
  return RunEcotermHeadless(dir, home.path(), {}, keys);
}

}  // namespace testsupport
