// What a setup check may learn of the machine without opening or changing
// anything: what a path is and what this account may do with it, and what a
// serial line would take and who holds it. A check must not open a serial
// device (closing one can drop DTR under a live call) nor leave anything
// behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/serial.h"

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

class PathProbe {
 public:
  virtual ~PathProbe() = default;
  // Follows symbolic links. Never fails: what went wrong is in `error`.
  virtual PathFacts Probe(const std::string& path) = 0;
  // The working directory's path, empty when it cannot be told.
  virtual std::string WorkingDirectory() = 0;
};

class LineProbe {
 public:
  virtual ~LineProbe() = default;
  // Whether the system can set a line as `settings` ask (above all, whether
  // it knows the rate).
  virtual bool Takes(const SerialSettings& settings) = 0;
  // The live process that holds the lock file of the line at `device`, the
  // way opening the line would find it; nullopt when none does.
  virtual std::optional<long> LockHolder(const std::string& device) = 0;
};

}  // namespace platform
