// What a terminal shows after the bytes a program sent it: a caller's ANSI
// terminal on the door's line, or the xterm ncurses draws the sysop's console
// on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fakes {

// Replays the bytes fed so far onto a grid of cells: cursor positioning and
// moves (CUP and the relative ones), erasing (ED, EL, ECH), colours and bold
// (SGR), CR, LF, BS and tab, scroll regions, inserting and deleting, and
// the alternate screen ncurses uses. As ECMA-48 has it, ED leaves the cursor
// where it was: a screen that is to start at the top must home the cursor
// itself. Bytes may be fed in any pieces; a sequence never ended holds back
// at most a few KB.
class CallerScreen {
 public:
  // How text bytes become cells: one byte each (a BBS caller's CP437), or
  // one UTF-8 character each.
  enum class Text { kBytes, kUtf8 };

  // A cell: its character, and the SGR colours (0-7) and bold in force
  // when it was written or erased.
  struct Cell {
    std::string text = " ";
    int fg = 7;
    int bg = 0;
    bool bold = false;
  };

  // An ANSI-BBS caller's screen unless told otherwise.
  explicit CallerScreen(int rows = 24, int columns = 80, Text text = Text::kBytes);

  void Feed(std::string_view bytes);

  // Row `row` (from 1), each cell's character in turn; "" outside the grid.
  std::string Row(int row) const;
  // `width` cells of row `row` from column `column` (both from 1).
  std::string Cells(int row, int column, int width) const;
  // The row without its trailing blanks.
  std::string Trimmed(int row) const;
  // The cell at `row` and `column` (both from 1); a blank outside the grid.
  const Cell& At(int row, int column) const;
  // The first row (from 1) holding `text`, or 0 when none does.
  int RowWith(std::string_view text) const;
  // Where the next character goes (both from 1).
  int cursor_row() const { return row_ + 1; }
  int cursor_column() const { return column_ + 1; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  using Grid = std::vector<std::vector<Cell>>;

  // Consumes one control, sequence or character at the front of `bytes`;
  // returns how many bytes, 0 when `bytes` holds only its beginning.
  std::size_t Step(std::string_view bytes);
  void ControlSequence(std::string_view parameters, char final_byte);
  void SelectGraphicRendition(const std::vector<int>& values);
  void Put(const std::string& character);
  void LineFeed();
  void ScrollUp(int top, int count);
  void ScrollDown(int top, int count);
  void EraseCells(int row, int from, int to);
  void UseAlternate(bool alternate);
  // A cell erased now: blank, in the colours in force.
  Cell Blank() const { return Cell{" ", fg_, bg_, bold_}; }
  std::vector<Cell> BlankRow() const;
  Grid& grid() { return alternate_ ? alternate_grid_ : main_grid_; }
  const Grid& grid() const { return alternate_ ? alternate_grid_ : main_grid_; }

  int rows_;
  int columns_;
  Text text_;
  Grid main_grid_;
  Grid alternate_grid_;
  bool alternate_ = false;
  int row_ = 0;  // from 0
  int column_ = 0;
  bool wrap_pending_ = false;
  int top_ = 0;  // the scroll region, from 0, inclusive
  int bottom_;
  int saved_row_ = 0;
  int saved_column_ = 0;
  int fg_ = 7;
  int bg_ = 0;
  bool bold_ = false;
  std::string last_character_ = " ";
  std::string unread_;  // the beginning of a sequence or character
};

}  // namespace fakes
