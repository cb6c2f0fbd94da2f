// Small text rules the door and the sysop's program share: the number-to-text
// forms, the numeric value of a text, upper case, fixed-width fields and the
// lines of a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace setup {

// " 45" for 45, "-3" for -3: a blank before a number that is not negative.
std::string NumberText(long n);
// NumberText plus one trailing blank, as numbers printed into a line are.
std::string PrintedNumber(long n);
// Leading blanks skipped, then an optional sign and the longest run of digits
// with at most one decimal point; 0 when the text does not start that way.
double NumericValue(std::string_view text);
std::string UpperCase(std::string_view text);
// Left-aligned, blank-filled to `width`, cut at `width`.
std::string FixedWidth(std::string_view text, std::size_t width);
// Splits text into lines ended by CR LF, LF or CR; the ends are not kept and
// a last line without an end still counts.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace setup
