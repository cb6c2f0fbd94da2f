#include "platform/screen_buffer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace platform {
namespace {

// Every line end on the viewport's last row blanks a row, and the colour
// changes too often between them to keep a ready row. Cell by cell a row is
// 240 one-byte stores; eight cells made once and copied ten times are a few
// wide ones.
void FillRow(Cell* row, Cell with) {
  Cell eight[8];
  std::fill(std::begin(eight), std::end(eight), with);
  static_assert(kScreenColumns % 8 == 0);
  for (int i = 0; i < kScreenColumns; i += 8) {
    std::memcpy(row + i, eight, sizeof eight);
  }
}

}  // namespace

ScreenBuffer::ScreenBuffer(Keeps keeps) : keeps_(keeps) {
  cells_.fill(Cell{});
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    rows_[r] = static_cast<std::uint8_t>(r);
  }
}

bool ScreenBuffer::operator==(const ScreenBuffer& other) const {
  if (keeps_ != other.keeps_ || fg_ != other.fg_ || bg_ != other.bg_ || top_ != other.top_ ||
      bottom_ != other.bottom_ || row_ != other.row_ || col_ != other.col_ ||
      wrap_pending_ != other.wrap_pending_ || cursor_visible_ != other.cursor_visible_) {
    return false;
  }
  for (int r = 1; r <= kScreenRows; ++r) {
    const Cell* mine = &cells_[Index(r, 1)];
    const Cell* theirs = &other.cells_[other.Index(r, 1)];
    if (!std::equal(mine, mine + kScreenColumns, theirs)) {
      return false;
    }
  }
  return true;
}

void ScreenBuffer::SetColor(int fg, int bg) {
  fg_ = fg & 15;
  bg_ = bg & 15;
}

void ScreenBuffer::SetViewport(int top, int bottom) {
  top_ = std::clamp(top, 1, kScreenRows);
  bottom_ = std::clamp(bottom, top_, kScreenRows);
}

void ScreenBuffer::BlankRow(int row) {
  if (keeps_ == Keeps::kCursorOnly) {
    return;
  }
  FillRow(&cells_[Index(row, 1)],
          Cell{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)});
}

void ScreenBuffer::ClearViewport() {
  for (int r = top_; r <= bottom_; ++r) {
    BlankRow(r);
  }
  MoveCursor(top_, 1);
}

void ScreenBuffer::ClearScreen() {
  for (int r = 1; r <= kScreenRows; ++r) {
    BlankRow(r);
  }
  MoveCursor(top_, 1);
}

void ScreenBuffer::MoveCursor(int row, int column) {
  row_ = std::clamp(row, 1, kScreenRows);
  col_ = std::clamp(column, 1, kScreenColumns);
  wrap_pending_ = false;
}

void ScreenBuffer::ScrollViewport() {
  // The top row of the band is reused, blanked, as its new bottom row.
  auto first = static_cast<std::size_t>(top_ - 1);
  auto last = static_cast<std::size_t>(bottom_ - 1);
  std::uint8_t reused = rows_[first];
  for (std::size_t r = first; r < last; ++r) {
    rows_[r] = rows_[r + 1];
  }
  rows_[last] = reused;
  BlankRow(bottom_);
}

void ScreenBuffer::LineEnd() {
  wrap_pending_ = false;
  col_ = 1;
  if (row_ == bottom_) {
    ScrollViewport();
  } else if (row_ < kScreenRows) {
    ++row_;
  }
}

