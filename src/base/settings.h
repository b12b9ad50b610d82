// Where the settings files and the program's data live, and the first-start defaults.
#pragma once

#include <string>

namespace settings {

// The folder that holds QUIRVA.INI and ECOTERM.INI: $QUIRVA_HOME when set and
// non-empty, else $XDG_CONFIG_HOME/quirva (when absolute), else
// $HOME/.config/quirva. No trailing slash.
std::string SettingsFolder();
std::string QuirvaIniPath();
std::string EcotermIniPath();

// The folder of the installed data: $ECOTERM_DATA when set and non-empty,
// else share/ecoterm beside the program's bin/ folder, else the build's
// data, else the installation prefix's. No trailing slash.
std::string DataFolder();

// On first start, creates the settings folder and copies the default
// QUIRVA.INI (with [QUIRVA] PGMQUIRVA pointing at DataFolder(), so that "@"
// marks reach the installed data) and ECOTERM.INI from DataFolder(). Files
// already there are never touched. Temporary copies that an interrupted
// settings write left in the folder are removed first. Returns false with a
// message in Portuguese naming the file or folder and the real cause when
// something could not be read or created; the program goes on with the
// bundled defaults.
bool EnsureDefaultSettings(std::string* message);

// A stored path as a file name for this system: every "\" becomes "/"
// ("\som\" -> "/som/"). Nothing else changes; a drive prefix such as "c:" is
// left as it is and then names a relative folder.
std::string NativePath(std::string path);

// A file named in the settings (ARQALTS, ARQTELAS, ARQLYNX): NativePath of
// the name, a relative one taken inside SettingsFolder(). Empty stays empty.
std::string SettingsFile(const std::string& name);

// A number setting read the forgiving way: the decimal whole number its
// leading digits make ("12abc" -> 12), 0 when it starts with anything else;
// a huge number stays INT_MAX, never wraps.
int LeadingNumber(const std::string& text);

}  // namespace settings
