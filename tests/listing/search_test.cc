/*
 * Drives the area code search with a scripted caller and checks what comes back: bytes sent, local
 * screen, file locks and the list itself. The fixture puts ten hand-laid records, numbered from 1,
 * into the fake file system before each test. The typed keys, pauses included, are queued before
 * the search runs, since it reads them as it goes. The parameterized cases then reduce the sent
 * bytes to a short string of record numbers and pauses, while the other tests compare the bytes
 * whole.
 */
#include "listing/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "listing/listfile.h"
#include "listing/listing_test_util.h"

namespace listing {
namespace {

using door::ExitReason;
using namespace listing_test;

// Green for the prompt, then white, so the echoed answer follows without a colour code of its own.
const std::string kPrompt = "\x1b[32;40mEnter Area Code to Search By: \x1b[37;40m";
const std::string kPause =
    "\x1b[33;40m                       --> Press \x1b[37;40m[\x1b[31;40mENTER\x1b[37;40m]"
    "\x1b[33;40m to continue <--\r\n";

std::string Name(int n) {
  return "Board " + std::to_string(n);
}

// Stored fills each field to its file width, so a short phone such as "(555)1212" still takes 12
// bytes and the record 166.
std::string RecordWithPhone(int n, std::string_view phone) {
  return Stored({.name = Name(n),
                 .phone = std::string(phone),
                 .rate = "9600",
                 .sysop = "Op " + std::to_string(n),
                 .type = "Type",
                 .hours = "Hours",
                 .notes = "Notes"});
}

// Phones whose first three characters read as numbers in different ways.
const char* const kPhones[] = {
    "021-555-1212",  // 1: 21
    "21-555-1212",   // 2: "21-" is 21 too
    "000-111-2222",  // 3: 0
    "   555-1212",   // 4: three blanks, 0
    "(555)1212",     // 5: a parenthesis, 0
    "555-123-4567",  // 6
    "210-555-1212",  // 7
    " 21-555-1212",  // 8: leading blank skipped, 21
    "2.1-555-1212",  // 9: 2.1
    "555-999-0000",  // 10
};

// One record for each of kPhones.
std::string PhoneList() {
  // Records are numbered from 1 while kPhones counts from 0: kPhones[6], "210-555-1212", becomes
  // "Board 7".
  std::string bytes;
  for (std::size_t i = 0; i < std::size(kPhones); ++i) {
    bytes += RecordWithPhone(static_cast<int>(i + 1), kPhones[i]);
  }
  return bytes;
}

class SearchTest : public ListingTest {
 protected:
  void SetUp() override { files_.files[kDat] = PhoneList(); }

  // Takes the listing as a parameter so that a test with a machine of its own can use it too.
  // RunToExit gives a reason only when the call ended; a search that returns normally must leave
  // ListFile null.
  static void Search(Listing& list) {
    auto reason = RunToExit([&] { SearchByAreaCode(list); });
    ASSERT_FALSE(reason.has_value()) << "the call ended";
    EXPECT_EQ(list.ListFile, nullptr);
  }
  void Search() { Search(list_); }

