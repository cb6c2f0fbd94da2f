#include "platform/posix/line_io.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/posix/signals_posix.h"

namespace platform {

bool IsHangupError(int err) {
  return err == EPIPE || err == EIO || err == ECONNRESET || err == ECONNABORTED ||
         err == ENOTCONN || err == ESHUTDOWN || err == ETIMEDOUT;
}

Room WaitForRoom(int fd, std::chrono::steady_clock::time_point give_up, bool limited,
                 const char* what, const std::function<bool()>& present) {
  // The signal's handler makes this readable, so a signal that comes just
  // before the poll ends it as surely as one that comes during it.
  int wake = SignalWakeHandle();
  while (true) {
    if (HangupSignalled()) {
      return Room::kGiveUp;  // the BBS says the caller is gone: do not wait for them
    }
    // Without a carrier to watch, nothing but room, the end of the other
    // side or a signal has to end the wait.
    int timeout = present || wake < 0 ? kRoomPollMs : -1;
    if (limited) {
      // Rounded up, so the wait is not given up short of its deadline.
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) {
        return Room::kGiveUp;  // nobody reads: the rest is given up
      }
      timeout = timeout < 0 ? static_cast<int>(std::min<long long>(left, INT_MAX))
                            : static_cast<int>(std::min<long long>(timeout, left));
    }
    pollfd p[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
    int ready = ::poll(p, 2, timeout);
    if (HangupSignalled()) {
      return Room::kGiveUp;
    }
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw Failure(failure::kDeviceIo, std::string(what) + ": " + std::strerror(errno));
    }
    if (ready == 0) {
      if (present && !present()) {
        return Room::kGone;
      }
      continue;
    }
    if (p[0].revents == 0) {
      // The wake handle without a hang-up behind it: not this wait's
      // business. Looked at no more, so it cannot make the wait spin.
      wake = -1;
      continue;
    }
    if ((p[0].revents & POLLOUT) != 0) {
      return Room::kReady;
    }
    return Room::kGone;
  }
}

}  // namespace platform
