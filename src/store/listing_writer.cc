/*
 * Turns list records into five-line text blocks, plain or coloured, and writes a whole listing
 * through a replacement file. A record, decoded or still in its stored bytes, is first viewed as
 * Fields; one template per style then lays the pieces into a growing string or a presized buffer,
 * so both routes give the same bytes for full-width fields. WriteListingFile takes no ListingLock
 * itself: an export holds one from before the list is read until the commit.
 */
#include "store/listing_writer.h"

#include <cstring>
#include <initializer_list>
#include <memory>

#include "platform/failure.h"

namespace store {

namespace {

using namespace std::string_view_literals;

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
  // Views only: the strings or stored bytes behind them must stay unchanged until the block is
  // laid out. FieldsOf and FieldsOfStored fill these by position, so the order here must match
  // both.
  std::string_view name, phone, rate, sysop, type, hours, notes;
};

Fields FieldsOf(const BbsRecord& r) {
  return {r.BbsName, r.Phone, r.BaudRate, r.SysopName, r.BbsType, r.Hours, r.Notes};
}

Fields FieldsOfStored(std::string_view s) {
  auto field = [s](std::size_t i) {
    // Field 2, the rate, is the 4 bytes from offset 42, after 30 of name and 12 of phone; its
    // blank filling stays in the view.
    return s.substr(kRecordFields[i].offset, kRecordFields[i].width);
  };
  return {field(0), field(1), field(2), field(3), field(4), field(5), field(6)};
}

// Where a block goes: the end of a string, or straight into a buffer sized
// for it (a stored record's block has a fixed length).
struct StringOut {
  std::string& b;
  void Put(std::string_view text) { b.append(text); }
};

struct RawOut {
  char* at;
  // Checks no bounds: the room must be there beforehand, which the fixed widths of stored fields
  // make possible.
  void Put(std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  }
};

// One line of a block: its pieces, then the line end.
template <typename Out>
void Line(Out& o, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) {
    o.Put(piece);
  }
  o.Put(kLineEnd);
}

// At stored widths the lines take 72, 72, 66, 79 and 80 bytes with their line ends, 369 in all,
// which kPlainBlockSize must equal.
template <typename Out>
void Plain(const Fields& f, Out& o) {
  Line(o, {"BBS Name:     "sv, f.name, "     BBS Type:  "sv, f.type});
  Line(o, {"Sysop's Name: "sv, f.sysop, "     Hours:     "sv, f.hours});
  // Phone (12) and 23 blanks span as much as a name (30) and the 5 blanks opening its next label,
  // so the right-hand labels line up.
  Line(o, {"Phone Number: "sv, f.phone, kBlanks23, "Baud Rate: "sv, f.rate});
  Line(o, {"Notes: "sv, f.notes});
  Line(o, {kRule});
}

// The text of Plain with 15 colour sequences of 10 bytes: 369 + 150 = 519, kAnsiBlockSize.
template <typename Out>
void Ansi(const Fields& f, Out& o) {
  Line(o, {kRed, "BBS Name:     "sv, kGreen, f.name, kCyan, "     BBS Type:  "sv, kBlue, f.type});
  Line(o,
       {kCyan, "Sysop's Name: "sv, kYellow, f.sysop, kRed, "     Hours:     "sv, kWhite, f.hours});
  Line(o, {kRed, "Phone Number: "sv, kWhite, f.phone, kBlanks23, kCyan, "Baud Rate: "sv, kYellow,
           f.rate});
  Line(o, {kCyan, "Notes: "sv, kYellow, f.notes});
  Line(o, {kWhite, kRule});
}

void Plain(const Fields& f, std::string& b) {
  StringOut o{b};
  Plain(f, o);
}

void Ansi(const Fields& f, std::string& b) {
  StringOut o{b};
  Ansi(f, o);
}

// Blocks are gathered into pieces at least this long, which the replacement
// hands to the system as they are, with no copy of its own.
constexpr std::size_t kPiece = std::size_t{256} * 1024;

}  // namespace

// Fields shorter than their stored width are not filled here, so the right-hand column then moves
// left.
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

std::string_view ListingTail(ListingKind kind) {
  return kind == ListingKind::kAnsi ? kAnsiListingTail : std::string_view();
}

void AppendBlock(ListingKind kind, std::string_view stored, std::string& out) {
  if (kind == ListingKind::kAnsi) {
    AppendAnsiBlock(stored, out);
  } else {
    AppendPlainBlock(stored, out);
  }
}

namespace {

// Every block formatted from the stored bytes straight into the piece that
// goes to the file.
template <void (*Format)(const Fields&, RawOut&)>
void WriteBlocks(ListStore& store, platform::ReplacementFile& file, std::string_view head,
                 std::string_view tail, std::size_t block_size) {
  // A block is only started with fewer than kPiece bytes used, so one block of spare room is
  // enough: plain blocks reach 262359 bytes after the 711th, within the 262513 allotted.
  std::string piece(kPiece + block_size + head.size(), '\0');
  head.copy(piece.data(), head.size());
  std::size_t used = head.size();
  // Count() is asked again each round because a read that finds the list replaced changes it, and
  // a record past the new end is a Failure.
  for (long n = 1; n <= store.Count(); ++n) {
    RawOut out{piece.data() + used};
    // The record's bytes last only until the next read, so they are formatted at once.
    Format(FieldsOfStored(store.RecordBytes(n)), out);
    used = static_cast<std::size_t>(out.at - piece.data());
    if (used >= kPiece) {
      file.Write(std::string_view(piece.data(), used));
      used = 0;
    }
  }
  file.Write(std::string_view(piece.data(), used));
  file.Write(tail);
}

}  // namespace

void WriteListingFile(ListStore& store, platform::Files& files, const std::string& path,
                      ListingKind kind) {
  std::unique_ptr<platform::ReplacementFile> file = files.CreateReplacement(path);
  if (kind == ListingKind::kAnsi) {
    // Formatter and block size must belong together, since the buffer is sized from the one and
    // filled by the other.
    WriteBlocks<Ansi<RawOut>>(store, *file, kAnsiListingHead, kAnsiListingTail, kAnsiBlockSize);
  } else {
    WriteBlocks<Plain<RawOut>>(store, *file, {}, {}, kPlainBlockSize);
  }
  file->Commit();
}

std::string ListingLockPath(platform::Files& files, const std::string& plain_path) {
  // The suffix goes on after the path is resolved, so different links to one listing share one
  // lock.
  return files.RealPath(plain_path) + ".lock";
}

ListingLock::ListingLock(platform::Files& files, const std::string& plain_path,
                         const std::function<void()>& on_interrupted_wait)
    : file_(files.OpenRecordFileWith(ListingLockPath(files, plain_path),
                                     {.create = true, .follow_links = false})) {
  while (!file_->Lock(platform::FileLock::kExclusive)) {
    // A callback that throws ends the wait: the constructor fails, the destructor does not run,
    // and file_ is released by its own pointer.
    if (on_interrupted_wait) {
      on_interrupted_wait();
    }
  }
}

ListingLock::~ListingLock() {
  // A Failure leaving a destructor would end the program.
  try {
    file_->Lock(platform::FileLock::kNone);
  } catch (const platform::Failure&) {
    // Closing the file lets the lock go as well.
  }
}

}  // namespace store
