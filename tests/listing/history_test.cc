// The history the door keeps of the entries its callers add: who added
// each one on which node, and when; and a history that cannot be written
// changes nothing the caller sees.
#include "store/history.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "door/startup.h"
#include "door/text.h"
#include "fakes/fake_machine.h"
#include "listing/listing_test_util.h"
#include "listing/menu.h"

namespace listing {
namespace {

using listing_test::kDat;
constexpr const char* kInf = "DIALALM.INF";

// A caller JOHN DOE (RBBS, COM2) adds one entry and quits; returns what the
// caller was sent.
std::string AddOne(fakes::FakeMachine<>& m, int node) {
  // The fourth line names DORINFO1.DEF, the caller file stored next, so the two names must stay
  // the same.
  m.files.files["door.cfg"] =
      "Host BBS\r\nfree\r\nfree\r\nDORINFO1.DEF\r\nRBBS\r\nplain.bbs\r\nansi.scr\r\nNO\r\n";
  m.files.files["DORINFO1.DEF"] =
      "Night BBS\r\nSysop\r\nName\r\nCOM2\r\n9600 BAUD,N,8,1\r\n0\r\nJOHN\r\nDOE\r\n"
      "Town\r\n0\r\n100\r\n30\r\n";
  m.door.startup.command_line = "door.cfg";
  m.door.startup.visit_log_path = "visits.log";
  m.door.startup.node_number = node;
  // One answer is typed per wait, so the order must follow the door's prompts; a prompt added or
  // dropped there shifts every later answer.
  const std::vector<std::string> answers = {
      "n\r",       "\r",     "a\r",    "y\r", "Owl\r", "555-123-4567\r", "3\r", "Ann\r",
      "Wildcat\r", "24 h\r", "Fido\r", "\r",  "q\r",
  };
  std::size_t next = 0;
  // Runs whenever the door waits on the clock. Once the answers are used up it raises a hang-up,
  // so a door that still wants input ends instead of waiting forever, and the kQuit check below
  // reports it.
  m.clock.on_wait = [&] {
    if (next < answers.size()) {
      m.serial.Type(answers[next++]);
    } else {
      m.signals.hangup = true;
    }
  };
  // The visit ends by an exception; catching it here leaves the machine's files and sent text for
  // the tests to examine.
  try {
    door::StartDoor(m.door, RunListing);
  } catch (const door::DoorExit& exit) {
    EXPECT_EQ(exit.reason, door::ExitReason::kQuit) << exit.diagnostic;
  }
  return m.serial.Sent();
}

TEST(ListingHistoryTest, TheDoorsAppendNamesTheCallerTheNodeAndTheTime) {
  fakes::FakeMachine<> m;
  m.files.files[kDat] = listing_test::Records(2);
  // Taken before the visit, so the stored time can be bracketed between this and the clock
  // afterwards.
  const std::int64_t before = m.clock.UtcSeconds();
  AddOne(m, 4);
  const std::string& list = m.files.files[kDat];
  // Two records plus the new one make 498 bytes. Stopping here on a mismatch protects the slice
  // below, which starts at byte 332.
  ASSERT_EQ(list.size(), 3u * 166);
  store::HistoryReader reader(m.files, kInf);
  // Record numbers start at 1, so record 3 lies at offset 2 * 166.
  store::History added = reader.For(3, std::string_view(list).substr(2 * 166, 166));
  ASSERT_TRUE(added.added_by.has_value());
  EXPECT_EQ(added.added_by->caller, "JOHN DOE");
  EXPECT_EQ(added.added_by->node, 4);
  ASSERT_TRUE(added.added.has_value());
  EXPECT_GE(*added.added, before);
  EXPECT_LE(*added.added, m.clock.UtcSeconds());
  EXPECT_FALSE(added.changed || added.verified || added.answered);
  // The records the door found there have no history.
  EXPECT_TRUE(reader.For(1, std::string_view(list).substr(0, 166)).Unknown());
}

TEST(ListingHistoryTest, AHistoryThatCannotBeWrittenIsLoggedAndTheCallerSeesNoDifference) {
  // The baseline uses the same node and answers, so any difference comes from the failing history
  // file.
  fakes::FakeMachine<> clean;
  const std::string clean_sent = AddOne(clean, 2);
  for (int number : {61, 70, 75}) {
    fakes::FakeMachine<> m;
    // The failure is keyed to the history file's name, leaving the list and the log writable.
    m.files.fail[kInf] = number;
    EXPECT_EQ(AddOne(m, 2), clean_sent) << number;
    EXPECT_EQ(m.files.files[kDat], clean.files.files[kDat]) << number;
    EXPECT_EQ(m.files.files["plain.bbs"], clean.files.files["plain.bbs"]) << number;
    EXPECT_EQ(m.files.files.count("door.ERR"), 0u) << number;
    std::vector<std::string> lines = door::SplitLines(m.files.files["visits.log"]);
    ASSERT_EQ(lines.size(), door::SplitLines(clean.files.files["visits.log"]).size() + 1);
    // No list existed beforehand, so the new entry is record 1.
    EXPECT_NE(lines[1].find("added \"Owl\" as record 1"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("kept no history of record 1: DIALALM.INF"), std::string::npos)
        << lines[2];
  }
}

}  // namespace
}  // namespace listing
