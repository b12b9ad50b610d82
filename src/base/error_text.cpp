/*
 * Turns errno values into Portuguese phrases by searching a small fixed table, falling back to the
 * C library for numbers it lacks.
 */
#include "base/error_text.h"

#include <cerrno>
#include <cstring>

namespace base {
namespace {

// One table row; text points to a string literal, so nothing has to be freed.
struct ErrorName {
  int err;
  const char* text;
};

// UTF-8 like the rest of the program's own texts.
constexpr ErrorName kErrorNames[] = {
    {ENOENT, "não existe"},
    {EACCES, "permissão negada"},
    {EPERM, "operação não permitida"},
    {ENOTDIR, "um dos nomes do caminho não é uma pasta"},
    {EISDIR, "é uma pasta"},
    {EROFS, "o disco é só de leitura"},
    {ENOSPC, "o disco está cheio"},
    {EDQUOT, "a cota de disco acabou"},
    {EIO, "erro de entrada e saída no disco"},
    {ENAMETOOLONG, "nome longo demais"},
    {ELOOP, "ligações simbólicas demais no caminho"},
    {EEXIST, "já existe"},
    {EMFILE, "arquivos abertos demais"},
    {ENFILE, "arquivos abertos demais no sistema"},
    {ENOMEM, "memória insuficiente"},
    {EBUSY, "ocupado"},
    {ETXTBSY, "arquivo ocupado"},
    {ECONNREFUSED, "conexão recusada pelo computador remoto"},
    {EHOSTUNREACH, "computador remoto inalcançável"},
    {ENETUNREACH, "rede inalcançável"},
    {ETIMEDOUT, "o computador remoto não respondeu"},
    {ECONNRESET, "conexão desfeita pelo computador remoto"},
    {EADDRNOTAVAIL, "endereço não disponível"},
};

}  // namespace

// The first matching row wins, so the order of the table matters only if a number appears twice.
// The result is a copy, which a later strerror call cannot overwrite.
std::string ErrorText(int err) {
  for (const ErrorName& name : kErrorNames)
    if (name.err == err) return name.text;
  return std::strerror(err);
}

}  // namespace base
