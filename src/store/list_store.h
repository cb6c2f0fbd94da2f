// The list file as a store of records, for every program that keeps the
// listing: the door and the sysop's tools. It knows the record encoding, the
// locks every node takes, the append journal and the rules for a file that
// ends in part of a record; it talks to nobody (no caller, no console) and
// ends nothing: every failure is a platform::Failure or a DamagedList.
//
// Locks: reads take the shared lock of the list file, block by block;
// appends and changes take the exclusive one. A change writes a new file and
// renames it into place while it holds the lock on the old one; whoever
// takes a lock afterwards on a file that is no longer at the name lets it
// go, opens the file now there and locks that, so nothing is written to a
// file nobody reads any more.
//
// The journal: before an append touches the list it puts the offset and the
// bytes it is about to write into a file beside the list's real path (the
// name's extension replaced by .JNL: DIALALM.JNL), never through a link. A
// kill can cut the list's write short; the bytes after the last whole record
// are then the first part of the journal's, and the next writer finishes
// them. A write that fails (a full disk) is cut back before the lock is let
// go, and its journal emptied, so it never turns up later.
//
// The history (history.h): an append may note its records' history, written
// under the same lock once the records are on the disk; a change carries
// each record's history into the new list's history file. Neither ever
// fails for the history's sake: what went wrong is kept for TakeHistoryTrouble.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "store/history.h"
#include "store/record.h"
#include "store/record_shape.h"

namespace store {

// What lies after the last whole record.
enum class TailKind {
  kNone,       // nothing: the list is whole
  kCutAppend,  // the first part of an append whose writer was killed; its
               // journal holds the rest, so a writer can finish it
  kDamage,     // anything else; only a repair moves it away
};

struct ListSurvey {
  // The whole records before the tail (those a reader reads).
  long records = 0;
  // Where the tail starts (records × 166) and how long it is (0: none).
  std::uint64_t tail_offset = 0;
  std::uint64_t tail_length = 0;
  TailKind tail = TailKind::kNone;
};

// A writer met a damaged tail: nothing was written. `survey` tells where.
class DamagedList : public std::runtime_error {
 public:
  DamagedList(const std::string& what, ListSurvey found)
      : std::runtime_error(what), survey(found) {}
  ListSurvey survey;
};

// What a repair did.
struct RepairResult {
  enum class Action {
    kNothing,    // the list was whole; nothing touched
    kFinished,   // an append cut short was finished from its journal
    kMovedTail,  // the damaged tail went to `tail_path`, the list was cut
    kMovedRun,   // bytes between whole records went to `tail_path` and were
                 // cut out, which put the records after them back in place
    kRefused,    // the records are off their places and no cut is sure to
                 // put them back: nothing touched
  };
  Action action = Action::kNothing;
  // The bytes moved (kMovedTail, kMovedRun), the append finished
  // (kFinished), about where the records stop lying in place (kRefused).
  std::uint64_t tail_offset = 0;
  std::uint64_t tail_length = 0;
  std::string tail_path;    // kMovedTail, kMovedRun
  std::string backup_path;  // kMovedTail, kMovedRun: the list as it was
  long records = 0;         // whole records afterwards
  long records_after = 0;   // kMovedRun: of them, those after the cut
};

class ListStore;

// The records as they stand, for a change to read in order (or in any
// order); the store holds the exclusive lock meanwhile.
class CurrentRecords {
 public:
  long Count() const;
  // The 166 bytes of record n (1..Count()), valid until the next call.
  std::string_view Bytes(long n);
  BbsRecord Read(long n);
  // What the history file says of record n; unknown where it says nothing.
  History HistoryOf(long n);

 private:
  friend class ListStore;
  CurrentRecords(ListStore& store, HistoryRewrite* history) : store_(store), history_(history) {}
  ListStore& store_;
  HistoryRewrite* history_;
};

// Where a change puts the records of the new file, in order.
class NewRecords {
 public:
  // REQUIRES: bytes.size() == 166. Without a history, the record's is
  // unknown.
  void Put(std::string_view bytes, const History& history = {});
  void Put(const BbsRecord& record, const History& history = {}) {
    Put(EncodeRecord(record), history);
  }
  // Record n of the current records, its history with it.
  void Carry(CurrentRecords& current, long n);
  long Count() const { return count_; }

 private:
  friend class ListStore;
  NewRecords(platform::ReplacementFile& file, HistoryRewrite* history)
      : file_(file), history_(history) {}
  platform::ReplacementFile& file_;
  HistoryRewrite* history_;
  long count_ = 0;
};

class ListStore {
 public:
  // Nothing is opened until Open.
  ListStore(platform::Files& files, std::string path);
  ~ListStore();
  ListStore(const ListStore&) = delete;
  ListStore& operator=(const ListStore&) = delete;

  // Called each time a signal cuts a wait for a lock short, before waiting
  // again; it may throw to give up (the door ends a call that hung up).
  // Unset: the wait goes on.
  std::function<void()> on_interrupted_wait;

  enum class Opened { kOpened, kMissing };
  // Opens the list for reading and writing. With `create` a missing file is
  // created empty; without it a missing file is kMissing and nothing is
  // created. Counts nothing: Survey does. Failure for anything else.
  Opened Open(bool create);
  bool IsOpen() const { return file_ != nullptr; }
  // Lets the file and its locks go; Open may follow again.
  void Close();
  const std::string& path() const { return path_; }
  // Beside the list's real path: the journal, the one kept generation and
  // the moved tails.
  const std::string& journal_path() const { return journal_path_; }
  std::string BackupPath() const;
  // The history file beside the list's real path (DIALALM.INF), and the one
  // generation of it kept beside BackupPath().
  std::string HistoryPath() const;
  std::string HistoryBackupPath() const { return HistoryPath() + ".bak"; }
  // Why the last append or change could not keep the history, once; "" when
  // it could.
  std::string TakeHistoryTrouble() { return std::exchange(history_trouble_, {}); }

