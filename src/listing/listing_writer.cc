/*
 * Lays out records as text blocks and writes whole listing files from them. Both forms of a
 * record, the decoded BbsRecord and its stored bytes, are first reduced to the same Fields of
 * views, so each layout is written once. WriteListingFile gathers blocks into large pieces, writes
 * them to a replacement for the target and commits it at the end. It takes no ListingLock itself;
 * whoever exports must hold one around it so that nodes write in turn.
 */
#include "listing/listing_writer.h"

#include <memory>

#include "platform/failure.h"

namespace listing {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kRed = "\x1b[1;31;40m";
constexpr std::string_view kGreen = "\x1b[1;32;40m";
constexpr std::string_view kYellow = "\x1b[1;33;40m";
constexpr std::string_view kBlue = "\x1b[1;34;40m";
constexpr std::string_view kCyan = "\x1b[1;36;40m";
constexpr std::string_view kWhite = "\x1b[1;37;40m";
constexpr std::string_view kBlanks23 = "                       ";
constexpr std::string_view kRule =
    "------------------------------------------------------------------------------";
static_assert(kBlanks23.size() == 23 && kRule.size() == 78);

// A record's fields, wherever they are kept.
struct Fields {
  // FieldsOf and FieldsOfStored fill these by position, and they all have one type, so a changed
  // order here would still compile and swap fields.
  std::string_view name, phone, rate, sysop, type, hours, notes;
};

// The views point into r, so it must outlive the result.
Fields FieldsOf(const BbsRecord& r) {
  return {r.BbsName, r.Phone, r.BaudRate, r.SysopName, r.BbsType, r.Hours, r.Notes};
}

// Each offset is the sum of the widths before it, so the order must follow the stored record.
// substr throws when s ends before a field starts.
Fields FieldsOfStored(std::string_view s) {
  constexpr std::size_t kPhone = BbsRecord::kBbsNameWidth;
  constexpr std::size_t kRate = kPhone + BbsRecord::kPhoneWidth;
  constexpr std::size_t kSysop = kRate + BbsRecord::kBaudRateWidth;
  constexpr std::size_t kType = kSysop + BbsRecord::kSysopNameWidth;
  constexpr std::size_t kHours = kType + BbsRecord::kBbsTypeWidth;
  constexpr std::size_t kNotes = kHours + BbsRecord::kHoursWidth;
  return {s.substr(0, BbsRecord::kBbsNameWidth),      s.substr(kPhone, BbsRecord::kPhoneWidth),
          s.substr(kRate, BbsRecord::kBaudRateWidth), s.substr(kSysop, BbsRecord::kSysopNameWidth),
          s.substr(kType, BbsRecord::kBbsTypeWidth),  s.substr(kHours, BbsRecord::kHoursWidth),
          s.substr(kNotes, BbsRecord::kNotesWidth)};
}

void Plain(const Fields& f, std::string& b) {
  b.append("BBS Name:     ").append(f.name).append("     BBS Type:  ").append(f.type);
  b.append(kLineEnd);
  b.append("Sysop's Name: ").append(f.sysop).append("     Hours:     ").append(f.hours);
  b.append(kLineEnd);
  // With a 30-character name and a 12-character phone, 12 + 23 equals 30 + 5, which puts Baud Rate
  // under BBS Type and Hours.
  b.append("Phone Number: ").append(f.phone).append(kBlanks23).append("Baud Rate: ");
  b.append(f.rate).append(kLineEnd);
  b.append("Notes: ").append(f.notes).append(kLineEnd);
  b.append(kRule).append(kLineEnd);
}

// The same layout as Plain with a colour before each label and value. A colour holds until the
// next one, so the blanks and line ends need none.
void Ansi(const Fields& f, std::string& b) {
  b.append(kRed).append("BBS Name:     ").append(kGreen).append(f.name);
  b.append(kCyan).append("     BBS Type:  ").append(kBlue).append(f.type).append(kLineEnd);
  b.append(kCyan).append("Sysop's Name: ").append(kYellow).append(f.sysop);
  b.append(kRed).append("     Hours:     ").append(kWhite).append(f.hours).append(kLineEnd);
  b.append(kRed).append("Phone Number: ").append(kWhite).append(f.phone).append(kBlanks23);
  b.append(kCyan).append("Baud Rate: ").append(kYellow).append(f.rate).append(kLineEnd);
  b.append(kCyan).append("Notes: ").append(kYellow).append(f.notes).append(kLineEnd);
  b.append(kWhite).append(kRule).append(kLineEnd);
}

// Blocks are gathered into pieces at least this long, which the replacement
// hands to the system as they are, with no copy of its own.
constexpr std::size_t kPiece = 256 * 1024;

}  // namespace

void AppendPlainBlock(const BbsRecord& record, std::string& out) {
  Plain(FieldsOf(record), out);
}

void AppendAnsiBlock(const BbsRecord& record, std::string& out) {
  Ansi(FieldsOf(record), out);
}

void AppendPlainBlock(std::string_view stored, std::string& out) {
  Plain(FieldsOfStored(stored), out);
}

void AppendAnsiBlock(std::string_view stored, std::string& out) {
  Ansi(FieldsOfStored(stored), out);
}

std::string_view ListingHead(ListingKind kind) {
  return kind == ListingKind::kAnsi ? kAnsiListingHead : std::string_view();
}

void AppendBlock(ListingKind kind, std::string_view stored, std::string& out) {
  if (kind == ListingKind::kAnsi) {
    AppendAnsiBlock(stored, out);
  } else {
    AppendPlainBlock(stored, out);
  }
}

void WriteListingFile(ListStore& store, platform::Files& files, const std::string& path,
                      ListingKind kind) {
  std::unique_ptr<platform::ReplacementFile> file = files.CreateReplacement(path);
  std::string piece;
  // A piece is below kPiece before a block is added, so one ANSI block of spare room keeps it from
  // being reallocated.
  piece.reserve(kPiece + kAnsiBlockSize);
  piece.append(ListingHead(kind));
  for (long n = 1; n <= store.Count(); ++n) {
    AppendBlock(kind, store.RecordBytes(n), piece);
    if (piece.size() >= kPiece) {
      file->Write(piece);
      piece.clear();
    }
  }
  // Writes the remainder, which for an empty list is the head alone.
  file->Write(piece);
  // An exception from a read or write above skips the commit.
  file->Commit();
}

std::string ListingLockPath(platform::Files& files, const std::string& plain_path) {
  // The name is resolved first, so nodes that reach one listing through different links meet at
  // the same lock.
  return files.RealPath(plain_path) + ".lock";
}

ListingLock::ListingLock(platform::Files& files, const std::string& plain_path,
                         const std::function<void()>& on_interrupted_wait)
    : file_(files.OpenRecordFileWith(ListingLockPath(files, plain_path),
                                     {.create = true, .follow_links = false})) {
  // A false result means the wait was interrupted. The callback may throw to give up, and file_ is
  // then destroyed without the destructor below running; otherwise the wait starts again.
  while (!file_->Lock(platform::FileLock::kExclusive)) {
    if (on_interrupted_wait) {
      on_interrupted_wait();
    }
  }
}

ListingLock::~ListingLock() {
  // A destructor is noexcept by default, so a failure leaving it would end the program.
  try {
    file_->Lock(platform::FileLock::kNone);
  } catch (const platform::Failure&) {
    // Closing the file lets the lock go as well.
  }
}

}  // namespace listing
