// What is known of each record beyond its 166 bytes: when it was added and by
// which caller on which node, when the sysop last changed it, and how it
// answered when it was verified.
//
// The history file lies beside the list's real path, the list's name with
// its extension replaced by .INF (DIALALM.INF), never opened through a link.
// It is a header of 128 bytes and then one 128-byte entry per record, entry n
// at offset n x 128, so the door's append writes the new record's entry at
// the end in one write and nobody rewrites the file to add one. Every entry
// carries its record's number and a checksum over the record's 166 bytes and
// its own, so an entry is taken only for the record it was written for: a
// record changed or moved by any other program, an entry cut short by a
// kill, zeros where no entry was written, a file of another list or no
// history file at all all read as "history unknown", never as another
// record's history.
//
// Nothing here ever fails a caller's append or a read: what cannot be read is
// unknown, and what cannot be written is kept as a trouble for whoever
// reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace store {

// Seconds since 1970-01-01 00:00:00 UTC.
using UtcTime = std::int64_t;

// How a verification went: a byte arrived, the connection stood but nothing
// came, the host refused it, no connection within the time allowed, or the
// name did not resolve.
enum class Answer : std::uint8_t {
  kAnswered = 1,
  kSilent = 2,
  kRefused = 3,
  kTimedOut = 4,
  kUnresolved = 5,
};
// "answered", "silent", "refused", "timed out", "unresolved".
std::string_view AnswerName(Answer answer);
std::optional<Answer> AnswerNamed(std::string_view name);

// The longest caller name kept (the drop file's, in the PC character set);
// a longer one is cut.
inline constexpr std::size_t kCallerWidth = 48;

struct History {
  struct AddedBy {
    std::string caller;
    int node = 0;
    bool operator==(const AddedBy&) const = default;
  };
  struct Verification {
    UtcTime at = 0;
    Answer result = Answer::kAnswered;
    // The round trip when it answered.
    std::optional<std::int32_t> ms;
    bool operator==(const Verification&) const = default;
  };

  std::optional<UtcTime> added;
  std::optional<AddedBy> added_by;
  std::optional<UtcTime> changed;
  // The last verification.
  std::optional<Verification> verified;
  // The last verification that answered.
  std::optional<UtcTime> answered;
  // The first verification, so a record that never answered is counted
  // stale from it.
  std::optional<UtcTime> first_verified;

  bool Unknown() const { return *this == History{}; }
  bool operator==(const History&) const = default;
};

// A record just added by `caller` on `node` at `at`.
History AddedHistory(UtcTime at, std::string_view caller, int node);
// `history` after a verification at `at`.
void NoteVerification(History& history, UtcTime at, Answer result, std::optional<std::int32_t> ms);

inline constexpr std::size_t kHistoryEntrySize = 128;

// XXH64 (seed 0) of `bytes`: an entry's checksum is that of its record's 166
// bytes followed by the entry's first 120.
std::uint64_t Checksum64(std::string_view bytes);

// The history file of the list whose real path is `real_list_path`.
std::string HistoryPathFor(const std::string& real_list_path);
// The 128 bytes every history file starts with.
std::string_view HistoryHeader();
// The entry of record `number` holding `record` (166 bytes).
std::string EncodeHistoryEntry(long number, std::string_view record, const History& history);
// What `entry` says of record `number` holding `record`: unknown unless it
// is a whole entry written for exactly that record at that number.
History DecodeHistoryEntry(std::string_view entry, long number, std::string_view record);
// The same into `history`, reusing its caller's storage.
void DecodeHistoryEntryInto(std::string_view entry, long number, std::string_view record,
                            History& history);

// The history of records by number, read a block of entries at a time into
// one buffer, so a pass over a long list costs few reads and flat memory.
// Never fails: a missing, short, foreign or unreadable file reads as
// unknown. A file replaced meanwhile (a change renamed a new one into place)
// is opened afresh at the next block.
//
// A record the file knows nothing of is looked up in PATH.bak as well: a
// change killed after it renamed the new history into place but before the
// new list leaves the list and the history of the generation before, and
// the checksums take an entry only for its own record either way.
class HistoryReader {
 public:
  HistoryReader(platform::Files& files, std::string path, bool with_backup = true);
  ~HistoryReader();
  HistoryReader(const HistoryReader&) = delete;
  HistoryReader& operator=(const HistoryReader&) = delete;

