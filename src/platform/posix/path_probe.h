// What a path is and what this account may do with it, found without opening
// it: a setup check must not open a serial device (closing one can drop DTR
// under a live call) nor leave anything behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

enum class PathKind { kMissing, kDirectory, kCharacterDevice, kRegularFile, kOther };

struct PathFacts {
  PathKind kind = PathKind::kMissing;
  // For this process's effective ids; a folder counts as writable when files
  // can be made in it (write and search permission).
  bool readable = false;
  bool writable = false;
  std::uint64_t size = 0;
  // Which file it is, for telling two names of one file apart (0 when missing).
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Why the path could not be looked at, when it is there but that failed
  // (kind is then kMissing); empty otherwise.
  std::string error;
};

// Follows symbolic links. Never fails: what went wrong is in `error`.
PathFacts ProbePath(const std::string& path);
// The working directory's path, empty when it cannot be told.
std::string CurrentDirectory();

}  // namespace platform
