/*
 * Plays a terminal in memory: bytes go in, and a grid of character cells with colours and boldness
 * comes out for reading back. Feed cuts the stream into units with Step, which prints a character
 * through Put, obeys a control byte or hands an escape sequence on. Both printing and sequences
 * work on one shared cursor, scroll region and pending wrap, so the order of the bytes decides the
 * result. Cursor and margins count from 0 inside, while the reading methods take and return rows
 * and columns that count from 1.
 */
#include "fakes/caller_screen.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace fakes {
namespace {

// The bytes a UTF-8 character takes by its first byte; 1 for a stray byte.
std::size_t CharacterLength(unsigned char first) {
  // The mask keeps the length bits of the lead byte: 0xc3 & 0xe0 is 0xc0, so two bytes. Following
  // bytes are not checked.
  if ((first & 0xe0) == 0xc0) {
    return 2;
  }
  if ((first & 0xf0) == 0xe0) {
    return 3;
  }
  if ((first & 0xf8) == 0xf0) {
    return 4;
  }
  return 1;
}

// An escape string (OSC, DCS, ...) ends at BEL or ESC \ .
std::size_t StringEnd(std::string_view bytes, std::size_t from) {
  // Returns the index just past the terminator, or 0 when it has not arrived. An ESC as the last
  // byte also gives 0, since its backslash may come with the next Feed.
  for (std::size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] == '\a') {
      return i + 1;
    }
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '\\') {
      return i + 2;
    }
  }
  return 0;
}

// A sequence that never ends would hold everything after it back.
constexpr std::size_t kLongestUnread = 4096;

}  // namespace

// alternate_grid_ is copied from main_grid_, so main_grid_ has to be declared first in the class.
// The scroll region starts as the whole screen, with bottom_ as its last row, inclusive.
CallerScreen::CallerScreen(int rows, int columns, Text text)
    : rows_(rows),
      columns_(columns),
      text_(text),
      main_grid_(static_cast<std::size_t>(rows),
                 std::vector<Cell>(static_cast<std::size_t>(columns))),
      alternate_grid_(main_grid_),
      bottom_(rows - 1) {}

std::vector<CallerScreen::Cell> CallerScreen::BlankRow() const {
  return std::vector<Cell>(static_cast<std::size_t>(columns_), Blank());
}

// Sequences may be split between calls: after "ESC[3" three bytes stay in unread_, and a following
// "1m" completes the colour change.
void CallerScreen::Feed(std::string_view bytes) {
  unread_.append(bytes);
  // A copy: a reset inside Step replaces unread_.
  const std::string copy = unread_;
  const std::string_view rest = copy;
  std::size_t used = 0;
  while (used < rest.size()) {
    std::size_t step = Step(rest.substr(used));
    if (step == 0) {
      // Step returned 0, so the unit is incomplete. Up to the limit it waits for more bytes;
      // beyond it one byte is dropped and reading resumes with the next, so an unfinished string
      // then shows up as text.
      if (rest.size() - used <= kLongestUnread) {
        break;
      }
      step = 1;
    }
    used += step;
  }
  unread_ = std::string(rest.substr(used));
}

std::string CallerScreen::Row(int row) const {
  return Cells(row, 1, columns_);
}

// Cells outside the screen are left out, not padded: column 0 with width 3 gives only columns 1
// and 2. In UTF-8 the result can hold more bytes than cells.
std::string CallerScreen::Cells(int row, int column, int width) const {
  std::string text;
  if (row < 1 || row > rows_) {
    return text;
  }
  const std::vector<Cell>& cells = grid()[static_cast<std::size_t>(row - 1)];
  for (int c = std::max(column, 1); c < column + width && c <= columns_; ++c) {
    text += cells[static_cast<std::size_t>(c - 1)].text;
  }
  return text;
}

