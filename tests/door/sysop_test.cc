#include "door/sysop.h"

#include <gtest/gtest.h>

#include "door/clock.h"
#include "door/input.h"
#include "door/output.h"
#include "fakes/door_fixture.h"
#include "platform/keyboard.h"

namespace door {
namespace {

using platform::SpecialKey;
namespace scan = platform::scan;

class SysopTest : public fakes::DoorTest {
 protected:
  void Arm() { ArmSysopKeys(door_); }
};

// F10 hands the caller back from wherever the door is waiting.
TEST_F(SysopTest, KickBackFromLocalCall) {
  MakeLocal();
  Arm();
  keyboard_.Press(SpecialKey(scan::kF10));
  keyboard_.Press(SpecialKey(scan::kF10));  // a second press while it runs is dropped
  auto reason = RunToExit([&] { ReadLine(door_); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kKickBack);
  EXPECT_EQ(Text(1), "Kicking back Sysop...");
  EXPECT_EQ(Text(4), "A CRITICAL error has occured!!!!!");
  EXPECT_EQ(Text(5), "Returning you to DOS");
  EXPECT_EQ(Text(6), "Closing Dialupalmanac");
  EXPECT_EQ(Text(7), "Now Returning to BBS");
}

// On a local call F7 is no sysop key: it reaches input, which ignores it.
TEST_F(SysopTest, F7IsNotArmedLocally) {
  MakeLocal();
  Arm();
  keyboard_.Press(SpecialKey(scan::kF7));
  keyboard_.Type("a\r");
  door_.MaxInputLength = 5;
  ReadLine(door_);
  EXPECT_EQ(door_.InputText, "a");
}

// Chat mid-line: typed characters are dropped, the time spent is given back,
// the caller gets four minutes, and the pending character follows as a line.
TEST_F(SysopTest, ChatDuringLine) {
  MakeRemote();
  door_.caller.MinutesLeft = "30";
  StartClock(door_);
  Arm();
  serial_.ClearSent();
  serial_.Type("ab");
  keyboard_.Press(SpecialKey(scan::kF7), 1);
  serial_.Type("hi", 2);
  serial_.Type("\x1b", 400);
  serial_.Type("c\r", 401);
  long deadline_before = door_.TimeDeadline;
  door_.MaxInputLength = 30;
  ReadLine(door_);
  EXPECT_EQ(door_.InputText, "c") << "what was typed before chat is discarded";
  EXPECT_NEAR(door_.TimeDeadline - deadline_before, 399, 1) << "the time in chat is given back";
  const std::string& sent = serial_.Sent();
  EXPECT_NE(sent.find("\x1b[36;40mHello TEST CALLER\r\n\r\n"), std::string::npos);
  EXPECT_NE(sent.find("hi"), std::string::npos) << "the caller's chat is echoed";
  EXPECT_NE(sent.find("\x1b[32;40mI'll type at you again...\r\n\r\nb\r\n"), std::string::npos)
      << "the pending character follows chat as a line of its own";
}

// After chat an idle caller has 240 seconds, not five minutes.
TEST_F(SysopTest, ChatShortensIdleAllowance) {
  MakeRemote();
  Arm();
  keyboard_.Press(SpecialKey(scan::kF7), 1);
  keyboard_.Press("\x1b", 5);
  long long start = clock_.now_ms();
  auto reason = RunToExit([&] { ReadLine(door_); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kInactivity);
  EXPECT_NEAR((clock_.now_ms() - start) / 1000.0, 5 + 240, 2);
}

// ALT-D runs the shell with the way back shown, then redraws and carries on.
TEST_F(SysopTest, ShellAndBack) {
  MakeRemote();
  StartClock(door_);
  Arm();
  serial_.ClearSent();
  keyboard_.Press(SpecialKey(scan::kAltD));
  serial_.Type("ok\r", 1);
  door_.MaxInputLength = 30;
  ReadLine(door_);
  EXPECT_EQ(door_.InputText, "ok");
  EXPECT_EQ(shell_.runs, 1);
  EXPECT_EQ(shell_.banner, " Type EXIT to return to Dialupalmanac ");
  EXPECT_NE(serial_.Sent().find("Sysop has dropped to DOS.  Please wait a sec...\r\n"),
            std::string::npos);
  EXPECT_NE(serial_.Sent().find("Sysop has returned from DOS, You may now continue...\r\n \r\n"),
            std::string::npos);
  EXPECT_NE(Row(24).find("Dialupalmanac 4.10"), std::string::npos) << "status lines redrawn";
}

// A shell that cannot start ends the call through the failure path's number.
TEST_F(SysopTest, ShellFailureIsRaised) {
  MakeLocal();
  Arm();
  shell_.fail_with = 73;
  keyboard_.Press(SpecialKey(scan::kAltD));
  try {
    ReadLine(door_);
    ADD_FAILURE() << "no failure";
  } catch (const platform::Failure& f) {
    EXPECT_EQ(f.number(), 73);
  }
  EXPECT_FALSE(door_.in_shell);
}

}  // namespace
}  // namespace door
