// What the caller's lines over descriptors share while they write: the wait
// for room that ends on a hang-up signal or a deadline, and the errors that
// say the other end has gone.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/failure.h"

namespace platform {

// How often a wait for room looks at a carrier whose loss wakes no wait.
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

// Waits until `fd` has room for output, in one sleep as a blocking write
// would, woken by a hang-up signal as well (see SignalWakeHandle); when
// `limited`, no later than `give_up`. A line whose other side can go without
// waking the wait (a modem's carrier) gives `present`, which is asked every
// kRoomPollMs while no room comes; kGone when it says the other side is not
// there. Throws Failure (57) naming `what` when poll itself fails.
Room WaitForRoom(int fd, std::chrono::steady_clock::time_point give_up, bool limited,
                 const char* what, const std::function<bool()>& present = {});

}  // namespace platform
