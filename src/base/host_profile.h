// The host profile: one set of per-host settings (ECOTERM.INI sections, with
// the family defaults in QUIRVA.INI [ECOTERM]).
#pragma once

#include <string>

namespace config {

enum class TerminalType { Vt100, Ti200, Hp };
enum class SpeechMode { Normal, Lynx, Verborragico, Calado, Mudo };

struct HostProfile {
  std::string hostName;                               // NOMECOMPUT
  int tcpPort = 23;                                   // PORTA
  bool spell = true;                                  // SOLETRA
  TerminalType terminal = TerminalType::Vt100;        // TERMINAL
  int lines = 24;                                     // NUMLINHAS: rows of the emulated screen
  int beepColumn = 0;                                 // COLUNABIP
  bool useAccents = true;                             // USAACENTOS
  SpeechMode speechMode = SpeechMode::Normal;         // MODOFALA, as switched at run time
  SpeechMode profileSpeechMode = SpeechMode::Normal;  // MODOFALA as loaded
  bool lineMode = false;                              // ENVIASONOENTER
  bool enterSendsCrLf = false;                        // ENTERGERACRLF
  bool pageKeysSwapped = false;                       // PGUPCOMCTL
  std::string altKeysFile;                            // ARQALTS
  int searchDelay = 200;                              // DELAYBUSCA
  std::string lynxFile = "lynx.$$$";                  // ARQLYNX
  std::string screensFile = "telas.$$$";              // ARQTELAS
};

// The one profile in use.
HostProfile& Profile();

// With a host: ECOTERM.INI [host]; with an empty host: QUIRVA.INI [ECOTERM].
std::string ReadProfileValue(const std::string& host, const std::string& key);
void WriteProfileValue(const std::string& host, const std::string& key, const std::string& value);
// Fills the whole profile from that section and applies it (console rows
// and character set, speech speed, speech mode).
void LoadProfile(const std::string& host);
void SaveProfile(const std::string& host);

// A number as the settings and the command line write it: decimal digits
// after leading blanks, or hexadecimal ones after "$" or "0x". valid is
// false when anything else follows, when there are no digits, or when the
// number does not fit an int; value then holds the number read up to that
// point (0 without digits).
struct NumberText {
  bool valid = false;
  long value = 0;
};
NumberText ReadNumber(const std::string& text);

char SpeechModeLetter(SpeechMode mode);
const char* TerminalName(TerminalType type);  // "vt100", "TI200", "HP700"

}  // namespace config
