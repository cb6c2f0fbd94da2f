// Reaching boards over TCP on POSIX: a thread per job, non-blocking
// connects waited on with poll, names resolved by getaddrinfo on a thread of
// their own so a slow resolver cannot outlast the time allowed.
#pragma once

#include "platform/reach.h"

namespace platform {

class PosixReacher : public Reacher {
 public:
  void ReachAll(const std::vector<ReachTarget>& targets, std::chrono::milliseconds timeout,
                int jobs, const std::function<void(std::size_t, const Reached&)>& done) override;
};

// Whether the descriptor is a terminal (standard error, for a progress line).
bool IsTerminal(int fd);

}  // namespace platform
