// The message catalogue: the texts, their conversion for the OEM console,
// and how a message is shown and heard.
#include "speech/messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "base/host_profile.h"
#include "base/message_catalogue.h"
#include "console/console.h"
#include "base/codepage.h"
#include "speech/speech.h"
#include "support/test_support.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFamilySettings;
using testsupport::WriteFile;
using testsupport::kVoiceFolder;

// The literals here are UTF-8 while the catalogue gives Windows-1252, so expected texts are
// converted before the bytes are compared.
std::string Cp(const char* utf8) { return codepage::Utf8ToCp1252(utf8); }

// Row (1-based, absolute) of the console as UTF-8 text.
std::string Row(int row) {
  // Skips row - 1 line breaks to find where the row starts. The row must exist on the screen: past
  // the last break find gives npos, and npos + 1 is 0, which would start again at the first row.
  std::string text = console::ScreenText();
  size_t start = 0;
  for (int r = 1; r < row; ++r) start = text.find('\n', start) + 1;
  // On a last row without a line break the length comes from npos and is huge; substr cuts it to
  // the end of the text.
  return text.substr(start, text.find('\n', start) - start);
}

// Only trailing blanks go. Leading ones stay, so a test can still see the column where a text
// begins.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::ResetForTests();
    // The profile is shared by the whole process and the tests change its accents and line count,
    // so it is made fresh both here and in TearDown.
    config::Profile() = config::HostProfile{};
    WriteFamilySettings(dir / "QUIRVA.INI", "[QUIRVA]\nPGMQUIRVA=" + dir.path() +
                                                 "\n[TRADUTOR]\nDIRLETRAS=" + dir.path() +
                                                 "/letras\nDIRDIFONES=" + kVoiceFolder + "\n");
    // The sounds folder starts empty, so a message is spoken unless the test first writes a WAV
    // file named after its key. StartSpeech comes last because it is given this folder.
    std::filesystem::create_directories(dir / "sons");
    std::filesystem::create_directories(dir / "letras");
    speech::StartSpeech(3, dir / "sons");
  }
  void TearDown() override {
    console::ResetForTests();
    config::Profile() = config::HostProfile{};
  }
  // Gives the whole log since the test began, not just what is new, so a later check must repeat
  // the earlier lines. No file yet counts as nothing said.
  std::string Log() const { return testsupport::FileExists(log) ? ReadFile(log) : ""; }

  // The order matters: log is built from dir, and the variables below take their values from both.
  // All of them are set before SetUp runs.
  TempDir dir;
  std::string log = dir / "fala.log";
  ScopedEnv home{"QUIRVA_HOME", dir.path().c_str()};
  ScopedEnv headless{"ECOTERM_CONSOLE", "headless"};
  ScopedEnv keys{"ECOTERM_KEYS", nullptr};
  ScopedEnv audio{"ECOTERM_AUDIO", "null"};
  ScopedEnv speechLog{"ECOTERM_SPEECH_LOG", log.c_str()};
};

