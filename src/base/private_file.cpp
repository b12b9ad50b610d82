// Private files for host output: 0600, no link followed in a shared folder.
#include "base/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace base {
namespace {

// Opens or replaces files for private output, treating a world-writable folder as a place where a
// link or file may belong to someone else. Both ways of writing work out the file's folder, ask
// whether it is shared, and apply the same ownership test. Opening checks the descriptor it
// obtained and empties the file only after those checks pass. Replacing never writes into the old
// file: it fills a sibling and renames that over the target. Failures are reported as errno
// values, with a separate flag for refusals.
constexpr mode_t kPrivateMode = 0600;

// "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/"; the root case has its own branch
// because the substring before the slash would be empty.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// write may accept only part of the data, so each round resumes at done. An interrupted call is
// repeated, and a return of 0 counts as failure so the loop cannot spin.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// In a shared folder only the user's own file is written.
bool OthersFile(const struct stat& st, bool shared) { return shared && st.st_uid != ::geteuid(); }

}  // namespace

bool SharedFolder(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && (st.st_mode & S_IWOTH) != 0;
}

PrivateOpen OpenPrivateFile(const std::string& path, PrivateWrite how) {
  PrivateOpen result;
  if (path.empty()) {
    result.error = ENOENT;
    return result;
  }
  const bool shared = SharedFolder(FolderOf(path));
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no reader, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. O_TRUNC is left out on purpose: a file that fails
  // the checks below must keep its contents.
  int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (how == PrivateWrite::Append) flags |= O_APPEND;
  if (shared) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    // Tried only when the name was absent. O_EXCL makes it fail if something took the name in
    // between, so created is true only for a file this call made.
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, kPrivateMode);
    result.created = fd >= 0;
  }
  if (fd < 0) {
    result.error = errno;
    // O_NOFOLLOW meeting a link; the link itself is left alone.
    result.refused = shared && (errno == ELOOP || errno == EEXIST);
    return result;
  }
  struct stat st {};
  int problem = 0;
  // The open descriptor is examined, not the path, so the answer holds for the very file that will
  // be written even if the name changes meanwhile.
  if (::fstat(fd, &st) != 0)
    problem = errno;
  else if (!S_ISREG(st.st_mode))
    problem = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  else if (OthersFile(st, shared)) {
    problem = EPERM;
    result.refused = true;
  }
  if (problem == 0 && how == PrivateWrite::Truncate && !result.created && ::ftruncate(fd, 0) != 0)
    problem = errno;
  if (problem != 0) {
    ::close(fd);
    if (result.created) ::unlink(path.c_str());
    result.created = false;
    result.error = problem;
    return result;
  }
  // Writes may wait for the disk like any file's; only the open must not.
  ::fcntl(fd, F_SETFL, how == PrivateWrite::Append ? O_APPEND : 0);
  result.fd = fd;
  return result;
}

std::FILE* OpenPrivateStream(const std::string& path, PrivateWrite how, PrivateOpen* result) {
  PrivateOpen opened = OpenPrivateFile(path, how);
  std::FILE* file = nullptr;
  if (opened.fd >= 0) {
    // On success the stream owns the descriptor and fclose closes it; result->fd is then only a
    // copy of its number. With fdopen "wb" does not truncate, which OpenPrivateFile has already
    // done.
    file = ::fdopen(opened.fd, how == PrivateWrite::Append ? "ab" : "wb");
    if (!file) {
      opened.error = errno;
      ::close(opened.fd);
      if (opened.created) ::unlink(path.c_str());
      opened.fd = -1;
    }
  }
  if (result) *result = opened;
  return file;
}

bool ReplacePrivateFile(const std::string& path, const std::string& bytes, int* error,
                        bool* refused) {
  int ignoredError = 0;
  bool ignoredRefused = false;
  if (!error) error = &ignoredError;
  if (!refused) refused = &ignoredRefused;
  *error = 0;
  *refused = false;
  if (path.empty()) {
    *error = ENOENT;
    return false;
  }

  std::string target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (SharedFolder(FolderOf(path))) {
      *error = ELOOP;
      *refused = true;
      return false;
    }
    // The user's own link: the file it names is the one they mean.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
      *error = errno;
      return false;
    }
    // Renaming over the link would replace the link itself, so the work continues on the file it
    // resolves to.
    target = real;
    std::free(real);
  }
  const std::string folder = FolderOf(target);
  // Asked again for the resolved target, since a link in a private folder may lead into a shared
  // one.
  const bool shared = SharedFolder(folder);
  const bool existed = ::lstat(target.c_str(), &st) == 0;
  if (existed) {
    if (!S_ISREG(st.st_mode)) {
      *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      *refused = shared && S_ISLNK(st.st_mode);
      return false;
    }
    if (OthersFile(st, shared)) {
      *error = EPERM;
      *refused = true;
      return false;
    }
  }

  static unsigned counter = 0;
  std::string temporary;
  int fd = -1;
  // Only a name already taken leads to another attempt, with the next counter value; any other
  // error ends the loop at once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // For "/d/a.txt" in process 42 the first name is "/d/.a.txt.42.0.tmp". It has to be in the
    // target's folder, because rename cannot cross file systems.
    temporary = folder + "/." + NameOf(target) + "." + std::to_string(::getpid()) + "." +
                std::to_string(counter++) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                kPrivateMode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *error = errno;
    return false;
  }
  // Set through the descriptor, so the umask does not narrow it: an old file with mode 0644 is
  // replaced by one with 0644.
  if (existed) (void)::fchmod(fd, st.st_mode & 07777);
  // The data must reach the disk before the rename, or a crash could leave the name pointing at an
  // incomplete file.
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int failure = ok ? 0 : errno;
  // close can report a late write error, which must also stop the rename; an earlier failure keeps
  // its own errno.
  if (::close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    *error = failure ? failure : EIO;
    return false;
  }
  return true;
}

}  // namespace base
