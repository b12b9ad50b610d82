// Opening a file or an address with another program: the user's editor for
// the history dump, the program the family settings give for a document's
// extension, a web address, or a program file. Programs are started with an
// argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace ui {

// Starts `program` on `parameters` in `folder` (empty: the current folder).
// A program text that begins with a double quote names the program up to
// the next quote, and what follows it goes before the parameters, a word
// each; without a closing quote the whole text is the program. An empty
// program opens the parameters with xdg-open. In the terminal front end
// the program runs in the same terminal, the console suspended until it
// ends; the window lets it run beside it. Speech is waited for before and
// after. False when the program could not be started: the caller sounds
// the warning tone.
bool OpenWithProgram(const std::string& program, const std::string& folder,
                     const std::vector<std::string>& parameters);

// The editor for a text file: EDITOR of [ECOTERM] in QUIRVA.INI, else of
// [PLUMARA], else $VISUAL, else $EDITOR (these two split on blanks, as
// shells use them), else in the terminal front end Debian's
// sensible-editor; empty otherwise (OpenWithProgram then uses xdg-open).
std::string EditorProgram();

// F12 of the line editor: a web address to PROG.HTM, a document to the
// program of its extension ([QUIRVA] PROG.ext, else xdg-open), a program
// file (.EXE, .COM) run from the current folder. False when nothing could
// be started.
bool OpenWord(const std::string& word);

}  // namespace ui
