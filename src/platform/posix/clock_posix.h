// The local clock and the door's one wait, on POSIX.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "platform/clock.h"
#include "platform/waiter.h"

namespace platform {

// The steady clock the door counts in, to a few milliseconds: the coarse
// monotonic clock, which costs a few nanoseconds where the fine one costs
// tens, and the door reads it at every poll point.
std::chrono::milliseconds SteadyMilliseconds();

// The clock and the waiter in one: both are the machine's time.
class PosixClock : public Clock, public Waiter {
 public:
  std::string TimeText() override;
  std::string DateText() override;
  std::chrono::milliseconds Monotonic() override;
  std::int64_t UtcSeconds() override;
  void WaitForInput(std::span<const int> handles, std::chrono::milliseconds timeout) override;
};

}  // namespace platform
