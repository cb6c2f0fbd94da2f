/*
 * Puts the records of a list in a new order and finds those that repeat an earlier one, both from
 * the raw stored bytes. A sort turns each record and its history into one key, then stable-sorts
 * indices by those keys, so the records themselves are not moved. The repeat search instead keeps
 * state from call to call: maps from phone and address to the record that first held them. It
 * therefore has to be fed in file order, with a fresh finder for each list.
 */
#include "sysop/arrange.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "store/record.h"
#include "sysop/addresses.h"
#include "sysop/bytes.h"
#include "sysop/formats.h"
#include "sysop/match.h"

namespace sysop {

namespace {

// Which of number and text counts depends on the SortKey alone, so the keys of one sort compare by
// the same member. With has false, neither is looked at.
struct Key {
  bool has = false;
  double number = 0;
  std::string text;
};

std::string_view Field(std::string_view record, std::size_t index) {
  const store::RecordField& field = store::kRecordFields[index];
  return record.substr(field.offset, field.width);
}

std::string Folded(std::string_view stored) {
  std::string folded;
  for (char c : WithoutTrailingBlanks(stored)) {
    folded.push_back(static_cast<char>(FoldCase(static_cast<unsigned char>(c))));
  }
  return folded;
}

// Drops only blanks, dashes and NULs: "212-555-0101" gives "2125550101", but letters stay. A blank
// field gives an empty string, which callers take as no phone.
std::string PhoneDigits(std::string_view record) {
  std::string phone;
  for (char c : Field(record, 1)) {
    if (c != ' ' && c != '-' && c != '\0') {
      phone.push_back(c);
    }
  }
  return phone;
}

// The numeric value of a text as the door reads it: blanks skipped, then an
// optional sign and the longest run of digits with at most one point; none
// when no digit is there.
std::optional<double> NumericValue(std::string_view text) {
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  std::string number;
  if (text[at] == '-' || text[at] == '+') {
    number.push_back(text[at++]);
  }
  bool point = false;
  bool digit = false;
  for (; at < text.size(); ++at) {
    char c = text[at];
    if (c >= '0' && c <= '9') {
      digit = true;
      number.push_back(c);
    } else if (c == '.' && !point) {
      point = true;
      number.push_back(c);
    } else {
      break;
    }
  }
  // A lone "-" or "." ends here; strtod would make it 0, a value to sort by.
  if (!digit) {
    return std::nullopt;
  }
  return std::strtod(number.c_str(), nullptr);
}

Key KeyOf(std::string_view record, const store::History& history, SortKey sort) {
  Key key;
  switch (sort) {
    case SortKey::kName:
    case SortKey::kSysop:
      key.text = Folded(Field(record, sort == SortKey::kName ? 0 : 3));
      key.has = !key.text.empty();
      break;
    case SortKey::kPhone:
      key.text = PhoneDigits(record);
      key.has = !key.text.empty();
      break;
    case SortKey::kArea:
      // Reads the field as stored, not PhoneDigits: "212-555-0101" gives 212, "5-5551" gives 5,
      // and "(21" gives none, since the bracket ends the number before any digit.
      if (std::optional<double> area = NumericValue(Field(record, 1).substr(0, 3))) {
        key.has = true;
        key.number = *area;
      }
      break;
    case SortKey::kRate: {
      std::string bps = BpsRate(WithoutTrailingBlanks(Field(record, 2)));
      key.has = !bps.empty();
      key.number = key.has ? std::strtod(bps.c_str(), nullptr) : 0;
      break;
    }
    case SortKey::kAdded:
    case SortKey::kAnswered: {
      const std::optional<store::UtcTime>& time =
          sort == SortKey::kAdded ? history.added : history.answered;
      key.has = time.has_value();
      key.number = time ? static_cast<double>(*time) : 0;
      break;
    }
  }
  return key;
}

// Has to agree with the member KeyOf fills: a text key left out here would compare numbers that
// are all 0.
bool ByText(SortKey key) {
  return key == SortKey::kName || key == SortKey::kSysop || key == SortKey::kPhone;
}

}  // namespace

std::optional<SortKey> SortKeyNamed(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, SortKey>, 7> kKeys = {{
      {"name", SortKey::kName},
      {"phone", SortKey::kPhone},
      {"area", SortKey::kArea},
      {"rate", SortKey::kRate},
      {"sysop", SortKey::kSysop},
      {"added", SortKey::kAdded},
      {"answered", SortKey::kAnswered},
  }};
  for (const auto& [key_name, key] : kKeys) {
    if (key_name == name) {
      return key;
    }
  }
  return std::nullopt;
}

std::vector<std::size_t> SortedOrder(const std::vector<std::string_view>& records,
                                     const std::vector<store::History>& histories, SortKey key,
                                     bool reverse) {
  // Worked out once a record, since the sort compares each key several times. histories[i] is read
  // unchecked, so it needs an entry for each record.
  std::vector<Key> keys;
  keys.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    keys.push_back(KeyOf(records[i], histories[i], key));
  }
  std::vector<std::size_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  const bool text = ByText(key);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Key& x = keys[a];
    const Key& y = keys[b];
    if (x.has != y.has) {
      return x.has;  // those lacking the value last
    }
    if (!x.has) {
      return false;
    }
    if (reverse) {
      // Swapping the operands keeps equal keys equal, as a strict ordering needs; negating the
      // result would not, and reversing the finished order would turn equal records round.
      return text ? y.text < x.text : y.number < x.number;
    }
    return text ? x.text < y.text : x.number < y.number;
  });
  return order;
}

// Both lookups come before either insert, so a repeat leaves nothing behind: if record 5 repeats
// the phone of record 2, a later record sharing only the address of record 5 is no repeat.
std::optional<Repeat> RepeatFinder::Next(long number, std::string_view record) {
  std::string phone = PhoneDigits(record);
  std::string address;
  std::string_view notes = WithoutTrailingBlanks(Field(record, 6));
  if (notes.find(':') != std::string_view::npos) {
    if (std::optional<NotesAddress> found = TelnetAddressIn(notes)) {
      address = Folded(found->host) + ":" + found->port;
    }
  }
  if (auto at = phones_.find(phone); !phone.empty() && at != phones_.end()) {
    return Repeat{at->second, "phone " + phone};
  }
  if (auto at = addresses_.find(address); !address.empty() && at != addresses_.end()) {
    return Repeat{at->second, "address " + address};
  }
  // Only a record kept is one a later record can repeat.
  if (!phone.empty()) {
    phones_.emplace(phone, number);
  }
  if (!address.empty()) {
    addresses_.emplace(address, number);
  }
  return std::nullopt;
}

}  // namespace sysop
