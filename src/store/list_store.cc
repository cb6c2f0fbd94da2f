#include "store/list_store.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include "platform/failure.h"

namespace store {

namespace {

// About 256 KiB a read: few enough system calls (and lock round trips) that
// a pass costs little more than reading the file.
constexpr long kReadAheadRecords = 1579;

// The journal: the offset of the first byte in fixed-width digits, then the
// bytes of one or more records.
constexpr std::size_t kOffsetDigits = 20;
// How much of a long journal is compared or copied at a time.
constexpr std::uint64_t kJournalPiece = std::uint64_t{256} * 1024;

std::string JournalEntry(std::uint64_t offset, const std::string& bytes) {
  std::string digits = std::to_string(offset);
  std::string entry(kOffsetDigits - digits.size(), '0');
  entry.reserve(kOffsetDigits + bytes.size());
  entry += digits;
  entry += bytes;
  return entry;
}

std::string FolderPart(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// DIALALM.DAT's journal is DIALALM.JNL beside it; a name without an
// extension gets one.
std::string JournalPathFor(const std::string& real_path) {
  std::string folder = FolderPart(real_path);
  std::string name = real_path.substr(folder.size());
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    name.resize(dot);
  }
  return folder + name + ".JNL";
}

std::string DamageText(const std::string& path, const ListSurvey& survey) {
  return path + " is damaged: " + std::to_string(survey.tail_length) + " bytes at offset " +
         std::to_string(survey.tail_offset) + " are no whole " + std::to_string(kRecordSize) +
         "-byte record";
}

std::uint64_t OffsetOf(long n) {
  return static_cast<std::uint64_t>(n - 1) * kRecordSize;
}

}  // namespace

// Holds a lock on the store's file for a scope. The file may be swapped for
// the one now at the name while the lock is taken; the release goes to the
// file held at the end.
class ListStore::LockScope {
 public:
  LockScope(ListStore& store, platform::FileLock kind) : store_(store) { store_.TakeLock(kind); }
  ~LockScope() {
    // Closing the file lets the lock go as well, so a failure here loses
    // nothing.
    try {
      if (store_.file_) {
        store_.file_->Lock(platform::FileLock::kNone);
      }
    } catch (const platform::Failure&) {
    }
  }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  ListStore& store_;
};

long CurrentRecords::Count() const {
  return store_.count_;
}

std::string_view CurrentRecords::Bytes(long n) {
  return store_.ReadBlockLocked(n);
}

BbsRecord CurrentRecords::Read(long n) {
  return DecodeRecord(Bytes(n));
}

void NewRecords::Put(std::string_view bytes, const History& history) {
  if (bytes.size() != kRecordSize) {
    throw platform::Failure(platform::failure::kBadChannel,
                            "a record of " + std::to_string(bytes.size()) + " bytes");
  }
  file_.Write(bytes);
  ++count_;
  if (history_) {
    history_->Put(bytes, history);
  }
}

ListStore::ListStore(platform::Files& files, std::string path)
    : files_(files), path_(std::move(path)) {}

ListStore::~ListStore() = default;

ListStore::Opened ListStore::Open(bool create) {
  Close();
  create_ = create;
  file_ = files_.OpenRecordFileWith(path_, platform::OpenOptions{.create = create});
  if (!file_) {
    return Opened::kMissing;
  }
  // Nodes that reach one list through links in their own folders share
  // the journal beside the file itself.
  real_path_ = files_.RealPath(path_);
  journal_path_ = JournalPathFor(real_path_);
  return Opened::kOpened;
}

void ListStore::Close() {
  file_.reset();
  count_ = 0;
  DropReadAhead();
}

std::string ListStore::BackupPath() const {
  return (real_path_.empty() ? path_ : real_path_) + ".bak";
}

void ListStore::DropReadAhead() {
  read_ahead_.clear();
  read_ahead_count_ = 0;
  read_ahead_first_ = 0;
}

void ListStore::TakeLock(platform::FileLock kind) {
  if (!file_) {
    throw platform::Failure(platform::failure::kBadChannel, path_ + " is not open");
  }
  for (;;) {
    while (!file_->Lock(kind)) {
      if (on_interrupted_wait) {
        on_interrupted_wait();
      }
    }
    if (!file_->Replaced()) {
      return;
    }
    // A change renamed a new list into place while we waited: the lock on
    // this one guards nothing any more.
    Reopen();
  }
}

void ListStore::Reopen() {
  reopened_ = true;
  file_.reset();
  DropReadAhead();
  file_ = files_.OpenRecordFileWith(path_, platform::OpenOptions{.create = create_});
  if (!file_) {
    throw platform::Failure(platform::failure::kFileNotFound,
                            path_ + " was removed while it was open");
  }
}

// Where the journalled append starts when the list's `length` bytes end in
// the first part of it.
std::optional<std::uint64_t> ListStore::CutAppendOffset(std::uint64_t length) {
  std::unique_ptr<platform::RecordFile> journal =
      files_.OpenRecordFileWith(journal_path_, {.create = false, .follow_links = false});
  if (!journal) {
    return std::nullopt;
  }
  std::uint64_t journal_size = journal->Size();
  if (journal_size <= kOffsetDigits || (journal_size - kOffsetDigits) % kRecordSize != 0) {
    return std::nullopt;
  }
  std::string digits = journal->ReadAt(0, kOffsetDigits);
  std::uint64_t offset = 0;
  const char* end_of_digits = digits.data() + digits.size();
  auto [end, error] = std::from_chars(digits.data(), end_of_digits, offset);
  std::uint64_t entry_bytes = journal_size - kOffsetDigits;
  if (error != std::errc{} || end != end_of_digits || offset % kRecordSize != 0 ||
      offset >= length || length - offset >= entry_bytes) {
    return std::nullopt;
  }
  // In pieces: the append of a whole import can be long.
  std::string in_list;
  std::string in_journal;
  for (std::uint64_t done = 0; done < length - offset;) {
    auto piece = static_cast<std::size_t>(std::min(kJournalPiece, length - offset - done));
    file_->ReadInto(offset + done, piece, in_list);
    journal->ReadInto(kOffsetDigits + done, piece, in_journal);
    if (in_list != in_journal) {
      return std::nullopt;
    }
    done += piece;
  }
  return offset;
}

ListSurvey ListStore::SurveyLocked() {
  std::uint64_t length = file_->Size();
  ListSurvey survey;
  survey.records = static_cast<long>(length / kRecordSize);
  survey.tail_offset = static_cast<std::uint64_t>(survey.records) * kRecordSize;
  survey.tail_length = length - survey.tail_offset;
  // A journalled append whose bytes stop short of its end, whether or not
  // they stop at a record's end (an append of many records), is cut short:
  // its records do not count until a writer finishes it. A journal that
  // cannot be looked at matters only when there is a tail to explain.
  try {
    if (std::optional<std::uint64_t> offset = CutAppendOffset(length)) {
      survey.records = static_cast<long>(*offset / kRecordSize);
      survey.tail_offset = *offset;
      survey.tail_length = length - *offset;
      survey.tail = TailKind::kCutAppend;
      return survey;
    }
  } catch (const platform::Failure&) {
    if (survey.tail_length != 0) {
      throw;
    }
  }
  survey.tail = survey.tail_length == 0 ? TailKind::kNone : TailKind::kDamage;
  return survey;
}

ListSurvey ListStore::Survey() {
  LockScope lock(*this, platform::FileLock::kShared);
  ListSurvey survey = SurveyLocked();
  count_ = survey.records;
  return survey;
}

void ListStore::FinishCutAppend(const ListSurvey& survey) {
  std::unique_ptr<platform::RecordFile> journal =
      files_.OpenRecordFileWith(journal_path_, {.create = false, .follow_links = false});
  if (!journal) {
    throw platform::Failure(platform::failure::kFileNotFound, journal_path_ + " is gone");
  }
  std::uint64_t entry_bytes = journal->Size() - kOffsetDigits;
  std::string rest;
  for (std::uint64_t done = survey.tail_length; done < entry_bytes;) {
    auto piece = static_cast<std::size_t>(std::min(kJournalPiece, entry_bytes - done));
    journal->ReadInto(kOffsetDigits + done, piece, rest);
    file_->WriteAt(survey.tail_offset + done, rest);
    done += piece;
  }
  file_->Sync();
}

// REQUIRES: the exclusive lock. The length the list has once a cut-short
// append is finished; DamagedList for a damaged tail.
std::uint64_t ListStore::FinishOrRefuse() {
  ListSurvey survey = SurveyLocked();
  if (survey.tail == TailKind::kDamage) {
    count_ = survey.records;
    throw DamagedList(DamageText(path_, survey), survey);
  }
  if (survey.tail == TailKind::kCutAppend) {
    FinishCutAppend(survey);
    survey = SurveyLocked();
    if (survey.tail != TailKind::kNone) {
      throw DamagedList(DamageText(path_, survey), survey);
    }
  }
  count_ = survey.records;
  return survey.tail_offset;
}

// Written before the list is touched, so that a journal that cannot be
// written leaves the list as it was. Never through a link: a link planted at
// its name would have the door overwrite whatever it points to.
void ListStore::WriteJournal(std::uint64_t offset, const std::string& bytes) {
  std::unique_ptr<platform::RecordFile> journal =
      files_.OpenRecordFileWith(journal_path_, {.create = true, .follow_links = false});
  std::size_t size = kOffsetDigits + bytes.size();
  // Written over the entry before in place: one write within a page for
  // one record, and no truncation unless the last entry was longer.
  if (journal->Size() > size) {
    journal->Truncate(size);
  }
  if (bytes.size() > kJournalPiece) {
    // A long one without a copy: its bytes first, then the offset that
    // makes it an entry.
    journal->WriteAt(kOffsetDigits, bytes);
    journal->WriteAt(0, JournalEntry(offset, {}));
    return;
  }
  journal->WriteAt(0, JournalEntry(offset, bytes));
}

// An append given up: its journal must never finish it later.
void ListStore::ClearJournal() {
  std::unique_ptr<platform::RecordFile> journal =
      files_.OpenRecordFileWith(journal_path_, {.create = false, .follow_links = false});
  if (journal) {
    journal->Truncate(0);
  }
}

long ListStore::AppendBytes(const std::string& bytes, const History* history) {
  if (bytes.size() % kRecordSize != 0) {
    throw platform::Failure(platform::failure::kBadChannel,
                            "an append of " + std::to_string(bytes.size()) + " bytes");
  }
  LockScope lock(*this, platform::FileLock::kExclusive);
  std::uint64_t offset = FinishOrRefuse();
  long first = count_ + 1;
  if (bytes.empty()) {
    return first;
  }
  WriteJournal(offset, bytes);
  std::optional<HistoryAppend> noted;
  try {
    file_->WriteAt(offset, bytes);
    if (history) {
      noted.emplace(files_, HistoryPath(), first, bytes, *history);
      // The record goes to the disk while the entry does; the entry is
      // there before the sync that makes the record sure.
      file_->StartWriteBack(offset, bytes.size());
      noted->WaitWrittenBack();
    }
    file_->Sync();
  } catch (const platform::Failure&) {
    if (noted) {
      noted->Withdraw();
    }
    // What the writer is told is what the list holds: cut back what got in
    // before the lock is let go, so no reader ever sees it.
    // The journal goes in any case: should the cut fail, the bytes left
    // are damage for a repair, never an entry finished later.
    try {
      file_->Truncate(offset);
    } catch (const platform::Failure&) {
    }
    try {
      ClearJournal();
    } catch (const platform::Failure&) {
    }
    DropReadAhead();
    throw;
  }
  count_ += static_cast<long>(bytes.size() / kRecordSize);
  if (noted) {
    noted->Sync();
    history_trouble_ = noted->trouble();
  }
  return first;
}

long ListStore::Append(const std::vector<BbsRecord>& records) {
  std::string bytes;
  bytes.reserve(records.size() * kRecordSize);
  for (const BbsRecord& record : records) {
    bytes += EncodeRecord(record);
  }
  return AppendBytes(bytes);
}

long ListStore::Append(const BbsRecord& record) {
  return AppendBytes(EncodeRecord(record));
}

std::string_view ListStore::ReadBlockLocked(long n) {
  if (n < 1 || n > count_) {
    throw platform::Failure(platform::failure::kBadChannel,
                            "record " + std::to_string(n) + " of " + path_ + " is not in the list");
  }
  if (n < read_ahead_first_ || n >= read_ahead_first_ + read_ahead_count_) {
    long count = std::min(kReadAheadRecords, count_ - n + 1);
    // The buffer is read over in place: should the read fail, it holds no
    // block at all.
    read_ahead_count_ = 0;
    file_->ReadInto(OffsetOf(n), static_cast<std::size_t>(count) * kRecordSize, read_ahead_);
    read_ahead_first_ = n;
    read_ahead_count_ = count;
  }
  auto at = static_cast<std::size_t>(n - read_ahead_first_) * kRecordSize;
  return std::string_view(read_ahead_).substr(at, kRecordSize);
}

std::string_view ListStore::RecordBytes(long n) {
  bool cached = file_ && n >= 1 && n <= count_ && n >= read_ahead_first_ &&
                n < read_ahead_first_ + read_ahead_count_;
  if (cached || !file_ || n < 1 || n > count_) {
    return ReadBlockLocked(n);  // the failure for a record not in the list, too
  }
  reopened_ = false;
  LockScope lock(*this, platform::FileLock::kShared);
  if (reopened_) {
    // A change replaced the list: its records are numbered afresh.
    count_ = SurveyLocked().records;
  }
  return ReadBlockLocked(n);
}

BbsRecord ListStore::ReadRecord(long n) {
  return DecodeRecord(RecordBytes(n));
}

void ListStore::ReadRecord(long n, BbsRecord& record) {
  DecodeInto(record, RecordBytes(n));
}

void ListStore::ForEachRecord(const std::function<void(long, std::string_view)>& each) {
  for (long n = 1; n <= count_; ++n) {
    each(n, RecordBytes(n));
  }
}

long ListStore::Rewrite(const Change& change) {
  LockScope lock(*this, platform::FileLock::kExclusive);
  FinishOrRefuse();
  std::unique_ptr<platform::ReplacementFile> replacement = files_.CreateReplacement(path_);
  HistoryRewrite history(files_, HistoryPath());
  CurrentRecords current(*this, &history);
  NewRecords out(*replacement, &history);
  change(current, out);
  // In place before the list, while no node can append to either.
  history.PutInPlace();
  history_trouble_ = history.trouble();
  PutInPlace(*replacement);
  count_ = out.Count();
  // The lock on the old file is let go with it; the next lock opens the new
  // one.
  return count_;
}

// REQUIRES: the exclusive lock on the file at the name.
void ListStore::PutInPlace(platform::ReplacementFile& replacement) {
  // All of the new file reaches the system first, so that a full disk fails
  // the change before the kept generation is touched.
  replacement.Flush();
  // The old file keeps its name as the one generation kept; the new one is
  // on the disk before it takes the list's name. An empty file was no list.
  kept_backup_ = file_->Size() > 0;
  if (kept_backup_) {
    files_.KeepCopy(path_, BackupPath());
  }
  replacement.Commit();
  // The old journal speaks of offsets in the old file.
  try {
    ClearJournal();
  } catch (const platform::Failure&) {
  }
  DropReadAhead();
}

std::string ListStore::TailPath(std::string_view stamp) const {
  return (real_path_.empty() ? path_ : real_path_) + ".tail-" + std::string(stamp);
}

ListShape ListStore::ShapeLocked(std::uint64_t length) {
  return FindListShape(length, [this](std::uint64_t offset, std::size_t count, std::string& bytes) {
    file_->ReadInto(offset, count, bytes);
  });
}

std::optional<ListShape> ListStore::Shape() {
  LockScope lock(*this, platform::FileLock::kShared);
  ListSurvey survey = SurveyLocked();
  count_ = survey.records;
  if (survey.tail != TailKind::kDamage) {
    return std::nullopt;
  }
  return ShapeLocked(file_->Size());
}

// Bytes [from, to) of the list into `out`, a piece at a time.
void ListStore::CopyBytes(std::uint64_t from, std::uint64_t to, platform::ReplacementFile& out) {
  std::string piece;
  for (std::uint64_t at = from; at < to;) {
    auto length = static_cast<std::size_t>(std::min(kJournalPiece, to - at));
    file_->ReadInto(at, length, piece);
    out.Write(piece);
    at += length;
  }
}

void ListStore::CopyRecords(std::uint64_t from, std::uint64_t to, long first,
                            platform::ReplacementFile& out, HistoryRewrite& history) {
  std::string record;
  std::uint64_t at = from;
  // A record after a moved run is back at the number it was appended at,
  // so the old history of that number is its own.
  for (long number = first; to - at >= kRecordSize; ++number, at += kRecordSize) {
    file_->ReadInto(at, kRecordSize, record);
    out.Write(record);
    history.Put(record, history.Old(number, record));
  }
  CopyBytes(at, to, out);
}

// The moved bytes exactly as they were, under a name nobody else uses.
std::string ListStore::NewTailFile(std::string_view stamp, const std::string& bytes) {
  std::string base = TailPath(stamp);
  std::string tail_path = base;
  for (int n = 2; !files_.CreateNewFile(tail_path, bytes); ++n) {
    if (n > 1000) {
      throw platform::Failure(platform::failure::kPathAccess,
                              "no free name for the tail of " + path_ + " beside " + base);
    }
    tail_path = base + "-" + std::to_string(n);
  }
  return tail_path;
}

RepairResult ListStore::Repair(std::string_view stamp) {
  LockScope lock(*this, platform::FileLock::kExclusive);
  ListSurvey survey = SurveyLocked();
  RepairResult result;
  result.tail_offset = survey.tail_offset;
  result.tail_length = survey.tail_length;
  count_ = survey.records;
  result.records = survey.records;
  if (survey.tail == TailKind::kNone) {
    return result;
  }
  if (survey.tail == TailKind::kCutAppend) {
    FinishCutAppend(survey);
    result.action = RepairResult::Action::kFinished;
    result.records = SurveyLocked().records;
    count_ = result.records;
    return result;
  }
  const std::uint64_t length = file_->Size();
  const ListShape shape = ShapeLocked(length);
  result.tail_offset = shape.offset;
  result.tail_length = shape.length;
  if (shape.verdict == ListShape::Verdict::kUnsure) {
    result.action = RepairResult::Action::kRefused;
    return result;
  }
  std::unique_ptr<platform::ReplacementFile> replacement = files_.CreateReplacement(path_);
  HistoryRewrite history(files_, HistoryPath());
  CopyRecords(0, shape.offset, 1, *replacement, history);
  CopyRecords(shape.offset + shape.length, length, shape.records_before + 1, *replacement, history);
  // Written once the new list is, so that a full disk meanwhile leaves no
  // tail file either; taken back should the list not be put in place.
  std::string tail_path =
      NewTailFile(stamp, file_->ReadAt(shape.offset, static_cast<std::size_t>(shape.length)));
  try {
    history.PutInPlace();
    history_trouble_ = history.trouble();
    PutInPlace(*replacement);
  } catch (...) {
    try {
      files_.RemoveFile(tail_path);
    } catch (const platform::Failure&) {
    }
    throw;
  }
  result.action = shape.verdict == ListShape::Verdict::kRun ? RepairResult::Action::kMovedRun
                                                            : RepairResult::Action::kMovedTail;
  result.tail_path = tail_path;
  result.backup_path = BackupPath();
  result.records = shape.records_before + shape.records_after;
  result.records_after = shape.records_after;
  count_ = result.records;
  return result;
}

void ListStore::UpdateHistory(const HistoryChange& change) {
  LockScope lock(*this, platform::FileLock::kExclusive);
  FinishOrRefuse();
  HistoryUpdate history(files_, HistoryPath());
  CurrentRecords current(*this, nullptr);
  change(current, history);
  history.Sync();
}

}  // namespace store
