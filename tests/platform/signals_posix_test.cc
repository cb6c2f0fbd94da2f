#include "platform/posix/signals_posix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "platform/posix/clock_posix.h"
#include "posix_test_util.h"

namespace platform {
namespace {

TEST(PosixSignals, HangupAndTerminateAreRequests) {
  for (int sig : {SIGHUP, SIGTERM, SIGQUIT, SIGINT}) {
    PosixSignals signals;
    EXPECT_FALSE(signals.HangupRequested()) << sig;
    ASSERT_EQ(std::raise(sig), 0);
    EXPECT_TRUE(signals.HangupRequested()) << sig;
    EXPECT_TRUE(signals.HangupRequested()) << "stays set after " << sig;
  }
}

TEST(PosixSignals, BrokenPipeIsSurvived) {
  PosixSignals signals;
  ASSERT_EQ(std::raise(SIGPIPE), 0);
  EXPECT_FALSE(signals.HangupRequested());
}

void Marker(int) {}

// What was there before comes back, so the handlers do not outlive the door.
TEST(PosixSignals, RestoresPreviousActions) {
  struct sigaction mine {};
  mine.sa_handler = Marker;
  sigemptyset(&mine.sa_mask);
  struct sigaction saved[3];
  const int sigs[3] = {SIGHUP, SIGTERM, SIGPIPE};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(::sigaction(sigs[i], &mine, &saved[i]), 0);
  }
  {
    PosixSignals signals;
    struct sigaction now {};
    ::sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ::sigaction(SIGHUP, nullptr, &now);
    EXPECT_NE(now.sa_handler, Marker);
    EXPECT_EQ(now.sa_flags & SA_RESTART, 0);
  }
  for (int i = 0; i < 3; ++i) {
    struct sigaction now {};
    ::sigaction(sigs[i], nullptr, &now);
    EXPECT_EQ(now.sa_handler, Marker) << sigs[i];
    ::sigaction(sigs[i], &saved[i], nullptr);
  }
}

// Once the call is over a late hang-up or termination signal is ignored,
// also after the object is gone: nothing may kill the door while it reports
// how the call ended.
TEST(PosixSignals, EndOfCallLeavesTheEndSignalsIgnored) {
  const int sigs[4] = {SIGHUP, SIGTERM, SIGQUIT, SIGINT};
  struct sigaction saved[4];
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(::sigaction(sigs[i], nullptr, &saved[i]), 0);
  }
  {
    PosixSignals signals;
    signals.EndOfCall();
  }
  for (int i = 0; i < 4; ++i) {
    struct sigaction now {};
    ::sigaction(sigs[i], nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << sigs[i];
  }
  ::raise(SIGHUP);  // would end this test program were it not ignored
  for (int i = 0; i < 4; ++i) {
    ::sigaction(sigs[i], &saved[i], nullptr);
  }
}

// A hang-up arriving while the door idles ends the wait early.
TEST(PosixSignals, HangupEndsTheWait) {
  PosixSignals signals;
  PosixClock clock;
  posix_test::SignalAfter sender(SIGHUP, std::chrono::milliseconds(50));
  auto start = std::chrono::steady_clock::now();
  clock.WaitForInput({}, std::chrono::milliseconds(3000));
  auto took = std::chrono::steady_clock::now() - start;
  sender.Join();
  EXPECT_TRUE(signals.HangupRequested());
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}

// A signal that lands before the wait begins still ends it: nothing depends
// on how the threads happen to be scheduled.
TEST(PosixSignals, HangupJustBeforeTheWaitEndsIt) {
  PosixSignals signals;
  PosixClock clock;
  ASSERT_EQ(std::raise(SIGTERM), 0);
  auto start = std::chrono::steady_clock::now();
  clock.WaitForInput({}, std::chrono::milliseconds(10000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  // A fresh start clears it again.
  PosixSignals again;
  EXPECT_FALSE(again.HangupRequested());
  start = std::chrono::steady_clock::now();
  clock.WaitForInput({}, std::chrono::milliseconds(100));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
}

}  // namespace
}  // namespace platform