std::string CallerScreen::Trimmed(int row) const {
  std::string text = Row(row);
  // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The reference points into the grid, so copy the cell if it is needed after another Feed.
const CallerScreen::Cell& CallerScreen::At(int row, int column) const {
  static const Cell kOutside;
  if (row < 1 || row > rows_ || column < 1 || column > columns_) {
    return kOutside;
  }
  return grid()[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

// Finds the first matching row, or 0 for none. Rows are searched one at a time, so text that wraps
// onto the next row is not found.
int CallerScreen::RowWith(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (Row(row).find(text) != std::string::npos) {
      return row;
    }
  }
  return 0;
}

// Handles one unit at the front of bytes, which must not be empty, and returns its length. A
// return of 0 means incomplete, and nothing on the screen has changed by then.
std::size_t CallerScreen::Step(std::string_view bytes) {
  const unsigned char first = static_cast<unsigned char>(bytes[0]);
  if (first == 0x1b) {
    if (bytes.size() < 2) {
      return 0;
    }
    const char kind = bytes[1];
    if (kind == '[') {
      std::size_t end = 2;
      // Parameter and intermediate bytes lie in 0x20 to 0x3f; the first byte outside that range is
      // taken as the final one.
      while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
             static_cast<unsigned char>(bytes[end]) <= 0x3f) {
        ++end;
      }
      if (end >= bytes.size()) {
        return 0;
      }
      ControlSequence(bytes.substr(2, end - 2), bytes[end]);
      return end + 1;
    }
    if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {
      return StringEnd(bytes, 2);
    }
    // These take one more byte, as in ESC ( B. It is swallowed so that it doesn't print as text.
    if (std::strchr("()*+-./#%", kind) != nullptr) {
      return bytes.size() < 3 ? 0 : 3;
    }
    wrap_pending_ = false;
    switch (kind) {
      case '7':
        saved_row_ = row_;
        saved_column_ = column_;
        break;
      case '8':
        row_ = saved_row_;
        column_ = saved_column_;
        break;
      case 'D':
        LineFeed();
        break;
      case 'E':
        column_ = 0;
        LineFeed();
        break;
      case 'M':
        // Moves up one row, but at the top margin the region's content moves down instead.
        if (row_ == top_) {
          ScrollDown(top_, 1);
        } else if (row_ > 0) {
          --row_;
        }
        break;
      case 'c': {
        // A full reset; what is still unread stays.
        std::string unread = std::move(unread_);
        *this = CallerScreen(rows_, columns_, text_);
        unread_ = std::move(unread);
        break;
      }
      default:
        break;
    }
    return 2;
  }
  if (first < 0x20 || first == 0x7f) {
    switch (first) {
      case '\r':
        column_ = 0;
        wrap_pending_ = false;
        break;
      case '\n':
      case '\v':
      case '\f':
        LineFeed();
        wrap_pending_ = false;
        break;
      case '\b':
        column_ = std::max(column_ - 1, 0);
        wrap_pending_ = false;
        break;
      case '\t':
        // Tab stops are 8 columns apart: from column 3 to 8, and never past the last column.
        column_ = std::min((column_ / 8 + 1) * 8, columns_ - 1);
        break;
      default:
        break;
    }
    return 1;
  }
  std::size_t length = text_ == Text::kUtf8 ? CharacterLength(first) : 1;
  if (bytes.size() < length) {
    return 0;
  }
  Put(std::string(bytes.substr(0, length)));
  return length;
}

void CallerScreen::ControlSequence(std::string_view parameters, char final_byte) {
  const bool is_private = !parameters.empty() && std::strchr("?<=>", parameters[0]) != nullptr;
  if (is_private) {
    parameters.remove_prefix(1);
  }
  std::vector<int> values;
  bool intermediate = false;
  {
    // -1 marks a parameter that was left out, so "5;" gives 5 and -1. The push after the loop
    // means values has at least one entry, which the uses of values[0] rely on.
    int value = -1;
    for (char c : parameters) {
      if (c >= '0' && c <= '9') {
        value = std::max(value, 0) * 10 + (c - '0');
        // The cap keeps the next multiplication by 10, and later sums with the cursor position,
        // within int.
        value = std::min(value, 100000);
      } else if (c == ';') {
        values.push_back(value);
        value = -1;
      } else if (static_cast<unsigned char>(c) < 0x30) {
        intermediate = true;
      }
    }
    values.push_back(value);
  }
  // Parameter i, or `fallback` when it is missing or 0.
  auto at = [&](std::size_t i, int fallback) {
    return i < values.size() && values[i] > 0 ? values[i] : fallback;
  };
  const int count = at(0, 1);
  auto clamp_row = [&](int row) { return std::clamp(row, 0, rows_ - 1); };
  auto clamp_column = [&](int column) { return std::clamp(column, 0, columns_ - 1); };

  if (intermediate) {
    if (final_byte == 'p' && parameters == "!") {  // soft reset
      top_ = 0;
      bottom_ = rows_ - 1;
    }
    return;
  }
  if (is_private) {
    if (final_byte == 'h' || final_byte == 'l') {
      for (int mode : values) {
        if (mode == 1049) {
          if (final_byte == 'h') {
            // The cursor is saved before the switch and restored after switching back. The slot is
            // the same one that ESC 7 and ESC[s use, so a save made in between replaces it.
            saved_row_ = row_;
            saved_column_ = column_;
            UseAlternate(true);
          } else {
            UseAlternate(false);
            row_ = saved_row_;
            column_ = saved_column_;
          }
        } else if (mode == 47 || mode == 1047) {
          UseAlternate(final_byte == 'h');
        }
      }
    }
    return;
  }
  // These finals leave a pending wrap alone: a colour change after the last column must not make
  // the next character overwrite that column.
  if (std::strchr("mtnchl", final_byte) == nullptr) {
    wrap_pending_ = false;
  }
  Grid& cells = grid();
  std::vector<Cell>& line = cells[static_cast<std::size_t>(row_)];
  const std::size_t column = static_cast<std::size_t>(column_);
  switch (final_byte) {
    case 'H':
    case 'f':
      row_ = clamp_row(at(0, 1) - 1);
      column_ = clamp_column(at(1, 1) - 1);
      break;
    case 'A':
      // A cursor at or below the top margin stops there: with top_ 4, row_ 6 and count 5 it lands
      // on 4. Above the margin it can go up to row 0. Case 'B' mirrors this at the bottom.
      row_ = std::max(row_ - count, row_ >= top_ ? top_ : 0);
      break;
    case 'B':
      row_ = std::min(row_ + count, row_ <= bottom_ ? bottom_ : rows_ - 1);
      break;
    case 'C':
      column_ = clamp_column(column_ + count);
      break;
    case 'D':
      column_ = clamp_column(column_ - count);
      break;
    case 'E':
      row_ = clamp_row(row_ + count);
      column_ = 0;
      break;
    case 'F':
      row_ = clamp_row(row_ - count);
      column_ = 0;
      break;
    case 'G':
    case '`':
      column_ = clamp_column(count - 1);
      break;
    case 'd':
      row_ = clamp_row(count - 1);
      break;
    case 'J': {
      // Read directly and not through at(), as 0 is a mode of its own here; a missing value also
      // becomes 0. Modes 0 and 1 both include the cursor's cell.
      int mode = std::max(values[0], 0);
      if (mode == 0) {
        EraseCells(row_, column_, columns_ - 1);
        for (int r = row_ + 1; r < rows_; ++r) {
          EraseCells(r, 0, columns_ - 1);
        }
      } else if (mode == 1) {
        for (int r = 0; r < row_; ++r) {
          EraseCells(r, 0, columns_ - 1);
        }
        EraseCells(row_, 0, column_);
      } else {
        for (int r = 0; r < rows_; ++r) {
          EraseCells(r, 0, columns_ - 1);
        }
      }
      break;
    }
    case 'K': {
      int mode = std::max(values[0], 0);
      EraseCells(row_, mode == 0 ? column_ : 0, mode == 1 ? column_ : columns_ - 1);
      break;
    }
    case 'X':
      EraseCells(row_, column_, std::min(column_ + count - 1, columns_ - 1));
      break;
    case '@':
      // Cells pushed past the right edge are cut off by the resize: with 10 columns, the cursor at
      // 8 and count 5, two blanks go in and the row shrinks from 12 back to 10.
      line.insert(line.begin() + static_cast<std::ptrdiff_t>(column),
                  static_cast<std::size_t>(std::min(count, columns_ - column_)), Blank());
      line.resize(static_cast<std::size_t>(columns_));
      break;
    case 'P':
      // The count is capped at the cells left in the row, so the erase stays inside it; blanks
      // then refill the right end.
      line.erase(line.begin() + static_cast<std::ptrdiff_t>(column),
                 line.begin() +
                     static_cast<std::ptrdiff_t>(
                         column + static_cast<std::size_t>(std::min(count, columns_ - column_))));
      line.resize(static_cast<std::size_t>(columns_), Blank());
      break;
    case 'L':
      // Scrolling from the cursor's row, not top_, shifts only the rows from there to the bottom
      // margin. Outside the region the sequence does nothing.
      if (row_ >= top_ && row_ <= bottom_) {
        ScrollDown(row_, count);
        column_ = 0;
      }
      break;
    case 'M':
      if (row_ >= top_ && row_ <= bottom_) {
        ScrollUp(row_, count);
        column_ = 0;
      }
      break;
    case 'S':
      ScrollUp(top_, count);
      break;
    case 'T':
      if (values.size() <= 1) {
        ScrollDown(top_, count);
      }
      break;
    case 'b':
      for (int i = 0; i < std::min(count, rows_ * columns_); ++i) {
        Put(last_character_);
      }
      break;
    case 'r': {
      int top = at(0, 1) - 1;
      int bottom = at(1, rows_) - 1;
      // A region needs at least two rows and must fit the screen, otherwise margins and cursor
      // stay as they were. "5;10" gives rows 4 to 9; without parameters it is the full screen.
      if (top < bottom && bottom < rows_) {
        top_ = top;
        bottom_ = bottom;
        row_ = 0;
        column_ = 0;
      }
      break;
    }
    case 's':
      saved_row_ = row_;
      saved_column_ = column_;
      break;
    case 'u':
      row_ = saved_row_;
      column_ = saved_column_;
      break;
    case 'm':
      SelectGraphicRendition(values);
      break;
    default:
      break;  // reports, modes: nothing on the screen moves
  }
}

// Values apply from left to right, so "0;1;31" resets, then sets bold and colour 1. The defaults
// are foreground 7 and background 0.
void CallerScreen::SelectGraphicRendition(const std::vector<int>& values) {
  for (int value : values) {
    if (value <= 0) {  // ESC[m and ESC[0m alike
      fg_ = 7;
      bg_ = 0;
      bold_ = false;
    } else if (value == 1) {
      bold_ = true;
    } else if (value == 22) {
      bold_ = false;
    } else if (value >= 30 && value <= 37) {
      fg_ = value - 30;
    } else if (value == 39) {
      fg_ = 7;
    } else if (value >= 40 && value <= 47) {
      bg_ = value - 40;
    } else if (value == 49) {
      bg_ = 0;
    }
  }
}

// Every character fills one cell. After the last column the cursor stays put and only
// wrap_pending_ is set, so a full bottom row scrolls only when another character follows.
void CallerScreen::Put(const std::string& character) {
  if (wrap_pending_) {
    column_ = 0;
    LineFeed();
    wrap_pending_ = false;
  }
  grid()[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] =
      Cell{character, fg_, bg_, bold_};
  last_character_ = character;
  if (column_ == columns_ - 1) {
    wrap_pending_ = true;
  } else {
    ++column_;
  }
}

// Scrolls only on the bottom margin. Below the region the cursor moves down to the last row and
// then stays. The column is kept.
void CallerScreen::LineFeed() {
  if (row_ == bottom_) {
    ScrollUp(top_, 1);
  } else if (row_ < rows_ - 1) {
    ++row_;
  }
}

void CallerScreen::ScrollUp(int top, int count) {
  Grid& cells = grid();
  count = std::min(count, bottom_ - top + 1);
  for (int i = 0; i < count; ++i) {
    // The erase makes the grid one row shorter, so inserting at bottom_ fills the region's last
    // row and puts the rows below it back in place.
    cells.erase(cells.begin() + top);
    cells.insert(cells.begin() + bottom_, BlankRow());
  }
}

void CallerScreen::ScrollDown(int top, int count) {
  Grid& cells = grid();
  count = std::min(count, bottom_ - top + 1);
  for (int i = 0; i < count; ++i) {
    // The bottom row goes first; inserting at top then moves the rest of the region down without
    // shifting what lies below bottom_.
    cells.erase(cells.begin() + bottom_);
    cells.insert(cells.begin() + top, BlankRow());
  }
}

// Both ends are inclusive, and a from beyond to erases nothing.
void CallerScreen::EraseCells(int row, int from, int to) {
  std::vector<Cell>& line = grid()[static_cast<std::size_t>(row)];
  for (int c = std::max(from, 0); c <= to && c < columns_; ++c) {
    line[static_cast<std::size_t>(c)] = Blank();
  }
}

void CallerScreen::UseAlternate(bool alternate) {
  // Asking again for the screen already shown must not wipe it, as entering the alternate screen
  // blanks it.
  if (alternate == alternate_) {
    return;
  }
  if (alternate) {
    alternate_grid_.assign(static_cast<std::size_t>(rows_), BlankRow());
  }
  alternate_ = alternate;
}

}  // namespace fakes
