// The two configuration forms over the host profile: the full one offered at
// start-up, and the quick settings (speed, speech mode, spelling) of
// Ctrl+ALT+F5, which save the profile at once.
#pragma once

#include <string>

namespace ui {

// The full form. hostAddress (in/out) is the address the link will connect
// to; the form's host field replaces it when not left empty. The caller
// saves the profile afterwards.
void ConfigureHost(std::string& hostAddress);
// The quick form over the current screen, then SaveProfile(hostName); the
// screen is put back as it was.
void QuickSettings(const std::string& hostName);

}  // namespace ui
