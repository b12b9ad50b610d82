// How symbols are said: the punctuation levels (which symbols are named in
// what is read), runs of one symbol and permission strings said as such, the
// names of the letters and the spelling alphabet. Texts are Windows-1252.
#pragma once

#include <cstdint>
#include <string>

namespace speech {

// PONTUACAO: NENHUMA, ALGUMA, MAIOR or TODA (by the first letter, either
// case); anything else, and an empty value, is TODA: every symbol goes to
// the voice as it stands.
enum class PunctuationLevel { None, Some, Most, All };
PunctuationLevel PunctuationLevelFromText(const std::string& text);
const char* PunctuationLevelName(PunctuationLevel level);  // "NENHUMA" ... "TODA"

// What the voice is given for text at level: below TODA a symbol of the
// level is replaced by its name and any other symbol by a blank (a point,
// comma or hyphen inside a number or a word stays), and a run of four or
// more of one symbol is said as its count and name ("4 hífens"; at NENHUMA
// not at all). At every level a permission string ("drwxr-xr-x") is
// spelled in its groups.
std::string SpokenForm(const std::string& text, PunctuationLevel level);

// The name of a symbol ("cerquilha"), empty for a letter, digit or blank.
std::string SymbolName(uint8_t c);
// The name of a letter ("bê", "xis"), the digit itself, or the symbol's name.
std::string LetterName(uint8_t c);
// The letter and a word of the spelling alphabet: "a de amor", "bê de bola".
std::string PhoneticSpelling(uint8_t c);

}  // namespace speech
