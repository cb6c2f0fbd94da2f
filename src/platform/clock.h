// The time of day, the date, and the one place the door waits.
#pragma once

#include <chrono>
#include <span>
#include <string>

namespace platform {

// A wait with no time limit: only input or a signal ends it.
inline constexpr std::chrono::milliseconds kNoTimeout = std::chrono::milliseconds::max();

class Clock {
 public:
  virtual ~Clock() = default;
  // Local time of day, "hh:mm:ss" on the 24-hour clock.
  virtual std::string TimeText() = 0;
  // Local date, "mm-dd-yyyy".
  virtual std::string DateText() = 0;
  // Time since some fixed moment, never stepped: neither a daylight-saving
  // change nor a correction of the clock moves it. Deadlines count in it.
  virtual std::chrono::milliseconds Monotonic() = 0;
  // Sleeps at most `timeout` (kNoTimeout: as long as it takes), returning
  // early when one of `handles` (-1 entries are skipped) has input or was
  // hung up, or a signal arrives. The door never waits anywhere else: it asks
  // for as long as nothing is due, so an idle door costs nothing.
  virtual void WaitForInput(std::span<const int> handles, std::chrono::milliseconds timeout) = 0;
};

}  // namespace platform