TEST_F(MessagesTest, CatalogueTextsExactly) {
  const struct {
    const char* key;
    const char* text;  // UTF-8
  } cases[] = {
      {"TNINIC", "Ecoterm - Quarel - v."},
      {"TNNOMCOM", "Nome do computador: "},
      {"TNCNFPAD", "Configuração padrão (s/n) ? "},
      {"TNPORTA", "Qual a porta TCP/IP (enter se não souber) ? "},
      {"TNARQNAO", "Arquivo não existe.  Operação cancelada."},
      {"TNTRUNC", "Houve um erro na gravação.  Arquivo foi truncado."},
      {"TNERRCOM", "Não consegui ativar o sistema de comunicações do micro"},
      {"TNCONCAI", "Conexão remota caiu !"},
      {"TNCONENC", "Conexão encerrada pelo computador remoto"},
      {"TNCONPER", "Conexão perdida"},
      {"TNOK", "OK"},
      {"TNAJUT12", "ALT F12 - fala botões se terminal HP"},
      {"TNAJCIMA", "ALT CIMA   lê linha superior ao cursor"},
      {"TNAJUEND", "ALT END    le linha 22 (status do lynx)"},
      {"TNAJSINS", "SHIFT INS  envia para o servidor a área de transferência"},
      {"TNAJALT", "Teclas ALT obedecem à programação do usuário"},
      {"TNTECF4", "ALT F1 Ajuda ALT F4 desliga"},
      {"TNFIMCHV", "Posicione o cursor no fim da chave   "},
      {"TNOKPRG", "Programação ok                       "},
      {"TNMODFAL", "Modo de fala: normal, lynx, verborragico, calado, mudo ou acompanhar ? "},
      {"TNAJUCF8", "CLT ALT F8  fala dia"},
      {"TNCENVTC", "Envia teclagem só no Enter"},
      {"TNCARQTL", "Arquivo para guardar de telas"},
  };
  // The comparison is byte for byte, so double blanks inside a text and blanks at its end count
  // too.
  for (const auto& c : cases) EXPECT_EQ(messages::MessageText(c.key), Cp(c.text)) << c.key;
}

TEST_F(MessagesTest, EveryKeyHasItsText) {
  const char* keys[] = {
      "TNINIC",   "TNNOMCOM", "TNPROCAN", "TNCNFPAD", "TNPORTA",  "TNPORT23", "TNERRDIG",
      "TNGCRLF",  "TNFIMPRG", "TNVELFAL", "TNSOLET",  "TNNOMENV", "TNENVCAN", "TNARQNAO",
      "TNTRANSM", "TNTERTRA", "TNNOMREC", "TNRECCAN", "TNERRARQ", "TNTCESCR", "TNTRUNC",
      "TNGRAV",   "TNAGRAV",  "TNARGRAV", "TNERGRAV", "TNCNFFIM", "TNERRCOM", "TNNAOSOQ",
      "TNERBIND", "TNSEMSRV", "TNNAOCON", "TNCONOK",  "TNCOMUNI", "TNCONCAI", "TNOK",
      "TNRECTEL", "TNAJUT1",  "TNAJUT2",  "TNAJUT3",  "TNAJUT4",  "TNAJUT5",  "TNAJUT6",
      "TNAJUT7",  "TNAJUT8",  "TNAJUT9",  "TNAJUT10", "TNAJUT11", "TNAJUT12", "TNAPTENT",
      "TNOUTCMD", "TNAJCIMA", "TNAJBAIX", "TNAJUESQ", "TNAJUDIR", "TNAJUHOM", "TNAJUEND",
      "TNAJUPUP", "TNAJUPDN", "TNAJUCF3", "TNAJUCF5", "TNAJCINS", "TNAJSINS", "TNAJALT",
      "TNTECF4",  "TNACUTEC", "TNUSACHV", "TNLETPRG", "TNINICHV", "TNFIMCHV", "TNINIARE",
      "TNFIMARE", "TNLESOLG", "TNOKPRG",  "TNNAOPRG", "TNRECLNX", "TNMODFAL", "TNMODFA1",
      "TNUSACEN", "TNLNXLIG", "TNLNXDLG", "TNAJUCF8", "TNAJUC11", "TNCHVEXI", "TNINFBUS",
      "TNCHOST",  "TNCPORTA", "TNCVELOC", "TNCSOLET", "TNCTTERM", "TNCNLIN",  "TNCCLBIP",
      "TNCACENT", "TNCMODOF", "TNCENVTC", "TNCECRLF", "TNCPGUPC", "TNCDELAY", "TNCARQAL",
      "TNCARQLX", "TNCARQTL", "TNERRALT", "TNCESPFA", "TNCCODIF", "TNCPROTO", "TNCTAMJA",
      "TNCTECLA", "TNCUSUAR", "TNERRINI", "TNSAIFRM", "TNSEMCLP", "TNSSHACE", "TNSSHCAI",
      "TNSSHCAN", "TNSSHERR", "TNSSHGRD", "TNSSHKHE", "TNSSHMET", "TNSSHMUD", "TNSSHNAC",
      "TNSSHNEG", "TNSSHNGR", "TNSSHNOV", "TNSSHOUT", "TNSSHREC", "TNSSHSEN", "TNSSHTER",
      "TNSSHTMP", "TNCONCAN", "TNCTEMPO", "TNALTINT", "TNARQREC", "TNFALSIS",
      "TNCRITMO", "TNRITMO",
      "TNCECOCU", "TNCECOPA", "TNCPONTU", "TNCRECUO", "TNHISFAL", "TNHISVAZ",
      "TNCONENC", "TNCONPER", "TNRECONE", "TNSSHANT", "TNSSHATU", "TNSSHTRO", "TNAVACOM",
  };
  // The list is the catalogue's, no key more or less.
  std::set<std::string> catalogue;
  for (const auto& entry : messages::CatalogueEntries()) catalogue.insert(entry.first);
  // Comparing sets checks both directions: a key missing from the list fails as surely as one
  // missing from the catalogue. The order of the list does not matter.
  EXPECT_EQ(std::set<std::string>(std::begin(keys), std::end(keys)), catalogue);
  for (const char* key : keys) {
    std::string text = messages::MessageText(key);
    EXPECT_FALSE(text.empty()) << key;
    // The text given for an unknown key is not empty, so the check above would let it through;
    // this one catches it.
    EXPECT_EQ(text.find("Mensagem invalida"), std::string::npos) << key;
  }
}

