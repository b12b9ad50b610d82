// Loading a host profile into the running program: the fields are read and
// applied to the console (rows, character set), speech (speed) and the
// session.
#pragma once

#include <string>

namespace core {

// With a host: ECOTERM.INI [host]; with an empty host: QUIRVA.INI [ECOTERM].
void LoadProfile(const std::string& host);

}  // namespace core
