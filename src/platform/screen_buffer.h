// The local screen as data: 80x25 cells of CP437 bytes with PC colour pairs,
// a cursor and a scrolling viewport. The real console renders this model; the
// tests read it back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t fg = 7;  // 0-15
  std::uint8_t bg = 0;  // 0-15 (8-15 only from the minutes field's bright background)
  bool operator==(const Cell&) const = default;
};

class ScreenBuffer {
 public:
  // What a buffer keeps. A screen nobody sees needs only the cursor, the
  // colour and the viewport, which the door reads back (the status lines put
  // the cursor back, the carrier message and chat write from its row): its
  // cells stay blank, and writing costs no more than moving the cursor.
  enum class Keeps { kCells, kCursorOnly };

  explicit ScreenBuffer(Keeps keeps = Keeps::kCells);
  bool keeps_cells() const { return keeps_ == Keeps::kCells; }

  // Current colour pair for the following writes and clears.
  void SetColor(int fg, int bg);
  int fore() const { return fg_; }
  int back() const { return bg_; }

  // The band of rows (1-based, inclusive) that writing and scrolling stay in.
  // The top is row 1; the bottom is 23, 24 or 25. The cursor is left alone.
  void SetViewport(int top, int bottom);
  int viewport_top() const { return top_; }
  int viewport_bottom() const { return bottom_; }

  // Blank the viewport, or every row, in the current colour; the cursor goes
  // to the top-left cell of the viewport.
  void ClearViewport();
  void ClearScreen();

  // Writes CP437 bytes at the cursor in the current colour. Character 29 moves
  // the cursor one column left without writing; character 13 ends the line;
  // character 7 writes nothing. Writing past column 80 wraps to the next row.
  void Write(std::string_view text);
  // Write, then end the line: column 1 of the next row, scrolling the viewport
  // when the cursor is on its last row.
  void WriteLine(std::string_view text);

  void MoveCursor(int row, int column);  // clamped to the screen
  int cursor_row() const { return row_; }
  int cursor_column() const { return col_; }
  void ShowCursor(bool visible) { cursor_visible_ = visible; }
  bool cursor_visible() const { return cursor_visible_; }

  // 1-based access; blank cells when the buffer keeps only the cursor.
  const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }
  // The 80 characters of a row.
  std::string RowText(int row) const;

  // The same cells, colour, viewport and cursor.
  bool operator==(const ScreenBuffer& other) const;

 private:
  std::size_t Index(int row, int column) const {
    return static_cast<std::size_t>(rows_[static_cast<std::size_t>(row - 1)]) * kScreenColumns +
           static_cast<std::size_t>(column - 1);
  }
  void PutChar(std::uint8_t ch);
  // The cursor moves on over `count` ordinary characters, wrapping (and
  // scrolling) as writing them would.
  void Advance(std::size_t count);
  void LineEnd();
  void ScrollViewport();
  void BlankRow(int row);

  Keeps keeps_;
  std::array<Cell, std::size_t{kScreenRows} * kScreenColumns> cells_;
  // Where each row of the screen is kept in cells_: scrolling the viewport
  // turns this round instead of moving its cells.
  std::array<std::uint8_t, kScreenRows> rows_;
  int fg_ = 7;
  int bg_ = 0;
  int top_ = 1;
  int bottom_ = kScreenRows;
  int row_ = 1;
  int col_ = 1;
  // The cursor stands on column 80 after writing it; the next character (not
  // a line end) wraps first. Without this, filling a status row would scroll.
  bool wrap_pending_ = false;
  bool cursor_visible_ = true;
};

}  // namespace platform
