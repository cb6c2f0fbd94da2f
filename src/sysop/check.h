// What `check` looks for in a list file, gathered in one pass over its
// records: a damaged tail, bytes line input never stores, an empty BBS name
// and records that share a phone number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sysop {

class ListCheck {
 public:
  // `report` gets one finding at a time, a line of text without its end.
  explicit ListCheck(std::function<void(const std::string&)> report);

  // The 166 stored bytes of record `number`; records come in file order.
  void Record(long number, std::string_view bytes);
  // `length` bytes from `offset` that are no whole record; `finishable` when
  // they are an append cut short that its journal can finish.
  void Tail(std::uint64_t offset, std::uint64_t length, bool finishable);
  // Ends the pass: the shared phone numbers are reported last, in the order
  // of their later record. Returns the number of findings.
  long Finish();

  long records() const { return records_; }
  long findings() const { return findings_; }

 private:
  // A phone number without its blanks and dashes, its 12 bytes big-endian
  // in two integers so sorting compares numbers, and the record it is in:
  // 16 bytes a record, so a million records take 16 MB, a tenth of the file.
  struct Phone {
    std::uint64_t high = 0;
    std::uint32_t low = 0;
    std::uint32_t number = 0;
  };

  void Report(const std::string& finding);

  std::function<void(const std::string&)> report_;
  std::vector<Phone> phones_;
  long records_ = 0;
  long findings_ = 0;
};

// Why a stored field could not have come from line input, or "" when it
// could: a byte below 32, 127 or a semicolon, named with its place.
std::string UnstorableByte(std::string_view stored);

}  // namespace sysop
