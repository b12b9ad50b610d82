// The host profile: one set of per-host settings (ECOTERM.INI sections, with
// the family defaults in QUIRVA.INI [ECOTERM]).
#pragma once

#include <string>

namespace config {

enum class TerminalType { Vt100, Ti200, Hp };
// Acompanhar: typed letters as in Normal; everything else the host writes is
// read once the host has been quiet for ESPERAFALA ms, only what changed.
enum class SpeechMode { Normal, Lynx, Verborragico, Calado, Mudo, Acompanhar };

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
  int settleDelay = 150;                              // ESPERAFALA: quiet ms before reading (Acompanhar)
  // VELOCIDADE: the speech speed level 1-5 as read (0 when the section
  // gives none); the speech front keeps it equal to the level it runs at.
  int speedLevel = 0;
  // How the host is reached and what it speaks; empty text takes the
  // protocol's own default (see the functions below).
  std::string protocol;                               // PROTOCOLO: TELNET or SSH
  std::string userName;                               // USUARIO: the SSH login
  std::string charsetText;                            // CODIFICACAO: CP1252, CP850 or UTF-8
  std::string keySetText;                             // TECLADO: VT100 or XTERM
  bool sendWindowSize = true;                         // ENVIATAMANHO: Telnet NAWS
  // TEMPOCONEXAO: seconds a connection attempt, the SSH key exchange or a
  // step of its login may go unanswered before it is given up; 0: no limit.
  int connectTimeout = 30;
  // RITMO: the speech rate in percent of the voices' own speed (0 when the
  // section gives none); the speech front keeps it equal to the rate in use.
  int speechRate = 0;
  // Editing by ear: what the cursor reached after a cursor key (ECOCURSOR),
  // the typed word at its end (ECOPALAVRA), which symbols are named in what
  // is read (PONTUACAO: NENHUMA, ALGUMA, MAIOR or TODA) and the count of
  // leading blanks when it changes (RECUO).
  bool cursorEcho = true;                             // ECOCURSOR
  bool wordEcho = false;                              // ECOPALAVRA
  std::string punctuationText;                        // PONTUACAO
  bool indentation = false;                           // RECUO
  // Kept in the family or host section by hand, not in the form:
  // ROLAGEM, rows of history behind the screen for the review (0-100000).
  int scrollbackRows = 5000;
  // LIMITELINHAS, for A: lines that scrolled away unheard that are still
  // read one by one; past it their count is said and the last screen read.
  int unreadLineLimit = 100;
};

// The host's character set: how its bytes become screen cells and typed
// cells become its bytes.
enum class HostCharset { Cp1252, Cp850, Utf8 };
// The bytes the function and editing keys send.
enum class KeySet { Vt100, Xterm };
bool UsesSsh(const HostProfile& p);
// CODIFICACAO, or UTF-8 for an SSH host and CP1252 otherwise.
HostCharset CharsetOf(const HostProfile& p);
// TECLADO, or the xterm keys for an SSH host and the VT100 ones otherwise.
KeySet KeySetOf(const HostProfile& p);
const char* CharsetName(HostCharset charset);  // "CP1252", "CP850", "UTF-8"

// The one profile in use, made at the first call; inline, as the
// emulators and the speaking rules ask for it at every byte.
extern HostProfile* profileInUse;
HostProfile& MakeProfile();
inline HostProfile& Profile() { return profileInUse ? *profileInUse : MakeProfile(); }

// With a host: ECOTERM.INI [host]; with an empty host: QUIRVA.INI [ECOTERM].
std::string ReadProfileValue(const std::string& host, const std::string& key);
// Whether the value was written.
bool WriteProfileValue(const std::string& host, const std::string& key, const std::string& value);
// Fills the whole profile from that section by the fields' reading rules;
// nothing is applied (core::LoadProfile applies it).
void ReadProfile(const std::string& host);
// Writes every field of the profile to that section in one replacement of
// the file; on false nothing was written and the old file is whole.
bool SaveProfile(const std::string& host);

// One field of the profile: its key, how it is read and written, and its
// row in the configuration form.
enum class FieldKind {
  Text,        // a string, cut to maxLength
  Number,      // an int
  YesNo,       // a bool, written SIM / NAO
  SpeechMode,  // a letter: N L V C M A
  Terminal,    // vt100, TI200, HP700
  SpeedLevel,  // 1-5
};
// How a yes/no value is read from its first character.
enum class YesRule {
  NotN,            // yes unless it starts with "N"
  NotNAnyCase,     // yes unless it starts with "N" or "n"
  IsS,             // yes only when it starts with "S"
  IsSAnyCase,      // yes only when it starts with "S" or "s"
};
struct ProfileField {
  const char* key;         // the INI key
  FieldKind kind;
  const char* label;       // the form label's message key
  int formOrder;           // position in the configuration form
  int formWidth;           // characters of a text field in the form
  std::string HostProfile::*text = nullptr;
  int HostProfile::*number = nullptr;
  bool HostProfile::*flag = nullptr;
  YesRule yes = YesRule::NotN;
  size_t maxLength = 0;           // text: longest value kept (0: as read)
  const char* emptyText = "";     // text: the value when the key is empty
  // number: the value when the key is empty or out of range; a lenient
  // number takes whatever its leading digits give, with no range.
  int defaultNumber = 0;
  int minNumber = 0, maxNumber = 0;
  bool lenient = false;
};
// Every field, in the order SaveProfile writes them.
const ProfileField* ProfileFields(size_t* count);

// Whether text reads as yes by the rule (its first character).
bool ReadYes(const std::string& text, YesRule rule);
std::string YesNoText(bool on);  // "SIM" / "NAO"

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
// The speech mode a setting or a form names by its first letter, in either
// case: A, C, L, M, V; anything else is Normal.
SpeechMode SpeechModeFromText(const std::string& text);
const char* TerminalName(TerminalType type);  // "vt100", "TI200", "HP700"
// The terminal a setting or a form names: "TI…" and "HP…" in either case;
// anything else is the VT100.
TerminalType TerminalFromText(const std::string& text);

}  // namespace config
