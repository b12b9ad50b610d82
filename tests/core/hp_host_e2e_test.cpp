// An HP host over a live Telnet link (TERMINAL=HP700): a host program
// behind Debian's telnetd draws a form with fields, defines function keys
// and their labels and writes on the message line; the program's screen
// dumps and speech log show what a user sees and hears, and the host's log
// shows what the keys sent.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "support/ecoterm_run.h"
#include "support/telnet_host.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// How long the test waits for each thing to be heard or received.
constexpr int kStepLimitMs = 60000;

// The host: a raw terminal, every byte it gets kept in the file argv[1].
// A client form (name and city, Down goes from one to the other, F1 saves),
// F2 as the host defined it lists the clients, PgDn ends the list, Ctrl+F1
// asks for help, F8 leaves. Where the test must hear something before the
// user goes on, the host waits for a byte on the FIFO argv[2].
constexpr const char* kHpHost = R"(import os, select, sys, termios, tty
tty.setraw(0, termios.TCSANOW)
log = open(sys.argv[1], "ab", buffering=0)
go = os.open(sys.argv[2], os.O_RDONLY)

def wait_go():
    os.read(go, 1)

def out(b):
    os.write(1, b)

def key():
    c = os.read(0, 1)
    if not c:
        sys.exit(0)
    log.write(c)
    return c

def sequence():
    c = key()
    if c != b"\x1b":
        return c
    c += key()
    if c[1:] in b"pqrstuvw":
        c += key()
    return c

def at(row, column):
    out(b"\x1b&a%dr%dC" % (row, column))

def message(text):
    b = text.encode("cp1252")
    out(b"\x1b&j%dL" % len(b) + b)

def label(k, text):
    b = text.encode("cp1252")
    out(b"\x1b&f1a%dk%dD" % (k, len(b)) + b)

def send_string(k, text):
    b = text.encode("cp1252")
    out(b"\x1b&f%dk%dL" % (k, len(b)) + b)

def field(row, column, name):
    at(row, column)
    out(name.encode("cp1252") + b" \x1b&dB" + b" " * 20 + b"\x1b&d@")

def typed_until_go():
    text = b""
    while True:
        if 0 not in select.select([0, go], [], [])[0]:
            wait_go()
            return text
        c = sequence()
        if c[0] >= 32:
            text += c
            out(c)

def typed_until(end):
    text = b""
    while True:
        c = sequence()
        if c == end:
            return text
        if c[0] >= 32:
            text += c
            out(c)

out(b"\x1bH\x1bJCADASTRO DE CLIENTES")
field(2, 0, "Nome:")
field(4, 0, "Cidade:")
label(1, "Gravar  cliente")
label(2, "Listar")
label(8, "Sair")
send_string(2, "LISTA")
out(b"\x1b&jB")
at(2, 6)
wait_go()
message("Preencha o nome")
name = typed_until(b"\x1bB")
at(4, 8)
city = typed_until_go()
at(21, 0)
out(b"campos completos")
at(4, 8 + len(city))
wait_go()
at(22, 0)
out(b"Tecle F1")
at(4, 8 + len(city))
while sequence() != b"\x1bp\r":
    pass
message("Cliente gravado")
got = b""
while not got.endswith(b"LISTA"):
    got += key()
out(b"\x1bH\x1bJLISTA DE CLIENTES\r\n\r\n")
out(b"  " + name + b" - " + city + b"\r\n")
out("  José - São Paulo\r\n".encode("cp1252"))
label(1, "Voltar")
message("2 clientes")
while sequence() != b"\x1bU":
    pass
message("Fim da lista")
while sequence() != b">":
    pass
while key() != b"\r":
    pass
message("Ajuda: F8 sai")
while sequence() != b"\x1bw\r":
    pass
out(b"\x1bH\x1bJATE LOGO")
while key():
    pass
)";

