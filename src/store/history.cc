/*
 * Keeps a 128-byte history entry beside the records of a list, found by the record's number and
 * tied to its bytes by a checksum. The header fills place 0, so record n's entry starts at byte n
 * * 128. History values are encoded to and decoded from those bytes, and an entry that does not
 * fit its record reads as an empty history, not as an error. One class reads in blocks, one writes
 * a whole new file and swaps it in, one changes single entries and one appends. Reading, rewriting
 * and appending absorb platform failures; HistoryUpdate passes those of its own file on.
 */
#include "store/history.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "platform/failure.h"
#include "store/record.h"

namespace store {

namespace {

// The entry's layout; integers little-endian.
constexpr std::size_t kTagAt = 0;          // "INF1"
constexpr std::size_t kNumberAt = 4;       // u32 the record's number
constexpr std::size_t kAddedAt = 8;        // i64
constexpr std::size_t kChangedAt = 16;     // i64
constexpr std::size_t kVerifiedAt = 24;    // i64
constexpr std::size_t kAnsweredAt = 32;    // i64
constexpr std::size_t kFirstAt = 40;       // i64 the first verification
constexpr std::size_t kMsAt = 48;          // i32
constexpr std::size_t kNodeAt = 52;        // i32
constexpr std::size_t kFlagsAt = 56;       // u8
constexpr std::size_t kResultAt = 57;      // u8
constexpr std::size_t kCallerSizeAt = 58;  // u8
constexpr std::size_t kCallerAt = 60;      // kCallerWidth bytes, zeros after the name
constexpr std::size_t kChecksumAt = 120;   // u64 over the record and bytes 0-119
constexpr std::string_view kTag = "INF1";
// The name has bytes 60 to 119 to itself; a kCallerWidth above 60 would run into the checksum.
static_assert(kCallerAt + kCallerWidth <= kChecksumAt);
static_assert(kChecksumAt + 8 == kHistoryEntrySize);

// The bits are stored in the file, so their values must stay as they are. An entry with added,
// added_by and a verification with its ms carries 1 + 2 + 8 + 64 = 75. The flag, not a zero in the
// field, tells that a value is absent.
enum Flag : std::uint8_t {
  kHasAdded = 1,
  kHasAddedBy = 2,
  kHasChanged = 4,
  kHasVerified = 8,
  kHasAnswered = 16,
  kHasFirst = 32,
  kHasMs = 64,
};

// About 256 KiB a read, as the list's own reads.
constexpr long kBlockEntries = 2048;

// An append grows the history file by this much at a time, 512 entries.
constexpr std::uint64_t kGrowBytes = std::uint64_t{64} * 1024;
// Room for 32 entries. HistoryAppend rounds down to this boundary when the file ends far short of
// the new entries.
constexpr std::uint64_t kPageBytes = 4096;

// Readers compare the whole padded header, so any change here makes existing files foreign:
// HistoryReader ignores them, HistoryAppend leaves them alone and HistoryUpdate starts them
// afresh.
constexpr std::string_view kHeaderText = "DIALUPALMANAC HISTORY 1\n";

// Zeros fill the header up to one entry's size, which is why a record's number times 128 is its
// place with no further offset.
std::string MakeHeader() {
  std::string header(kHeaderText);
  header.resize(kHistoryEntrySize, '\0');
  return header;
}

// Low byte first on any machine: 258 as a u32 becomes 02 01 00 00. The shifts work on the unsigned
// type, so a negative value's bits go out unchanged. `out` must already reach past the field.
template <typename T>
void Put(std::string& out, std::size_t at, T value) {
  using U = std::make_unsigned_t<T>;
  auto bits = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out[at + i] = static_cast<char>(static_cast<unsigned char>(bits >> (8 * i)));
  }
}

// The reverse of Put. memcpy is used because `at` may leave the value misaligned for a direct
// load. Nothing is checked here: the view must hold the whole field, which DecodeHistoryEntryInto
// makes sure of by its size test.
template <typename T>
T Get(std::string_view in, std::size_t at) {
  using U = std::make_unsigned_t<T>;
  U bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, in.data() + at, sizeof bits);
  } else {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      bits |= static_cast<U>(static_cast<U>(static_cast<unsigned char>(in[at + i])) << (8 * i));
    }
  }
  return static_cast<T>(bits);
}

