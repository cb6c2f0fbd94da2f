#include "door/errors.h"

#include <gtest/gtest.h>

#include <functional>

#include "door/output.h"
#include "door/startup.h"
#include "door/sysop_keys.h"
#include "fakes/door_fixture.h"
#include "platform/failure.h"
#include "platform/keyboard.h"

namespace door {
namespace {

constexpr std::string_view kGoodbye =
    "\x1b[36;40mClosing \x1b[33;40mDialupalmanac\r\n\x1b[32;40mNow Returning to BBS\r\n";

class ErrorsTest : public fakes::DoorTest {
 protected:
  static ExitReason Fail(DoorContext& door, int number) {
    auto reason = RunToExit([&] { OnRuntimeError(door, number); });
    EXPECT_TRUE(reason.has_value());
    return reason.value_or(ExitReason::kQuit);
  }
  ExitReason Fail(int number) { return Fail(door_, number); }
};

// The four failures with a message show it on both sides, then an empty line;
// each is logged and the caller is handed back.
TEST_F(ErrorsTest, MessagesOfTheirOwn) {
  struct Case {
    int number;
    const char* message;
  };
  for (Case c : {Case{52, "BAD FILE NAME OR NUMBER"}, Case{53, "File not found"},
                 Case{64, "Bad file name specified"}, Case{70, "Permission denied"}}) {
    fakes::FakeMachine<> m;
    m.MakeRemote();
    EXPECT_EQ(Fail(m.door, c.number), ExitReason::kFailure);
    EXPECT_EQ(m.serial.Sent(), std::string(c.message) + "\r\n\r\n" + std::string(kGoodbye))
        << c.number;
    const platform::ScreenBuffer& screen = m.console.screen();
    EXPECT_EQ(fakes::Trimmed(screen, 1), c.message);
    EXPECT_EQ(fakes::Trimmed(screen, 2), "");
    EXPECT_EQ(fakes::Trimmed(screen, 3), "");
    EXPECT_EQ(fakes::Trimmed(screen, 4), "Closing Dialupalmanac");
    EXPECT_EQ(m.files.files["door.ERR"], ErrorLogLine(m.door, c.number) + "\r\n");
  }
}

// Any other number shows nothing of its own: the pending text is written
// twice locally and once to the caller.
TEST_F(ErrorsTest, OtherNumbersWritePendingText) {
  for (int number : {57, 62, 75}) {
    fakes::FakeMachine<> m;
    m.MakeRemote();
    m.door.out.pending_text = "pending";
    EXPECT_EQ(Fail(m.door, number), ExitReason::kFailure);
    EXPECT_EQ(m.serial.Sent(), "pending\r\n" + std::string(kGoodbye)) << number;
    const platform::ScreenBuffer& screen = m.console.screen();
    EXPECT_EQ(fakes::Trimmed(screen, 1), "pending") << number;
    EXPECT_EQ(fakes::Trimmed(screen, 2), "pending") << number;
    EXPECT_EQ(fakes::Trimmed(screen, 3), "Closing Dialupalmanac") << number;
  }
}

// A line that fails while a line goes out: the failure path finds that text
// pending, as it was given, and shows it twice more locally; the caller's
// line is given up.
TEST_F(ErrorsTest, LineFailingMidLineShowsItsText) {
  MakeRemote();
  serial_.fail_send = true;
  auto reason = RunToExit([&] {
    try {
      SendLine(door_, "Hello");
    } catch (const platform::Failure& failure) {
      OnRuntimeError(door_, failure.number());
    }
  });
  EXPECT_EQ(reason, ExitReason::kFailure);
  for (int row = 1; row <= 3; ++row) {
    EXPECT_EQ(Row(row), "Hello" + std::string(75, ' ')) << row;
  }
  EXPECT_EQ(Text(4), "Closing Dialupalmanac");
  EXPECT_EQ(serial_.Sent(), "");
}

// The log line, byte for byte; a second failure in a later run appends.
TEST_F(ErrorsTest, LogLineAppended) {
  MakeLocal();
  clock_.Set("09:05:07");
  clock_.set_date("03-04-2026");
  files_.files["door.ERR"] = "earlier line\r\n";
  Fail(53);
  EXPECT_EQ(files_.files["door.ERR"],
            "earlier line\r\nDialupalmanac ERROR 53 at line 0 on 03-04-2026 at 09:05:07\r\n");
  EXPECT_EQ(ErrorLogLine(door_, 53).substr(0, 36), "Dialupalmanac ERROR 53 at line 0 on ");
  EXPECT_EQ(ErrorLogLine(door_, 7), "Dialupalmanac ERROR 7 at line 0 on 03-04-2026 at 09:05:07");
}

// Before the line is open the handler writes locally, logs and ends.
TEST_F(ErrorsTest, FailureBeforeLineIsOpen) {
  door_.caller.local_call = false;
  EXPECT_EQ(Fail(53), ExitReason::kFailure);
  EXPECT_EQ(Text(1), "File not found");
  EXPECT_EQ(serial_.Sent(), "");
  EXPECT_EQ(files_.files.count("door.ERR"), 1u);
}

// A failure inside the handler is not handled again: the line is given up,
// door.ERR is still written when it can be, and the program ends.
TEST_F(ErrorsTest, FailureInsideHandler) {
  MakeRemote();
  serial_.fail_send = true;
  EXPECT_EQ(Fail(57), ExitReason::kFailure);
  EXPECT_EQ(door_.line_state, LineState::kGivenUp);
  EXPECT_EQ(files_.files.count("door.ERR"), 1u);
  EXPECT_TRUE(serial_.dtr_raised());

  door_.call = CallState{};
  door_.line_state = LineState::kUnasked;
  serial_.fail_send = false;
  files_.fail["door.ERR"] = 70;
  EXPECT_EQ(Fail(53), ExitReason::kFailure);
}

// door.ERR may be a link to a log kept elsewhere, written through; a link
// that leads to no file makes none (someone else's idea of where it goes),
// and the call ends as the failure it is all the same.
TEST_F(ErrorsTest, DoorErrThroughALink) {
  for (bool leads_to_a_file : {true, false}) {
    SCOPED_TRACE(leads_to_a_file ? "a link to a file" : "a link to none");
    fakes::FakeMachine<> m;
    m.MakeRemote();
    m.files.links["door.ERR"] = true;
    if (leads_to_a_file) {
      m.files.files["door.ERR"] = "elsewhere\r\n";
    }
    EXPECT_EQ(Fail(m.door, 53), ExitReason::kFailure);
    if (leads_to_a_file) {
      EXPECT_EQ(m.files.files["door.ERR"], "elsewhere\r\n" + ErrorLogLine(m.door, 53) + "\r\n");
    } else {
      EXPECT_EQ(m.files.files.count("door.ERR"), 0u);
    }
    EXPECT_EQ(m.serial.Sent(), "File not found\r\n\r\n" + std::string(kGoodbye));
    EXPECT_EQ(fakes::Trimmed(m.console.screen(), 1), "File not found");
  }
}

// A missing configuration file goes through the whole failure path.
TEST_F(ErrorsTest, MissingConfigurationFile) {
  door_.startup.command_line = "/nowhere/door.cfg";
  auto reason = RunToExit([&] { StartDoor(door_, fakes::AnswerOnce); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kFailure);
  EXPECT_EQ(Text(1), "File not found");
  EXPECT_NE(files_.files["door.ERR"].find(" ERROR 53 at line 0 on "), std::string::npos);
}

// The sysop learns the reason in words as well as the number in door.ERR.
TEST_F(ErrorsTest, FailureReasonForTheSysop) {
  door_.startup.command_line = "/nowhere/door.cfg";
  try {
    StartDoor(door_, fakes::AnswerOnce);
    ADD_FAILURE() << "StartDoor returned";
  } catch (const DoorExit& e) {
    EXPECT_EQ(e.reason, ExitReason::kFailure);
    EXPECT_NE(e.diagnostic.find("failure 53 "), std::string::npos) << e.diagnostic;
    EXPECT_NE(e.diagnostic.find("/nowhere/door.cfg"), std::string::npos) << e.diagnostic;
  }
}

// Whatever else is going on when a failure happens, it is logged and the call
// ends as a failure: not as carrier loss, time-up or kick-back.
TEST_F(ErrorsTest, FailureAlwaysLogsAndEndsAsFailure) {
  struct Case {
    const char* what;
    std::function<void(fakes::FakeMachine<>&)> arrange;
  };
  const Case cases[] = {
      {"carrier gone", [](fakes::FakeMachine<>& m) { m.serial.HangUp(); }},
      {"time limit passed", [](fakes::FakeMachine<>& m) { m.door.clock.deadline = 0; }},
      {"hang-up signal", [](fakes::FakeMachine<>& m) { m.signals.hangup = true; }},
      {"F10 pressed",
       [](fakes::FakeMachine<>& m) {
         ArmSysopKeys(m.door);
         m.keyboard.Press(platform::SpecialKey(platform::scan::kF10));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::FakeMachine<> m;
    m.MakeRemote();
    c.arrange(m);
    EXPECT_EQ(Fail(m.door, 53), ExitReason::kFailure);
    EXPECT_EQ(m.files.files["door.ERR"], ErrorLogLine(m.door, 53) + "\r\n");
  }
}

}  // namespace
}  // namespace door