class HpHostE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = testsupport::PythonTelnetHostMissing(); !why.empty()) GTEST_SKIP() << why;
  }

  std::string Host() {
    WriteFile(dir / "hp.py", kHpHost);
    return testsupport::WriteHostScript(dir / "host.sh", "exec /usr/bin/python3 " + (dir / "hp.py") + " " +
                                                             (dir / "received") + " " + (dir / "go"));
  }

  // The FIFO's writing end, once the host has opened it for reading.
  int OpenGo() { return testsupport::OpenFifoForWriting(dir / "go", kStepLimitMs); }

  std::vector<std::string> Speech() { return testsupport::SpeechLogLines(dir / "speech"); }

  // The speak lines from line `from` of the log on, joined by blanks, once
  // they hold `wanted` (or the time is up).
  std::string Hear(size_t from, const std::string& wanted) {
    std::string joined;
    testsupport::WaitUntil(
        [&] {
          joined = testsupport::SpokenSince(Speech(), from);
          return joined.find(wanted) != std::string::npos;
        },
        kStepLimitMs);
    return joined;
  }

  TempDir dir;
  TempDir home;
};

// A row of labels as drawn: each key's 8 characters at its column.
std::string LabelRow(const std::vector<std::string>& eight) {
  static const int kColumns[8] = {2, 11, 20, 29, 44, 53, 62, 71};
  std::string row(80, ' ');
  for (int k = 0; k < 8; ++k) {
    std::string text = eight[size_t(k)];
    text.resize(8, ' ');
    row.replace(size_t(kColumns[k] - 1), 8, text);
  }
  return row;
}