// XXH64 with seed 0: fast on long lists, and any xxHash library gives the
// same value for a program that reads the file.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

// Reads eight bytes as little-endian at any alignment; the swap gives big-endian machines the same
// checksum.
std::uint64_t Word64(const unsigned char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  return word;
}

std::uint32_t Word32(const unsigned char* p) {
  std::uint32_t word = 0;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap32(word);
  }
  return word;
}

// Relies on unsigned arithmetic wrapping at 64 bits, as do Merge and Xxh64.
std::uint64_t Round(std::uint64_t acc, std::uint64_t input) {
  acc += input * kPrime2;
  acc = std::rotl(acc, 31);
  return acc * kPrime1;
}

std::uint64_t Merge(std::uint64_t acc, std::uint64_t value) {
  acc ^= Round(0, value);
  return acc * kPrime1 + kPrime4;
}

// Whole stripes of 32 bytes go through four lanes, then the rest is taken by eights, one four and
// single bytes. The 286 bytes behind an entry's checksum make 8 stripes, 3 words of eight, one of
// four and 2 single bytes. The order of the steps is part of the algorithm: a change would make
// existing entries fail their check.
std::uint64_t Xxh64(const unsigned char* p, std::size_t length) {
  const unsigned char* const end = p + length;
  std::uint64_t h = 0;
  if (length >= 32) {
    std::uint64_t v1 = kPrime1 + kPrime2;
    std::uint64_t v2 = kPrime2;
    std::uint64_t v3 = 0;
    std::uint64_t v4 = 0 - kPrime1;
    for (; end - p >= 32; p += 32) {
      v1 = Round(v1, Word64(p));
      v2 = Round(v2, Word64(p + 8));
      v3 = Round(v3, Word64(p + 16));
      v4 = Round(v4, Word64(p + 24));
    }
    h = std::rotl(v1, 1) + std::rotl(v2, 7) + std::rotl(v3, 12) + std::rotl(v4, 18);
    h = Merge(h, v1);
    h = Merge(h, v2);
    h = Merge(h, v3);
    h = Merge(h, v4);
  } else {
    h = kPrime5;
  }
  h += length;
  for (; end - p >= 8; p += 8) {
    h ^= Round(0, Word64(p));
    h = std::rotl(h, 27) * kPrime1 + kPrime4;
  }
  if (end - p >= 4) {
    h ^= static_cast<std::uint64_t>(Word32(p)) * kPrime1;
    h = std::rotl(h, 23) * kPrime2 + kPrime3;
    p += 4;
  }
  for (; p < end; ++p) {
    h ^= static_cast<std::uint64_t>(*p) * kPrime5;
    h = std::rotl(h, 11) * kPrime1;
  }
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}

// The checksum ties an entry to the record it was written for: the record's
// 166 bytes, then the entry's first 120.
std::uint64_t EntryChecksum(std::string_view record, std::string_view entry) {
  // The copies read fixed lengths, so both views must be long enough; the callers test the
  // record's size before they come here. The checksum field lies outside the bytes covered, so it
  // may still be empty or already filled.
  std::array<unsigned char, kRecordSize + kChecksumAt> bytes{};
  std::memcpy(bytes.data(), record.data(), kRecordSize);
  std::memcpy(bytes.data() + kRecordSize, entry.data(), kChecksumAt);
  return Xxh64(bytes.data(), bytes.size());
}

std::string Where(const std::string& path, const platform::Failure& failure) {
  return path + ": " + failure.what();
}

}  // namespace

