// The message catalogue: every prompt, confirmation and error, by key.
#include "base/message_catalogue.h"

#include <unordered_map>

#include "base/codepage.h"
#include "base/host_profile.h"

namespace messages {
namespace {

struct Entry {
  const char* key;
  const char* text;  // UTF-8 here; CP1252 once loaded
};

// Trailing blanks are part of the texts: prompts end in one, and some
// StatusLine texts are padded to cover a longer text shown before them.
constexpr Entry kCatalogue[] = {
    {"TNINIC", "Ecoterm - Quarel - v."},
    {"TNNOMCOM", "Nome do computador: "},
    {"TNPROCAN", "Programa cancelado"},
    {"TNCNFPAD", "Configuração padrão (s/n) ? "},
    {"TNPORTA", "Qual a porta TCP/IP (enter se não souber) ? "},
    {"TNPORT23", "Usando porta 23"},
    {"TNERRDIG", "Erro de digitação"},
    {"TNGCRLF", "Enter gera CRLF ? "},
    {"TNFIMPRG", "Programa terminado"},
    {"TNVELFAL", "Qual a velocidade de fala de 1 a 5 ? "},
    {"TNSOLET", "Soletra digitacao (s/n) ? "},
    {"TNNOMENV", "Qual o nome do arquivo de texto a enviar ? "},
    {"TNENVCAN", "Envio cancelado."},
    {"TNARQNAO", "Arquivo não existe.  Operação cancelada."},
    {"TNTRANSM", "Transmitindo..."},
    {"TNTERTRA", "Terminei transmissao."},
    {"TNNOMREC", "Qual o nome do arquivo de texto a receber ? "},
    {"TNRECCAN", "Recepção cancelada."},
    {"TNERRARQ", "Erro ao criar arquivo. Recepcao cancelada"},
    {"TNTCESCR", "Tecle ESC para finalizar a recepção do arquivo"},
    {"TNTRUNC", "Houve um erro na gravação.  Arquivo foi truncado."},
    {"TNGRAV", "Arquivo gravado."},
    {"TNAGRAV", "Autogravacao ativada"},
    {"TNARGRAV", "Arquivo gravado"},
    {"TNERGRAV", "Erro de gravacao"},
    {"TNCNFFIM", "Confirma fim (s/n)"},
    {"TNERRCOM", "Não consegui ativar o sistema de comunicações do micro"},
    {"TNNAOSOQ", "Não consegui criar soquete"},
    {"TNERBIND", "Não consegui alocar porta (bind)"},
    {"TNSEMSRV", "Não consegui achar um servidor com este nome"},
    {"TNNAOCON", "Não consegui realizar a conexao"},
    {"TNCONOK", "Conexão realizada"},
    {"TNCOMUNI", "Tentando conexão..."},
    {"TNCONCAI", "Conexão remota caiu !"},
    {"TNOK", "OK"},
    {"TNRECTEL", "Arquivando pagina www"},
    {"TNAJUT1", "ALT F1  ajuda"},
    {"TNAJUT2", "ALT F2  transmite um arquivo"},
    {"TNAJUT3", "ALT F3  ativa auto-arquivamento"},
    {"TNAJUT4", "ALT F4  desligamento"},
    {"TNAJUT5", "ALT F5  modo lynx"},
    // Stops speech at once; nothing goes to the host.
    {"TNAJUT6", "ALT F6  silêncio"},
    {"TNAJUT7", "ALT F7  limpa tela"},
    {"TNAJUT8", "ALT F8  fala hora"},
    {"TNAJUT9", "ALT F9  ativa leitor de tela"},
    {"TNAJUT10", "ALT F10 programa teclas"},
    {"TNAJUT11", "ALT F11 auto-busca com setas"},
    {"TNAJUT12", "ALT F12 - fala botões se terminal HP"},
    {"TNAPTENT", "Aperte Enter para continuar"},
    {"TNOUTCMD", "Outros comandos"},
    {"TNAJCIMA", "ALT CIMA   lê linha superior ao cursor"},
    {"TNAJBAIX", "ALT BAIXO  lê toda tela"},
    {"TNAJUESQ", "ALT ESQ    lê trecho a esquerda do cursor"},
    {"TNAJUDIR", "ALT DIR    lê trecho a direita do cursor"},
    {"TNAJUHOM", "ALT HOME   lê a linha invertida da tela"},
    {"TNAJUEND", "ALT END    le linha 22 (status do lynx)"},
    {"TNAJUPUP", "ALT PGUP   lê linha 1"},
    {"TNAJUPDN", "ALT PGDN   lê linha 24"},
    {"TNAJUCF3", "CTL F3     ativa auto arquivamento"},
    {"TNAJUCF5", "CTL ALT F5  configura modo de operação"},
    {"TNAJCINS", "CTL INS    copia tela para área de transferência"},
    {"TNAJSINS", "SHIFT INS  envia para o servidor a área de transferência"},
    {"TNAJALT", "Teclas ALT obedecem à programação do usuário"},
    {"TNTECF4", "ALT F1 Ajuda ALT F4 desliga"},
    {"TNACUTEC", "Envia apenas ao teclar enter ? "},
    {"TNUSACHV", "Usa algum campo para ativar a tecla ?"},
    {"TNLETPRG", "Pressione a letra a programar"},
    {"TNINICHV", "Posicione o cursor no início da chave"},
    {"TNFIMCHV", "Posicione o cursor no fim da chave   "},
    {"TNINIARE", "Posicione o cursor no início da area "},
    {"TNFIMARE", "Posicione o cursor no fim da area    "},
    {"TNLESOLG", "Ler, soletrar ou gravar ?    "},
    {"TNOKPRG", "Programação ok                       "},
    {"TNNAOPRG", "Programação cancelada                "},
    {"TNRECLNX", "Recepção estilo Comum ou Lynx?"},
    {"TNMODFAL", "Modo de fala: normal, lynx, verborragico, calado, mudo ou acompanhar ? "},
    {"TNMODFA1", "Modo de fala: "},
    // Said on entering the quick settings.
    {"TNSAIFRM", "Enter passa ao campo seguinte; ESC termina e grava."},
    {"TNUSACEN", "Usa letras com acentos? "},
    {"TNLNXLIG", "Modo lynx ligado"},
    {"TNLNXDLG", "Modo lynx desligado"},
    {"TNAJUCF8", "CLT ALT F8  fala dia"},
    {"TNAJUC11", "ALT SHIFT F11 repete auto-busca"},
    {"TNCHVEXI", "Chave existe, soma, reprograma, apaga ou ESC ? "},
    {"TNINFBUS", "Informe texto a auto-buscar"},
    {"TNCHOST", "Nome ou endereço remoto:"},
    {"TNCPORTA", "Porta"},
    {"TNCVELOC", "Velocidade de 1 a 5"},
    {"TNCSOLET", "Soletra digitação"},
    {"TNCTTERM", "VT100, HP ou TI200"},
    {"TNCNLIN", "Número de linhas"},
    {"TNCCLBIP", "Coluna do bip"},
    {"TNCACENT", "Apresenta acentos na tela"},
    {"TNCMODOF", "Modo de fala"},
    {"TNCENVTC", "Envia teclagem só no Enter"},
    {"TNCECRLF", "Enter gera CRLF"},
    {"TNCPGUPC", "PAGE UP usa Control"},
    {"TNCDELAY", "Espera (ms) na busca"},
    {"TNCARQAL", "Arquivo de definição dos ALT"},
    {"TNCARQLX", "Arquivo de armazenagem no Lynx"},
    {"TNCARQTL", "Arquivo para guardar de telas"},
    {"TNCESPFA", "Espera (ms) antes de ler, no acompanhar"},
    {"TNCPROTO", "Protocolo (TELNET ou SSH)"},
    {"TNCUSUAR", "Usuário (SSH)"},
    {"TNCCODIF", "Codificação (CP1252, CP850 ou UTF-8)"},
    {"TNCTECLA", "Teclas enviadas (VT100 ou XTERM)"},
    {"TNCTAMJA", "Envia o tamanho da tela"},
    {"TNCTEMPO", "Tempo limite de conexão (segundos)"},
    {"TNCRITMO", "Ritmo da fala (%, 100 normal)"},
    {"TNRITMO", "Qual o ritmo da fala, de 50 a 500 por cento (100 normal) ? "},
    {"TNCECOCU", "Fala o que o cursor alcança"},
    {"TNCECOPA", "Fala a palavra digitada"},
    {"TNCPONTU", "Pontuação (NENHUMA, ALGUMA, MAIOR ou TODA)"},
    {"TNCRECUO", "Anuncia o recuo das linhas"},
    // The walk through what was said: its title, and when nothing was said.
    {"TNHISFAL", "Histórico da fala"},
    {"TNHISVAZ", "Nada foi dito ainda"},
    // The ALT-key file loader's read error; the number of definitions read
    // follows it.
    {"TNERRALT", "Erro ao ler o arquivo das teclas ALT. Definições lidas:"},
    // Saving an ALT key into a file that holds records that cannot be read.
    {"TNALTINT", "O arquivo das teclas ALT tem erros e não foi alterado"},
    // A file for host text that is a link, or another user's, in a folder
    // anyone may write to (such as /tmp).
    {"TNARQREC", "Arquivo recusado: link ou arquivo de outro usuário em pasta compartilhada"},
    // Said when no voice can start, before the cause is shown; its recorded
    // sound is what is left to speak with.
    {"TNERRINI", "Erro de inicialização da voz."},
    // The external voice missed its time limit or its service went away;
    // the diphone voice says this and speaks from then on.
    {"TNFALSIS", "Voz do sistema não responde; usando a voz interna"},
    // Ctrl+Insert or Shift+Insert where the display has no clipboard.
    {"TNSEMCLP", "Área de transferência indisponível"},
    // Connecting to a host by SSH.
    {"TNSSHNEG", "Falha na negociação SSH com o computador remoto"},
    {"TNSSHNOV", "Computador remoto desconhecido. Impressão digital da chave:"},
    {"TNSSHACE", "Confia neste computador e guarda a chave (s/n)? "},
    {"TNSSHGRD", "Chave guardada em known_hosts"},
    {"TNSSHNGR", "Não consegui guardar a chave em known_hosts"},
    {"TNSSHREC", "Chave não aceita, conexão cancelada"},
    {"TNSSHMUD", "Atenção: a chave do computador remoto mudou! Pode ser um ataque. Conexão recusada; confira a chave com o administrador e corrija o known_hosts"},
    {"TNSSHOUT", "Atenção: o computador remoto mostrou uma chave de outro tipo que a guardada em known_hosts. Conexão recusada"},
    {"TNSSHKHE", "Não consegui ler o arquivo known_hosts. Conexão recusada"},
    {"TNSSHSEN", "Senha: "},
    {"TNSSHERR", "Senha incorreta"},
    {"TNSSHNAC", "Acesso negado pelo computador remoto"},
    {"TNSSHCAI", "O computador remoto encerrou a conexão durante a entrada"},
    {"TNSSHCAN", "Entrada cancelada"},
    {"TNSSHMET", "O computador remoto não aceita senha nem chave"},
    {"TNSSHTER", "Não consegui abrir o terminal no computador remoto"},
    {"TNSSHTMP", "O computador remoto não respondeu"},
    {"TNCONCAN", "Conexão cancelada"},
    // The link ended and the program stays with the last screen.
    {"TNCONENC", "Conexão encerrada pelo computador remoto"},
    {"TNCONPER", "Conexão perdida"},
    {"TNRECONE", "Enter conecta de novo, ALT F4 sai"},
    // Asked when the user connects again after a changed host key.
    {"TNSSHANT", "Chave guardada em known_hosts:"},
    {"TNSSHATU", "Chave que o computador remoto mostra agora:"},
    {"TNSSHTRO", "Aceita a nova chave no lugar da guardada (s/n)? "},
    // Said at the first start in the acompanhar mode a shell host is given.
    {"TNAVACOM", "Modo de fala acompanhar: o que o computador remoto escreve é lido quando ele para. Para mudar o modo, Ctrl ALT F5."},
};

const std::unordered_map<std::string, std::string>& Catalogue() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<std::string, std::string>;
    for (const Entry& e : kCatalogue) t->emplace(e.key, codepage::Utf8ToCp1252(e.text));
    return t;
  }();
  return *table;
}

}  // namespace

std::string KnownMessageText(const std::string& key) {
  const auto& table = Catalogue();
  auto it = table.find(key);
  return it != table.end() ? it->second : std::string();
}

namespace {

// The text in Windows-1252, whatever the character set of the console.
std::string AnsiText(const std::string& key) {
  const auto& table = Catalogue();
  auto it = table.find(key);
  if (it != table.end()) return it->second;
  return "--> Mensagem invalida: " + key;
}

std::string ForConsole(const std::string& ansi) {
  return config::Profile().useAccents ? ansi : codepage::AnsiToOem(ansi);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> CatalogueEntries() {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const Entry& e : kCatalogue) entries.emplace_back(e.key, codepage::Utf8ToCp1252(e.text));
  return entries;
}

std::string MessageText(const std::string& key) { return ForConsole(AnsiText(key)); }

std::string AnsiMessageText(const std::string& key) { return AnsiText(key); }

}  // namespace messages
