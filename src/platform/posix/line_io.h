// What the caller's lines over descriptors share while they write: the wait
// for room that ends on a hang-up signal or a deadline, and the errors that
// say the other end has gone.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/failure.h"

namespace platform {

// How long one wait for room lasts before a hang-up signal is looked for
// again.
inline constexpr int kRoomPollMs = 100;
// How long Close lets what is gathered go out to a caller who is slow to
// read before it gives up on it.
inline constexpr std::chrono::milliseconds kCloseDrainLimit{2000};

// The line cannot be had (68).
inline Failure LineUnavailable(const std::string& what) {
  return Failure(failure::kDeviceUnavailable, what);
}

// Errors of a read or write that say the other end has gone, not that
// something is wrong here.
bool IsHangupError(int err);

enum class Room {
  kReady,   // poll says `fd` takes bytes (with an error flag too: the write tells)
  kGiveUp,  // a hang-up signal came, or the deadline passed
  kGone,    // the other end is gone and takes nothing more
};

// Waits until `fd` has room for output, in slices of kRoomPollMs so that a
// hang-up signal ends the wait; when `limited`, no later than `give_up`.
// After each slice without room, `present` (when given) says whether the
// other side is still there: a modem's carrier loss wakes no poll; kGone when
// it is not. Throws Failure (57) naming `what` when poll itself fails.
Room WaitForRoom(int fd, std::chrono::steady_clock::time_point give_up, bool limited,
                 const char* what, const std::function<bool()>& present = {});

}  // namespace platform
