// What a path is, what this account may do with it, and whether the door's
// way of opening it would succeed, found without opening it: a setup check
// must not open a serial device (closing one can drop DTR under a live
// call) nor leave anything behind.
#pragma once

#include <string>

#include "platform/probe.h"

namespace platform {

// Follows symbolic links. Never fails: what went wrong is in `error`.
PathFacts ProbePath(const std::string& path);
// What opening `path` `way` would come to, from what the system says of the
// name, the links and the folders (lstat, stat, readlink, faccessat):
// nothing is opened or made. Never fails.
OpenFacts ProbeOpen(const std::string& path, OpenWay way);
// The working directory's path, empty when it cannot be told.
std::string CurrentDirectory();

// The three above behind platform::PathProbe.
class PosixPathProbe : public PathProbe {
 public:
  PathFacts Probe(const std::string& path) override { return ProbePath(path); }
  OpenFacts WouldOpen(const std::string& path, OpenWay way) override {
    return ProbeOpen(path, way);
  }
  std::string WorkingDirectory() override { return CurrentDirectory(); }
};

}  // namespace platform
