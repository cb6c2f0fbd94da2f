#include "listing/listfile.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "door/visit_log.h"
#include "listing/add.h"
#include "listing/export.h"
#include "listing/listing_test_util.h"
#include "listing/search.h"
#include "listing/view.h"
#include "platform/failure.h"

namespace listing {
namespace {

using door::ExitReason;

using namespace listing_test;

class ListingFileTest : public ListingTest {
 protected:
  // Every lock taken was released again before the next one.
  void ExpectLocksReleased() {
    for (std::size_t i = 0; i < files_.locks.size(); i += 2) {
      EXPECT_NE(files_.locks[i], "none") << "lock " << i;
      ASSERT_LT(i + 1, files_.locks.size()) << files_.locks[i] << " lock left held";
      EXPECT_EQ(files_.locks[i + 1], "none") << "lock " << i + 1;
    }
  }
};

// The count is the length in whole records; a missing file is created empty.
TEST_F(ListingFileTest, RecordCountFromLength) {
  struct Case {
    bool exists;
    std::size_t length;
    long count;
  };
  for (Case c : {Case{false, 0, 0}, Case{true, 0, 0}, Case{true, 166, 1}, Case{true, 332, 2},
                 Case{true, 1660, 10}}) {
    fakes::FakeMachine<> m;
    std::map<std::string, std::string>& files = m.files.files;
    if (c.exists) {
      files[kDat] = std::string(c.length, 'r');
    }
    Listing list{m.door};
    {
      ListFileScope scope(list);
      OpenListFile(list);
      EXPECT_EQ(list.RecordCount, c.count) << c.length;
      ASSERT_EQ(files.count(kDat), 1u) << c.length;
      EXPECT_EQ(files[kDat].size(), c.length);
    }
    EXPECT_EQ(list.ListFile, nullptr) << "closed with the scope";
  }
}

// A length that is no whole number of records ends the program at once,
// with the file closed and nothing said or done on the caller's line.
TEST_F(ListingFileTest, DamagedLengthsEndTheProgram) {
  for (std::size_t length : {200u, 165u, 167u, 331u}) {
    fakes::FakeMachine<> m;
    m.MakeRemote();
    m.files.files[kDat] = std::string(length, 'r');
    Listing list{m.door};
    auto reason = RunToExit([&] { OpenListFile(list); });
    ASSERT_TRUE(reason.has_value()) << length;
    EXPECT_EQ(*reason, ExitReason::kDamagedData) << length;
    EXPECT_EQ(list.ListFile, nullptr) << length;
    EXPECT_EQ(m.files.files[kDat].size(), length);
    EXPECT_EQ(m.serial.Sent(), "") << length;
    EXPECT_TRUE(m.serial.IsOpen()) << length;
    EXPECT_FALSE(m.serial.dtr_raised()) << length;
  }
}

// Every caller's visit ends at a damaged list until the sysop mends it, so
// the reason, on standard error and in the log of visits, names the file in
// full, its length and the command that mends it, whichever action met it.
TEST_F(ListingFileTest, ADamagedListSaysWhichFileAndWhatMendsIt) {
  struct Case {
    const char* folder;
    bool append;  // the damage is met by a save, not an open
    std::string reason;
  };
  const Case cases[] = {
      {"/srv/bbs/node1", false,
       "/srv/bbs/node1/DIALALM.DAT is damaged: its length, 200 bytes, is no whole number of "
       "166-byte records, so every visit ends at the first view, search or save until it is "
       "mended: run dialupalmanac-sysop --file /srv/bbs/node1/DIALALM.DAT repair"},
      {"/srv/bbs/node1", true,
       "/srv/bbs/node1/DIALALM.DAT is damaged: its length, 336 bytes, is no whole number of "
       "166-byte records"},
      {"/home/sysop/My BBS/", false,
       "run dialupalmanac-sysop --file '/home/sysop/My BBS/DIALALM.DAT' repair"},
      {"", false, "DIALALM.DAT is damaged: its length, 200 bytes,"},
  };
  for (const Case& c : cases) {
    fakes::FakeMachine<> m;
    m.door.working_directory = c.folder;
    m.door.startup.visit_log_path = "visits.log";
    Listing list{m.door};
    m.files.files[kDat] = c.append ? Records(2) : std::string(200, 'd');
    std::string diagnostic;
    try {
      OpenListFile(list);
      m.files.files[kDat] += "torn";
      WriteRecord(list, list.RecordCount + 1, BbsRecord{});
      ADD_FAILURE() << c.folder << ": the damage went unnoticed";
    } catch (const door::DoorExit& exit) {
      EXPECT_EQ(exit.reason, ExitReason::kDamagedData) << c.folder;
      diagnostic = exit.diagnostic;
      door::LogVisitEnd(m.door, exit);
    }
    EXPECT_NE(diagnostic.find(c.reason), std::string::npos) << c.folder << ": " << diagnostic;
    EXPECT_EQ(diagnostic.rfind(c.folder, 0), 0u) << diagnostic;
    const std::string& log = m.files.files["visits.log"];
    EXPECT_NE(log.find("damaged list file (" + diagnostic + ")"), std::string::npos)
        << c.folder << ": " << log;
  }
}

// An append makes the file one record longer and leaves the earlier bytes
// alone; the new record reads back as stored.
TEST_F(ListingFileTest, AppendAddsOneRecordAtTheEnd) {
  const std::string before = Records(3);
  files_.files[kDat] = before;
  BbsRecord record{.BbsName = "New One",
                   .Phone = "212-555-0100",
                   .BaudRate = "19.2",
                   .SysopName = "Bo",
                   .BbsType = "Maximus",
                   .Hours = "nights",
                   .Notes = "hello"};

  ListFileScope scope(list_);
  OpenListFile(list_);
  ASSERT_EQ(list_.RecordCount, 3);
  WriteRecord(list_, list_.RecordCount + 1, record);
  const std::string& after = files_.files[kDat];
  ASSERT_EQ(after.size(), before.size() + 166);
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_EQ(after.substr(before.size()), Pad("New One", 30) + "212-555-0100" + "19.2" +
                                             Pad("Bo", 30) + Pad("Maximus", 10) +
                                             Pad("nights", 10) + Pad("hello", 70));
  EXPECT_EQ(list_.RecordCount, 4);
  EXPECT_EQ(ReadRecord(list_, 4).BbsName, Pad("New One", 30));
  EXPECT_EQ(ReadRecord(list_, 3).BbsName, Pad("Entry 3", 30));
}

// Another node appending between the count and the append: its record
// stays, and ours goes after it.
TEST_F(ListingFileTest, AppendAfterAnotherNodesRecord) {
  files_.files[kDat] = Records(2);
  ListFileScope scope(list_);
  OpenListFile(list_);
  ASSERT_EQ(list_.RecordCount, 2);
  files_.files[kDat] += Stored({.name = "Other node"});
  WriteRecord(list_, list_.RecordCount + 1, BbsRecord{"Ours", "", "", "", "", "", ""});
  ASSERT_EQ(files_.files[kDat].size(), 4u * 166);
  EXPECT_EQ(files_.files[kDat].substr(2 * 166, 30), Pad("Other node", 30));
  EXPECT_EQ(files_.files[kDat].substr(3 * 166, 30), Pad("Ours", 30));
  EXPECT_EQ(list_.RecordCount, 4);
}

// A file damaged between the count and the append is not written to.
TEST_F(ListingFileTest, AppendToFileDamagedMeanwhile) {
  files_.files[kDat] = Records(2);
  OpenListFile(list_);
  files_.files[kDat] += "torn";
  auto reason = RunToExit([&] { WriteRecord(list_, 3, BbsRecord{}); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kDamagedData);
  EXPECT_EQ(files_.files[kDat], Records(2) + "torn");
  EXPECT_EQ(list_.ListFile, nullptr);
}

// Whatever bytes a record holds (NUL, control codes, semicolons, CP437)
// come back unchanged, field by field.
TEST_F(ListingFileTest, ArbitraryBytesReadBackUnchanged) {
  std::string first;
  std::string second;
  for (int i = 0; i < 166; ++i) {
    first.push_back(static_cast<char>(i));
    second.push_back(static_cast<char>(255 - i));
  }
  std::string third = std::string(166, ';');
  third[0] = '\0';
  files_.files[kDat] = first + second + third;

  ListFileScope scope(list_);
  OpenListFile(list_);
  ASSERT_EQ(list_.RecordCount, 3);
  for (long n : {3L, 1L, 2L}) {
    const std::string& raw = files_.files[kDat].substr(static_cast<std::size_t>(n - 1) * 166, 166);
    BbsRecord record = ReadRecord(list_, n);
    EXPECT_EQ(record.BbsName, raw.substr(0, 30)) << n;
    EXPECT_EQ(record.Phone, raw.substr(30, 12)) << n;
    EXPECT_EQ(record.BaudRate, raw.substr(42, 4)) << n;
    EXPECT_EQ(record.SysopName, raw.substr(46, 30)) << n;
    EXPECT_EQ(record.BbsType, raw.substr(76, 10)) << n;
    EXPECT_EQ(record.Hours, raw.substr(86, 10)) << n;
    EXPECT_EQ(record.Notes, raw.substr(96, 70)) << n;
    EXPECT_EQ(store::EncodeRecord(record), raw) << n;
  }
}

// A long file read in order and out of order gives each record its own
// bytes, across the boundaries of whatever pieces it is read in.
TEST_F(ListingFileTest, LongFileReadsEveryRecord) {
  constexpr long kCount = 3200;
  files_.files[kDat] = Records(kCount);
  ListFileScope scope(list_);
  OpenListFile(list_);
  ASSERT_EQ(list_.RecordCount, kCount);
  for (long n = 1; n <= kCount; ++n) {
    ASSERT_EQ(ReadRecord(list_, n).BbsName, Pad("Entry " + std::to_string(n), 30)) << n;
  }
  // 1,579 records a read: the ends of the first two blocks and the starts of
  // the next, out of order.
  for (long n : {kCount, 1L, 500L, 1579L, 1580L, 3158L, 3159L, 2L, kCount - 1}) {
    EXPECT_EQ(ReadRecord(list_, n).BbsName, Pad("Entry " + std::to_string(n), 30)) << n;
  }
}

// No read outside records 1 to RecordCount, and no write but the append.
TEST_F(ListingFileTest, RecordNumbersOutsideTheList) {
  files_.files[kDat] = Records(2);
  ListFileScope scope(list_);
  OpenListFile(list_);
  for (long n : {0L, -1L, 3L}) {
    try {
      ReadRecord(list_, n);
      ADD_FAILURE() << "record " << n << " was read";
    } catch (const platform::Failure& f) {
      EXPECT_EQ(f.number(), platform::failure::kBadChannel) << n;
    }
  }
  for (long n : {0L, 4L}) {
    EXPECT_THROW(WriteRecord(list_, n, BbsRecord{}), platform::Failure) << n;
  }
  EXPECT_EQ(files_.files[kDat], Records(2));
}

// Counting and reading share the file with other nodes; appending takes it
// alone. Every lock is let go before the call returns.
TEST_F(ListingFileTest, SharedLocksForReadingExclusiveForAppending) {
  files_.files[kDat] = Records(2);
  ListFileScope scope(list_);
  OpenListFile(list_);
  EXPECT_EQ(files_.locks, (std::vector<std::string>{"shared", "none"}));
  ReadRecord(list_, 1);
  ReadRecord(list_, 2);
  ASSERT_GE(files_.locks.size(), 4u);
  for (const std::string& lock : files_.locks) {
    EXPECT_NE(lock, "exclusive");
  }
  ExpectLocksReleased();

  files_.locks.clear();
  WriteRecord(list_, 3, BbsRecord{});
  EXPECT_EQ(files_.locks, (std::vector<std::string>{"exclusive", "none"}));
}

// A lock wait that a signal cuts short is taken up again, unless the signal
// was a hang-up: then the call ends as a lost carrier, nothing written.
TEST_F(ListingFileTest, LockWaitCutShortBySignal) {
  MakeRemote();
  files_.files[kDat] = Records(2);
  files_.lock_interruptions = 3;
  {
    ListFileScope scope(list_);
    OpenListFile(list_);
    EXPECT_EQ(list_.RecordCount, 2);
    EXPECT_EQ(files_.locks, (std::vector<std::string>{"shared", "none"}));
  }

  // While counting.
  files_.locks.clear();
  files_.lock_interruptions = 1;
  signals_.hangup = true;
  auto reason = RunToExit([&] {
    ListFileScope scope(list_);
    OpenListFile(list_);
  });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kCarrierLost);
  EXPECT_TRUE(files_.locks.empty());
  EXPECT_EQ(list_.ListFile, nullptr);
}

TEST_F(ListingFileTest, LockWaitForAppendCutShortByHangup) {
  MakeRemote();
  files_.files[kDat] = Records(2);
  auto reason = RunToExit([&] {
    ListFileScope scope(list_);
    OpenListFile(list_);
    files_.lock_interruptions = 1;
    signals_.hangup = true;
    WriteRecord(list_, 3, BbsRecord{});
  });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kCarrierLost);
  EXPECT_EQ(files_.files[kDat], Records(2));
  EXPECT_EQ(files_.locks, (std::vector<std::string>{"shared", "none"}));
  EXPECT_EQ(list_.ListFile, nullptr);
}

// Every action that opens a damaged list ends the program there: nothing is
// written, no goodbye reaches the caller, the line is left as it was.
struct DamagedCase {
  const char* name;
  bool ansi;
  const char* typed;
  void (*action)(Listing&);
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
  *os << c.name;
}

class ListingDamagedTest : public ListingFileTest,
                           public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(ListingDamagedTest, ActionEndsTheProgramAtOnce) {
  const DamagedCase& c = GetParam();
  MakeRemote(c.ansi);
  door_.caller.PlainExportPath = "LIST.TXT";
  door_.caller.AnsiExportPath = "LIST.ANS";
  const std::string damaged(200, 'd');
  files_.files[kDat] = damaged;
  serial_.Type(c.typed);
  auto reason = RunToExit([&] { c.action(list_); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kDamagedData);
  EXPECT_EQ(list_.ListFile, nullptr);
  EXPECT_EQ(files_.files[kDat], damaged);
  EXPECT_EQ(files_.files.count("LIST.TXT"), 0u);
  EXPECT_EQ(files_.files.count("LIST.ANS"), 0u);
  EXPECT_EQ(serial_.Sent().find("Closing"), std::string::npos);
  EXPECT_EQ(serial_.Sent().find("Returning"), std::string::npos);
  EXPECT_TRUE(serial_.IsOpen());
  EXPECT_FALSE(serial_.dtr_raised());
}

INSTANTIATE_TEST_SUITE_P(
    Listing, ListingDamagedTest,
    ::testing::Values(DamagedCase{"ViewPlain", false, "", ViewListing},
                      DamagedCase{"ViewSingle", true, "s\r", ViewListing},
                      DamagedCase{"ViewMulti", true, "m\r", ViewListing},
                      DamagedCase{"Search", true, "555\r", SearchByAreaCode},
                      DamagedCase{"AddAfterReview", false,
                                  "y\rName\r555-123-4567\r3\rSy\rT\rH\rN\r\r", AddBbs},
                      DamagedCase{"Quit", true, "", [](Listing& list) { QuitAndExport(list); }}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace listing
