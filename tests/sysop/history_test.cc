// Each record's history beside the list (DIALALM.INF) follows it through
// every command that changes the list, and a history file of any shape
// never stops one.
#include "store/history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "sysop_fixture.h"

namespace sysop_test {
namespace {

using store::BbsRecord;
using store::History;

History By(const std::string& caller, int node, store::UtcTime at) {
  return store::AddedHistory(at, caller, node);
}

class SysopHistoryTest : public SysopTest {
 protected:
  std::string Inf() const { return Path("DIALALM.INF"); }

  // The list and its history: record n at number n.
  void WriteWithHistory(const std::vector<std::pair<BbsRecord, History>>& entries) {
    std::string list;
    std::string inf(store::HistoryHeader());
    long n = 0;
    for (const auto& [record, history] : entries) {
      list += store::EncodeRecord(record);
      inf += store::EncodeHistoryEntry(++n, store::EncodeRecord(record), history);
    }
    WriteList(list);
    WriteFile(Inf(), inf);
  }

  // The history of each record of the list, in order.
  std::vector<History> Histories() {
    std::string list = ListBytes();
    store::HistoryReader reader(files_, Inf());
    std::vector<History> histories;
    for (std::size_t at = 0; at + 166 <= list.size(); at += 166) {
      histories.push_back(
          reader.For(static_cast<long>(at / 166) + 1, std::string_view(list).substr(at, 166)));
    }
    return histories;
  }
};

TEST_F(SysopHistoryTest, RemoveEditImportAndRepairCarryEachRecordsHistory) {
  const History a = By("ANN", 1, 100);
  const History b = By("BOB", 2, 200);
  const History c = By("CY", 3, 300);
  WriteWithHistory({{Entry("Alpha"), a}, {Entry("Beta"), b}, {Entry("Gamma"), c}});
  const std::string inf_before = ReadFile(Inf());

  Result removed = Sysop({"remove", "2"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(Histories(), (std::vector<History>{a, c}));
  EXPECT_EQ(ReadFile(Inf() + ".bak"), inf_before);

  clock_.utc = 5000;
  Result edited = Sysop({"edit", "2", "hours=nights"});
  ASSERT_EQ(edited.status, 0) << edited.err;
  History c_edited = c;
  c_edited.changed = 5000;
  EXPECT_EQ(Histories(), (std::vector<History>{a, c_edited}));

  clock_.utc = 6000;
  WriteFile(Path("new.csv"), "name,phone\nDelta,555-0104\n");
  Result imported = Sysop({"import", "csv", Path("new.csv")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  History d;
  d.added = 6000;
  EXPECT_EQ(Histories(), (std::vector<History>{a, c_edited, d}));

  // A damaged tail moved away: the whole records keep theirs.
  WriteFile(list(), ListBytes() + "torn");
  Result repaired = Sysop({"repair"});
  ASSERT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_EQ(Histories(), (std::vector<History>{a, c_edited, d}));
  EXPECT_EQ(repaired.err, "");
}

TEST_F(SysopHistoryTest, AHandMadeTornOrForeignHistoryIsUnknownAndStopsNothing) {
  const std::vector<BbsRecord> records = {Entry("Alpha"), Entry("Beta"), Entry("Gamma")};
  struct Row {
    const char* name;
    bool has_file;
    std::string file;
    std::vector<bool> known;
  };
  std::string whole(store::HistoryHeader());
  std::string other_list = whole;
  for (long n = 1; n <= 3; ++n) {
    whole += store::EncodeHistoryEntry(
        n, store::EncodeRecord(records[static_cast<std::size_t>(n - 1)]), By("X", 1, n));
    other_list += store::EncodeHistoryEntry(n, store::EncodeRecord(Entry("Other")), By("X", 1, n));
  }
  const Row rows[] = {
      {"none", false, "", {false, false, false}},
      {"torn last entry", true, whole.substr(0, whole.size() - 40), {true, true, false}},
      {"another list's", true, other_list, {false, false, false}},
      {"no history at all", true, std::string(600, 'q'), {false, false, false}},
  };
  for (const Row& row : rows) {
    WriteList(Bytes(records));
    std::filesystem::remove(Inf());
    std::filesystem::remove(Inf() + ".bak");
    if (row.has_file) {
      WriteFile(Inf(), row.file);
    }
    std::vector<History> histories = Histories();
    ASSERT_EQ(histories.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(!histories[i].Unknown(), row.known[i]) << row.name << " " << i;
    }
    Result listed = Sysop({"list"});
    EXPECT_EQ(listed.status, 0) << row.name;
    Result removed = Sysop({"remove", "1"});
    ASSERT_EQ(removed.status, 0) << row.name << ": " << removed.err;
    EXPECT_EQ(removed.err, "") << row.name;
    // Beta and Gamma moved up: what was known is known at their new number.
    histories = Histories();
    ASSERT_EQ(histories.size(), 2u);
    EXPECT_EQ(!histories[0].Unknown(), row.known[1]) << row.name;
    EXPECT_EQ(!histories[1].Unknown(), row.known[2]) << row.name;
  }
}

TEST_F(SysopHistoryTest, ARecordChangedByAnotherProgramLosesItsHistoryOnly) {
  WriteWithHistory({{Entry("Alpha"), By("ANN", 1, 1)}, {Entry("Beta"), By("BOB", 2, 2)}});
  std::string list = ListBytes();
  list[166 + 40] = '9';  // Beta's phone, changed in place
  WriteList(list);
  std::vector<History> histories = Histories();
  EXPECT_EQ(histories[0], By("ANN", 1, 1));
  EXPECT_TRUE(histories[1].Unknown());
}

}  // namespace
}  // namespace sysop_test
