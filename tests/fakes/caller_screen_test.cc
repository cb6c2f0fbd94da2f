/*
 * Feeds byte strings to a CallerScreen and reads the grid back through its accessors, covering the
 * placement of text, colours, scrolling at the bottom row and input cut in two. Each table case
 * and each cut gets a screen of its own, so no cursor position, colour or half-read sequence
 * carries over to the next. Rows and columns count from 1 throughout.
 */
#include "fakes/caller_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace fakes {
namespace {

// Where the text lands for each control the door and ncurses send.
TEST(CallerScreenTest, ControlsPlaceText) {
  // The length of `shows` decides how many cells are compared, so its blanks count: "ab    " also
  // proves that the four cells after "ab" were erased.
  struct Row {
    const char* name;
    std::string bytes;
    int row;
    int column;
    std::string shows;
  };
  const Row rows[] = {
      {.name = "CUP", .bytes = "\x1b[3;5Hab", .row = 3, .column = 4, .shows = " ab "},
      {.name = "CUP without parameters homes",
       .bytes = "xy\r\n\x1b[Hz",
       .row = 1,
       .column = 1,
       .shows = "zy"},
      {.name = "CUP past the edges stops at them",
       .bytes = "\x1b[99;99Hq",
       .row = 24,
       .column = 80,
       .shows = "q"},
      {.name = "ED leaves the cursor where it was",
       .bytes = "abc\x1b[2Jx",
       .row = 1,
       .column = 1,
       .shows = "   x"},
      {.name = "ED then CUP starts at the top",
       .bytes = "abc\r\nd\x1b[2J\x1b[Hx",
       .row = 1,
       .column = 1,
       .shows = "x   "},
      {.name = "ED 0 from the cursor on",
       .bytes = "abcdef\x1b[1;3H\x1b[J",
       .row = 1,
       .column = 1,
       .shows = "ab    "},
      {.name = "EL from the cursor",
       .bytes = "abcdef\x1b[1;3H\x1b[K",
       .row = 1,
       .column = 1,
       .shows = "ab    "},
      {.name = "EL 1 up to the cursor",
       .bytes = "abcdef\x1b[1;3H\x1b[1K",
       .row = 1,
       .column = 1,
       .shows = "   def"},
      {.name = "EL 2 the whole row",
       .bytes = "abcdef\x1b[1;3H\x1b[2Kx",
       .row = 1,
       .column = 1,
       .shows = "  x   "},
      {.name = "CR LF starts the next row",
       .bytes = "ab\r\ncd",
       .row = 2,
       .column = 1,
       .shows = "cd"},
      {.name = "LF alone keeps the column",
       .bytes = "ab\ncd",
       .row = 2,
       .column = 1,
       .shows = "  cd"},
      {.name = "BS steps back over a character",
       .bytes = "ab\bc",
       .row = 1,
       .column = 1,
       .shows = "ac"},
      {.name = "BS stops at the left edge",
       .bytes = "\b\bab",
       .row = 1,
       .column = 1,
       .shows = "ab"},
      {.name = "SGR moves nothing",
       .bytes = "a\x1b[1;33;40mb\x1b[0mc",
       .row = 1,
       .column = 1,
       .shows = "abc"},
      {.name = "CP437 bytes are one cell each",
       .bytes = "\xda\xc4\xbf|",
       .row = 1,
       .column = 1,
       .shows = "\xda\xc4\xbf|"},
      {.name = "the 81st character wraps",
       .bytes = std::string(80, '-') + "x",
       .row = 2,
       .column = 1,
       .shows = "x "},
  };
  for (const Row& row : rows) {
    CallerScreen screen;
    screen.Feed(row.bytes);
    // The byte length serves as a cell count because the default screen holds one byte per cell;
    // the CP437 case compares four bytes as four cells.
    EXPECT_EQ(screen.Cells(row.row, row.column, static_cast<int>(row.shows.size())), row.shows)
        << row.name;
  }
}

TEST(CallerScreenTest, SgrColoursTheCellsWritten) {
  CallerScreen screen;
  // The digit after the 3 or 4 is the colour, so 31 gives fg 1 and 44 gives bg 4. The lone 1
  // before B adds bold to the green already in force, and the empty sequence before D resets as 0
  // does. The final erase starts at column 6, where the cursor stands after five letters.
  screen.Feed("\x1b[1;31;44mR\x1b[0mN\x1b[32mG\x1b[1mB\x1b[mD\x1b[45m\x1b[K");
  struct Want {
    int column;
    const char* text;
    int fg;
    int bg;
    bool bold;
  };
  const Want wants[] = {
      {.column = 1, .text = "R", .fg = 1, .bg = 4, .bold = true},
      {.column = 2, .text = "N", .fg = 7, .bg = 0, .bold = false},
      {.column = 3, .text = "G", .fg = 2, .bg = 0, .bold = false},
      {.column = 4, .text = "B", .fg = 2, .bg = 0, .bold = true},
      {.column = 5, .text = "D", .fg = 7, .bg = 0, .bold = false},
      // An erase blanks in the background in force.
      {.column = 6, .text = " ", .fg = 7, .bg = 5, .bold = false},
  };
  for (const Want& want : wants) {
    const CallerScreen::Cell& cell = screen.At(1, want.column);
    EXPECT_EQ(cell.text, want.text) << "column " << want.column;
    EXPECT_EQ(cell.fg, want.fg) << "column " << want.column;
    EXPECT_EQ(cell.bg, want.bg) << "column " << want.column;
    EXPECT_EQ(cell.bold, want.bold) << "column " << want.column;
  }
}

// A line end on the last row scrolls everything up one row.
TEST(CallerScreenTest, ScrollsAtTheBottom) {
  CallerScreen screen;
  for (int n = 1; n <= 25; ++n) {
    screen.Feed("line " + std::to_string(n) + (n < 25 ? "\r\n" : ""));
  }
  EXPECT_EQ(screen.Trimmed(1), "line 2");
  EXPECT_EQ(screen.Trimmed(24), "line 25");
  EXPECT_EQ(screen.RowWith("line 1 "), 0);
  EXPECT_EQ(screen.RowWith("line 13"), 12);
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 8);
}

// A sequence or character cut between two writes is taken whole.
TEST(CallerScreenTest, PiecesAnywhere) {
  const std::string bytes = "\x1b[2;3H\x1b[1;32mok \xe2\x94\x80!";
  // The cut runs from 0 to the full size, so an empty first or second piece is covered too. Cuts
  // 17 and 18 of the 20 bytes fall inside the three-byte character.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    CallerScreen screen(24, 80, CallerScreen::Text::kUtf8);
    screen.Feed(bytes.substr(0, cut));
    screen.Feed(bytes.substr(cut));
    // Five cells hold these seven bytes, since in UTF-8 mode the line-drawing character takes one
    // cell.
    EXPECT_EQ(screen.Cells(2, 3, 5), "ok \xe2\x94\x80!") << "cut at " << cut;
    EXPECT_EQ(screen.At(2, 3).fg, 2) << "cut at " << cut;
    EXPECT_TRUE(screen.At(2, 3).bold) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace fakes
