// The orders and repeats of `sort` and `dedupe`, on records as stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/history.h"

namespace sysop {

enum class SortKey { kName, kPhone, kArea, kRate, kSysop, kAdded, kAnswered };

// "name", "phone", "area", "rate", "sysop", "added", "answered".
std::optional<SortKey> SortKeyNamed(std::string_view name);
inline constexpr std::string_view kSortKeyNames = "name, phone, area, rate, sysop, added, answered";

// The records' new order, as indices into `records` (166 bytes each) and
// `histories` (one each): by `key`, ascending or with `reverse` descending,
// equal keys in their order before, records lacking the key's value last
// (either way) in their order before. Names and sysops compare ignoring the
// case of letters; phones without blanks and dashes; the area as the
// caller's search reads the phone's first three characters (a number; none
// when they hold no digit); the rate in bits per second.
std::vector<std::size_t> SortedOrder(const std::vector<std::string_view>& records,
                                     const std::vector<store::History>& histories, SortKey key,
                                     bool reverse);

// A record that repeats an earlier one.
struct Repeat {
  long earlier = 0;
  // "phone 2125550101" or "address owl.example.net:2323".
  std::string what;
};

// Finds, record by record in file order, those whose phone (blanks and
// dashes aside, as check compares them) or notes address (the host in any
// case) equals an earlier record's; the earliest is the one repeated.
class RepeatFinder {
 public:
  std::optional<Repeat> Next(long number, std::string_view record);

 private:
  std::unordered_map<std::string, long> phones_;
  std::unordered_map<std::string, long> addresses_;
};

}  // namespace sysop
