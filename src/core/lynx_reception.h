// Fetching a page from the lynx browser on the host (ALT F3 in lynx mode):
// the browser is made to print its page to the screen, and what it prints
// is appended to a text file between two marker lines.
#pragma once

#include <cstdint>

namespace core::lynx {

inline constexpr const char* kStartMarker = "------------- Inicio de texto do Lynx ------------";
inline constexpr const char* kEndMarker = "------------- Fim de texto do Lynx ------------";

// The reception ends when the browser has sent nothing for this long.
constexpr int kIdleEndMs = 8000;
// A click is heard after every so many received lines.
constexpr int kLinesPerClick = 20;
// The longest file name kept in ARQLYNX.
constexpr int kFileNameLimit = 255;

// Asks for the file name (empty keeps ARQLYNX), opens the file for
// appending, drives the browser's print command and stores the page.
// Esc stops it; Home and End read rows 1 and 22; other keys go to the host.
void ReceiveLynxText();

// What one byte the browser sends while the print command waits for its
// prompt asks of us.
enum class PromptStep { Wait, AnswerYes, Ready };

// Follows the browser's answers to the print command. A "]" (the "[y]"
// question of older browsers) and the "(y)" with which lynx 2.9 asks
// whether to print a long page are answered with "y"; the ":" of
// "Press <return> to begin:" means the browser waits for the CR that makes
// it print.
class PromptWatch {
 public:
  PromptStep Next(uint8_t byte);

 private:
  uint8_t before_[2] = {0, 0};  // the two bytes before the current one
};

}  // namespace core::lynx
