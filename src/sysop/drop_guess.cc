/*
 * Judges by its content whether a drop file is of another type than the one named for it.
 * BetterDropType scores the bytes once as the named type and once as each other type in the table,
 * and returns another type only when it wins clearly. Each score comes from DropFilePlausibility,
 * which runs the real parser, weighs the fields it yields and the line count, and adds the small
 * marks found in the raw text. Nothing is kept between calls.
 */
#include "sysop/drop_guess.h"

#include <cctype>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/caller_line.h"
#include "setup/text.h"

namespace sysop {

namespace {

// Another type counts as clearly better when it scores this much more, and
// as plausible at all from this score on: a name, the minutes and a line
// count that fit are worth that much.
constexpr int kClearMargin = 4;
// A fitting name (3) and fitting minutes (1) just reach this. Without a fitting name a type
// cannot: -3, at most 4 from minutes, rate, port and line count, and at most 2 marks make 3.
constexpr int kPlausible = 4;

constexpr std::size_t kPcbRecordSize = 128;
// Counted in bytes after trimming, so a multi-byte character takes more than one.
constexpr std::size_t kLongestName = 40;

std::string Trimmed(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  // A blank text must return here, since substr from npos would throw.
  if (start == std::string_view::npos) {
    return std::string();
  }
  return std::string(text.substr(start, text.find_last_not_of(" \t") + 1 - start));
}

bool AllDigits(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// Letters and the blanks and marks names have; at least two letters, and
// no port's name.
bool LooksLikeName(std::string_view raw) {
  std::string name = Trimmed(raw);
  if (name.empty() || name.size() > kLongestName) {
    return false;
  }
  int letters = 0;
  for (char c : name) {
    // isalpha and isdigit are undefined for negative values, which a plain char from 0x80 up may
    // have. Those bytes count as letters, so accented names pass.
    auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte) != 0 || byte >= 0x80) {
      ++letters;
    } else if (std::isdigit(byte) == 0 && c != ' ' && c != '.' && c != '\'' && c != '-' &&
               c != '_') {
      return false;
    }
  }
  std::string upper = setup::UpperCase(name);
  // "COM1" is taken for a port, while "COM" and "COMBS" stay names because what follows is not all
  // digits.
  bool port = upper == "LOCAL" || (upper.starts_with("COM") && AllDigits(upper.substr(3)));
  return letters >= 2 && !port;
}

// A count of minutes: a whole number, as a BBS grants them.
bool LooksLikeMinutes(std::string_view raw) {
  std::string text = Trimmed(raw);
  // One minus sign is allowed, so "-5" fits; a lone "-" leaves an empty text and fails.
  if (!text.empty() && text[0] == '-') {
    text.erase(0, 1);
  }
  return AllDigits(text) && text.size() <= 6;
}

bool LooksLikeRate(std::string_view raw) {
  std::string text = Trimmed(raw);
  if (!AllDigits(text) || text.size() > 7) {
    return false;
  }
  // Cannot throw: the text is one to seven digits by now, which fits a long.
  long rate = std::stol(text);
  return rate >= 110 && rate <= 921600;
}

bool LooksLikePort(std::string_view name) {
  std::string upper = setup::UpperCase(name);
  std::string number = upper.starts_with("COM") ? upper.substr(3) : std::string();
  // COM1 to COM99 fit. A name without the COM prefix leaves the number empty and fails.
  return AllDigits(number) && number.size() <= 2 && number != "0" && number != "00";
}

struct Layout {
  // The lines the type's writers give.
  std::size_t fewest_lines;
  // Zero means the type has no line count to weigh, as for the fixed PCBoard record.
  std::size_t most_lines;
};

Layout LayoutOf(setup::DropType type) {
  switch (type) {
    case setup::DropType::kWildcat:
      return {29, 80};
    case setup::DropType::kDoorSys:
      return {20, 70};
    case setup::DropType::kPcBoard:
      return {0, 0};
    case setup::DropType::kRbbs:
      return {12, 16};
    case setup::DropType::kDoor32:
      return {10, 14};
    case setup::DropType::kChain:
      return {21, 45};
  }
  return {0, 0};
}

// Line `n` (from 1), empty past the end.
std::string Line(const std::vector<std::string>& lines, std::size_t n) {
  // `n` must be at least 1, as n - 1 would wrap round at 0.
  return n <= lines.size() ? Trimmed(lines[n - 1]) : std::string();
}

bool OneOf(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (text == word) {
      return true;
    }
  }
  return false;
}

