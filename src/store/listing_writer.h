// The two listing files (plain and ANSI) as the BBS shows them, written from
// a list store with no door around them: the door's quit and the sysop's
// export both write them here, so their bytes are the same.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "store/list_store.h"
#include "store/record.h"

namespace store {

enum class ListingKind { kPlain, kAnsi };

// What the ANSI listing starts with, before its first block: a clear screen
// with no line end.
inline constexpr std::string_view kAnsiListingHead = "\x1b[2J";
// What it ends with after its last block: a colour reset, so the colours of
// the last entry do not run into whatever the BBS shows next.
inline constexpr std::string_view kAnsiListingTail = "\x1b[0m";
// A block's length in each listing for a record whose fields are at their
// stored widths.
inline constexpr std::size_t kPlainBlockSize = 369;
inline constexpr std::size_t kAnsiBlockSize = 519;

// One entry's block, line ends included, appended to `out`: the fields as
// they are (a record read from the file has them at full width).
void AppendPlainBlock(const BbsRecord& record, std::string& out);
void AppendAnsiBlock(const BbsRecord& record, std::string& out);
// The same from a record's 166 stored bytes, with no decoding.
// REQUIRES: stored.size() == 166.
void AppendPlainBlock(std::string_view stored, std::string& out);
void AppendAnsiBlock(std::string_view stored, std::string& out);
// The head a listing starts with and the tail it ends with ("" for the plain
// one), and one block.
std::string_view ListingHead(ListingKind kind);
std::string_view ListingTail(ListingKind kind);
void AppendBlock(ListingKind kind, std::string_view stored, std::string& out);

// Writes the whole listing of the store's records (1 to Count(), as the
// store counts them when this starts) to `path` through a replacement: the
// old file stays until the new one is whole and on the disk. Memory stays
// flat in the number of records. Failures as Files and ListStore give them;
// on a failure `path` is left as it was. REQUIRES: store open.
void WriteListingFile(ListStore& store, platform::Files& files, const std::string& path,
                      ListingKind kind);

// The lock every writer of a pair of listing files holds around the whole
// of an export, the reading of the list included. Exports then run one at a
// time, so the listing files the last one leaves hold every record saved
// before it began, however many nodes quit at once. It is the file
// ListingLockPath names, created for the purpose and never opened through a
// link. `on_interrupted_wait` as ListStore's. Failure when it cannot be
// created (the plain listing's folder missing, say).
class ListingLock {
 public:
  ListingLock(platform::Files& files, const std::string& plain_path,
              const std::function<void()>& on_interrupted_wait);
  ~ListingLock();  // lets it go
  ListingLock(const ListingLock&) = delete;
  ListingLock& operator=(const ListingLock&) = delete;

 private:
  std::unique_ptr<platform::RecordFile> file_;
};

// "<plain listing>.lock" beside the plain listing's real path.
std::string ListingLockPath(platform::Files& files, const std::string& plain_path);

}  // namespace store
