// Keeps the lines the sound and screen libraries print themselves off the
// user's terminal: their faults reach the user through our own messages.
#pragma once

namespace console {

// Silences ALSA's error handler and SDL's log output. Called before SDL
// starts a subsystem; once is enough, more calls do nothing.
void QuietLibraries();

}  // namespace console