// The marks a type's writers leave in lines the reader takes no value from,
// or takes only when it is one of a few words.
int Marks(std::string_view bytes, setup::DropType type, const std::vector<std::string>& lines) {
  switch (type) {
    case setup::DropType::kWildcat:
      return (OneOf(setup::UpperCase(Line(lines, 6)), {"COLOR", "MONO"}) ? 1 : 0) +
             (OneOf(setup::UpperCase(Line(lines, 28)), {"LOCAL", "REMOTE"}) ? 1 : 0);
    case setup::DropType::kDoorSys:
      return (OneOf(Line(lines, 20), {"GR", "NG"}) ? 1 : 0) +
             (OneOf(Line(lines, 3), {"7", "8"}) ? 1 : 0);
    case setup::DropType::kPcBoard: {
      std::string_view record = bytes.substr(0, kPcbRecordSize);
      // The size is tested first, so a short file gets no marks instead of being indexed past its
      // end.
      bool graphics = record.size() == kPcbRecordSize &&
                      (record[11] == '7' || record[11] == 'N' || record[11] == 'Y');
      bool port = record.size() == kPcbRecordSize && record[125] >= '0' && record[125] <= '9';
      return (graphics ? 1 : 0) + (port ? 1 : 0);
    }
    case setup::DropType::kRbbs:
      return (OneOf(Line(lines, 10), {"0", "1"}) ? 1 : 0) +
             (LooksLikeRate(Line(lines, 5).substr(0, Line(lines, 5).find_first_of(" ,"))) ? 1 : 0);
    case setup::DropType::kDoor32:
      return OneOf(Line(lines, 10), {"0", "1", "2", "3", "4"}) ? 1 : 0;
    case setup::DropType::kChain:
      return (OneOf(Line(lines, 14), {"0", "1"}) ? 1 : 0) +
             (Line(lines, 16).find('.') != std::string::npos ? 1 : 0);
  }
  return 0;
}

}  // namespace

std::string DropTypeName(setup::DropType type) {
  for (std::string_view name : setup::kDropFileTypes) {
    if (setup::DropTypeNamed(name) == type) {
      return std::string(name);
    }
  }
  return std::string();
}

std::optional<int> DropFilePlausibility(std::string_view bytes, setup::DropType type,
                                        const setup::DropStart& start) {
  setup::DropFacts read;
  try {
    read = setup::ParseDropFile(bytes, type, start);
  } catch (const std::exception&) {
    // Kept apart from a low score: the caller asks no margin over a named type that does not
    // parse.
    return std::nullopt;
  }
  int score = 0;
  // `loss` is given as a positive number and subtracted.
  auto weigh = [&score](bool fits, int gain, int loss) { score += fits ? gain : -loss; };
  weigh(LooksLikeName(read.caller.UserName), 3, 3);
  weigh(LooksLikeMinutes(read.caller.MinutesLeft), 1, 2);
  // A local call gains and loses nothing for rate or port, and a line handed over nothing for the
  // port name.
  if (!read.caller.local_call) {
    weigh(LooksLikeRate(read.caller.RateText), 1, 2);
    if (read.line.kind == platform::LineKind::kPort) {
      weigh(LooksLikePort(read.line.port_name), 1, 3);
    }
  }
  std::vector<std::string> lines = setup::SplitLines(bytes.substr(0, setup::kDropFileLimit));
  Layout layout = LayoutOf(type);
  if (layout.most_lines != 0) {
    weigh(lines.size() >= layout.fewest_lines && lines.size() <= layout.most_lines, 1, 1);
  }
  return score + Marks(bytes, type, lines);
}

std::optional<setup::DropType> BetterDropType(std::string_view bytes, setup::DropType named,
                                              const setup::DropStart& start) {
  std::optional<int> own = DropFilePlausibility(bytes, named, start);
  std::optional<setup::DropType> best;
  int best_score = 0;
  for (std::string_view name : setup::kDropFileTypes) {
    std::optional<setup::DropType> type = setup::DropTypeNamed(name);
    if (!type || *type == named) {
      continue;
    }
    std::optional<int> score = DropFilePlausibility(bytes, *type, start);
    // With the named type at 2, another needs 6; at -3, kPlausible still asks for 4.
    if (!score || *score < kPlausible || (own && *score < *own + kClearMargin)) {
      continue;
    }
    // On equal scores the type earlier in kDropFileTypes stays.
    if (!best || *score > best_score) {
      best = type;
      best_score = *score;
    }
  }
  return best;
}

}  // namespace sysop
