// Ondra text-to-speech: the stage lists, text normalisation (numbers, ordinals,
// symbol and letter names, abbreviations) and the tokenizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace synth {

// Every stage list (TokenList, PatternList, PhonemeList, PhoLines) is an
// ordered list of Windows-1252 lines.
using TextList = std::vector<std::string>;

// The stress mark that only rule outputs put in a phoneme line (byte 0xA8).
inline constexpr char kRuleMark = '\xA8';

// Windows-1252 character classes of the normaliser and tokenizer.
bool IsLetter(unsigned char c);     // A-Z a-z and the accented letters Portuguese uses
bool IsConsonant(unsigned char c);  // BCDFGHJKLMNPQRSTVWXYZ both cases, ÇÑçñ
bool IsDigit(unsigned char c);
// Windows ANSI case mapping (š/Š, œ/Œ, ž/Ž, ÿ/Ÿ and 0xE0-0xFE except ÷).
char AnsiUpper(char c);
char AnsiLower(char c);
std::string AnsiUpper(const std::string& text);
std::string AnsiLower(const std::string& text);

// Abbreviations: "KEY=expansion" lines, kept in file order (at most 2000;
// later lines are ignored). LoadAbbreviations empties the table first and is
// false only when the file cannot be opened.
bool LoadAbbreviations(const std::string& fileName);
void LoadAbbreviationsFromText(const std::string& content);
void FreeAbbreviations();
std::size_t AbbreviationCount();
// Expansion of the first key equal to the upper-cased word, "" when unknown.
std::string ExpandAbbreviation(const std::string& word);

// Text to words: the NormalisedText (words, number words and symbol names
// separated by blanks; blank ! ( ) , . : ; ? and "..." kept).
std::string NormaliseText(const std::string& text);

// Positions are 1-based and advanced past what was read.
std::string ReadNumber(const std::string& text, std::size_t& position);
std::string ReadWord(const std::string& text, std::size_t& position);
std::string CardinalWords(std::uint64_t value);
// gender 'f' gives the feminine forms, anything else the masculine.
std::string OrdinalWords(char gender, std::uint64_t value);
// "" for a code without a name.
std::string CharacterName(unsigned char code);

// Class of a word ("" when it has none); the prosody keyword table gives it.
using WordClassFunction = std::function<std::string(const std::string& word)>;

// NormalisedText to TokenList: "[--]", then "[" + 2-character class + "]" +
// token per token, and "[--]" after every token starting with ! . or ?.
// Words without a class get "XX"; a null wordClass gives every word "XX".
TextList Tokenise(const std::string& normalisedText,
                  const WordClassFunction& wordClass);

}  // namespace synth
