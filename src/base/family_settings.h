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
std::string GetFamilySetting(const std::string& section, const std::string& key);

}  // namespace settings
