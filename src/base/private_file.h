// Files that hold what the host sent: created readable by the user alone,
// and never written through a link someone else put in a shared folder.
#pragma once

#include <cstdio>
#include <string>

namespace base {

// Whether others may put files in the folder (world-writable, like /tmp):
// a symbolic link or a file found there may not be the user's.
bool SharedFolder(const std::string& folder);

enum class PrivateWrite { Append, Truncate };

struct PrivateOpen {
  int fd = -1;          // open for writing (O_APPEND when appending); -1 on failure
  int error = 0;        // errno of the failure
  bool created = false;  // the file was made by this open
  bool refused = false;  // a link or another user's file in a shared folder
};

// Opens path for writing, creating it with mode 0600 (an existing file keeps
// its mode). In a shared folder the last component is opened without
// following a symbolic link, and a file of another user is refused. Only a
// regular file is written; the descriptor does not block.
PrivateOpen OpenPrivateFile(const std::string& path, PrivateWrite how);

// The same as a stdio stream ("ab" or "wb"); nullptr on failure, with
// *result telling why.
std::FILE* OpenPrivateStream(const std::string& path, PrivateWrite how,
                             PrivateOpen* result = nullptr);

// Puts bytes in path's place in one step: written to a new 0600 file beside
// it (the old file's mode when there is one), then renamed over it, so a
// failure leaves the old file whole. A link the user made in a folder of
// their own is written through to the file it names; in a shared folder a
// link or another user's file is refused (*refused set).
bool ReplacePrivateFile(const std::string& path, const std::string& bytes, int* error = nullptr,
                        bool* refused = nullptr);

}  // namespace base
