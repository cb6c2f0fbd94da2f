/*
 * Reads the wall clock for text and UTC seconds and a monotonic clock for intervals, and sleeps in
 * poll until a descriptor reports something, time runs out or a signal arrives. Nothing is kept
 * between calls. The wait measures its deadline on the steady clock, so setting the wall clock
 * does not stretch it.
 */
#include "platform/posix/clock_posix.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/posix/signals_posix.h"

namespace platform {
namespace {

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

}  // namespace

std::string PosixClock::TimeText() {
  std::tm t = LocalNow();
  char text[40];  // room for any int the format could see
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string PosixClock::DateText() {
  std::tm t = LocalNow();
  char text[40];  // room for any int the format could see
  // tm_mon counts from 0 and tm_year from 1900: 2, 5, 124 becomes 03-05-2024.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  return text;
}

std::chrono::milliseconds SteadyMilliseconds() {
  timespec now{};
  if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) {
    ::clock_gettime(CLOCK_MONOTONIC, &now);
  }
  // 12 s and 345,678,901 ns give 12345; widening before the multiplication keeps a 32-bit time_t
  // from overflowing.
  return std::chrono::milliseconds(static_cast<long long>(now.tv_sec) * 1000 +
                                   now.tv_nsec / 1'000'000);
}

std::chrono::milliseconds PosixClock::Monotonic() {
  return SteadyMilliseconds();
}

std::int64_t PosixClock::UtcSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec);
}

void PosixClock::WaitForInput(std::span<const int> handles, std::chrono::milliseconds timeout) {
  using Steady = std::chrono::steady_clock;
  const bool forever = timeout == kNoTimeout;
  // Any negative timeout other than kNoTimeout becomes 0: one look, no sleep.
  const auto deadline = forever ? Steady::time_point::max()
                                : Steady::now() + std::clamp(timeout, std::chrono::milliseconds(0),
                                                             std::chrono::milliseconds(INT_MAX));
  std::vector<pollfd> fds;
  for (int h : handles) {
    if (h >= 0) {
      fds.push_back(pollfd{h, POLLIN, 0});
    }
  }
  // A readable wake handle ends the wait as input does; nothing is read from it here.
  if (int wake = SignalWakeHandle(); wake >= 0) {
    fds.push_back(pollfd{wake, POLLIN, 0});
  }
  for (;;) {
    int wait_ms = -1;
    if (!forever) {
      // Recomputed each round, so dropping a descriptor does not restart the timeout. Rounded up:
      // 0.4 ms left waits 1 ms, where 0 would return before the deadline.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
      wait_ms =
          static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
    }
    int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), wait_ms);
    if (ready <= 0) {
      return;  // timed out, or a signal arrived (EINTR), or poll itself failed
    }
    // A closed descriptor reports POLLNVAL at once, every time; keep waiting
    // on the others instead of returning straight back into the caller's loop.
    auto invalid = [](const pollfd& p) { return (p.revents & POLLNVAL) != 0; };
    if (std::any_of(fds.begin(), fds.end(),
                    [&](const pollfd& p) { return p.revents != 0 && !invalid(p); })) {
      return;
    }
    // With none left, poll still sleeps out the remaining time or until a signal.
    std::erase_if(fds, invalid);
    for (pollfd& p : fds) {
      p.revents = 0;
    }
  }
}

}  // namespace platform