TEST_F(MessagesTest, StatusLineProgrammingTextsShareOneLength) {
  // Each covers whatever the one before it left on the StatusLine.
  for (const char* key :
       {"TNUSACHV", "TNINICHV", "TNFIMCHV", "TNINIARE", "TNFIMARE", "TNOKPRG", "TNNAOPRG"})
    EXPECT_EQ(messages::MessageText(key).size(), 37u) << key;
}

TEST_F(MessagesTest, UnknownKeyGivesTheInvalidMessage) {
  EXPECT_EQ(messages::MessageText("TNXYZ"), "--> Mensagem invalida: TNXYZ");
  EXPECT_EQ(messages::MessageText("tnok"), "--> Mensagem invalida: tnok");  // keys are exact
  EXPECT_EQ(messages::MessageText(""), "--> Mensagem invalida: ");
  // TNDEL names a sound, used by the MessageSound tests below, but has no text in the catalogue.
  EXPECT_EQ(messages::MessageText("TNDEL"), "--> Mensagem invalida: TNDEL");
}

TEST_F(MessagesTest, AccentsOffGiveOemText) {
  config::Profile().useAccents = false;
  EXPECT_EQ(messages::MessageText("TNCONOK"), "Conex\xc6o realizada");  // CP850 ã
  // Checked against the converter here and against literal bytes next, so a mistake in the
  // converter cannot hide by appearing on both sides.
  EXPECT_EQ(messages::MessageText("TNAJALT"),
            codepage::AnsiToOem(Cp("Teclas ALT obedecem à programação do usuário")));
  EXPECT_EQ(messages::MessageText("TNAJALT"),
            "Teclas ALT obedecem \x85 programa\x87\xc6o do usu\xa0rio");
  EXPECT_EQ(messages::MessageText("TNOK"), "OK");
  EXPECT_EQ(messages::MessageText("TNXYZ"), "--> Mensagem invalida: TNXYZ");
  // The switch is followed at each call: the same key gives Windows-1252 bytes again as soon as
  // accents are back on.
  config::Profile().useAccents = true;
  EXPECT_EQ(messages::MessageText("TNCONOK"), "Conex\xe3o realizada");  // CP1252 ã
}

