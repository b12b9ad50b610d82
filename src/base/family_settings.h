// Lookup of the family settings file QUIRVA.INI with its program-folder ("@") marks.
#pragma once

#include <string>

namespace settings {

// The family's program folder, without a trailing slash: the installed data
// folder (settings::DataFolder(), made absolute) unless set. Never the
// current folder, so a QUIRVA.INI where the program is started is not read.
void SetProgramFolder(std::string folder);
std::string ProgramFolder();

// The QUIRVA.INI in use: the settings folder's when it is a regular file, else
// the one in the program folder.
std::string FamilySettingsFile();

// The key's value (at most 255 characters, "" when missing) from section
// [section] of FamilySettingsFile(), [QUIRVA] when section is empty, with the
// "@" marks replaced by the family's program folder: a leading "@", or else
// the first "@\" or "@/", repeatedly. The family's program folder is
// [QUIRVA] PGMQUIRVA of the same file, or ProgramFolder() when that is empty
// or begins with "@". Backslashes are returned as stored; pass the value
// through settings::NativePath before opening a file with it.
//
// A key missing from the settings folder's file (a damaged or unreadable
// file, or one from an older version) is taken from the bundled file, as
// GetBundledFamilySetting gives it.
std::string GetFamilySetting(const std::string& section, const std::string& key);

// The bundled QUIRVA.INI (in the program folder) and one of its keys, the
// "@" marks standing for the program folder.
std::string BundledFamilySettingsFile();
std::string GetBundledFamilySetting(const std::string& section, const std::string& key);

// Why the settings folder's QUIRVA.INI cannot be used as it is, in
// Portuguese and naming the file: it cannot be read, is not a regular file,
// has no sections (empty or garbage), or lacks keys the voice needs. Empty
// when it is usable, and when it is not there at all (the first start
// installs it).
std::string FamilySettingsProblem();

}  // namespace settings
