#include "door/clock.h"

#include <gtest/gtest.h>

#include "door/input.h"
#include "door/output.h"
#include "door/sysop_keys.h"
#include "fakes/door_fixture.h"

namespace door {
namespace {

class ClockTest : public fakes::DoorTest {};

// One minute is held back; the minutes text reads as a number.
TEST_F(ClockTest, StartClockDeadline) {
  struct Case {
    const char* minutes;
    long deadline;
    int armed;  // "3" or less is warned at the first line; "0" is ended before the warning
  };
  // 12:29:00 is second 44940 of the day.
  for (Case c :
       {Case{"30", 44940, 1}, Case{" 30", 44940, 1}, Case{"1", 43200, 0}, Case{"3", 43320, 0},
        Case{"0", 43140, 1}, Case{"none", 43140, 1}, Case{"999", 43200 + 59880, 1},
        // More than a day is a day; nothing overflows.
        Case{"1441", 43200 + 86340, 1}, Case{"99999999999999999999", 43200 + 86340, 1},
        Case{"-99999999999999999999", 43200 - 86460, 1}}) {
    MakeLocal();
    door_.caller.MinutesLeft = c.minutes;
    clock_.Set("12:00:00");
    RunToExit([&] { StartClock(door_); });
    EXPECT_EQ(door_.clock.deadline, c.deadline) << c.minutes;
    EXPECT_EQ(door_.clock.warning_armed, c.armed == 1) << c.minutes;
  }
}

// A caller with no time left is ended by the first line of the run, the one
// inside the status-line drawing.
TEST_F(ClockTest, NoMinutesEndsAtFirstLine) {
  MakeRemote();
  door_.caller.MinutesLeft = "0";
  auto reason = RunToExit([&] { StartClock(door_); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kTimeUp);
  EXPECT_NE(serial_.Sent().find("TIME LIMIT EXCEEDED!\r\n"), std::string::npos);
}

// "1" puts the deadline at the start second: lines in that second pass, the
// first line a second later ends the call.
TEST_F(ClockTest, OneMinuteEndsOneSecondLater) {
  MakeRemote();
  door_.caller.MinutesLeft = "1";
  StartClock(door_);
  SendLine(door_);
  clock_.Advance(1);
  auto reason = RunToExit([&] { SendLine(door_); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kTimeUp);
}

// The warning is given once, after the time check, with the bell first.
TEST_F(ClockTest, WarningGivenOnce) {
  MakeRemote();
  door_.caller.MinutesLeft = "10";
  StartClock(door_);
  clock_.Advance(9 * 60 - 170);  // 170 seconds before the deadline
  serial_.ClearSent();
  SendLine(door_);
  EXPECT_EQ(serial_.Sent(), "\r\n\a\r** YOU HAVE 2 MINUTES REMAINING!! **\r\n");
  EXPECT_FALSE(door_.clock.warning_armed);
  serial_.ClearSent();
  SendLine(door_);
  EXPECT_EQ(serial_.Sent(), "\r\n");
}

TEST_F(ClockTest, TimeCheckComesBeforeWarning) {
  MakeRemote();
  door_.caller.MinutesLeft = "10";
  StartClock(door_);
  clock_.Advance(9 * 60 + 1);
  serial_.ClearSent();
  auto reason = RunToExit([&] { SendLine(door_); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(serial_.Sent(), "\r\nTIME LIMIT EXCEEDED!\r\n");
}

// A deadline passing while the caller types shows nothing until the line's
// own line end, which ends the call.
TEST_F(ClockTest, DeadlineWhileTypingEndsAtLineEnd) {
  MakeRemote();
  door_.caller.MinutesLeft = "10";
  StartClock(door_);
  door_.clock.warning_armed = false;
  clock_.Advance(9 * 60 - 10);
  serial_.ClearSent();
  serial_.Type("abc", 1);
  serial_.Type("\r", 20);
  auto reason = RunToExit([&] { ReadLine(door_, {}, 30); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kTimeUp);
  EXPECT_EQ(serial_.Sent(), "abc\r\nTIME LIMIT EXCEEDED!\r\n");
}

// The carrier message is centred by the BBS name's length, and nothing more
// reaches the caller.
TEST_F(ClockTest, CarrierDroppedScreen) {
  struct Case {
    std::size_t name_length;
    int column;
  };
  for (Case c : {Case{20, 15}, Case{48, 1}, Case{60, 1}, Case{3, 24}}) {
    MakeRemote();
    door_.caller.HostBbsName = std::string(c.name_length, 'N');
    serial_.ClearSent();
    serial_.HangUp();
    auto reason = RunToExit([&] { CheckCarrier(door_); });
    ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(*reason, ExitReason::kCarrierLost);
    std::string row = Row(5);
    EXPECT_EQ(row.find("Carrier Dropped - Returning to "), static_cast<std::size_t>(c.column - 1))
        << c.name_length;
    EXPECT_EQ(console_.screen().At(5, c.column).fg, 12);
    EXPECT_EQ(Text(24), "") << "status rows are cleared too";
    EXPECT_EQ(serial_.Sent(), "");
    EXPECT_TRUE(serial_.dtr_raised());
    door_.call = CallState{};
    serial_.Reconnect();
  }
}

TEST_F(ClockTest, ReturnToBbsSaysGoodbye) {
  MakeRemote();
  auto reason = RunToExit([&] { ReturnToBbs(door_); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kQuit);
  EXPECT_EQ(serial_.Sent(),
            "\x1b[36;40mClosing \x1b[33;40mDialupalmanac\r\n\x1b[32;40mNow Returning to BBS\r\n");
  EXPECT_EQ(Text(1), "Closing Dialupalmanac");
  EXPECT_EQ(console_.screen().At(1, 1).fg, 11);
  EXPECT_EQ(console_.screen().At(1, 9).fg, 14);
  EXPECT_EQ(Text(2), "Now Returning to BBS");
  EXPECT_EQ(serial_.closes(), 1);
  EXPECT_TRUE(serial_.dtr_raised());
}

TEST_F(ClockTest, ExitDoorLeavesLocalLineAlone) {
  MakeLocal();
  auto reason = RunToExit([&] { ExitDoor(door_, ExitReason::kQuit); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_FALSE(serial_.dtr_raised());
}

// The wall clock stepping an hour either way (a daylight-saving change, a
// correction) neither ends the call early nor gives it more time.
TEST_F(ClockTest, ClockStepsDoNotMoveTheLimit) {
  MakeRemote();
  door_.caller.MinutesLeft = "30";
  StartClock(door_);
  clock_.StepWallClock("13:30:00");
  EXPECT_FALSE(RunToExit([&] { SendLine(door_); }).has_value()) << "no time-up on a step forward";
  clock_.StepWallClock("10:00:00");
  clock_.Advance(29 * 60 - 1);
  EXPECT_FALSE(RunToExit([&] { SendLine(door_); }).has_value());
  clock_.Advance(2);
  auto reason = RunToExit([&] { SendLine(door_); });
  ASSERT_TRUE(reason.has_value()) << "the limit holds after a step back";
  EXPECT_EQ(*reason, ExitReason::kTimeUp);
}

// A call that starts at 23:50 with 30 minutes ends at 00:19, and the minutes
// shown count down through midnight.
TEST_F(ClockTest, MidnightKeepsTheLimit) {
  MakeRemote();
  clock_.Set("23:50:00");
  door_.caller.MinutesLeft = "30";
  StartClock(door_);
  EXPECT_EQ(door_.status.minutes_shown, " 29");
  clock_.Set("23:59:59");
  SendLine(door_);
  clock_.Set("00:10:00");
  SendLine(door_);
  EXPECT_EQ(door_.status.minutes_shown, " 9");
  clock_.Set("00:16:30");
  SendLine(door_);
  EXPECT_NE(serial_.Sent().find("** YOU HAVE 2 MINUTES REMAINING!! **"), std::string::npos);
  clock_.Set("00:19:00");
  SendLine(door_);
  clock_.Set("00:19:01");
  auto reason = RunToExit([&] { SendLine(door_); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kTimeUp);
}

// The inactivity deadline also holds across midnight.
TEST_F(ClockTest, MidnightKeepsTheIdleDeadline) {
  MakeRemote();
  clock_.Set("23:58:00");
  long long start = clock_.now_ms();
  auto reason = RunToExit([&] { ReadLine(door_, {}, 0); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kInactivity);
  EXPECT_LE((clock_.now_ms() - start) / 1000, 302);
}

}  // namespace
}  // namespace door
