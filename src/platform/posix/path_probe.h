// What a path is and what this account may do with it, found without opening
// it: a setup check must not open a serial device (closing one can drop DTR
// under a live call) nor leave anything behind.
#pragma once

#include <string>

#include "platform/probe.h"

namespace platform {

// Follows symbolic links. Never fails: what went wrong is in `error`.
PathFacts ProbePath(const std::string& path);
// The working directory's path, empty when it cannot be told.
std::string CurrentDirectory();

// The two above behind platform::PathProbe.
class PosixPathProbe : public PathProbe {
 public:
  PathFacts Probe(const std::string& path) override { return ProbePath(path); }
  std::string WorkingDirectory() override { return CurrentDirectory(); }
};

}  // namespace platform
