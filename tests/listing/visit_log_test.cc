// The log of a whole visit through the listing: each action the caller
// takes is a line, between the call's start and its end.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "door/startup.h"
#include "door/text.h"
#include "fakes/fake_machine.h"
#include "listing/menu.h"

namespace listing {
namespace {

TEST(ListingVisitLogTest, AddViewSearchQuit) {
  fakes::FakeMachine<> m;
  m.files.files["door.cfg"] =
      "Host BBS\r\nfree\r\nfree\r\nDORINFO1.DEF\r\nRBBS\r\nplain.bbs\r\nansi.scr\r\nNO\r\n";
  // RBBS: a caller without colour on COM2 at 9600.
  m.files.files["DORINFO1.DEF"] =
      "Night BBS\r\nSysop\r\nName\r\nCOM2\r\n9600 BAUD,N,8,1\r\n0\r\nJOHN\r\nDOE\r\n"
      "Town\r\n0\r\n100\r\n30\r\n";
  m.door.startup.command_line = "door.cfg";
  m.door.startup.visit_log_path = "visits.log";
  m.door.startup.node_number = 2;
  // One answer each time the door waits for the caller.
  const std::vector<std::string> answers = {
      "n\r",
      "\r",
      "a\r",
      "y\r",
      "Owl \"Nest\" Caf\x82\r",
      "555-123-4567\r",
      "3\r",
      "Ann\r",
      "Wildcat\r",
      "24 hrs\r",
      "Fido\r",
      "\r",
      "v\r",
      "\r",
      "\r",
      "s\r",
      "555\r",
      "\r",
      "\r",
      "q\r",
  };
  std::size_t next = 0;
  m.clock.on_wait = [&] {
    if (next < answers.size()) {
      m.serial.Type(answers[next++]);
    } else {
      m.signals.hangup = true;  // nobody would answer: end rather than wait
    }
  };
  try {
    door::StartDoor(m.door, RunListing);
  } catch (const door::DoorExit& exit) {
    EXPECT_EQ(exit.reason, door::ExitReason::kQuit) << exit.diagnostic;
  }
  std::vector<std::string> events;
  for (const std::string& line : door::SplitLines(m.files.files["visits.log"])) {
    const std::string head = " node 2 caller JOHN DOE ";
    ASSERT_EQ(line.substr(19, head.size()), head) << line;
    events.push_back(line.substr(19 + head.size()));
  }
  EXPECT_EQ(events, (std::vector<std::string>{
                        "start RBBS 9600",
                        "added \"Owl \\\"Nest\\\" Caf\xc3\xa9\" as record 1",
                        "viewed",
                        "searched 555",
                        "exported",
                        "quit",
                    }));
}

}  // namespace
}  // namespace listing
