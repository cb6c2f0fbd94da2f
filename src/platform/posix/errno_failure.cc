/*
 * Sorts errno values into the door's failure numbers and builds the message text. FailureForPath
 * settles the cases that need the path itself, an empty name or a missing directory, and leaves
 * the rest to FailureFromErrno.
 */
#include "platform/posix/errno_failure.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

int NumberFor(int err) {
  switch (err) {
    case ENOENT:
      return failure::kFileNotFound;
    case ENOTDIR:
      return failure::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return failure::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // the file-size limit of the process: no room for it either
      return failure::kDiskFull;
    case ENAMETOOLONG:
      return failure::kBadFileName;
    case EIO:
      return failure::kDeviceIo;
    case EISDIR:
    default:
      return failure::kPathAccess;
  }
}

// The directory part of `path`, "." for a bare name; trailing slashes of the
// name itself do not count.
std::string ParentOf(const std::string& path) {
  std::string p = path;
  // The size test keeps "/" from being emptied. "/a/b/" is cut to "/a/b" and gives "/a"; "/a"
  // gives "/".
  while (p.size() > 1 && p.back() == '/') {
    p.pop_back();
  }
  std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  return p.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a directory counts; a failed stat counts as no
  // directory.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Failure FailureFromErrno(int err, const std::string& what) {
  return Failure(NumberFor(err), what + ": " + std::strerror(err));
}

Failure FailureForPath(int err, const std::string& path, const char* op) {
  std::string what = std::string(op) + " \"" + path + "\"";
  if (path.empty()) {
    return Failure(failure::kBadFileName, what + ": empty file name");
  }
  // The lookup may change errno, but err is a copy, so the message still describes the first
  // error.
  if (err == ENOENT && !IsDirectory(ParentOf(path))) {
    return Failure(failure::kPathNotFound, what + ": " + std::strerror(err));
  }
  return FailureFromErrno(err, what);
}

}  // namespace platform
