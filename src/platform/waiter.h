// The one place the door waits: for a key on either side, a hang-up or a
// signal, or until a time-out.
#pragma once

#include <chrono>
#include <span>

namespace platform {

// A wait with no time limit: only input or a signal ends it.
inline constexpr std::chrono::milliseconds kNoTimeout = std::chrono::milliseconds::max();

class Waiter {
 public:
  virtual ~Waiter() = default;
  // Sleeps at most `timeout` (kNoTimeout: as long as it takes), returning
  // early when one of `handles` (-1 entries are skipped) has input or was
  // hung up, or a signal arrives. The door never waits anywhere else: it asks
  // for as long as nothing is due, so an idle door costs nothing. Never fails.
  virtual void WaitForInput(std::span<const int> handles, std::chrono::milliseconds timeout) = 0;
};

}  // namespace platform