  // Under the shared lock: the whole records and the tail after them. Never
  // changes the file. REQUIRES: open.
  ListSurvey Survey();
  // Under the shared lock, for a list whose tail is damage: where its
  // records stop lying on their boundaries, and what would put them back
  // (FindListShape), from a read of the whole file. nullopt when the tail is
  // no damage (nothing, or an append a writer finishes). REQUIRES: open.
  std::optional<ListShape> Shape();
  // The whole records as the last Survey, read, append or change saw them.
  long Count() const { return count_; }

  // The 166 bytes of record n (1..Count()), valid until the next read. Reads
  // a block of records at a time under the shared lock, into one buffer:
  // memory stays flat however long the list. A read that finds the list
  // replaced reads the new one (and Count() follows it); a record past its
  // end is a Failure (52).
  std::string_view RecordBytes(long n);
  BbsRecord ReadRecord(long n);
  // The same into `record`, reusing its strings' storage.
  void ReadRecord(long n, BbsRecord& record);
  // Calls `each` with every record's number and bytes, 1 to Count(), in
  // blocks as RecordBytes does.
  void ForEachRecord(const std::function<void(long, std::string_view)>& each);

  // Appends the records after the last whole one in one write under the
  // exclusive lock, journalled first, and waits until they are on the disk.
  // Returns the number of the first. A cut-short append found there is
  // finished first. All or nothing: on a Failure (a full disk, a failed
  // sync) the list is cut back as it was before the lock is let go, and the
  // journal emptied; should even the cut fail, what is left is damage for a
  // repair, never an append a writer finishes. DamagedList when the list
  // ends in damage (nothing written). Nothing to append writes nothing.
  long Append(const std::vector<BbsRecord>& records);
  long Append(const BbsRecord& record);
  // The same with records already encoded; REQUIRES: a multiple of 166.
  // With a history, each record's entry is written beside the records
  // under the same lock and waited for once they are on the disk; a failure
  // there fails nothing (TakeHistoryTrouble says it), and a failed append
  // takes its entries back.
  long AppendBytes(const std::string& bytes, const History* history = nullptr);
  long Append(const BbsRecord& record, const History& history);

  // A change under the exclusive lock: `change` reads the records as they
  // stand and puts those of the new file. The new file is written beside the
  // list and put on the disk, the file before the change kept as
  // BackupPath() (one generation; none when that file was empty, so there
  // was no list to keep), and the new one renamed into place while the lock
  // on the old one is held. A cut-short append is finished first;
  // DamagedList when the list ends in damage. Should `change` throw, or a
  // step fail, the list stays as it was. Returns the new count.
  using Change = std::function<void(CurrentRecords& current, NewRecords& out)>;
  long Rewrite(const Change& change);
  // Whether the last change kept the file before it as BackupPath().
  bool KeptBackup() const { return kept_backup_; }

  // Under the exclusive lock: a cut-short append is finished. Damage goes as
  // Shape finds it: a damaged tail, or a run between whole records, is
  // written byte for byte to a new file beside the list,
  // "<list>.tail-<stamp>" (stamp YYYYMMDD-HHMMSS; "-2", "-3"... added when
  // the name is taken), and cut out of the list as Rewrite changes it (the
  // damaged file kept as BackupPath()); damage no cut is sure to mend is
  // kRefused and left as it is. A whole list is left untouched. Should a
  // step fail, the list stays as it was and no tail file is left.
  RepairResult Repair(std::string_view stamp);

  // A change of the history alone under the exclusive lock: `change` reads
  // the records as they stand and writes entries over in place (a
  // verification's results); the list itself is not touched. A cut-short
  // append is finished first; DamagedList when the list ends in damage.
  using HistoryChange = std::function<void(CurrentRecords& current, HistoryUpdate& history)>;
  void UpdateHistory(const HistoryChange& change);

 private:
  friend class CurrentRecords;
  class LockScope;

  void TakeLock(platform::FileLock kind);
  void Reopen();
  ListSurvey SurveyLocked();
  std::optional<std::uint64_t> CutAppendOffset(std::uint64_t length);
  std::uint64_t FinishOrRefuse();
  void FinishCutAppend(const ListSurvey& survey);
  void WriteJournal(std::uint64_t offset, const std::string& bytes);
  void ClearJournal();
  std::string_view ReadBlockLocked(long n);
  void DropReadAhead();
  void PutInPlace(platform::ReplacementFile& replacement);
  std::string TailPath(std::string_view stamp) const;
  ListShape ShapeLocked(std::uint64_t length);
  void CopyBytes(std::uint64_t from, std::uint64_t to, platform::ReplacementFile& out);
  std::string NewTailFile(std::string_view stamp, const std::string& bytes);
  // The whole records of [from, to) one at a time, numbered from `first`,
  // each with its old history; what is left, no whole record, without.
  void CopyRecords(std::uint64_t from, std::uint64_t to, long first, platform::ReplacementFile& out,
                   HistoryRewrite& history);

  platform::Files& files_;
  std::string path_;
  std::string real_path_;
  std::string journal_path_;
  std::string history_trouble_;
  bool create_ = true;
  // Set when a lock found the list replaced and opened the new one.
  bool reopened_ = false;
  std::unique_ptr<platform::RecordFile> file_;
  long count_ = 0;
  bool kept_backup_ = false;
  // Records read ahead in one piece. Records never change once written
  // while a file is at the name, so a block stays true until a replacement.
  std::string read_ahead_;
  long read_ahead_first_ = 0;
  long read_ahead_count_ = 0;
};

}  // namespace store