std::uint64_t Checksum64(std::string_view bytes) {
  return Xxh64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string_view AnswerName(Answer answer) {
  switch (answer) {
    case Answer::kAnswered:
      return "answered";
    case Answer::kSilent:
      return "silent";
    case Answer::kRefused:
      return "refused";
    case Answer::kTimedOut:
      return "timed out";
    case Answer::kUnresolved:
      return "unresolved";
  }
  // Reached only by a value outside the enum. AnswerNamed gives nullopt for this word, since it
  // tries just the five names above.
  return "unknown";
}

// Looks names up through AnswerName, so the spellings stand in one place; a new Answer must still
// be added to this loop. The match is exact, case included.
std::optional<Answer> AnswerNamed(std::string_view name) {
  for (Answer answer : {Answer::kAnswered, Answer::kSilent, Answer::kRefused, Answer::kTimedOut,
                        Answer::kUnresolved}) {
    if (AnswerName(answer) == name) {
      return answer;
    }
  }
  return std::nullopt;
}

History AddedHistory(UtcTime at, std::string_view caller, int node) {
  History history;
  history.added = at;
  // Cut here to the width an entry stores, so the history in memory already equals what its entry
  // will give back.
  history.added_by = History::AddedBy{std::string(caller.substr(0, kCallerWidth)), node};
  return history;
}

// The three times move differently: verified is replaced at each call, first_verified is set once,
// and answered moves only on kAnswered. An answer on day 1 and silence on day 5 leave answered at
// day 1 and verified at day 5.
void NoteVerification(History& history, UtcTime at, Answer result, std::optional<std::int32_t> ms) {
  history.verified = History::Verification{at, result, ms};
  if (!history.first_verified) {
    history.first_verified = at;
  }
  if (result == Answer::kAnswered) {
    history.answered = at;
  }
}

std::string HistoryPathFor(const std::string& real_list_path) {
  std::size_t slash = real_list_path.rfind('/');
  std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = real_list_path.rfind('.');
  std::string base = real_list_path;
  // Only a dot inside the name, past its first character, starts an extension: "/a/LIST.DAT" gives
  // "/a/LIST.INF", "/a.b/LIST" gives "/a.b/LIST.INF" and "/a/.list" gives "/a/.list.INF".
  if (dot != std::string::npos && dot > name_at) {
    base.resize(dot);
  }
  return base + ".INF";
}

// The string is built on the first call and lives as long as the program, so the returned view
// stays valid.
std::string_view HistoryHeader() {
  static const std::string kHeader = MakeHeader();
  return kHeader;
}

// Starts from zeros, so an absent value leaves its field zero and its flag clear. With a record of
// any size but kRecordSize the checksum is left at zero.
std::string EncodeHistoryEntry(long number, std::string_view record, const History& history) {
  std::string entry(kHistoryEntrySize, '\0');
  entry.replace(kTagAt, kTag.size(), kTag);
  Put(entry, kNumberAt, static_cast<std::uint32_t>(number));
  std::uint8_t flags = 0;
  if (history.added) {
    flags |= kHasAdded;
    Put(entry, kAddedAt, *history.added);
  }
  if (history.added_by) {
    flags |= kHasAddedBy;
    Put(entry, kNodeAt, static_cast<std::int32_t>(history.added_by->node));
    std::string_view caller = std::string_view(history.added_by->caller).substr(0, kCallerWidth);
    // The layout holds kCallerWidth to 60 at most, so the length fits in this one byte.
    entry[kCallerSizeAt] = static_cast<char>(caller.size());
    entry.replace(kCallerAt, caller.size(), caller);
  }
  if (history.changed) {
    flags |= kHasChanged;
    Put(entry, kChangedAt, *history.changed);
  }
  if (history.verified) {
    flags |= kHasVerified;
    Put(entry, kVerifiedAt, history.verified->at);
    entry[kResultAt] = static_cast<char>(history.verified->result);
    if (history.verified->ms) {
      flags |= kHasMs;
      Put(entry, kMsAt, *history.verified->ms);
    }
  }
  if (history.answered) {
    flags |= kHasAnswered;
    Put(entry, kAnsweredAt, *history.answered);
  }
  if (history.first_verified) {
    flags |= kHasFirst;
    Put(entry, kFirstAt, *history.first_verified);
  }
  // The flags must be in place before the checksum, which covers bytes 0 to 119 and is therefore
  // worked out last.
  entry[kFlagsAt] = static_cast<char>(flags);
  if (record.size() == kRecordSize) {
    Put(entry, kChecksumAt, EntryChecksum(record, entry));
  }
  return entry;
}

History DecodeHistoryEntry(std::string_view entry, long number, std::string_view record) {
  History history;
  DecodeHistoryEntryInto(entry, number, record, history);
  return history;
}

void DecodeHistoryEntryInto(std::string_view entry, long number, std::string_view record,
                            History& history) {
  // The sizes are tested first because the later tests read at fixed offsets. The tag turns away
  // zeroed entries before any hashing, and the number turns away an entry standing at another
  // record's place even if the record's bytes are the same.
  if (entry.size() != kHistoryEntrySize || record.size() != kRecordSize ||
      entry.substr(kTagAt, kTag.size()) != kTag ||
      Get<std::uint32_t>(entry, kNumberAt) != static_cast<std::uint32_t>(number) ||
      Get<std::uint64_t>(entry, kChecksumAt) != EntryChecksum(record, entry)) {
    history = History{};
    return;
  }
  // Each field set over in place: the caller's storage is kept for the next
  // record's, and a pass over a long list moves nothing.
  auto flags = static_cast<std::uint8_t>(entry[kFlagsAt]);
  // An absent value is reset, not skipped: `history` may still hold what the record before it had.
  auto time = [&](std::optional<UtcTime>& field, std::uint8_t flag, std::size_t at) {
    if ((flags & flag) != 0) {
      field = Get<std::int64_t>(entry, at);
    } else {
      field.reset();
    }
  };
  time(history.added, kHasAdded, kAddedAt);
  if ((flags & kHasAddedBy) != 0) {
    // The length byte can say up to 255; the cap keeps the name within its own field.
    std::size_t size =
        std::min<std::size_t>(static_cast<unsigned char>(entry[kCallerSizeAt]), kCallerWidth);
    // Made only when absent, so that the assign below can reuse the string's storage from the
    // record before.
    if (!history.added_by) {
      history.added_by = History::AddedBy{std::string(), 0};
    }
    history.added_by->caller.assign(entry.substr(kCallerAt, size));
    history.added_by->node = Get<std::int32_t>(entry, kNodeAt);
  } else {
    history.added_by.reset();
  }
  time(history.changed, kHasChanged, kChangedAt);
  // The byte is checked against the enum's range before the cast. Outside it the whole
  // verification is dropped, its ms included, while the other fields are still read.
  auto result = static_cast<std::uint8_t>(entry[kResultAt]);
  if ((flags & kHasVerified) != 0 && result >= static_cast<std::uint8_t>(Answer::kAnswered) &&
      result <= static_cast<std::uint8_t>(Answer::kUnresolved)) {
    History::Verification verified;
    verified.at = Get<std::int64_t>(entry, kVerifiedAt);
    verified.result = static_cast<Answer>(result);
    if ((flags & kHasMs) != 0) {
      verified.ms = Get<std::int32_t>(entry, kMsAt);
    }
    history.verified = verified;
  } else {
    history.verified.reset();
  }
  time(history.answered, kHasAnswered, kAnsweredAt);
  time(history.first_verified, kHasFirst, kFirstAt);
}

HistoryReader::HistoryReader(platform::Files& files, std::string path, bool with_backup)
    : files_(files), path_(std::move(path)), with_backup_(with_backup) {}

HistoryReader::~HistoryReader() = default;

// Fills block_ with up to 2048 entries from `number` on; false when there are none to be had.
// count_ is cleared first, so after a failed load no number counts as inside the block and Here
// cannot take entries left from an earlier one.
bool HistoryReader::Load(long number) {
  count_ = 0;
  try {
    // HistoryRewrite puts a new file at the same path, while an open handle would go on showing
    // the old one.
    if (opened_ && file_ && file_->Replaced()) {
      opened_ = false;
    }
    if (!opened_) {
      // Set before the attempt, so that a file which is absent or has the wrong header is not
      // opened again for each record asked about.
      opened_ = true;
      usable_ = false;
      file_ = files_.OpenRecordFileWith(path_, {.create = false, .follow_links = false});
      usable_ = file_ && file_->Size() >= kHistoryEntrySize &&
                file_->ReadAt(0, kHistoryEntrySize) == HistoryHeader();
    }
    if (!usable_) {
      return false;
    }
    // The header counts as one and a partial entry at the end is not counted. A file of 1408 bytes
    // gives 11, so a load from number 5 takes 11 - 5 = 6 entries, those of records 5 to 10.
    auto entries = static_cast<long>(file_->Size() / kHistoryEntrySize);
    long count = std::min(kBlockEntries, entries - number);
    if (count <= 0) {
      return false;
    }
    file_->ReadInto(static_cast<std::uint64_t>(number) * kHistoryEntrySize,
                    static_cast<std::size_t>(count) * kHistoryEntrySize, block_);
    first_ = number;
    count_ = count;
    return true;
  } catch (const platform::Failure&) {
    usable_ = false;
    return false;
  }
}

History HistoryReader::For(long number, std::string_view record) {
  History history;
  ForInto(number, record, history);
  return history;
}

// When the file itself knows nothing of the record, the .bak is asked for the same number and
// bytes; the checksum decides there too. The second reader is made at the first need and without a
// backup of its own, which ends the chain.
void HistoryReader::ForInto(long number, std::string_view record, History& history) {
  Here(number, record, history);
  if (!with_backup_ || !history.Unknown()) {
    return;
  }
  if (!backup_) {
    backup_ = std::make_unique<HistoryReader>(files_, path_ + ".bak", false);
  }
  backup_->ForInto(number, record, history);
}

void HistoryReader::Here(long number, std::string_view record, History& history) {
  // Place 0 is the header's, so it is refused. A number inside the block costs no read, and a pass
  // in rising order loads once for every 2048 records.
  if (number < 1 || ((number < first_ || number >= first_ + count_) && !Load(number))) {
    // The empty entry fails the size test, which clears whatever `history` held before.
    DecodeHistoryEntryInto({}, number, record, history);
    return;
  }
  auto at = static_cast<std::size_t>(number - first_) * kHistoryEntrySize;
  DecodeHistoryEntryInto(std::string_view(block_).substr(at, kHistoryEntrySize), number, record,
                         history);
}

// The old file stays as it is while the new one is written beside it, so old_ can still read it
// until PutInPlace. A failure does not reach the caller: trouble_ takes the reason and the later
// calls write nothing.
HistoryRewrite::HistoryRewrite(platform::Files& files, std::string path)
    : files_(files), path_(std::move(path)), old_(files_, path_) {
  try {
    // Never written through a link planted at its name.
    if (files_.RealPath(path_) != path_) {
      GiveUp(path_ + " is a symbolic link; the history is not written through it");
      return;
    }
    new_ = files_.CreateReplacement(path_);
    new_->Write(HistoryHeader());
  } catch (const platform::Failure& failure) {
    GiveUp(Where(path_, failure));
  }
}

HistoryRewrite::~HistoryRewrite() = default;

// The first reason is the one kept. Dropping new_ is what turns later calls of Put and PutInPlace
// into no-ops, so a rewrite of the list can run on without its history.
void HistoryRewrite::GiveUp(const std::string& why) {
  if (trouble_.empty()) {
    trouble_ = why;
  }
  new_.reset();
  // The old entries would speak of records at numbers they no longer hold.
  try {
    std::unique_ptr<platform::RecordFile> old =
        files_.OpenRecordFileWith(path_, {.create = false, .follow_links = false});
    if (old) {
      old->Truncate(0);
    }
  } catch (const platform::Failure&) {
  }
}

// Must be called once for each record, in the order of the new list: the running count is the
// number written into the entry, and the entries simply follow one another in the file.
void HistoryRewrite::Put(std::string_view record, const History& history) {
  ++count_;
  if (!new_) {
    return;
  }
  try {
    // A record without history still takes its 128 bytes; leaving them out would move the entries
    // after it to the wrong numbers.
    if (history.Unknown()) {
      new_->Write(std::string(kHistoryEntrySize, '\0'));
    } else {
      new_->Write(EncodeHistoryEntry(count_, record, history));
    }
  } catch (const platform::Failure& failure) {
    GiveUp(Where(path_, failure));
  }
}

void HistoryRewrite::PutInPlace() {
  if (!new_) {
    return;
  }
  std::string backup = path_ + ".bak";
  try {
    // Opened only to learn whether there is a file to keep; the handle is closed again before the
    // copy.
    std::unique_ptr<platform::RecordFile> old =
        files_.OpenRecordFileWith(path_, {.create = false, .follow_links = false});
    if (old) {
      old.reset();
      files_.KeepCopy(path_, backup);
    } else {
      // No history before: a .bak of an older list must not stand beside
      // the list's .bak as if it were its history. Made new in one step, so
      // a kill leaves no temporary name (at worst, for a moment, no .bak).
      files_.RemoveFile(backup);
      files_.CreateNewFile(backup, std::string(HistoryHeader()));
    }
  } catch (const platform::Failure& failure) {
    // Failing to keep the backup does not stop the rewrite: the new history is still put in place
    // below.
    trouble_ = Where(backup, failure) + "; the history before is not kept";
  }
  try {
    // Has to come after the copy above, since from here on path_ names the new file.
    new_->Commit();
    new_.reset();
  } catch (const platform::Failure& failure) {
    GiveUp(Where(path_, failure));
  }
}

// A file that is too short or has another header is emptied and begun again, so its entries are
// gone from here on; Old may still find them in the .bak. Failures to open or write pass to the
// caller.
HistoryUpdate::HistoryUpdate(platform::Files& files, const std::string& path)
    : file_(files.OpenRecordFileWith(path, {.create = true, .follow_links = false})),
      backup_(files, path + ".bak", false) {
  if (file_->Size() < kHistoryEntrySize || file_->ReadAt(0, kHistoryEntrySize) != HistoryHeader()) {
    file_->Truncate(0);
    file_->WriteAt(0, std::string(HistoryHeader()));
  }
}

HistoryUpdate::~HistoryUpdate() = default;

// The test is on the entry's end, so one cut short at the end of the file is not read. Both a
// missing entry and one that does not match `record` lead on to the backup.
History HistoryUpdate::Old(long number, std::string_view record) {
  auto at = static_cast<std::uint64_t>(number) * kHistoryEntrySize;
  History history;
  if (number >= 1 && file_->Size() >= at + kHistoryEntrySize) {
    history = DecodeHistoryEntry(file_->ReadAt(at, kHistoryEntrySize), number, record);
  }
  return history.Unknown() ? backup_.For(number, record) : history;
}

// Overwrites the entry in place. `number` must be 1 or more, since 0 is the header's place, and
// the write is not sure to be on disk until Sync.
void HistoryUpdate::Write(long number, std::string_view record, const History& history) {
  file_->WriteAt(static_cast<std::uint64_t>(number) * kHistoryEntrySize,
                 EncodeHistoryEntry(number, record, history));
}

void HistoryUpdate::Sync() {
  file_->Sync();
}

// Writes one entry with the same `history` for each whole record in `records`, numbered from
// `first`. How it writes depends on whether the file is new, too short or already long enough, and
// that settles whether Sync or WaitWrittenBack has work to do. A failure sets trouble_ and drops
// file_, after which the other methods do nothing.
HistoryAppend::HistoryAppend(platform::Files& files, const std::string& path, long first,
                             std::string_view records, const History& history)
    : path_(path) {
  try {
    file_ = files.OpenRecordFileWith(path, {.create = true, .follow_links = false});
    std::uint64_t size = file_->Size();
    // A file just started is synced on its own anyway, its header being new
    // too; it is grown ahead from the next append on.
    bool started = false;
    if (size < kHistoryEntrySize) {
      // New, or its header was cut short by a kill: nothing to lose.
      file_->WriteAt(0, std::string(HistoryHeader()));
      started = true;
    } else if (file_->ReadAt(0, kHistoryEntrySize) != HistoryHeader()) {
      trouble_ = path + " is no history file of this list's kind; it was left alone";
      file_.reset();
      return;
    }
    std::string entries;
    entries.reserve(records.size() / kRecordSize * kHistoryEntrySize);
    long number = first;
    // Steps by whole records; leftover bytes at the end get no entry.
    for (std::size_t at = 0; at + kRecordSize <= records.size(); at += kRecordSize) {
      entries += EncodeHistoryEntry(number++, records.substr(at, kRecordSize), history);
    }
    offset_ = static_cast<std::uint64_t>(first) * kHistoryEntrySize;
    size_ = entries.size();
    const std::uint64_t end = offset_ + size_;
    if (started) {
      file_->WriteAt(offset_, entries);
      synced_ = false;
    } else if (size < end) {
      // Grown by a chunk of zeros (entries that match no record) around
      // the new ones, synced once: the appends after it overwrite blocks
      // already on the disk. Before the page the entries start in the file
      // may keep a hole, as records with no entry leave it.
      std::uint64_t from = std::min(offset_, std::max(size, offset_ / kPageBytes * kPageBytes));
      // Rounds up to a whole chunk: an end at 12928 gives 65536, and an end at exactly 65536 stays
      // there.
      std::uint64_t to = (end + kGrowBytes - 1) / kGrowBytes * kGrowBytes;
      std::string chunk(static_cast<std::size_t>(to - from), '\0');
      chunk.replace(static_cast<std::size_t>(offset_ - from), size_, entries);
      file_->WriteAt(from, chunk);
      synced_ = false;
    } else {
      // The blocks are the file's for sure: once written back, the list's
      // own sync, which follows, makes the entries sure with the record.
      file_->WriteAt(offset_, entries);
      file_->StartWriteBack(offset_, size_);
      started_ = true;
    }
  } catch (const platform::Failure& failure) {
    trouble_ = Where(path, failure);
    file_.reset();
  }
}

HistoryAppend::~HistoryAppend() = default;

// Finishes the write-back the constructor started, which it does only when it overwrote space the
// file already had. offset_ and size_ still mark that range.
void HistoryAppend::WaitWrittenBack() {
  if (!file_ || !started_) {
    return;
  }
  try {
    file_->WriteBack(offset_, size_);
  } catch (const platform::Failure& failure) {
    trouble_ = Where(path_, failure);
    file_.reset();
  }
}

// The constructor clears synced_ when it starts or grows the file; then the new length must reach
// the disk too, which writing back the entries' range alone does not promise.
void HistoryAppend::Sync() {
  if (!file_ || synced_) {
    return;
  }
  try {
    file_->Sync();
  } catch (const platform::Failure& failure) {
    trouble_ = Where(path_, failure);
  }
}

// For records that did not join the list after all. The zeros lack the tag, so these numbers read
// as an empty history again; the file keeps its length, and a later append can use the same place.
void HistoryAppend::Withdraw() {
  if (!file_) {
    return;
  }
  try {
    file_->WriteAt(offset_, std::string(size_, '\0'));
  } catch (const platform::Failure&) {
    // Entries of records that are not there match no record at that number
    // unless the very same bytes are appended there again.
  }
}

}  // namespace store