TEST_F(MessagesTest, SayMessageSpeaksWithoutRecording) {
  // The second argument is the number of line breaks after the text: 1 leaves the cursor at the
  // start of row 2.
  messages::SayMessage("TNCONOK", 1);
  EXPECT_EQ(Trimmed(Row(1)), "Conexão realizada");
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::CursorRow(), 2);
  EXPECT_EQ(Log(), "speak\tConexão realizada\n");
}

TEST_F(MessagesTest, SayMessagePlaysTheRecording) {
  // The file holds just four bytes and no sound. Its presence under the key's name is enough to
  // choose the recording, and the log then has a sound line with the key and the text instead of a
  // speak line.
  WriteFile(dir / "sons/TNCONOK.wav", "RIFF");
  messages::SayMessage("TNCONOK", 2);
  EXPECT_EQ(Trimmed(Row(1)), "Conexão realizada");
  EXPECT_EQ(console::CursorRow(), 3);
  EXPECT_EQ(Log(), "sound\tTNCONOK\tConexão realizada\n");
}

TEST_F(MessagesTest, SayMessageWithoutLineBreakStaysOnTheLine) {
  messages::SayMessage("TNNOMCOM", 0);
  // The prompt is 20 characters long with its last blank, so the cursor stands at column 21.
  EXPECT_EQ(console::CursorColumn(), 21);  // after the prompt's trailing blank
  EXPECT_EQ(console::CursorRow(), 1);
}

TEST_F(MessagesTest, SayMessageOfAnUnknownKeyShowsAndSpeaksIt) {
  messages::SayMessage("TNXYZ", 0);
  EXPECT_EQ(Trimmed(Row(1)), "--> Mensagem invalida: TNXYZ");
  // After the whole text, the punctuation marks in it are named one by one as letters: two
  // hyphens, the greater-than sign and the colon.
  EXPECT_EQ(Log(),
            "speak\t--> Mensagem invalida: TNXYZ\nletter\t-\nletter\t-\nletter\t>\nletter\t:\n");
}

TEST_F(MessagesTest, AccentsOffShowOemButSpeakTheText) {
  config::Profile().useAccents = false;
  // The screen now holds code page 850 bytes, and the OEM font makes ScreenText read them as such,
  // so Row still gives the accented text.
  console::SetOemFont(true);
  messages::SayMessage("TNCONOK", 0);
  // "Conex" fills columns 1 to 5, so the accented letter is at column 6.
  EXPECT_EQ(console::CharAt(6, 1), 0xC6);
  EXPECT_EQ(Trimmed(Row(1)), "Conexão realizada");
  // The voice gets the Windows-1252 text, not the console's bytes.
  EXPECT_EQ(Log(), "speak\tConexão realizada\n");
}

TEST_F(MessagesTest, StatusMessageSavesAndRestores) {
  config::Profile().lines = 24;
  console::ClearRegion();
  // The region is opened to row 25 so that the fixed text at the right can be written there, then
  // narrowed to the 24 lines of the host's screen before the message is shown.
  console::SetRegion(1, 1, 80, 25);
  console::MoveCursor(52, 25);
  console::Write("ALT F1 Ajuda ALT F4 desliga");
  console::SetRegion(1, 1, 80, 24);
  console::SetForeground(3);
  console::SetBackground(0);
  // The colour, region and cursor set here are what clearing the message must bring back.
  const uint8_t attr = console::CurrentAttr();
  console::MoveCursor(10, 5);

  messages::StatusMessage("TNGRAV");
  EXPECT_EQ(Row(25).substr(0, 16), "Arquivo gravado.");
  for (int column = 1; column <= 16; ++column)
    EXPECT_EQ(console::AttrAt(column, 25), 0x4F) << column;
  // SetRegion counts from 1 but RegionBounds from 0, so bottom 24 is row 25. After the clearing
  // below, top 0 and bottom 23 are rows 1 to 24.
  EXPECT_EQ(console::RegionBounds().bottom, 24);  // the StatusLine region stays until cleared
  EXPECT_EQ(Log(), "speak\tArquivo gravado.\nletter\t.\n");

  // An empty key clears the message and restores the saved state.
  messages::StatusMessage("");
  // Clearing leaves the text from column 52 on: 51 blanks, 27 characters and 2 blanks make the 80
  // columns.
  EXPECT_EQ(Row(25), std::string(51, ' ') + "ALT F1 Ajuda ALT F4 desliga" + std::string(2, ' '));
  for (int column = 1; column <= 49; ++column)
    EXPECT_EQ(console::AttrAt(column, 25) & 0xF0, 0) << column;
  EXPECT_EQ(console::CurrentAttr(), attr);
  EXPECT_EQ(console::RegionBounds().top, 0);
  EXPECT_EQ(console::RegionBounds().bottom, 23);
  EXPECT_EQ(console::CursorColumn(), 10);
  EXPECT_EQ(console::CursorRow(), 5);
  EXPECT_EQ(Log(), "speak\tArquivo gravado.\nletter\t.\n");  // clearing says nothing
}

