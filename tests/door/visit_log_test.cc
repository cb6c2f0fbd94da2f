#include "door/visit_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "door/output.h"
#include "door/startup.h"
#include "door/text.h"
#include "fakes/door_fixture.h"
#include "fakes/fake_machine.h"
#include "platform/keyboard.h"

namespace door {
namespace {

constexpr const char* kLog = "visits.log";

// Text from outside stays one line of UTF-8 whatever it holds.
TEST(VisitLogTextTest, OneLineOfUtf8) {
  struct Row {
    const char* name;
    std::string in;
    std::string cp437;
    std::string system;
  };
  const Row rows[] = {
      {.name = "plain", .in = "Jane Caller", .cp437 = "Jane Caller", .system = "Jane Caller"},
      {.name = "line ends", .in = "a\r\nb", .cp437 = "a\\x0d\\x0ab", .system = "a\\x0d\\x0ab"},
      {.name = "escape code", .in = "\x1b[2Jx", .cp437 = "\\x1b[2Jx", .system = "\\x1b[2Jx"},
      {.name = "NUL and DEL",
       .in = std::string("a\0b\x7f", 4),
       .cp437 = "a\\x00b\\x7f",
       .system = "a\\x00b\\x7f"},
      {.name = "backslash", .in = "C:\\x41", .cp437 = "C:\\\\x41", .system = "C:\\\\x41"},
      {.name = "CP437 letters and boxes",
       .in = "Caf\x82 \xc4\xc4",
       .cp437 = "Caf\xc3\xa9 \xe2\x94\x80\xe2\x94\x80",
       .system = "Caf\\x82 \\xc4\\xc4"},
      {.name = "UTF-8",
       .in = "caf\xc3\xa9",
       .cp437 = "caf\xe2\x94\x9c\xe2\x8c\x90",
       .system = "caf\xc3\xa9"},
      {.name = "overlong UTF-8",
       .in = "\xc0\xaf",
       .cp437 = "\xe2\x94\x94\xc2\xbb",
       .system = "\\xc0\\xaf"},
      {.name = "UTF-8 cut short",
       .in = "\xe2\x94",
       .cp437 = "\xce\x93\xc3\xb6",
       .system = "\\xe2\\x94"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(LogText(row.in), row.cp437) << row.name;
    EXPECT_EQ(LogSystemText(row.in), row.system) << row.name;
    for (const std::string& out : {LogText(row.in), LogSystemText(row.in)}) {
      for (char c : out) {
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << row.name;
      }
    }
  }
}

// One remote call on fresh fakes: Jane Caller on node 3, from the
// configuration file to its end, logging to kLog.
struct LoggedCall {
  fakes::FakeMachine<> m;

  LoggedCall() {
    m.files.files["door.cfg"] =
        "Host BBS\r\nfree\r\nfree\r\nDOOR.SYS\r\nDOOR.SYS\r\nplain.bbs\r\nansi.scr\r\nNO\r\n";
    m.door.startup.command_line = "door.cfg";
    m.door.startup.visit_log_path = kLog;
    m.clock.set_date("12-22-2026");
    DropFile({});
  }

  // A DOOR.SYS for Jane Caller on COM1 at 2400, 45 minutes, node 3, with
  // `lines` (from 1) set over that.
  void DropFile(const std::map<int, std::string>& lines) {
    std::map<int, std::string> used = {{1, "COM1:"},        {2, "2400"}, {3, "8"},  {4, "3"},
                                       {10, "Jane Caller"}, {19, "45"},  {20, "GR"}};
    for (const auto& [n, line] : lines) {
      used[n] = line;
    }
    m.files.files["DOOR.SYS"] = fakes::LineFile(used, 52);
  }

  // Runs the call with `application` after the caller answered N.
  std::optional<ExitReason> Run(Application application) {
    m.serial.Type("n\r");
    try {
      StartDoor(m.door, application);
    } catch (const DoorExit& exit) {
      return exit.reason;
    }
    return std::nullopt;
  }

  std::string Log() { return m.files.files[kLog]; }
  std::vector<std::string> LogLines() { return SplitLines(Log()); }
};

void ReadTheList(DoorContext& door) {
  door.machine.files.ReadFile("DIALALM.DAT", 10);
}

// The start and the end of a call, each on a line of its own, in the layout
// date, time, node, caller, event; earlier lines stay.
TEST(VisitLogTest, StartAndQuit) {
  LoggedCall call;
  call.m.files.files[kLog] = "an earlier line\n";
  call.m.serial.Type("x\r", 1);
  EXPECT_EQ(call.Run(fakes::AnswerOnce), ExitReason::kQuit);
  EXPECT_EQ(call.Log(),
            "an earlier line\n"
            "2026-12-22 12:00:00 node 3 caller Jane Caller start DOOR.SYS 2400\n"
            "2026-12-22 12:00:01 node 3 caller Jane Caller quit\n");
}

// Each way a call ends is the last line of its log.
TEST(VisitLogTest, EveryEnding) {
  struct Row {
    const char* name;
    std::function<void(LoggedCall&)> setup;
    Application application = fakes::AnswerOnce;
    ExitReason reason;
    std::string event;
  };
  const Row rows[] = {
      {.name = "quit",
       .setup = [](LoggedCall& c) { c.m.serial.Type("x\r", 1); },
       .reason = ExitReason::kQuit,
       .event = "quit"},
      {.name = "carrier lost",
       .setup = [](LoggedCall& c) { c.m.serial.HangUp(2); },
       .reason = ExitReason::kCarrierLost,
       .event = "carrier lost"},
      {.name = "hang-up signal",
       .setup = [](LoggedCall& c) { c.m.signals.hangup = true; },
       .reason = ExitReason::kCarrierLost,
       .event = "carrier lost"},
      {.name = "time limit",
       .setup =
           [](LoggedCall& c) {
             c.DropFile({{19, "0"}});
           },
       .reason = ExitReason::kTimeUp,
       .event = "time limit"},
      {.name = "inactivity",
       .setup = [](LoggedCall&) {},
       .reason = ExitReason::kInactivity,
       .event = "inactivity"},
      {.name = "sent back by the sysop",
       .setup =
           [](LoggedCall& c) { c.m.keyboard.Press(platform::SpecialKey(platform::scan::kF10), 2); },
       .reason = ExitReason::kKickBack,
       .event = "sent back by the sysop"},
      {.name = "failure",
       .setup = [](LoggedCall& c) { c.m.files.fail["DIALALM.DAT"] = 70; },
       .application = ReadTheList,
       .reason = ExitReason::kFailure,
       .event = "failure 70 (fault injected on DIALALM.DAT)"},
  };
  for (const Row& row : rows) {
    LoggedCall call;
    row.setup(call);
    EXPECT_EQ(call.Run(row.application), row.reason) << row.name;
    std::vector<std::string> lines = call.LogLines();
    ASSERT_EQ(lines.size(), 2u) << row.name << ": " << call.Log();
    EXPECT_EQ(lines[0].substr(19), " node 3 caller Jane Caller start DOOR.SYS 2400") << row.name;
    EXPECT_EQ(lines[1].substr(19), " node 3 caller Jane Caller " + row.event) << row.name;
  }
}

// A visit at the local keyboard reads no drop file: it says so, and its
// node is the command line's.
TEST(VisitLogTest, LocalVisit) {
  LoggedCall call;
  call.m.door.startup.command_line = "local";
  call.m.door.startup.node_number = 5;
  call.m.keyboard.Type("n\r");
  call.m.keyboard.Type("x\r", 1);
  EXPECT_EQ(call.Run(fakes::AnswerOnce), ExitReason::kQuit);
  EXPECT_EQ(call.Log(),
            "2026-12-22 12:00:00 node 5 caller Sysop start LOCAL\n"
            "2026-12-22 12:00:01 node 5 caller Sysop quit\n");
}

// A failure before the drop file is read names no caller yet; it is logged
// with its reason all the same, and door.ERR gets its line as before.
TEST(VisitLogTest, FailureBeforeTheCallerIsKnown) {
  LoggedCall call;
  call.m.files.files.erase("door.cfg");
  EXPECT_EQ(call.Run(fakes::AnswerOnce), ExitReason::kFailure);
  EXPECT_EQ(call.Log(), "2026-12-22 12:00:00 node 1 caller - failure 53 (door.cfg: not found)\n");
  EXPECT_EQ(SplitLines(call.m.files.files["door.ERR"]).size(), 1u);
}

// A drop file refused after it named the caller and the node: the failure
// is logged under them.
TEST(VisitLogTest, FailureAfterTheDropFileNamedTheCaller) {
  LoggedCall call;
  call.m.files.files["DOOR.SYS"] =
      "1\r\nCOM1\r\n38400\r\nBBS\r\n1\r\nDoor Caller\r\nalias\r\n10\r\n30\r\n1\r\n4\r\n";
  call.m.door.startup.drop_type_override = "DOOR32.SYS";
  EXPECT_EQ(call.Run(fakes::AnswerOnce), ExitReason::kFailure);
  EXPECT_EQ(call.Log(),
            "2026-12-22 12:00:00 node 4 caller Door Caller failure 68 (DOOR32.SYS serial handle "
            "\"COM1\" is no port COM1-COM99)\n");
}

// The node: --node, else the drop file's (DOOR.SYS line 4, DOOR32.SYS line
// 11), else 1.
TEST(VisitLogTest, NodeNumber) {
  std::string door32 = "2\r\n7\r\n38400\r\nBBS\r\n1\r\nDoor Caller\r\nalias\r\n10\r\n30\r\n1\r\n";
  struct Row {
    const char* name;
    int command_line_node;
    std::string type;
    std::map<int, std::string> door_sys = {};
    std::string door32 = {};
    int node;
  };
  const Row rows[] = {
      {.name = "DOOR.SYS line 4", .command_line_node = -1, .type = "DOOR.SYS", .node = 3},
      {.name = "--node over the drop file", .command_line_node = 9, .type = "DOOR.SYS", .node = 9},
      {.name = "--node 0", .command_line_node = 0, .type = "DOOR.SYS", .node = 0},
      {.name = "DOOR.SYS line 4 no number",
       .command_line_node = -1,
       .type = "DOOR.SYS",
       .door_sys = {{4, "x"}},
       .node = 1},
      {.name = "DOOR32.SYS line 11",
       .command_line_node = -1,
       .type = "DOOR32.SYS",
       .door32 = door32 + "4\r\n",
       .node = 4},
      {.name = "DOOR32.SYS without line 11",
       .command_line_node = -1,
       .type = "DOOR32.SYS",
       .door32 = door32,
       .node = 1},
  };
  for (const Row& row : rows) {
    LoggedCall call;
    call.DropFile(row.door_sys);
    if (!row.door32.empty()) {
      call.m.files.files["DOOR.SYS"] = row.door32;
      call.m.door.startup.drop_type_override = row.type;
    }
    call.m.door.startup.node_number = row.command_line_node;
    call.m.signals.hangup = true;
    call.Run(fakes::AnswerOnce);
    EXPECT_EQ(VisitNode(call.m.door), row.node) << row.name;
    std::vector<std::string> lines = call.LogLines();
    ASSERT_FALSE(lines.empty()) << row.name;
    EXPECT_EQ(lines[0].substr(19, 7 + std::to_string(row.node).size()),
              " node " + std::to_string(row.node) + " ")
        << row.name << ": " << lines[0];
  }
}

// A name or a value from the drop file can put nothing on a line of its
// own, nor an escape code on the sysop's screen; nor can the reason of the
// failure that value brings (a rate no port takes).
TEST(VisitLogTest, HostileTextStaysOnItsLine) {
  LoggedCall call;
  call.DropFile({{10, "Eve\x1b[2J\x82\\"}, {2, "2400\x07"}});
  EXPECT_EQ(call.Run(fakes::AnswerOnce), ExitReason::kFailure);
  EXPECT_EQ(call.Log(),
            "2026-12-22 12:00:00 node 3 caller Eve\\x1b[2J\xc3\xa9\\\\ start DOOR.SYS "
            "2400\\x07\n"
            "2026-12-22 12:00:00 node 3 caller Eve\\x1b[2J\xc3\xa9\\\\ failure 68 (bad settings "
            "COM1:2400\\x07,N,8,1,CS,DS,CD)\n");
}

// A log that cannot be written is noted once for the sysop; the call goes
// on and ends as it would have.
TEST(VisitLogTest, UnwritableLogLeavesTheCallAlone) {
  LoggedCall call;
  call.m.files.fail[kLog] = 70;
  call.m.serial.Type("x\r", 1);
  EXPECT_EQ(call.Run(fakes::AnswerOnce), ExitReason::kQuit);
  EXPECT_EQ(call.m.door.visit_log_trouble,
            "the log visits.log cannot be written (fault injected on visits.log); the call goes "
            "on without it");
  EXPECT_EQ(call.m.files.files.count("door.ERR"), 0u);
}

// Without --log no file is written at all.
TEST(VisitLogTest, NoLogWithoutAPath) {
  LoggedCall call;
  call.m.door.startup.visit_log_path.clear();
  call.m.serial.Type("x\r", 1);
  EXPECT_EQ(call.Run(fakes::AnswerOnce), ExitReason::kQuit);
  EXPECT_EQ(call.m.files.files.count(kLog), 0u);
  EXPECT_TRUE(call.m.door.visit_log_trouble.empty());
}

}  // namespace
}  // namespace door
