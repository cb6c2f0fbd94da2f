// What `check` looks for in a list file, gathered in one pass over its
// records: a damaged tail, records that stop lining up, records that look
// like no record, bytes line input never stores, an empty BBS name and
// records that share a phone number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/record_shape.h"

namespace sysop {

class ListCheck {
 public:
  // Calls `each` with the number and the 166 stored bytes of every record, in
  // file order, once more: the shared phone numbers take a second pass.
  using Reread = std::function<void(const std::function<void(long, std::string_view)>& each)>;

  // `report` gets one finding at a time, a line of text without its end.
  // The phone numbers are told apart by a table of 2^`slot_bits` slots, two
  // bits each, whatever the number of records (the default: 8 MB).
  explicit ListCheck(std::function<void(const std::string&)> report, unsigned slot_bits = 25);

  // The 166 stored bytes of record `number`; records come in file order.
  void Record(long number, std::string_view bytes);
  // `length` bytes from `offset` that are no whole record; `finishable` when
  // they are an append cut short that its journal can finish.
  void Tail(std::uint64_t offset, std::uint64_t length, bool finishable);
  // Damage that is no plain tail: where the records of a file of
  // `file_length` bytes stop lining up, as the store's Shape found it
  // (kRun or kUnsure).
  void Misplaced(const store::ListShape& shape, std::uint64_t file_length);
  // Ends the pass: the shared phone numbers are reported last, in the order
  // of their later record. `again` is called (once) only when some phone's
  // slot was met twice; it must give the same records as the first pass
  // (those numbered past the first pass's last are left out). Returns the
  // number of findings.
  long Finish(const Reread& again);

  long records() const { return records_; }
  long findings() const { return findings_; }

 private:
  // A phone number without its blanks and dashes, its 12 bytes big-endian
  // in two integers so sorting compares numbers, and the record it is in.
  // Only the records whose slot was met twice are kept this way, so the
  // memory grows with the shared numbers (and the few that share a slot by
  // chance), not with the records.
  struct Phone {
    std::uint64_t high = 0;
    std::uint32_t low = 0;
    std::uint32_t number = 0;
  };

  // The phone of record `number` (its 166 stored bytes); false when it holds
  // nothing but blanks, dashes and NULs, or the number is out of range.
  static bool PhoneOf(std::string_view bytes, long number, Phone& phone);
  void Report(const std::string& finding);
  std::size_t SlotOf(const Phone& phone) const;

  std::function<void(const std::string&)> report_;
  unsigned slot_bits_;
  // Two bits a slot, 32 slots a word: a phone was met there (the lower), one
  // met there again (the upper), so both live in one cache line. Zeroed by
  // calloc, so the pages no phone reached are never touched.
  struct Free {
    void operator()(std::uint64_t* words) const { std::free(words); }
  };
  std::unique_ptr<std::uint64_t[], Free> slots_;
  // A slot is marked some records after its line was asked for, so the
  // cache misses of a table far larger than the cache overlap.
  static constexpr std::size_t kAhead = 16;
  std::array<std::size_t, kAhead> pending_{};
  std::size_t pending_count_ = 0;
  void Mark(std::size_t slot);
  bool repeated_ = false;
  long last_number_ = 0;
  long records_ = 0;
  long findings_ = 0;
};

// Why a stored field could not have come from line input, or "" when it
// could: a byte below 32, 127 or a semicolon, named with its place.
std::string UnstorableByte(std::string_view stored);

// Where the records of a file of `file_length` bytes stop lining up and what
// a cut would do (kRun), or that no cut is sure to (kUnsure): the offset, the
// records as read that are off their places, the bytes they seem shifted by.
std::string MisplacedText(const store::ListShape& shape, std::uint64_t file_length);

// Whether 166 stored bytes look like no record at all (noise, zeros); only
// bytes line input never stores make them so, which keeps the usual pass
// cheap.
bool LooksLikeNoRecord(std::string_view bytes);

}  // namespace sysop
