// The time of day, the date and a steady clock. Waiting is the Waiter's
// (platform/waiter.h): a clock is read, never waited on.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Local time of day, "hh:mm:ss" on the 24-hour clock.
  virtual std::string TimeText() = 0;
  // Local date, "mm-dd-yyyy".
  virtual std::string DateText() = 0;
  // Time since some fixed moment, never stepped: neither a daylight-saving
  // change nor a correction of the clock moves it. Deadlines count in it; it
  // may be a few milliseconds behind, never ahead.
  virtual std::chrono::milliseconds Monotonic() = 0;
  // Seconds since 1970-01-01 00:00:00 UTC by the system's clock, for the
  // moments kept in files; unlike Monotonic it moves when the clock is set.
  virtual std::int64_t UtcSeconds() = 0;
};

}  // namespace platform