TEST_F(MessagesTest, SecondStatusMessageOverwritesTheSaveArea) {
  config::Profile().lines = 24;
  console::SetRegion(1, 1, 80, 24);
  console::MoveCursor(3, 4);
  messages::StatusMessage("TNLNXLIG");
  messages::StatusMessage("TNLNXDLG");  // the first one's saved place is lost
  messages::StatusMessage("");
  // Back where the first message ended, not at 3, 4.
  EXPECT_EQ(console::CursorColumn(), 1 + (int)std::string("Modo lynx ligado").size());
}

TEST_F(MessagesTest, StatusLineFollowsTheScreenLines) {
  config::Profile().lines = 30;
  // The message goes on row lines + 1, so the screen needs 31 rows for 30 lines.
  console::SetScreenRows(31);
  messages::StatusMessage("TNOK");
  EXPECT_EQ(Row(31).substr(0, 2), "OK");
  messages::StatusMessage("");
  EXPECT_EQ(console::RegionBounds().bottom, 29);
}

// A missing recording is told on the StatusLine, never over the host's
// screen, and the cursor, colour and region stay as they were.
TEST_F(MessagesTest, MessageSoundMissingIsToldOnTheStatusLineAndSpelled) {
  console::MoveCursor(5, 3);
  // Two characters from column 5 leave the cursor at column 7, the place expected after the
  // message.
  console::Write("ab");
  const uint8_t attr = console::CurrentAttr();
  messages::MessageSound("TNDEL");
  const int status = config::Profile().lines + 1;
  EXPECT_EQ(Trimmed(Row(status)), "Faltou som TNDEL");
  for (int row = 1; row < status; ++row) EXPECT_EQ(Trimmed(Row(row)), row == 3 ? "    ab" : "") << row;
  EXPECT_EQ(console::CursorColumn(), 7);
  EXPECT_EQ(console::CursorRow(), 3);
  EXPECT_EQ(console::CurrentAttr(), attr);
  // The bottom bound counts from 0: with 24 lines, status is 25 and the bound is 23, the last of
  // the host's rows.
  EXPECT_EQ(console::RegionBounds().bottom, status - 2);
  // The words are spoken but the key is spelled, as it is a name and not a word.
  EXPECT_EQ(Log(), "speak\tFaltou som\nspell\tTNDEL\n");
}

TEST_F(MessagesTest, MessageSoundPlaysTheRecording) {
  WriteFile(dir / "sons/TNDEL.wav", "RIFF");
  messages::MessageSound("TNDEL");
  EXPECT_EQ(Trimmed(Row(1)), "");
  // Unlike SayMessage, the sound line carries no text, and nothing is written on the screen's
  // first row.
  EXPECT_EQ(Log(), "sound\tTNDEL\n");
}

}  // namespace
