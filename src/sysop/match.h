// `list --match TEXT`: the records where a text appears in any field.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sysop {

// The PC characters of a UTF-8 text; nullopt (with `why`) for text that is
// no UTF-8 or holds a character the PC character set lacks.
std::optional<std::string> Cp437Text(std::string_view utf8, std::string& why);

// Whether a text (PC characters) appears in a field of a record, ignoring
// the case of ASCII letters and of the PC character set's accented letters
// that have both cases (é and É, ü and Ü, ç and Ç, ...). Each field is
// searched on its own, without the blanks that fill it.
class RecordMatch {
 public:
  explicit RecordMatch(std::string_view cp437);
  // REQUIRES: record.size() == 166.
  bool operator()(std::string_view record) const;

 private:
  std::string folded_;
};

// The byte a PC character compares as: lower case for the letters that
// have two cases, itself otherwise.
unsigned char FoldCase(unsigned char byte);

}  // namespace sysop