void ScreenBuffer::PutChar(std::uint8_t ch) {
  switch (ch) {
    case 13:
      LineEnd();
      return;
    case 29:
      wrap_pending_ = false;
      if (col_ > 1) {
        --col_;
      }
      return;
    case 7:
      return;
    default:
      break;
  }
  if (wrap_pending_) {
    LineEnd();
  }
  cells_[Index(row_, col_)] =
      Cell{ch, static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  if (col_ == kScreenColumns) {
    wrap_pending_ = true;
  } else {
    ++col_;
  }
}

namespace {

// Line end, cursor left and bell: the characters that are no cell.
bool Special(char c) {
  auto ch = static_cast<unsigned char>(c);
  constexpr std::uint32_t kSpecials = (1u << 13) | (1u << 29) | (1u << 7);
  return ch < 32 && ((kSpecials >> ch) & 1u) != 0;
}

// Where the run of ordinary characters from `at` ends, at `stop` at most.
// Text is nearly all printable, so it is looked at eight bytes at a time and
// a word is gone through byte by byte only when it holds a control character.
const char* RunEnd(const char* at, const char* stop) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  // Not zero exactly when some byte of the word at `p` is below 32.
  auto controls = [](const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return ((word - kOnes * 32) & ~word & kHighs) != 0;
  };
  const char* const start = at;
  while (stop - at >= 8) {
    if (controls(at)) {
      return std::find_if(at, stop, Special);
    }
    at += 8;
  }
  // The last few bytes as the word that ends at `stop`, overlapping what
  // was looked at already.
  if (at < stop && stop - start >= 8 && !controls(stop - 8)) {
    return stop;
  }
  return std::find_if(at, stop, Special);
}

// Stores the characters [from, to) as cells of one colour. Each cell but the
// last goes as one four-byte store whose spare byte the next cell overwrites;
// the cells stay in one row, so the spare byte never leaves the row.
void StoreRun(Cell* cell, const char* from, const char* to, std::uint8_t fg, std::uint8_t bg) {
  static_assert(sizeof(Cell) == 3);
  if (from == to) {
    return;
  }
  auto* bytes = reinterpret_cast<unsigned char*>(cell);
  unsigned char four[4] = {0, fg, bg, 0};
  for (; from + 1 < to; ++from, bytes += sizeof(Cell)) {
    four[0] = static_cast<unsigned char>(*from);
    std::memcpy(bytes, four, sizeof four);
  }
  *reinterpret_cast<Cell*>(bytes) = Cell{static_cast<std::uint8_t>(*from), fg, bg};
}

}  // namespace

void ScreenBuffer::Write(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    if (Special(*at)) {
      PutChar(static_cast<std::uint8_t>(*at++));
      continue;
    }
    // Ordinary characters go along the row at once, wrapping as PutChar
    // would, without a decision for each one.
    if (keeps_ == Keeps::kCursorOnly) {
      const char* next = RunEnd(at, end);
      auto count = static_cast<std::size_t>(next - at);
      at = next;
      // Mostly the run ends short of the last column: the cursor only moves.
      if (!wrap_pending_ && count <= static_cast<std::size_t>(kScreenColumns - col_)) {
        col_ += static_cast<int>(count);
      } else {
        Advance(count);
      }
      continue;
    }
    if (wrap_pending_) {
      LineEnd();
    }
    const char* stop =
        at + std::min(end - at, static_cast<std::ptrdiff_t>(kScreenColumns - col_ + 1));
    const char* from = at;
    const char* run_end = RunEnd(at, stop);
    StoreRun(&cells_[Index(row_, col_)], at, run_end, static_cast<std::uint8_t>(fg_),
             static_cast<std::uint8_t>(bg_));
    at = run_end;
    Advance(static_cast<std::size_t>(at - from));
  }
}

void ScreenBuffer::Advance(std::size_t count) {
  while (count > 0) {
    if (wrap_pending_) {
      LineEnd();
    }
    std::size_t step = std::min(count, static_cast<std::size_t>(kScreenColumns - col_ + 1));
    count -= step;
    col_ += static_cast<int>(step) - 1;
    if (col_ == kScreenColumns) {
      wrap_pending_ = true;
    } else {
      ++col_;
    }
  }
}

void ScreenBuffer::WriteLine(std::string_view text) {
  Write(text);
  LineEnd();
}

std::string ScreenBuffer::RowText(int row) const {
  std::string text;
  text.reserve(kScreenColumns);
  for (int c = 1; c <= kScreenColumns; ++c) {
    text.push_back(static_cast<char>(At(row, c).ch));
  }
  return text;
}

}  // namespace platform
