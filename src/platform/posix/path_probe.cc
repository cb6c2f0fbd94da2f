/*
 * Fills the facts from one stat and two access checks, leaving the defaults in place when stat
 * fails.
 */
#include "platform/posix/path_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {

PathFacts ProbePath(const std::string& path) {
  PathFacts facts;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR means a parent in the path is no folder, so the name counts as plainly missing,
    // without error text.
    if (errno != ENOENT && errno != ENOTDIR) {
      facts.error = std::strerror(errno);
    }
    return facts;
  }
  if (S_ISDIR(st.st_mode)) {
    facts.kind = PathKind::kDirectory;
  } else if (S_ISCHR(st.st_mode)) {
    facts.kind = PathKind::kCharacterDevice;
  } else if (S_ISREG(st.st_mode)) {
    facts.kind = PathKind::kRegularFile;
  } else {
    facts.kind = PathKind::kOther;
  }
  facts.size = static_cast<std::uint64_t>(st.st_size);
  facts.device = static_cast<std::uint64_t>(st.st_dev);
  facts.inode = static_cast<std::uint64_t>(st.st_ino);
  // Entries of a folder are out of reach without search permission: one with mode 0600 is neither
  // readable nor writable here for an ordinary owner.
  int search = facts.kind == PathKind::kDirectory ? X_OK : 0;
  facts.readable = ::faccessat(AT_FDCWD, path.c_str(), R_OK | search, AT_EACCESS) == 0;
  facts.writable = ::faccessat(AT_FDCWD, path.c_str(), W_OK | search, AT_EACCESS) == 0;
  return facts;
}

std::string CurrentDirectory() {
  char buf[PATH_MAX];
  // A path too long for the buffer makes getcwd fail, which gives the empty string.
  return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

}  // namespace platform
