#include "platform/posix/path_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool MayUse(const std::string& path, int mode) {
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// A file is made in `folder`: there, a folder, and files may be made in it.
OpenFacts MadeIn(const std::string& folder, OpenVerdict verdict = OpenVerdict::kMade) {
  OpenFacts facts;
  facts.folder = folder;
  struct stat st {};
  bool usable =
      ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && MayUse(folder, W_OK | X_OK);
  facts.verdict = usable ? verdict : OpenVerdict::kFolderTrouble;
  return facts;
}

OpenFacts Verdict(OpenVerdict verdict, std::string error = {}) {
  OpenFacts facts;
  facts.verdict = verdict;
  facts.error = std::move(error);
  return facts;
}

// Where a chain of links from `path` ends: the last name, which is not
// there (the link leads to nothing). Empty when the chain is too long or
// cannot be read.
std::string EndOfLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      return path;
    }
    if (!S_ISLNK(st.st_mode)) {
      return std::string();
    }
    char target[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) {
      return std::string();
    }
    std::string next(target, static_cast<std::size_t>(n));
    path = next.starts_with('/') || path.find('/') == std::string::npos
               ? next
               : FolderOf(path) + "/" + next;
  }
  return std::string();
}

// The file the door would reach is there as `st` (links followed).
OpenFacts ThereAs(const std::string& path, const struct stat& st, OpenWay way) {
  if (!S_ISREG(st.st_mode)) {
    return Verdict(OpenVerdict::kNotPlain);
  }
  switch (way) {
    case OpenWay::kFollowingLinks:
    case OpenWay::kRefusingLinks:
      return Verdict(MayUse(path, R_OK | W_OK) ? OpenVerdict::kOpens : OpenVerdict::kNoAccess);
    case OpenWay::kAppending:
      return Verdict(MayUse(path, W_OK) ? OpenVerdict::kOpens : OpenVerdict::kNoAccess);
    case OpenWay::kReplacing: {
      // The new file is made beside the one the name leads to.
      std::string beside = path;
      if (char* real = ::realpath(path.c_str(), nullptr)) {
        struct stat own {};
        if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
          beside = real;
        }
        std::free(real);
      }
      return MadeIn(FolderOf(beside), OpenVerdict::kOpens);
    }
  }
  return Verdict(OpenVerdict::kUnknown);
}

}  // namespace

PathFacts ProbePath(const std::string& path) {
  PathFacts facts;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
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
  int search = facts.kind == PathKind::kDirectory ? X_OK : 0;
  facts.readable = MayUse(path, R_OK | search);
  facts.writable = MayUse(path, W_OK | search);
  return facts;
}

OpenFacts ProbeOpen(const std::string& path, OpenWay way) {
  if (path.empty()) {
    return Verdict(OpenVerdict::kUnknown, "no path given");
  }
  if (path.find('\0') != std::string::npos) {
    return Verdict(OpenVerdict::kUnknown, "the name holds a NUL byte");
  }
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return MadeIn(FolderOf(path));
    }
    return Verdict(OpenVerdict::kUnknown, std::strerror(errno));
  }
  if (!S_ISLNK(own.st_mode)) {
    return ThereAs(path, own, way);
  }
  if (way == OpenWay::kRefusingLinks) {
    return Verdict(OpenVerdict::kLinkRefused);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    return ThereAs(path, st, way);
  }
  if (errno != ENOENT) {
    return Verdict(OpenVerdict::kUnknown, std::strerror(errno));
  }
  // A link to nothing: an append makes no file through it, a replacement
  // is renamed over the link itself, and a record file is made where the
  // links lead.
  if (way == OpenWay::kAppending) {
    return Verdict(OpenVerdict::kDanglingLink);
  }
  if (way == OpenWay::kReplacing) {
    return MadeIn(FolderOf(path));
  }
  std::string end = EndOfLinks(path);
  if (end.empty()) {
    return Verdict(OpenVerdict::kUnknown, std::strerror(ELOOP));
  }
  return MadeIn(FolderOf(end));
}

std::string CurrentDirectory() {
  char buf[PATH_MAX];
  // A path too long for the buffer makes getcwd fail, which gives the empty string.
  return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

}  // namespace platform