  // The records shown and the pauses, in the order the caller got them.
  std::string Events() {
    const std::string& sent = serial_.Sent();
    std::vector<std::pair<std::size_t, std::string>> events;
    for (std::size_t n = 1; n <= std::size(kPhones); ++n) {
      // Padded to the full field because "Board 1" is also the start of "Board 10"; the blanks
      // after the digit keep record 10 from counting as record 1.
      std::string name = Pad(Name(static_cast<int>(n)), 30);
      for (std::size_t at = sent.find(name); at != std::string::npos;
           at = sent.find(name, at + 1)) {
        events.emplace_back(at, std::to_string(n));
      }
    }
    // The text after the pause's last colour code, so no escape code splits what is searched for.
    for (std::size_t at = sent.find("to continue <--"); at != std::string::npos;
         at = sent.find("to continue <--", at + 1)) {
      events.emplace_back(at, "P");
    }
    // Pairs sort by their offset in the sent bytes first, which merges records and pauses into the
    // caller's order, for example "6 P 10 P".
    std::sort(events.begin(), events.end());
    std::string seen;
    for (const auto& event : events) {
      seen += (seen.empty() ? "" : " ") + event.second;
    }
    return seen;
  }
};

// Fewer than three characters go back at once, without opening the list.
TEST_F(SearchTest, ShortAnswerLeavesTheListAlone) {
  for (std::string answer : {"", "5", "55"}) {
    // A new machine for each answer, so sent bytes and locks start out empty.
    fakes::FakeMachine<> m;
    m.files.files[kDat] = PhoneList();
    m.MakeRemote();
    m.serial.Type(answer + "\r");
    Listing list{m.door};
    Search(list);
    EXPECT_EQ(m.serial.Sent(), kAnsiClear + kPrompt + answer + "\r\n") << answer;
    // Opening the list would leave an entry here, as the matching searches do.
    EXPECT_TRUE(m.files.locks.empty()) << answer;
    EXPECT_EQ(m.files.files[kDat], PhoneList()) << answer;
    const platform::ScreenBuffer& screen = m.console.screen();
    const std::string prompt = "Enter Area Code to Search By: ";
    // The extra blank at the end checks that nothing follows the answer on the row.
    EXPECT_EQ(screen.RowText(1).substr(0, prompt.size() + answer.size() + 1), prompt + answer + " ")
        << answer;
    ExpectCells(screen, 1, 1, 30, 10);
    // The prompt fills columns 1 to 30. "55" is checked in columns 31 to 32; for the empty answer
    // the range runs from 31 to 30 and checks nothing.
    ExpectCells(screen, 1, 31, 30 + static_cast<int>(answer.size()), 15);
  }
}

struct MatchCase {
  const char* name;
  std::string typed;
  // Expected result of Events: record numbers in file order, each followed by P for its pause;
  // empty when nothing matches.
  std::string events;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.name;
}

class SearchMatchTest : public SearchTest, public ::testing::WithParamInterface<MatchCase> {};

// Area codes compared as numbers, matches shown in file order with a pause
// after each; three characters at most are taken.
TEST_P(SearchMatchTest, MatchesByNumericValue) {
  const MatchCase& c = GetParam();
  MakeRemote();
  // One ENTER is queued for each expected pause: "1 P 2 P 8 P" needs three.
  auto pauses = static_cast<std::size_t>(std::count(c.events.begin(), c.events.end(), 'P'));
  serial_.Type(c.typed + "\r" + std::string(pauses, '\r'));
  Search();
  EXPECT_EQ(Events(), c.events);
  EXPECT_EQ(serial_.Sent().substr(0, kAnsiClear.size() + kPrompt.size() + 3),
            kAnsiClear + kPrompt + c.typed.substr(0, 3));
  // Stops here if the list was never opened, since front and back need a non-empty container.
  ASSERT_FALSE(files_.locks.empty());
  EXPECT_EQ(files_.locks.front(), "shared");
  EXPECT_EQ(files_.locks.back(), "none");
}

// "021" reads as 21 and finds records 1, 2 and 8, but not 9, which reads as 2.1. "abc" reads as 0,
// like the blanks and the parenthesis of records 4 and 5. For the same reason "555" misses record
// 5: its first three characters are "(55".
INSTANTIATE_TEST_SUITE_P(Search, SearchMatchTest,
                         ::testing::Values(MatchCase{"LeadingZero", "021", "1 P 2 P 8 P"},
                                           MatchCase{"TwoDigitsAndHyphen", "21-", "1 P 2 P 8 P"},
                                           MatchCase{"LeadingBlank", " 21", "1 P 2 P 8 P"},
                                           MatchCase{"Letters", "abc", "3 P 4 P 5 P"},
                                           MatchCase{"Zeros", "000", "3 P 4 P 5 P"},
                                           MatchCase{"Two", "555", "6 P 10 P"},
                                           MatchCase{"FourthKeyDropped", "5551", "6 P 10 P"},
                                           MatchCase{"One", "210", "7 P"},
                                           MatchCase{"None", "999", ""}),
                         [](const auto& test) { return std::string(test.param.name); });

// No match: the cleared prompt screen, then straight back.
TEST_F(SearchTest, NoMatchAndEmptyList) {
  MakeRemote();
  // Record 10 has 999 in its middle group, which must not count as a match.
  serial_.Type("999\r");
  Search();
  EXPECT_EQ(serial_.Sent(), kAnsiClear + kPrompt + "999\r\n");

  files_.files[kDat].clear();
  // Drops the first search's output so that the next comparison sees the second search alone.
  serial_.ClearSent();
  serial_.Type("021\r");
  Search();
  EXPECT_EQ(serial_.Sent(), kAnsiClear + kPrompt + "021\r\n");
  EXPECT_EQ(files_.files[kDat], "");
}

// One match as the caller gets it and as the local screen shows it.
TEST_F(SearchTest, ShowRecordLayout) {
  MakeRemote();
  // The first ENTER ends the answer, the second the pause after record 7, the one match.
  serial_.Type("210\r\r");
  Search();
  const std::string white = "\x1b[37;40m";
  const std::string cyan = "\x1b[36;40m";
  // White and cyan swap between label and value from line to line. The screen is cleared again
  // before the record, so the prompt does not stay above it.
  EXPECT_EQ(serial_.Sent(),
            kAnsiClear + kPrompt + "210\r\n" + kAnsiClear + cyan + "BBS Name:     " + white +
                Pad(Name(7), 30) + "\r\n" + white + "SysOp Name:   " + cyan + Pad("Op 7", 30) +
                "\r\n" + cyan + "Phone Number: " + white + Pad("210-555-1212", 12) + "\r\n" +
                white + "Baud Rate:    " + cyan + "9600\r\n" + cyan + "BBS Type:     " + white +
                Pad("Type", 10) + "\r\n" + white + "Hours:        " + cyan + Pad("Hours", 10) +
                "\r\n" + cyan + "Notes: " + white + Pad("Notes", 70) + "\r\n" + "\r\n" + kPause +
                "\r\n" + "\r\n");

  const RecordLine lines[] = {
      {"BBS Name:     ", 11, Pad(Name(7), 30), 15}, {"SysOp Name:   ", 15, Pad("Op 7", 30), 11},
      {"Phone Number: ", 11, "210-555-1212", 15},   {"Baud Rate:    ", 15, "9600", 11},
      {"BBS Type:     ", 11, Pad("Type", 10), 15},  {"Hours:        ", 15, Pad("Hours", 10), 11},
      {"Notes: ", 11, Pad("Notes", 70), 15},
  };
  const platform::ScreenBuffer& screen = console_.screen();
  // Labels start in column 1 and values follow directly: "BBS Name:     " takes columns 1 to 14,
  // its 30-character value 15 to 44.
  for (int i = 0; i < 7; ++i) {
    int row = i + 1;
    std::string label = lines[i].label;
    EXPECT_EQ(Row(row).substr(0, label.size() + lines[i].value.size()), label + lines[i].value);
    for (int column = 1; column <= static_cast<int>(label.size()); ++column) {
      EXPECT_EQ(screen.At(row, column).fg, lines[i].label_fg) << row << ":" << column;
    }
    int end = static_cast<int>(label.size() + lines[i].value.size());
    for (int column = static_cast<int>(label.size()) + 1; column <= end; ++column) {
      EXPECT_EQ(screen.At(row, column).fg, lines[i].value_fg) << row << ":" << column;
    }
  }
  EXPECT_EQ(Text(8), "");
  EXPECT_EQ(Text(9), "                       --> Press [ENTER] to continue <--");
}

// A call that ends during a match's pause still closes the list.
TEST_F(SearchTest, CallEndingDuringPauseClosesTheList) {
  MakeRemote();
  // No ENTER is queued for the pause, so the search has to wait there, and the wait raises the
  // hangup.
  serial_.Type("555\r");
  clock_.on_wait = [&] { signals_.hangup = true; };
  auto reason = RunToExit([&] { SearchByAreaCode(list_); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kCarrierLost);
  // The search is left through the exit here, not by returning, and the file must still be closed
  // and its lock released.
  EXPECT_EQ(list_.ListFile, nullptr);
  EXPECT_EQ(files_.locks.back(), "none");
}

}  // namespace
}  // namespace listing
