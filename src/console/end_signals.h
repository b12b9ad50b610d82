// The signals that ask the program to end (SIGTERM, SIGHUP, SIGINT) and
// SIGPIPE, which is ignored. A handler only notes the signal and writes a
// byte to a pipe; every front end's wait watches that pipe, and the console
// acts on the note at its next pump (console.h: EndAsked).
#pragma once

namespace console {

// Installs the handlers once, before anything else can install its own
// (SDL, ncurses): a signal left ignored by whoever started the program
// (nohup) stays ignored. SIGPIPE is ignored from then on, so a write to a
// closed pipe or socket fails with EPIPE instead of ending the program.
void InstallEndSignals();
// The read end of the pipe the handlers write to; -1 before
// InstallEndSignals. A wait that sees it readable drains it with
// DrainEndSignalPipe.
int EndSignalFd();
void DrainEndSignalPipe();
// The last signal that asked for the end and was not taken yet, then 0.
int TakeEndSignal();

}  // namespace console
