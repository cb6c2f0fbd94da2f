#include "listing/listfile.h"

#include <algorithm>
#include <charconv>

#include "door/clock.h"
#include "door/text.h"
#include "platform/failure.h"

namespace listing {

namespace {

// About 256 KiB a read: few enough system calls (and lock round trips) that
// a pass costs little more than reading the file.
constexpr long kReadAheadRecords = 1579;

struct Field {
  std::string BbsRecord::*member;
  std::size_t width;
};

// In file order.
constexpr Field kFields[] = {
    {&BbsRecord::BbsName, BbsRecord::kBbsNameWidth},
    {&BbsRecord::Phone, BbsRecord::kPhoneWidth},
    {&BbsRecord::BaudRate, BbsRecord::kBaudRateWidth},
    {&BbsRecord::SysopName, BbsRecord::kSysopNameWidth},
    {&BbsRecord::BbsType, BbsRecord::kBbsTypeWidth},
    {&BbsRecord::Hours, BbsRecord::kHoursWidth},
    {&BbsRecord::Notes, BbsRecord::kNotesWidth},
};

// Waits for the lock; a hang-up that cuts the wait short ends the call.
void TakeLock(Listing& list, platform::FileLock kind) {
  while (!list.ListFile->Lock(kind)) {
    door::CheckCarrier(list.door);
  }
}

class LockScope {
 public:
  LockScope(Listing& list, platform::FileLock kind) : list_(list) { TakeLock(list, kind); }
  ~LockScope() {
    // Closing the file releases it as well, so a failure here loses nothing;
    // a damaged file is already closed.
    try {
      if (list_.ListFile) {
        list_.ListFile->Lock(platform::FileLock::kNone);
      }
    } catch (const platform::Failure&) {
    }
  }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  Listing& list_;
};

// The journal: the record's offset in fixed-width digits, then its bytes.
constexpr std::size_t kOffsetDigits = 20;
constexpr std::size_t kJournalSize = kOffsetDigits + kRecordSize;

std::string JournalEntry(std::uint64_t offset, const std::string& bytes) {
  std::string digits = std::to_string(offset);
  return std::string(kOffsetDigits - digits.size(), '0') + digits + bytes;
}

// Before the list file is touched, so that a journal that cannot be written
// leaves the list as it was. Written over the entry before in place, within
// one page: it is never cut short itself and costs no truncation.
void WriteJournal(Listing& list, const std::string& entry) {
  std::unique_ptr<platform::RecordFile> journal =
      list.door.files.OpenRecordFile(kAppendJournalName);
  if (journal->Size() > kJournalSize) {
    journal.reset();
    list.door.files.WriteFile(kAppendJournalName, entry);
    return;
  }
  journal->WriteAt(0, entry);
}

// The length of the list file, once an append that was cut short is written
// whole from the journal. Only the writer that journalled a record writes
// after the last whole one, and a write cut short leaves the first part of
// its bytes; anything else is damage, left as it is. REQUIRES: the
// exclusive lock.
std::uint64_t FinishCutAppend(Listing& list) {
  std::uint64_t length = list.ListFile->Size();
  std::uint64_t whole = length - length % kRecordSize;
  if (length == whole) {
    return length;
  }
  std::string entry;
  try {
    entry = list.door.files.ReadFile(kAppendJournalName, kJournalSize + 1);
  } catch (const platform::Failure&) {
    return length;
  }
  std::uint64_t offset = 0;
  const char* digits_end = entry.data() + std::min(entry.size(), kOffsetDigits);
  auto [end, error] = std::from_chars(entry.data(), digits_end, offset);
  if (entry.size() != kJournalSize || error != std::errc{} || end != digits_end ||
      offset != whole) {
    return length;
  }
  std::string_view record = std::string_view(entry).substr(kOffsetDigits);
  auto written = static_cast<std::size_t>(length - whole);
  if (list.ListFile->ReadAt(whole, written) != record.substr(0, written)) {
    return length;
  }
  list.ListFile->WriteAt(whole, std::string(record));
  return list.ListFile->Size();
}

// The record count of a file length; a damaged file ends the program.
long CountOf(Listing& list, std::uint64_t length) {
  if (length % kRecordSize != 0) {
    list.ListFile.reset();
    throw door::DoorExit{door::ExitReason::kDamagedData,
                         {},
                         std::string(kListFileName) + " is damaged: its " + std::to_string(length) +
                             " bytes are no whole number of " + std::to_string(kRecordSize) +
                             "-byte records"};
  }
  return static_cast<long>(length / kRecordSize);
}

}  // namespace

std::string EncodeRecord(const BbsRecord& record) {
  std::string bytes;
  bytes.reserve(kRecordSize);
  for (const Field& field : kFields) {
    bytes += door::FixedWidth(record.*field.member, field.width);
  }
  return bytes;
}

// Into the strings already there, so a pass over the file reuses their
// storage instead of allocating three of them for every record.
static void DecodeInto(BbsRecord& record, std::string_view bytes) {
  std::size_t at = 0;
  for (const Field& field : kFields) {
    (record.*field.member).assign(bytes.substr(at, field.width));
    at += field.width;
  }
}

BbsRecord DecodeRecord(std::string_view bytes) {
  BbsRecord record;
  DecodeInto(record, bytes);
  return record;
}

void OpenListFile(Listing& list) {
  list.ListFile = list.door.files.OpenRecordFile(kListFileName);
  list.read_ahead.clear();
  list.read_ahead_count = 0;
  std::uint64_t length = 0;
  {
    LockScope lock(list, platform::FileLock::kShared);
    length = list.ListFile->Size();
  }
  if (length % kRecordSize != 0) {
    // Writers hold the file alone, so part of a record is seen only after
    // its writer was killed or failed in the middle; finishing it takes the
    // file alone as well.
    LockScope lock(list, platform::FileLock::kExclusive);
    length = FinishCutAppend(list);
  }
  list.RecordCount = CountOf(list, length);
}

std::string_view RecordBytes(Listing& list, long n) {
  if (!list.ListFile || n < 1 || n > list.RecordCount) {
    throw platform::Failure(
        platform::failure::kBadChannel,
        "record " + std::to_string(n) + " of " + kListFileName + " is not in the list");
  }
  if (n < list.read_ahead_first || n >= list.read_ahead_first + list.read_ahead_count) {
    long count = std::min(kReadAheadRecords, list.RecordCount - n + 1);
    // The buffer is read over in place: should the read fail, it holds no
    // block at all.
    list.read_ahead_count = 0;
    {
      LockScope lock(list, platform::FileLock::kShared);
      list.ListFile->ReadInto(static_cast<std::uint64_t>(n - 1) * kRecordSize,
                              static_cast<std::size_t>(count) * kRecordSize, list.read_ahead);
    }
    list.read_ahead_first = n;
    list.read_ahead_count = count;
  }
  std::size_t at = static_cast<std::size_t>(n - list.read_ahead_first) * kRecordSize;
  return std::string_view(list.read_ahead).substr(at, kRecordSize);
}

const BbsRecord& ReadRecord(Listing& list, long n) {
  DecodeInto(list.Record, RecordBytes(list, n));
  return list.Record;
}

void WriteRecord(Listing& list, long n, const BbsRecord& record) {
  if (!list.ListFile || n < 1 || n > list.RecordCount + 1) {
    throw platform::Failure(
        platform::failure::kBadChannel,
        "record " + std::to_string(n) + " of " + kListFileName + " cannot be written");
  }
  std::string bytes = EncodeRecord(record);
  LockScope lock(list, platform::FileLock::kExclusive);
  // Another node may have appended since the count was taken.
  long count = CountOf(list, FinishCutAppend(list));
  if (n > list.RecordCount) {
    n = count + 1;
  }
  auto offset = static_cast<std::uint64_t>(n - 1) * kRecordSize;
  WriteJournal(list, JournalEntry(offset, bytes));
  list.ListFile->WriteAt(offset, bytes);
  list.RecordCount = std::max(count, n);
}

void CloseListFile(Listing& list) {
  list.ListFile.reset();
  list.read_ahead.clear();
  list.read_ahead_count = 0;
}

}  // namespace listing
