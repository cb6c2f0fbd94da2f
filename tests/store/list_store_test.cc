// The list store on its own, with no door: what it finds in a list file,
// how it appends, changes and repairs it.
#include "store/list_store.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fakes/fakes.h"
#include "platform/failure.h"
#include "store/entries.h"

namespace store {
namespace {

constexpr const char* kDat = "DIALALM.DAT";
constexpr const char* kJnl = "DIALALM.JNL";

using store_test::Entries;
using store_test::Entry;
using store_test::Pad;

std::string JournalOf(std::size_t offset, const std::string& bytes) {
  std::string digits = std::to_string(offset);
  return std::string(20 - digits.size(), '0') + digits + bytes;
}

class ListStoreTest : public ::testing::Test {
 protected:
  fakes::MemFiles files_;
  ListStore store_{files_, kDat};

  void OpenAndSurvey() {
    ASSERT_EQ(store_.Open(false), ListStore::Opened::kOpened);
    store_.Survey();
  }
};

TEST_F(ListStoreTest, OpeningAMissingListCreatesItOnlyWhenAsked) {
  EXPECT_EQ(store_.Open(false), ListStore::Opened::kMissing);
  EXPECT_FALSE(store_.IsOpen());
  EXPECT_EQ(files_.files.count(kDat), 0u);

  EXPECT_EQ(store_.Open(true), ListStore::Opened::kOpened);
  EXPECT_TRUE(store_.IsOpen());
  EXPECT_EQ(files_.files.count(kDat), 1u);
  EXPECT_EQ(store_.Survey().records, 0);
  EXPECT_EQ(store_.journal_path(), kJnl);
  EXPECT_EQ(store_.BackupPath(), "DIALALM.DAT.bak");
}

// What a survey finds after the whole records, and that it leaves the file
// and the journal as they were.
TEST_F(ListStoreTest, SurveyTellsACutAppendFromDamage) {
  const std::string whole = Entries(1, 3);
  const std::string next = Entry(4);
  struct Case {
    const char* name;
    std::string list;
    std::string journal;  // "" for none
    long records;
    std::uint64_t tail_length;
    TailKind tail;
  };
  const Case cases[] = {
      {.name = "whole",
       .list = whole,
       .journal = "",
       .records = 3,
       .tail_length = 0,
       .tail = TailKind::kNone},
      {.name = "whole, the last append journalled",
       .list = whole,
       .journal = JournalOf(2 * 166, Entry(3)),
       .records = 3,
       .tail_length = 0,
       .tail = TailKind::kNone},
      {.name = "empty",
       .list = "",
       .journal = "",
       .records = 0,
       .tail_length = 0,
       .tail = TailKind::kNone},
      {.name = "200 bytes",
       .list = std::string(200, 'd'),
       .journal = "",
       .records = 1,
       .tail_length = 34,
       .tail = TailKind::kDamage},
      {.name = "half a record, no journal",
       .list = whole + next.substr(0, 83),
       .journal = "",
       .records = 3,
       .tail_length = 83,
       .tail = TailKind::kDamage},
      {.name = "half a record, journalled",
       .list = whole + next.substr(0, 83),
       .journal = JournalOf(whole.size(), next),
       .records = 3,
       .tail_length = 83,
       .tail = TailKind::kCutAppend},
      {.name = "journal of other bytes",
       .list = whole + next.substr(0, 83),
       .journal = JournalOf(whole.size(), Entry(9)),
       .records = 3,
       .tail_length = 83,
       .tail = TailKind::kDamage},
      {.name = "journal at another offset",
       .list = whole + next.substr(0, 83),
       .journal = JournalOf(166, next),
       .records = 3,
       .tail_length = 83,
       .tail = TailKind::kDamage},
      // Two of three records of one append are in: none of them counts.
      {.name = "many records cut at a record's end",
       .list = whole + Entries(4, 5),
       .journal = JournalOf(whole.size(), Entries(4, 6)),
       .records = 3,
       .tail_length = 332,
       .tail = TailKind::kCutAppend},
      {.name = "many records cut inside one",
       .list = whole + Entries(4, 5) + "Ent",
       .journal = JournalOf(whole.size(), Entries(4, 6)),
       .records = 3,
       .tail_length = 335,
       .tail = TailKind::kCutAppend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::MemFiles files;
    files.files[kDat] = c.list;
    if (!c.journal.empty()) {
      files.files[kJnl] = c.journal;
    }
    ListStore store(files, kDat);
    ASSERT_EQ(store.Open(false), ListStore::Opened::kOpened);
    ListSurvey survey = store.Survey();
    EXPECT_EQ(survey.records, c.records);
    EXPECT_EQ(store.Count(), c.records);
    EXPECT_EQ(survey.tail_offset, static_cast<std::uint64_t>(c.records) * 166);
    EXPECT_EQ(survey.tail_length, c.tail_length);
    EXPECT_EQ(survey.tail, c.tail);
    EXPECT_EQ(files.files[kDat], c.list);
    EXPECT_EQ(files.locks, (std::vector<std::string>{"shared", "none"}));
    if (!c.journal.empty()) {
      EXPECT_EQ(files.files[kJnl], c.journal);
    }
  }
}

// Reads go a block at a time under the shared lock, each record its own
// bytes, in any order.
TEST_F(ListStoreTest, ReadsEveryRecordInBlocks) {
  files_.files[kDat] = Entries(1, 3200);
  OpenAndSurvey();
  files_.locks.clear();
  long seen = 0;
  store_.ForEachRecord([&](long n, std::string_view bytes) {
    ASSERT_EQ(bytes, Entry(static_cast<int>(n))) << n;
    ++seen;
  });
  EXPECT_EQ(seen, 3200);
  // Three blocks of at most 1,579 records.
  EXPECT_EQ(files_.locks,
            (std::vector<std::string>{"shared", "none", "shared", "none", "shared", "none"}));
  for (long n : {3200L, 1L, 1579L, 1580L, 3158L, 3159L}) {
    EXPECT_EQ(store_.ReadRecord(n).BbsName, Pad("Entry " + std::to_string(n), 30)) << n;
  }
  for (long n : {0L, 3201L}) {
    try {
      store_.RecordBytes(n);
      ADD_FAILURE() << "record " << n << " was read";
    } catch (const platform::Failure& f) {
      EXPECT_EQ(f.number(), platform::failure::kBadChannel) << n;
    }
  }
}

// Many records in one journalled write under the exclusive lock, on the
// disk before the append returns.
TEST_F(ListStoreTest, AppendsManyRecordsInOneSyncedWrite) {
  files_.files[kDat] = Entries(1, 2);
  OpenAndSurvey();
  files_.locks.clear();
  std::vector<BbsRecord> records;
  for (int n = 3; n <= 5; ++n) {
    records.push_back(DecodeRecord(Entry(n)));
  }
  EXPECT_EQ(store_.Append(records), 3);
  EXPECT_EQ(store_.Count(), 5);
  EXPECT_EQ(files_.files[kDat], Entries(1, 5));
  EXPECT_EQ(files_.files[kJnl], JournalOf(2 * 166, Entries(3, 5)));
  EXPECT_EQ(files_.syncs[kDat], 1);
  EXPECT_EQ(files_.locks, (std::vector<std::string>{"exclusive", "none"}));
  // Nothing to append writes nothing.
  EXPECT_EQ(store_.Append(std::vector<BbsRecord>{}), 6);
  EXPECT_EQ(files_.files[kDat], Entries(1, 5));
}

// A full disk in the middle of an append: the caller is told it failed,
// the list is exactly as before, the journal can finish nothing, readers
// see the old list and the next append goes where the failed one would have.
TEST_F(ListStoreTest, AppendOnAFullDiskLeavesTheListAsItWas) {
  struct Case {
    const char* name;
    std::size_t room;  // bytes the list may grow to
    int count;         // records appended at once
  };
  const Case cases[] = {
      {.name = "one record, a page in", .room = 2 * 166 + 100, .count = 1},
      {.name = "one record, none of it", .room = 2 * 166, .count = 1},
      {.name = "three records, one and a half in", .room = 2 * 166 + 249, .count = 3},
      {.name = "three records, two in", .room = 4 * 166, .count = 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::MemFiles files;
    files.files[kDat] = Entries(1, 2);
    files.room[kDat] = c.room;
    ListStore writer(files, kDat);
    writer.Open(true);
    writer.Survey();
    std::vector<BbsRecord> records;
    for (int n = 3; n < 3 + c.count; ++n) {
      records.push_back(DecodeRecord(Entry(n)));
    }
    try {
      writer.Append(records);
      ADD_FAILURE() << "the append was reported done";
    } catch (const platform::Failure& f) {
      EXPECT_EQ(f.number(), platform::failure::kDiskFull);
    }
    EXPECT_EQ(files.files[kDat], Entries(1, 2));
    EXPECT_EQ(files.files[kJnl], "");
    EXPECT_EQ(files.locks.back(), "none");

    ListStore reader(files, kDat);
    reader.Open(false);
    ListSurvey survey = reader.Survey();
    EXPECT_EQ(survey.records, 2);
    EXPECT_EQ(survey.tail, TailKind::kNone);

    files.room.clear();
    EXPECT_EQ(writer.Append(DecodeRecord(Entry(9))), 3);
    EXPECT_EQ(files.files[kDat], Entries(1, 2) + Entry(9));
  }
}

// A failed sync is a failed append too.
TEST_F(ListStoreTest, AppendWhoseSyncFailsIsCutBack) {
  files_.files[kDat] = Entries(1, 2);
  OpenAndSurvey();
  files_.fail_sync[kDat] = platform::failure::kDeviceIo;
  EXPECT_THROW(store_.Append(DecodeRecord(Entry(3))), platform::Failure);
  files_.fail_sync.clear();
  EXPECT_EQ(files_.files[kDat], Entries(1, 2));
  EXPECT_EQ(files_.files[kJnl], "");
}

// Should even the cut back fail, the entry the caller was told had failed
// is never finished later: what is left is damage for a repair.
TEST_F(ListStoreTest, FailedAppendThatCannotBeCutBackIsNeverFinished) {
  files_.files[kDat] = Entries(1, 2);
  files_.room[kDat] = 2 * 166 + 100;
  files_.fail_truncate[kDat] = platform::failure::kDeviceIo;
  OpenAndSurvey();
  EXPECT_THROW(store_.Append(DecodeRecord(Entry(3))), platform::Failure);
  EXPECT_EQ(files_.files[kJnl], "");
  files_.room.clear();
  files_.fail_truncate.clear();
  ListStore other(files_, kDat);
  other.Open(false);
  EXPECT_EQ(other.Survey().tail, TailKind::kDamage);
  EXPECT_THROW(other.Append(DecodeRecord(Entry(4))), DamagedList);
  EXPECT_EQ(files_.files[kDat], Entries(1, 2) + Entry(3).substr(0, 100));
}

// A writer finishes an append that a killed writer left cut short, then
// appends its own; a damaged tail it leaves alone and writes nothing.
TEST_F(ListStoreTest, AppendFinishesACutAppendAndRefusesDamage) {
  files_.files[kDat] = Entries(1, 3) + Entry(4).substr(0, 100);
  files_.files[kJnl] = JournalOf(3 * 166, Entry(4));
  OpenAndSurvey();
  EXPECT_EQ(store_.Count(), 3);
  EXPECT_EQ(store_.Append(DecodeRecord(Entry(5))), 5);
  EXPECT_EQ(files_.files[kDat], Entries(1, 5));

  files_.files[kDat] += "torn";
  try {
    store_.Append(DecodeRecord(Entry(6)));
    ADD_FAILURE() << "appended after damage";
  } catch (const DamagedList& damage) {
    EXPECT_EQ(damage.survey.tail, TailKind::kDamage);
    EXPECT_EQ(damage.survey.tail_offset, 5u * 166);
    EXPECT_EQ(damage.survey.tail_length, 4u);
  }
  EXPECT_EQ(files_.files[kDat], Entries(1, 5) + "torn");
  EXPECT_EQ(files_.locks.back(), "none");
}

// An import of thousands of records cut short past its first pieces is
// recognised and finished whole; one byte off anywhere and it is damage.
TEST_F(ListStoreTest, LongCutAppendIsComparedAndFinishedInPieces) {
  const std::string import = Entries(3, 3002);  // about 500 KB
  const std::size_t cut = 400'000;
  for (bool spoiled : {false, true}) {
    SCOPED_TRACE(spoiled ? "spoiled" : "as cut");
    fakes::MemFiles files;
    files.files[kDat] = Entries(1, 2) + import.substr(0, cut);
    if (spoiled) {
      files.files[kDat][2 * 166 + 300'000] ^= 1;
    }
    files.files[kJnl] = JournalOf(2 * 166, import);
    ListStore store(files, kDat);
    store.Open(false);
    ListSurvey survey = store.Survey();
    EXPECT_EQ(survey.tail, spoiled ? TailKind::kDamage : TailKind::kCutAppend);
    if (spoiled) {
      continue;
    }
    EXPECT_EQ(survey.records, 2);
    EXPECT_EQ(survey.tail_length, cut);
    EXPECT_EQ(store.Append(std::vector<BbsRecord>{}), 3003);
    EXPECT_EQ(files.files[kDat], Entries(1, 2) + import);
  }
  // Such an import journalled whole, over a shorter entry.
  fakes::MemFiles files;
  files.files[kDat] = Entries(1, 2);
  files.files[kJnl] = JournalOf(166, Entry(2));
  ListStore store(files, kDat);
  store.Open(false);
  store.Survey();
  EXPECT_EQ(store.AppendBytes(import), 3);
  EXPECT_EQ(files.files[kJnl], JournalOf(2 * 166, import));
  EXPECT_EQ(files.files[kDat], Entries(1, 2) + import);
}

// A lock wait cut short by a signal asks what to do: go on waiting, or
// give up by throwing, with nothing written.
TEST_F(ListStoreTest, InterruptedLockWaitsAskBeforeWaitingAgain) {
  files_.files[kDat] = Entries(1, 1);
  OpenAndSurvey();
  int asked = 0;
  store_.on_interrupted_wait = [&] {
    if (++asked == 3) {
      throw platform::Failure(57, "hung up");
    }
  };
  files_.lock_interruptions = 2;
  EXPECT_EQ(store_.Append(DecodeRecord(Entry(2))), 2);
  EXPECT_EQ(asked, 2);
  files_.lock_interruptions = 5;
  EXPECT_THROW(store_.Append(DecodeRecord(Entry(3))), platform::Failure);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(files_.files[kDat], Entries(1, 2));
}

// A change writes the new file, keeps the old one as the backup and empties
// the journal; one that fails on the way changes nothing.
TEST_F(ListStoreTest, RewriteReplacesTheListAndKeepsTheOldOne) {
  files_.files[kDat] = Entries(1, 4);
  files_.files[kJnl] = JournalOf(3 * 166, Entry(4));
  files_.files["DIALALM.DAT.bak"] = "an older generation";
  OpenAndSurvey();
  files_.locks.clear();
  long count = store_.Rewrite([](CurrentRecords& current, NewRecords& out) {
    for (long n = 1; n <= current.Count(); ++n) {
      if (n != 2) {
        out.Put(current.Bytes(n));
      }
    }
  });
  EXPECT_EQ(count, 3);
  EXPECT_EQ(files_.files[kDat], Entry(1) + Entry(3) + Entry(4));
  EXPECT_EQ(files_.files["DIALALM.DAT.bak"], Entries(1, 4));
  EXPECT_EQ(files_.files[kJnl], "");
  EXPECT_EQ(files_.locks, (std::vector<std::string>{"exclusive", "none"}));

  const std::string before = files_.files[kDat];
  EXPECT_THROW(store_.Rewrite([](CurrentRecords& current, NewRecords& out) {
    out.Put(current.Bytes(1));
    throw platform::Failure(65, "a bad value");
  }),
               platform::Failure);
  EXPECT_EQ(files_.files[kDat], before);
  EXPECT_EQ(files_.files["DIALALM.DAT.bak"], Entries(1, 4));
  EXPECT_EQ(files_.open_replacements, 0);

  files_.files[kDat] += "torn";
  EXPECT_THROW(store_.Rewrite([](CurrentRecords&, NewRecords&) {}), DamagedList);
  EXPECT_EQ(files_.files[kDat], before + "torn");
}

// A store that read the list before a change renamed a new one into place
// notices at its next lock: it reads and counts the new list, and appends
// to it.
TEST_F(ListStoreTest, AStoreHoldingTheOldListFollowsTheNewOne) {
  files_.files[kDat] = Entries(1, 4);
  ListStore door(files_, kDat);
  door.Open(true);
  door.Survey();
  ASSERT_EQ(door.RecordBytes(4), Entry(4));

  OpenAndSurvey();
  store_.Rewrite([](CurrentRecords& current, NewRecords& out) {
    out.Put(current.Bytes(3));
    out.Put(current.Bytes(1));
  });
  // Record 1 of the new list, read afresh: the block read before is gone.
  EXPECT_EQ(door.RecordBytes(1), Entry(3));
  EXPECT_EQ(door.Count(), 2);
  EXPECT_EQ(door.Append(DecodeRecord(Entry(7))), 3);
  EXPECT_EQ(files_.files[kDat], Entry(3) + Entry(1) + Entry(7));
}

// A repair finishes a cut append, moves damage to a file of its own (the
// bytes as they were, under a name not yet taken) and leaves a whole list
// untouched.
TEST_F(ListStoreTest, RepairMovesDamageAndFinishesCutAppends) {
  struct Case {
    const char* name;
    std::string list;
    std::string journal;
    bool name_taken;
    RepairResult::Action action;
    std::string after;
    std::string tail_path;
    std::string tail;
  };
  const Case cases[] = {
      {.name = "whole",
       .list = Entries(1, 2),
       .journal = "",
       .name_taken = false,
       .action = RepairResult::Action::kNothing,
       .after = Entries(1, 2),
       .tail_path = "",
       .tail = ""},
      {.name = "cut append",
       .list = Entries(1, 2) + Entry(3).substr(0, 50),
       .journal = JournalOf(2 * 166, Entry(3)),
       .name_taken = false,
       .action = RepairResult::Action::kFinished,
       .after = Entries(1, 3),
       .tail_path = "",
       .tail = ""},
      {.name = "damage",
       .list = Entries(1, 2) + std::string("\0\xff torn", 7),
       .journal = "",
       .name_taken = false,
       .action = RepairResult::Action::kMovedTail,
       .after = Entries(1, 2),
       .tail_path = "DIALALM.DAT.tail-20261225-101500",
       .tail = std::string("\0\xff torn", 7)},
      {.name = "damage, name taken",
       .list = Entries(1, 1) + "xyz",
       .journal = "",
       .name_taken = true,
       .action = RepairResult::Action::kMovedTail,
       .after = Entries(1, 1),
       .tail_path = "DIALALM.DAT.tail-20261225-101500-2",
       .tail = "xyz"},
      {.name = "nothing but damage",
       .list = "abc",
       .journal = "",
       .name_taken = false,
       .action = RepairResult::Action::kMovedTail,
       .after = "",
       .tail_path = "DIALALM.DAT.tail-20261225-101500",
       .tail = "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::MemFiles files;
    files.files[kDat] = c.list;
    if (!c.journal.empty()) {
      files.files[kJnl] = c.journal;
    }
    if (c.name_taken) {
      files.files["DIALALM.DAT.tail-20261225-101500"] = "an earlier tail";
    }
    ListStore store(files, kDat);
    store.Open(false);
    RepairResult result = store.Repair("20261225-101500");
    EXPECT_EQ(result.action, c.action);
    EXPECT_EQ(files.files[kDat], c.after);
    EXPECT_EQ(result.records, static_cast<long>(c.after.size() / 166));
    EXPECT_EQ(result.tail_path, c.tail_path);
    if (c.action == RepairResult::Action::kMovedTail) {
      EXPECT_EQ(files.files[c.tail_path], c.tail);
      EXPECT_EQ(result.tail_length, c.tail.size());
      EXPECT_EQ(result.tail_offset, c.after.size());
      EXPECT_EQ(files.files["DIALALM.DAT.bak"], c.list);
    } else {
      EXPECT_EQ(files.files.count("DIALALM.DAT.bak"), 0u);
    }
    if (c.name_taken) {
      EXPECT_EQ(files.files["DIALALM.DAT.tail-20261225-101500"], "an earlier tail");
    }
    ListStore after(files, kDat);
    after.Open(false);
    EXPECT_EQ(after.Survey().tail, TailKind::kNone);
  }
}

// Damage in the middle goes by where the records stop lining up: a run that
// is cut out puts the records after it back in place; damage no cut is sure
// to mend is left as it is.
TEST_F(ListStoreTest, RepairCutsARunOutOfTheMiddleOrLeavesItAlone) {
  const std::string noise("\x01\xfe\x00\x7f junk\x02\x03\xff\x10 of no record \x04\x05", 30);
  struct Case {
    const char* name;
    std::string list;
    RepairResult::Action action;
    std::string after;
    std::string tail;
  };
  const Case cases[] = {
      {.name = "noise after record 5",
       .list = Entries(1, 5) + noise + Entries(6, 10),
       .action = RepairResult::Action::kMovedRun,
       .after = Entries(1, 10),
       .tail = noise},
      {.name = "record 6 lost its last 45 bytes",
       .list = Entries(1, 5) + Entry(6).substr(0, 121) + Entries(7, 10),
       .action = RepairResult::Action::kMovedRun,
       .after = Entries(1, 5) + Entries(7, 10),
       .tail = Entry(6).substr(0, 121)},
      {.name = "noise among blank records",
       .list = std::string(5 * 166, ' ') + noise + std::string(5 * 166, ' '),
       .action = RepairResult::Action::kRefused,
       .after = std::string(5 * 166, ' ') + noise + std::string(5 * 166, ' '),
       .tail = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::MemFiles files;
    files.files[kDat] = c.list;
    files.files["DIALALM.DAT.bak"] = "an older generation";
    ListStore store(files, kDat);
    store.Open(false);
    RepairResult result = store.Repair("20261225-101500");
    EXPECT_EQ(result.action, c.action);
    EXPECT_EQ(files.files[kDat], c.after);
    const std::string tail_path = "DIALALM.DAT.tail-20261225-101500";
    if (c.action == RepairResult::Action::kRefused) {
      EXPECT_EQ(files.files.count(tail_path), 0u);
      EXPECT_EQ(files.files["DIALALM.DAT.bak"], "an older generation");
      continue;
    }
    EXPECT_EQ(result.tail_path, tail_path);
    EXPECT_EQ(files.files[tail_path], c.tail);
    EXPECT_EQ(result.tail_offset, 5u * 166);
    EXPECT_EQ(result.tail_length, c.tail.size());
    EXPECT_EQ(result.records, static_cast<long>(c.after.size() / 166));
    EXPECT_EQ(files.files["DIALALM.DAT.bak"], c.list);
    ListStore after(files, kDat);
    after.Open(false);
    EXPECT_EQ(after.Survey().tail, TailKind::kNone);
  }
}

// A repair that fails on the way (a full disk, a backup that cannot be
// written) leaves the list, the kept generation and the folder as they were:
// no tail file, however often it is tried. The history goes in place before
// the list, as for every change, so it may stand beside the old list, which
// then finds its records' histories in the history's kept generation.
TEST_F(ListStoreTest, AFailedRepairLeavesNoTailFile) {
  struct Case {
    const char* name;
    void (*fault)(fakes::MemFiles& files);
  };
  const Case cases[] = {
      {"the new list meets a full disk",
       [](fakes::MemFiles& files) { files.fail_write[kDat] = 61; }},
      {"the backup cannot be written",
       [](fakes::MemFiles& files) { files.fail["DIALALM.DAT.bak"] = 61; }},
      {"the tail file meets a full disk",
       [](fakes::MemFiles& files) { files.fail_write["DIALALM.DAT.tail-20261225-101500"] = 61; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::MemFiles files;
    const std::string damaged = Entries(1, 3) + "torn" + Entries(4, 6);
    files.files[kDat] = damaged;
    files.files["DIALALM.DAT.bak"] = "an older generation";
    c.fault(files);
    const std::map<std::string, std::string> before = files.files;
    ListStore store(files, kDat);
    store.Open(false);
    for (int attempt = 0; attempt < 3; ++attempt) {
      EXPECT_THROW(store.Repair("20261225-101500"), platform::Failure);
    }
    std::map<std::string, std::string> after = files.files;
    after.erase("DIALALM.INF");
    after.erase("DIALALM.INF.bak");
    EXPECT_EQ(after, before);
    EXPECT_EQ(files.open_replacements, 0);
  }
}

// A change of a list that was empty (a first import) keeps no empty backup,
// and leaves a backup of an earlier list alone.
TEST_F(ListStoreTest, AChangeOfAnEmptyListKeepsNoBackup) {
  ASSERT_EQ(store_.Open(true), ListStore::Opened::kOpened);
  store_.Rewrite([](CurrentRecords&, NewRecords& out) { out.Put(Entry(1)); });
  EXPECT_FALSE(store_.KeptBackup());
  EXPECT_EQ(files_.files.count("DIALALM.DAT.bak"), 0u);
  store_.Rewrite([](CurrentRecords& current, NewRecords& out) {
    out.Put(current.Bytes(1));
    out.Put(Entry(2));
  });
  EXPECT_TRUE(store_.KeptBackup());
  EXPECT_EQ(files_.files["DIALALM.DAT.bak"], Entry(1));
}

}  // namespace
}  // namespace store
