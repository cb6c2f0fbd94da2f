/*
 * Turns numbers into text and text into numbers, and cuts text to upper case, fixed width or
 * lines; nothing is kept between calls.
 */
#include "setup/text.h"

#include <cctype>

namespace setup {

std::string NumberText(long n) {
  if (n < 0) {
    return "-" + std::to_string(-n);
  }
  return " " + std::to_string(n);
}

std::string PrintedNumber(long n) {
  return NumberText(n) + " ";
}

double NumericValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') {
    ++i;
  }
  double sign = 1;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    sign = text[i] == '-' ? -1 : 1;
    ++i;
  }
  double value = 0;
  double scale = 0;  // 0 until the decimal point is seen
  for (; i < text.size(); ++i) {
    char c = text[i];
    // In "12.5" the point sets scale to 1 and the 5 then adds 5 * 0.1. A second point finds scale
    // set, fails the digit test below and ends the number.
    if (c == '.' && scale == 0) {
      scale = 1;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      break;
    }
    if (scale == 0) {
      value = value * 10 + (c - '0');
    } else {
      scale /= 10;
      value += (c - '0') * scale;
    }
  }
  return sign * value;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only a to z change, whatever the locale; other bytes pass as they are.
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

std::string FixedWidth(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  bool open = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(current));
      current.clear();
      open = false;
      // CR LF is one end: without this step the LF would add an empty line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
    } else {
      current.push_back(c);
      open = true;
    }
  }
  // "A\nB" leaves B open and keeps it; "A\n" adds no empty line after A.
  if (open) {
    lines.push_back(std::move(current));
  }
  return lines;
}

}  // namespace setup
