// Stored records for the store's tests: entry n is a whole 166-byte record
// whose name and phone carry n, so a record out of place shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace store_test {

inline std::string Pad(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

inline std::string Entry(int n) {
  return Pad("Entry " + std::to_string(n), 30) + Pad("555-000-" + std::to_string(1000 + n), 12) +
         "2400" + Pad("Sysop", 30) + Pad("Wildcat", 10) + Pad("24 hrs", 10) + Pad("notes", 70);
}

// Entries first to last, end to end.
inline std::string Entries(int first, int last) {
  std::string bytes;
  for (int n = first; n <= last; ++n) {
    bytes += Entry(n);
  }
  return bytes;
}

}  // namespace store_test
