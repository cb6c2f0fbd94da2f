// The history file beside the list: its entries, what a reader takes from
// a file of any shape, and the store keeping it with every append, change
// and repair.
#include "store/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fakes.h"
#include "store/list_store.h"

namespace store {
namespace {

constexpr const char* kDat = "DIALALM.DAT";
constexpr const char* kInf = "DIALALM.INF";

std::string Entry(int n) {
  BbsRecord record;
  record.BbsName = "Entry " + std::to_string(n);
  record.Phone = "555-000-" + std::to_string(1000 + n);
  record.BaudRate = "2400";
  record.Notes = "bbs" + std::to_string(n) + ".example.org:23";
  return EncodeRecord(record);
}

std::string Entries(int first, int last) {
  std::string bytes;
  for (int n = first; n <= last; ++n) {
    bytes += Entry(n);
  }
  return bytes;
}

History Full() {
  History history = AddedHistory(1'800'000'000, "JANE \x8e DOE", 3);
  history.changed = 1'800'000'100;
  NoteVerification(history, 1'800'000'200, Answer::kTimedOut, std::nullopt);
  NoteVerification(history, 1'800'000'300, Answer::kAnswered, 12);
  return history;
}

// A history file of the given entries, each for its record n at number n.
std::string FileOf(const std::vector<std::pair<std::string, History>>& entries) {
  std::string file(HistoryHeader());
  long n = 0;
  for (const auto& [record, history] : entries) {
    file += EncodeHistoryEntry(++n, record, history);
  }
  return file;
}

TEST(History, ChecksumIsXxh64) {
  // Values xxhsum -H1 gives.
  EXPECT_EQ(Checksum64(""), 0xef46db3751d8e999ULL);
  EXPECT_EQ(Checksum64("abc"), 0x44bc2cf5ad770999ULL);
  EXPECT_EQ(Checksum64(std::string(286, 'x')), 0x709b0e850da4e26aULL);
}

TEST(History, AnEntryIsTakenOnlyForItsOwnRecordWholeAndAtItsNumber) {
  std::vector<History> histories = {Full(), AddedHistory(5, "", 0), History{}};
  histories[2].changed = 7;
  History long_name = AddedHistory(9, std::string(60, 'n'), 250);
  EXPECT_EQ(long_name.added_by->caller, std::string(kCallerWidth, 'n'));
  histories.push_back(long_name);
  for (const History& history : histories) {
    const std::string entry = EncodeHistoryEntry(4, Entry(4), history);
    ASSERT_EQ(entry.size(), kHistoryEntrySize);
    EXPECT_EQ(DecodeHistoryEntry(entry, 4, Entry(4)), history);
    // Another record, or the same one at another number.
    EXPECT_TRUE(DecodeHistoryEntry(entry, 4, Entry(5)).Unknown());
    EXPECT_TRUE(DecodeHistoryEntry(entry, 5, Entry(4)).Unknown());
    std::string changed = Entry(4);
    changed[165] = 'x';
    EXPECT_TRUE(DecodeHistoryEntry(entry, 4, changed).Unknown());
    // Cut short anywhere (the rest zeros, as a write that never came), or
    // any one byte wrong.
    for (std::size_t cut = 0; cut < entry.size(); ++cut) {
      std::string torn = entry.substr(0, cut) + std::string(entry.size() - cut, '\0');
      EXPECT_TRUE(DecodeHistoryEntry(torn, 4, Entry(4)).Unknown()) << cut;
      std::string flipped = entry;
      flipped[cut] = static_cast<char>(flipped[cut] ^ 0x10);
      EXPECT_TRUE(DecodeHistoryEntry(flipped, 4, Entry(4)).Unknown()) << cut;
    }
  }
  EXPECT_EQ(HistoryPathFor("/srv/bbs/DIALALM.DAT"), "/srv/bbs/DIALALM.INF");
  EXPECT_EQ(HistoryPathFor("lists.d/LIST"), "lists.d/LIST.INF");
}

TEST(History, AReaderTakesWhatAFileOfAnyShapeHoldsAndNothingElse) {
  const std::string whole = FileOf({{Entry(1), Full()}, {Entry(2), AddedHistory(7, "B", 2)}});
  struct Row {
    const char* name;
    std::string file;
    bool missing;
    bool first_known;
    bool second_known;
  };
  std::string other_list = FileOf({{Entry(8), Full()}, {Entry(9), Full()}});
  std::string foreign = whole;
  foreign[0] = 'X';
  const Row rows[] = {
      {"whole", whole, false, true, true},
      {"missing", "", true, false, false},
      {"empty", "", false, false, false},
      {"half a header", whole.substr(0, 60), false, false, false},
      {"header only", whole.substr(0, 128), false, false, false},
      {"second entry torn", whole.substr(0, whole.size() - 1), false, true, false},
      {"second entry half there", whole.substr(0, 128 * 2 + 64), false, true, false},
      {"another list's", other_list, false, false, false},
      {"no history file", foreign, false, false, false},
      {"a gap of zeros", whole.substr(0, 128) + std::string(128, '\0') + whole.substr(256), false,
       false, true},
  };
  for (const Row& row : rows) {
    fakes::MemFiles files;
    if (!row.missing) {
      files.files[kInf] = row.file;
    }
    HistoryReader reader(files, kInf);
    EXPECT_EQ(!reader.For(1, Entry(1)).Unknown(), row.first_known) << row.name;
    EXPECT_EQ(!reader.For(2, Entry(2)).Unknown(), row.second_known) << row.name;
    EXPECT_TRUE(reader.For(3, Entry(3)).Unknown()) << row.name;
    if (row.first_known) {
      EXPECT_EQ(reader.For(1, Entry(1)), Full()) << row.name;
    }
  }
  // A file that cannot be read is unknown too, never a failure.
  fakes::MemFiles failing;
  failing.files[kInf] = whole;
  failing.fail[kInf] = 75;
  HistoryReader reader(failing, kInf);
  EXPECT_TRUE(reader.For(1, Entry(1)).Unknown());
}

class StoreHistoryTest : public ::testing::Test {
 protected:
  fakes::MemFiles files_;
  ListStore store_{files_, kDat};

  History Of(long n) {
    HistoryReader reader(files_, kInf);
    return reader.For(n, files_.files[kDat].substr(static_cast<std::size_t>(n - 1) * 166, 166));
  }
};

TEST_F(StoreHistoryTest, AnAppendWritesItsEntryAtTheEndAndLeavesTheRestAlone) {
  files_.files[kDat] = Entries(1, 3);
  ASSERT_EQ(store_.Open(false), ListStore::Opened::kOpened);
  // No history file yet: the header comes first, then the entry at 4 x 128;
  // the records before it have none.
  ASSERT_EQ(store_.Append(DecodeRecord(Entry(4)), AddedHistory(100, "ANN", 2)), 4);
  EXPECT_EQ(store_.TakeHistoryTrouble(), "");
  EXPECT_EQ(files_.files[kInf].size(), 5u * 128);
  EXPECT_EQ(files_.files[kInf].substr(0, 128), HistoryHeader());
  EXPECT_EQ(Of(4), AddedHistory(100, "ANN", 2));
  EXPECT_TRUE(Of(3).Unknown());
  EXPECT_GE(files_.syncs[kInf], 1);

  const std::string before = files_.files[kInf];
  ASSERT_EQ(store_.Append(DecodeRecord(Entry(5)), AddedHistory(101, "BOB", 3)), 5);
  EXPECT_EQ(files_.files[kInf].substr(0, before.size()), before);
  EXPECT_EQ(Of(5), AddedHistory(101, "BOB", 3));
  // Appended without a history (another program), the next one's entry
  // still goes to its own number.
  files_.files[kDat] += Entry(6);
  ASSERT_EQ(store_.Append(DecodeRecord(Entry(7)), AddedHistory(102, "CY", 4)), 7);
  EXPECT_TRUE(Of(6).Unknown());
  EXPECT_EQ(Of(7), AddedHistory(102, "CY", 4));
}

// A history file in use is grown ahead by 64 KiB of zero entries, synced
// once; the appends into it only hand their entry to the disk before the
// list's own sync. Zeros ahead read as no history, never as an entry.
TEST_F(StoreHistoryTest, AppendsGrowTheFileAheadAndMostWaitOnlyForTheList) {
  files_.files[kDat] = Entries(1, 3);
  ASSERT_EQ(store_.Open(false), ListStore::Opened::kOpened);
  ASSERT_EQ(store_.Append(DecodeRecord(Entry(4)), AddedHistory(4, "D", 1)), 4);
  EXPECT_EQ(files_.files[kInf].size(), 5u * 128) << "a file just started is exact";
  EXPECT_EQ(files_.syncs[kInf], 1);

  const std::string started = files_.files[kInf];
  ASSERT_EQ(store_.Append(DecodeRecord(Entry(5)), AddedHistory(5, "E", 1)), 5);
  ASSERT_EQ(files_.files[kInf].size(), 64u * 1024);
  EXPECT_EQ(files_.files[kInf].substr(0, started.size()), started);
  EXPECT_EQ(files_.files[kInf].find_first_not_of('\0', std::size_t{6} * 128), std::string::npos);
  EXPECT_EQ(files_.syncs[kInf], 2);
  EXPECT_EQ(Of(5), AddedHistory(5, "E", 1));

  // Up to the last entry the chunk holds (511), no wait of their own.
  for (int n = 6; n <= 511; ++n) {
    ASSERT_EQ(store_.Append(DecodeRecord(Entry(n)), AddedHistory(n, "F", 2)), n);
  }
  EXPECT_EQ(store_.TakeHistoryTrouble(), "");
  EXPECT_EQ(files_.files[kInf].size(), 64u * 1024);
  EXPECT_EQ(files_.syncs[kInf], 2);
  EXPECT_EQ(files_.write_backs[kInf], 511 - 6 + 1);
  EXPECT_EQ(files_.write_backs_started[kInf], 511 - 6 + 1) << "started before the wait";
  EXPECT_EQ(files_.syncs[kDat], 511 - 4 + 1) << "each record's own sync still made";
  for (int n : {4, 5, 6, 300, 511}) {
    EXPECT_EQ(Of(n), AddedHistory(n, n < 6 ? (n == 4 ? "D" : "E") : "F", n < 6 ? 1 : 2)) << n;
  }
  ASSERT_EQ(store_.Append(DecodeRecord(Entry(512)), AddedHistory(512, "G", 2)), 512);
  EXPECT_EQ(files_.files[kInf].size(), 128u * 1024);
  EXPECT_EQ(files_.syncs[kInf], 3);
  EXPECT_EQ(Of(512), AddedHistory(512, "G", 2));

  // A record another program appended over zeros ahead has no history, and
  // the zeros past the list speak of no record.
  files_.files[kDat] += Entry(513);
  EXPECT_TRUE(Of(513).Unknown());
  HistoryReader reader(files_, kInf);
  EXPECT_TRUE(reader.For(700, Entry(700)).Unknown());
  EXPECT_TRUE(reader.For(700, std::string(166, '\0')).Unknown());
}

TEST_F(StoreHistoryTest, AHistoryThatCannotBeWrittenNeverFailsTheAppend) {
  struct Row {
    const char* name;
    std::function<void(fakes::MemFiles&)> setup;
  };
  const Row rows[] = {
      {"refused", [](fakes::MemFiles& f) { f.fail[kInf] = 70; }},
      {"disk full", [](fakes::MemFiles& f) { f.fail_write[kInf] = 61; }},
      {"sync fails", [](fakes::MemFiles& f) { f.fail_sync[kInf] = 74; }},
      {"write-back fails",
       [](fakes::MemFiles& f) {
         f.files[kInf] = std::string(HistoryHeader()) + std::string(1024, '\0');
         f.fail_sync[kInf] = 74;
       }},
      {"a link at its name", [](fakes::MemFiles& f) { f.links[kInf] = true; }},
      {"no history file", [](fakes::MemFiles& f) { f.files[kInf] = std::string(300, 'z'); }},
  };
  for (const Row& row : rows) {
    fakes::MemFiles files;
    files.files[kDat] = Entries(1, 2);
    row.setup(files);
    const std::string inf_before = files.files.count(kInf) ? files.files[kInf] : "";
    ListStore store(files, kDat);
    ASSERT_EQ(store.Open(false), ListStore::Opened::kOpened);
    EXPECT_EQ(store.Append(DecodeRecord(Entry(3)), AddedHistory(1, "X", 1)), 3) << row.name;
    EXPECT_EQ(files.files[kDat], Entries(1, 3)) << row.name;
    EXPECT_NE(store.TakeHistoryTrouble(), "") << row.name;
    EXPECT_EQ(store.TakeHistoryTrouble(), "") << row.name << ": told once";
    if (std::string(row.name) == "no history file") {
      EXPECT_EQ(files.files[kInf], inf_before) << "left alone";
    }
  }
}

TEST_F(StoreHistoryTest, AChangeCarriesEachRecordsHistoryAndKeepsTheOldAsBak) {
  files_.files[kDat] = Entries(1, 4);
  files_.files[kInf] = FileOf({{Entry(1), AddedHistory(1, "ONE", 1)},
                               {Entry(2), AddedHistory(2, "TWO", 2)},
                               {Entry(3), AddedHistory(3, "THREE", 3)},
                               {Entry(4), AddedHistory(4, "FOUR", 4)}});
  const std::string old_inf = files_.files[kInf];
  ASSERT_EQ(store_.Open(false), ListStore::Opened::kOpened);
  // Reversed, record 2 left out, record 3 edited, and a new one without a
  // history.
  store_.Rewrite([](CurrentRecords& current, NewRecords& out) {
    out.Carry(current, 4);
    History edited = current.HistoryOf(3);
    edited.changed = 50;
    BbsRecord three = current.Read(3);
    three.Hours = "nights";
    out.Put(three, edited);
    out.Carry(current, 1);
    out.Put(Entry(9));
  });
  EXPECT_EQ(store_.TakeHistoryTrouble(), "");
  EXPECT_EQ(files_.files[kInf + std::string(".bak")], old_inf);
  EXPECT_EQ(Of(1), AddedHistory(4, "FOUR", 4));
  History three = AddedHistory(3, "THREE", 3);
  three.changed = 50;
  EXPECT_EQ(Of(2), three);
  EXPECT_EQ(Of(3), AddedHistory(1, "ONE", 1));
  EXPECT_TRUE(Of(4).Unknown());
  EXPECT_EQ(files_.files[kInf].size(), 5u * 128);

  // A change refused half way leaves both files as they were.
  const std::string inf = files_.files[kInf];
  EXPECT_THROW(store_.Rewrite([](CurrentRecords& current, NewRecords& out) {
    out.Carry(current, 1);
    throw std::runtime_error("refused");
  }),
               std::runtime_error);
  EXPECT_EQ(files_.files[kInf], inf);
}

TEST_F(StoreHistoryTest, AChangeWithNoHistoryBeforeLeavesNoStaleBakAndOneThatFailsForgetsTheOld) {
  files_.files[kDat] = Entries(1, 2);
  files_.files[kInf + std::string(".bak")] = FileOf({{Entry(1), Full()}});
  ASSERT_EQ(store_.Open(false), ListStore::Opened::kOpened);
  store_.Rewrite([](CurrentRecords& current, NewRecords& out) {
    out.Carry(current, 2);
    out.Carry(current, 1);
  });
  EXPECT_EQ(files_.files[kInf + std::string(".bak")], HistoryHeader());
  EXPECT_TRUE(Of(1).Unknown());

  // The new history cannot be written: the list changes all the same, and
  // the old history is emptied, for its entries would name moved records.
  files_.files[kInf] = FileOf({{Entry(2), Full()}, {Entry(1), Full()}});
  files_.fail_write[kInf] = 61;
  store_.Rewrite([](CurrentRecords& current, NewRecords& out) {
    out.Carry(current, 2);
    out.Carry(current, 1);
  });
  EXPECT_EQ(files_.files[kDat], Entries(1, 2));
  EXPECT_NE(store_.TakeHistoryTrouble(), "");
  EXPECT_TRUE(Of(1).Unknown());
  EXPECT_TRUE(Of(2).Unknown());
}

TEST_F(StoreHistoryTest, ARepairKeepsTheHistoryOfTheWholeRecords) {
  files_.files[kDat] = Entries(1, 2) + "damaged tail";
  files_.files[kInf] = FileOf({{Entry(1), Full()}, {Entry(2), AddedHistory(2, "B", 1)}});
  const std::string old_inf = files_.files[kInf];
  ASSERT_EQ(store_.Open(false), ListStore::Opened::kOpened);
  RepairResult result = store_.Repair("20260101-000000");
  ASSERT_EQ(result.action, RepairResult::Action::kMovedTail);
  EXPECT_EQ(files_.files[kDat], Entries(1, 2));
  EXPECT_EQ(Of(1), Full());
  EXPECT_EQ(Of(2), AddedHistory(2, "B", 1));
  EXPECT_EQ(files_.files[kInf + std::string(".bak")], old_inf);
}

// Bytes put in after record 2 are cut out: the records either side are back
// at the numbers they were appended at, each with its own history.
TEST_F(StoreHistoryTest, ARepairThatCutsARunOutKeepsTheHistoryEitherSideOfIt) {
  const std::string noise("\x01\xfe\x00\x7f junk\x02\x03\xff\x10 of no record \x04\x05\x00", 30);
  files_.files[kDat] = Entries(1, 2) + noise + Entries(3, 6);
  std::vector<std::pair<std::string, History>> entries;
  for (int n = 1; n <= 6; ++n) {
    entries.emplace_back(Entry(n), AddedHistory(1'800'000'000 + n, "CALLER", n));
  }
  files_.files[kInf] = FileOf(entries);
  ASSERT_EQ(store_.Open(false), ListStore::Opened::kOpened);
  RepairResult result = store_.Repair("20260101-000000");
  ASSERT_EQ(result.action, RepairResult::Action::kMovedRun);
  EXPECT_EQ(files_.files[kDat], Entries(1, 6));
  // Not from the kept generation, where each entry stands at its number too.
  EXPECT_EQ(files_.files.erase(kInf + std::string(".bak")), 1u);
  for (int n = 1; n <= 6; ++n) {
    EXPECT_EQ(Of(n), entries[static_cast<std::size_t>(n - 1)].second) << n;
  }
}

TEST_F(StoreHistoryTest, AnUpdateWritesEntriesInPlace) {
  files_.files[kDat] = Entries(1, 3);
  files_.files[kInf] = FileOf({{Entry(1), Full()}, {Entry(2), AddedHistory(2, "B", 1)}});
  ASSERT_EQ(store_.Open(false), ListStore::Opened::kOpened);
  store_.UpdateHistory([](CurrentRecords& current, HistoryUpdate& history) {
    for (long n : {2L, 3L}) {
      History h = history.Old(n, current.Bytes(n));
      NoteVerification(h, 60, Answer::kRefused, std::nullopt);
      history.Write(n, current.Bytes(n), h);
    }
  });
  History two = AddedHistory(2, "B", 1);
  NoteVerification(two, 60, Answer::kRefused, std::nullopt);
  History three;
  NoteVerification(three, 60, Answer::kRefused, std::nullopt);
  EXPECT_EQ(Of(1), Full());
  EXPECT_EQ(Of(2), two);
  EXPECT_EQ(Of(3), three);
  EXPECT_EQ(files_.files[kDat], Entries(1, 3));
  // A file that is no history is started afresh.
  files_.files[kInf] = "not a history file at all, longer than a header " + std::string(200, '!');
  store_.UpdateHistory([](CurrentRecords& current, HistoryUpdate& history) {
    history.Write(1, current.Bytes(1), Full());
  });
  EXPECT_EQ(Of(1), Full());
}

}  // namespace
}  // namespace store
