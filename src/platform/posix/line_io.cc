/*
 * Decides whether output may go on to a descriptor: each round looks for a hang-up signal, then
 * the deadline, and only then polls, so either one ends the wait even when there is room.
 */
#include "platform/posix/line_io.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/signals_posix.h"

namespace platform {

bool IsHangupError(int err) {
  return err == EPIPE || err == EIO || err == ECONNRESET || err == ECONNABORTED ||
         err == ENOTCONN || err == ESHUTDOWN || err == ETIMEDOUT;
}

Room WaitForRoom(int fd, std::chrono::steady_clock::time_point give_up, bool limited,
                 const char* what, const std::function<bool()>& present) {
  while (true) {
    if (HangupSignalled()) {
      return Room::kGiveUp;  // the BBS says the caller is gone: do not wait for them
    }
    int timeout = kRoomPollMs;
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      give_up - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) {
        return Room::kGiveUp;  // nobody reads: the rest is given up
      }
      // With 30 ms left the slice shrinks from 100 to 30, so the wait does not overrun the
      // deadline by a whole slice.
      timeout = static_cast<int>(std::min<long long>(timeout, left));
    }
    pollfd p{fd, POLLOUT, 0};
    int ready = ::poll(&p, 1, timeout);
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
    if ((p.revents & POLLOUT) != 0) {
      return Room::kReady;
    }
    // Poll woke without POLLOUT, so only error flags such as POLLHUP or POLLERR are set, and
    // waiting longer would bring no room.
    return Room::kGone;
  }
}

}  // namespace platform