// The words of a speech log line, one blank between them.
std::string Words(const std::string& line) {
  std::string out;
  for (char c : line) {
    const bool blank = c == ' ' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The same session in the normal mode and in the "acompanhar" mode: the
// screens, the keys and the messages are the same. In the "acompanhar" mode
// the form is read once drawn, and a field typed into (the host moving the
// cursor there only after the first letter was on its way) is spelled as it
// is echoed, not read again when the host goes quiet.
struct ModeCase {
  const char* mode;
  const char* form;  // what is heard of the form before the message; empty: nothing waited for
  const char* hint;  // what is heard when the city was typed and a hint came; empty: as above
};
const ModeCase kModes[] = {
    {"N", "", ""},
    {"A", "CADASTRO DE CLIENTES Nome Cidade", "campos completos"},
};

TEST_F(HpHostE2E, FormLabelsMessagesAndKeys) {
  for (const ModeCase& c : kModes) {
    SCOPED_TRACE(std::string("MODOFALA=") + c.mode);
    testsupport::Run({"rm", "-f", dir / "received", dir / "go"});
    ASSERT_EQ(mkfifo((dir / "go").c_str(), 0600), 0);
    testsupport::TelnetHost host(Host());
    ASSERT_NE(host.port(), 0);
    testsupport::WriteFamilySettings(
        home / "QUIRVA.INI",
        testsupport::HostSection(host.port(), std::string("TERMINAL=HP700\nMODOFALA=") + c.mode + "\n"));
    testsupport::EcotermRun o;
    std::thread program([&] {
      o = testsupport::RunEcotermHeadless(
          dir, home.path(), {},
          "{waitfor Preencha o nome}Ana{Down}Recife{waitfor Tecle F1}{dump}"
          "{F1}{waitfor Cliente gravado}{Alt+F12}{F2}{waitfor 2 clientes}{dump}"
          "{PgDn}{waitfor Fim da lista}{Ctrl+F1}{waitfor Ajuda}{F8}{waitfor ATE LOGO}{Alt+F4}s",
          180000);
    });
    const int go = OpenGo();
    EXPECT_GE(go, 0) << "the host never opened its FIFO";
    std::string hint;
    if (go >= 0) {
      auto release = [&] { EXPECT_EQ(write(go, "g", 1), 1); };
      // The form is drawn; the message asking for the name comes after it.
      if (*c.form) {
        EXPECT_NE(Hear(0, c.form).find(c.form), std::string::npos);
      }
      release();
      // The city was typed and echoed: a hint below the fields, then, once
      // it was heard, the prompt for F1.
      EXPECT_TRUE(testsupport::WaitUntil(
          [&] { return testsupport::ReadFile(dir / "received").find("Recife") != std::string::npos; },
          kStepLimitMs));
      const size_t from = Speech().size();
      release();
      if (*c.hint) hint = Hear(from, c.hint);
      release();
      close(go);
    }
    program.join();
    ASSERT_EQ(o.status, 0) << o.output << "\nspeech:\n" << o.SpeechText();
    EXPECT_EQ(hint, c.hint) << o.SpeechText();

    // Each key reached the host as an HP terminal sends it: the letters,
    // Down ESC B, F1 its default ESC p CR, F2 the text the host gave it,
    // PgDn ESC U, Ctrl+F1 ">F1" CR, F8 ESC w CR.
    EXPECT_EQ(testsupport::ReadFile(dir / "received"),
              "Ana\x1b" "BRecife\x1bp\rLISTA\x1bU>F1\r\x1bw\r");

    // The form as the user filled it in, the message, and the labels the
    // host defined in two rows of eight (the others keep their defaults).
    ASSERT_GE(o.screens.size(), 3u);
    const testsupport::Screen& form = o.screens[0];
    ASSERT_EQ(form.size(), 29u);
    EXPECT_EQ(form[0].rfind("CADASTRO DE CLIENTES", 0), 0u) << form[0];
    EXPECT_EQ(form[2].rfind("Nome: Ana ", 0), 0u) << form[2];
    EXPECT_EQ(form[4].rfind("Cidade: Recife ", 0), 0u) << form[4];
    EXPECT_EQ(form[25].rfind("Preencha o nome", 0), 0u) << form[25];
    EXPECT_EQ(form[26], LabelRow({"Gravar", "Listar", "   f3", "   f4", "   f5", "   f6", "   f7", "Sair"}));
    EXPECT_EQ(form[27], LabelRow({"cliente", "", "", "", "", "", "", ""}));

    // The list F2 brought, with its accents, and the label the host changed.
    const testsupport::Screen& list = o.screens[1];
    ASSERT_EQ(list.size(), 29u);
    EXPECT_EQ(list[0].rfind("LISTA DE CLIENTES", 0), 0u) << list[0];
    EXPECT_EQ(list[2].rfind("  Ana - Recife", 0), 0u) << list[2];
    EXPECT_EQ(list[3].rfind("  José - São Paulo", 0), 0u) << list[3];
    EXPECT_EQ(list[25].rfind("2 clientes", 0), 0u) << list[25];
    EXPECT_EQ(list[26], LabelRow({"Voltar", "Listar", "   f3", "   f4", "   f5", "   f6", "   f7", "Sair"}));

    // Heard: every message the host wrote, once and in order; the typed
    // letters as they were echoed, and nothing else while typing.
    const std::vector<std::string> messages = {"Preencha o nome", "Cliente gravado", "2 clientes",
                                               "Fim da lista", "Ajuda: F8 sai"};
    for (size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(o.Count("speak\t" + messages[i]), 1) << messages[i] << "\n" << o.SpeechText();
      if (i > 0) {
        EXPECT_LT(o.Index("speak\t" + messages[i - 1]), o.Index("speak\t" + messages[i]));
      }
    }
    std::string letters;
    for (int i = o.Index("speak\tPreencha o nome") + 1; i >= 1 && i < o.Index("speak\tCliente gravado"); ++i)
      if (o.speech[size_t(i)].rfind("letter\t", 0) == 0) letters += o.speech[size_t(i)].substr(7);
    EXPECT_EQ(letters, "AnaRecife") << o.SpeechText();
    // What was typed is not read again as a change of the screen.
    EXPECT_EQ(o.Count("speak\tAna"), 0) << o.SpeechText();
    EXPECT_EQ(o.Count("speak\tRecife"), 0) << o.SpeechText();

    // ALT F12: each key's name and its two rows of label, as they were then.
    const std::vector<std::string> labels = {"F1 Gravar cliente", "F2 Listar", "F3 f3", "F4 f4",
                                             "F5 f5",             "F6 f6",     "F7 f7", "F8 Sair"};
    std::vector<std::string> said;
    for (const std::string& line : o.speech)
      if (said.size() < labels.size() && (!said.empty() || Words(line).rfind("speak F1 ", 0) == 0) &&
          line.rfind("speak\t", 0) == 0)
        said.push_back(Words(line).substr(6));
    EXPECT_EQ(said, labels) << o.SpeechText();
  }
}

}  // namespace