  History For(long number, std::string_view record);
  // The same into `history`, reusing its storage: a pass over a long list
  // allocates nothing per record.
  void ForInto(long number, std::string_view record, History& history);

 private:
  bool Load(long number);
  void Here(long number, std::string_view record, History& history);

  platform::Files& files_;
  std::string path_;
  bool with_backup_;
  std::unique_ptr<HistoryReader> backup_;
  std::unique_ptr<platform::RecordFile> file_;
  bool opened_ = false;
  bool usable_ = false;
  std::string block_;
  long first_ = 0;
  long count_ = 0;
};

// A new history file for a change that writes a new list: entries put in the
// new list's order, the file written beside the old one and renamed into
// place by PutInPlace, the old one kept as its .bak. Failures are kept, not
// thrown: the list's change goes on, and the old history file is emptied so
// that none of its entries is ever taken for a record that moved.
class HistoryRewrite {
 public:
  HistoryRewrite(platform::Files& files, std::string path);
  ~HistoryRewrite();
  HistoryRewrite(const HistoryRewrite&) = delete;
  HistoryRewrite& operator=(const HistoryRewrite&) = delete;

  // What the old file says of its record `number`.
  History Old(long number, std::string_view record) { return old_.For(number, record); }
  // The entry of the next record of the new list.
  void Put(std::string_view record, const History& history);
  // The old file kept as PATH.bak (a file of no entries when there was
  // none), then the new one renamed into place.
  void PutInPlace();
  // Why the history could not be kept; empty when it was.
  const std::string& trouble() const { return trouble_; }

 private:
  void GiveUp(const std::string& why);

  platform::Files& files_;
  std::string path_;
  HistoryReader old_;
  std::unique_ptr<platform::ReplacementFile> new_;
  long count_ = 0;
  std::string trouble_;
};

// Entries written over in place, for a change of the history alone (the
// results of a verification): each entry is one write within one page, so a
// kill leaves every other entry whole and at most that one unknown. A file
// missing or of no history is started afresh. Failures are thrown.
class HistoryUpdate {
 public:
  HistoryUpdate(platform::Files& files, const std::string& path);
  ~HistoryUpdate();
  HistoryUpdate(const HistoryUpdate&) = delete;
  HistoryUpdate& operator=(const HistoryUpdate&) = delete;

  History Old(long number, std::string_view record);
  void Write(long number, std::string_view record, const History& history);
  // Returns once what was written is on the disk.
  void Sync();

 private:
  std::unique_ptr<platform::RecordFile> file_;
  HistoryReader backup_;
};

// The entries of records being appended at `first` (their bytes one after
// another), written at once so that a kill after the records' own write
// most likely finds them there too. A missing or torn header is written
// first; a file that is no history file is left alone. Nothing here throws:
// trouble() says why the entries could not be kept.
//
// The file is grown ahead by a chunk of zero entries, synced once, so that
// most appends write over blocks already on the disk and hand them to it
// at once: the list's own sync of the record, made after WaitWrittenBack
// and before Sync, then makes them sure as well, with no wait of their own.
class HistoryAppend {
 public:
  HistoryAppend(platform::Files& files, const std::string& path, long first,
                std::string_view records, const History& history);
  ~HistoryAppend();
  HistoryAppend(const HistoryAppend&) = delete;
  HistoryAppend& operator=(const HistoryAppend&) = delete;

  // Returns once the entries started on their way to the disk when this
  // was built have been handed to it; the list's own sync comes after.
  void WaitWrittenBack();
  // Returns once the entries are on the disk, given that the list's own
  // sync came after WaitWrittenBack.
  void Sync();
  // The append was given up: its entries are zeroed, as if never written.
  void Withdraw();
  const std::string& trouble() const { return trouble_; }

 private:
  std::string path_;
  std::unique_ptr<platform::RecordFile> file_;
  std::uint64_t offset_ = 0;
  std::size_t size_ = 0;
  // True when the list's sync makes the entries sure.
  bool synced_ = true;
  bool started_ = false;
  std::string trouble_;
};

}  // namespace store
