// INI files: profile strings read and written by section and key.
//
// Section and key names are compared without regard to ASCII case; the first
// matching section, and the first matching key inside it, is the one that
// counts. The program's text is Windows-1252; a file that is valid UTF-8
// (a UTF-8 byte order mark, if any, is skipped) is read as UTF-8 and
// converted (characters without a Windows-1252 byte read as "?"), any other
// file is read byte for byte as Windows-1252. Lines end with LF, CR LF or CR alone; a line whose first non-blank character
// is ';' is a comment; a line that is neither a section header "[name]" nor
// "key=value" is ignored, as are keys that stand before the first section.
//
// A file is parsed once and kept; it is read again when it changes on disk
// (another device, inode, size or modification time) or after a write here.
// Only regular files are read: a FIFO, folder or device reads as missing, and
// opening it never waits.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace ini {

// The key's value with blanks trimmed on both sides and one pair of
// surrounding double quotes removed; defaultValue when the file, section or
// key is missing. A key present with an empty value gives "".
std::string ReadKey(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& defaultValue);

// Sets section/key to value and returns whether the file was written.
// Only the key's line changes (its name and spacing as written are kept); a
// missing key goes after the section's last line that is neither blank nor a
// comment (trailing comments are taken to introduce what follows); a missing
// section is appended, after a blank line; a missing file is created. Every
// other byte, including the line-end style and the file's encoding, is
// kept: what is written goes in UTF-8 into a file that is valid UTF-8
// (plain ASCII and a new file too), as Windows-1252 bytes otherwise. The file is replaced
// atomically (temporary file in the same folder, fsync, rename). Names or a
// value that could not be read back (line breaks, empty names, a key with
// "=" or starting with ";" or "[") are refused. A path that is there but is
// not a regular file (a folder, a FIFO, a device) is refused without waiting.
bool WriteKey(const std::string& path, const std::string& section, const std::string& key,
              const std::string& value);

// Sets several keys of one section, in order, as WriteKey would one after the
// other, but with one replacement of the file: either every key is written or
// the file stays as it was. Returns false, writing nothing, when any name or
// value would be refused by WriteKey.
bool WriteKeys(const std::string& path, const std::string& section,
               const std::vector<std::pair<std::string, std::string>>& values);

// Section names in file order as written (trimmed), each listed once: the
// first spelling of names that differ only in case.
std::vector<std::string> SectionNames(const std::string& path);

// Removes the temporary copies that a write to path left behind when the
// process that made them died before renaming them. Copies of processes still
// running are left alone. Returns how many were removed.
size_t RemoveStaleTemporaryFiles(const std::string& path);

}  // namespace ini
