#include "platform/posix/clock_posix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <regex>
#include <vector>

namespace platform {
namespace {

using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

// Both texts agree with localtime taken just before or just after them.
TEST(PosixClock, TimeAndDateText) {
  PosixClock clock;
  auto format = [](std::time_t when) {
    std::tm t{};
    ::localtime_r(&when, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d %02d-%02d-%04d", t.tm_hour, t.tm_min, t.tm_sec,
                  t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
    return std::string(text);
  };
  std::time_t before = std::time(nullptr);
  std::string time_text = clock.TimeText();
  std::string date_text = clock.DateText();
  std::time_t after = std::time(nullptr);

  EXPECT_TRUE(std::regex_match(time_text, std::regex(R"(\d\d:\d\d:\d\d)"))) << time_text;
  EXPECT_TRUE(std::regex_match(date_text, std::regex(R"(\d\d-\d\d-\d{4})"))) << date_text;
  std::string got = time_text + " " + date_text;
  bool matched = false;
  for (std::time_t t = before; t <= after; ++t) {
    matched = matched || got == format(t);
  }
  EXPECT_TRUE(matched) << got << " vs " << format(before) << " / " << format(after);
}

// The steady reading the door counts in keeps up with the fine steady clock
// to a few milliseconds, is never ahead of it, and never goes back.
TEST(PosixClock, MonotonicFollowsTheSteadyClock) {
  PosixClock clock;
  auto fine = [] {
    return std::chrono::duration_cast<milliseconds>(Steady::now().time_since_epoch());
  };
  milliseconds last = clock.Monotonic();
  for (int i = 0; i < 20; ++i) {
    milliseconds before = fine();
    milliseconds reading = clock.Monotonic();
    milliseconds after = fine();
    EXPECT_GE(reading, last);
    EXPECT_LE(reading, after);
    EXPECT_GE(reading, before - milliseconds(50));
    last = reading;
    clock.WaitForInput({}, milliseconds(2));
  }
}

class WaitTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(pipe_), 0); }
  void TearDown() override {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  milliseconds TimeWait(std::vector<int> handles, milliseconds timeout) {
    auto start = Steady::now();
    clock_.WaitForInput(handles, timeout);
    return std::chrono::duration_cast<milliseconds>(Steady::now() - start);
  }

  PosixClock clock_;
  int pipe_[2] = {-1, -1};
};

TEST_F(WaitTest, ReturnsAtOnceWhenInputIsWaiting) {
  ASSERT_EQ(::write(pipe_[1], "k", 1), 1);
  EXPECT_LT(TimeWait({-1, pipe_[0]}, milliseconds(3000)), milliseconds(500));
}

// Without input the whole timeout passes, also with nothing valid to watch
// and with a descriptor that was closed (which poll reports at once).
TEST_F(WaitTest, WaitsTheTimeoutWithoutInput) {
  int closed = ::dup(pipe_[0]);
  ASSERT_GE(closed, 0);
  ::close(closed);
  struct Case {
    const char* what;
    std::vector<int> handles;
  };
  for (const Case& c : {Case{"idle pipe", {pipe_[0]}}, Case{"only -1", {-1, -1}},
                        Case{"no handles", {}}, Case{"closed descriptor", {closed, pipe_[0]}}}) {
    milliseconds took = TimeWait(c.handles, milliseconds(120));
    EXPECT_GE(took, milliseconds(100)) << c.what;
    EXPECT_LT(took, milliseconds(1000)) << c.what;
  }
}

}  // namespace
}  // namespace platform
