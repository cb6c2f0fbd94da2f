#include "platform/screen_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

std::string Padded(const std::string& text) {
  return text + std::string(kScreenColumns - text.size(), ' ');
}

// Every row labelled with its number, so a moved row shows where it came from.
void FillRows(ScreenBuffer& screen) {
  for (int r = 1; r <= kScreenRows; ++r) {
    screen.MoveCursor(r, 1);
    screen.Write("row " + std::to_string(r));
  }
}

TEST(ScreenBuffer, TextTakesTheCurrentColour) {
  ScreenBuffer screen;
  screen.MoveCursor(3, 5);
  screen.SetColor(14, 1);
  screen.Write("Hi");
  screen.SetColor(12, 9);
  screen.Write(std::string("\xDB", 1));
  EXPECT_EQ(screen.At(3, 5), (Cell{'H', 14, 1}));
  EXPECT_EQ(screen.At(3, 6), (Cell{'i', 14, 1}));
  EXPECT_EQ(screen.At(3, 7), (Cell{0xDB, 12, 9}));
  EXPECT_EQ(screen.At(3, 8), Cell{});
  EXPECT_EQ(screen.At(3, 4), Cell{});
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 8);

  screen.WriteLine("!");
  EXPECT_EQ(screen.At(3, 8), (Cell{'!', 12, 9}));
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(ScreenBuffer, ControlCharacters) {
  struct Case {
    const char* what;
    int start_column;
    std::string text;
    std::string row1;
    std::string row2;
    int row;
    int column;
  };
  const Case cases[] = {
      {"29 steps back without writing", 1,
       "ab\x1d"
       "c",
       "ac", "", 1, 3},
      {"29 stops at column 1", 1, "\x1d\x1dx", "x", "", 1, 2},
      {"29 from the middle", 10, "\x1d\x1d", "", "", 1, 8},
      {"13 ends the line", 5, "ab\rcd", "    ab", "cd", 2, 3},
      {"7 writes nothing", 1,
       "a\x07"
       "b",
       "ab", "", 1, 3},
  };
  for (const Case& c : cases) {
    ScreenBuffer screen;
    screen.MoveCursor(1, c.start_column);
    screen.Write(c.text);
    EXPECT_EQ(screen.RowText(1), Padded(c.row1)) << c.what;
    EXPECT_EQ(screen.RowText(2), Padded(c.row2)) << c.what;
    EXPECT_EQ(screen.cursor_row(), c.row) << c.what;
    EXPECT_EQ(screen.cursor_column(), c.column) << c.what;
  }
}

// A line end on the viewport's last row moves rows 1-23 up; the status rows
// below the viewport stay as they were.
TEST(ScreenBuffer, LineEndScrollsOnlyTheViewport) {
  ScreenBuffer screen;
  FillRows(screen);
  screen.SetViewport(1, 23);
  screen.SetColor(3, 5);
  screen.MoveCursor(23, 1);
  screen.WriteLine("!");  // over "row 23"
  for (int r = 1; r <= 21; ++r) {
    EXPECT_EQ(screen.RowText(r), Padded("row " + std::to_string(r + 1))) << r;
  }
  EXPECT_EQ(screen.RowText(22), Padded("!ow 23"));
  EXPECT_EQ(screen.At(23, 1), (Cell{' ', 3, 5}));
  EXPECT_EQ(screen.At(23, 80), (Cell{' ', 3, 5}));
  EXPECT_EQ(screen.RowText(24), Padded("row 24"));
  EXPECT_EQ(screen.RowText(25), Padded("row 25"));
  EXPECT_EQ(screen.cursor_row(), 23);
  EXPECT_EQ(screen.cursor_column(), 1);

  // Character 13 inside Write does the same.
  screen.Write("x\ry");
  EXPECT_EQ(screen.RowText(22), Padded("x"));
  EXPECT_EQ(screen.RowText(23), Padded("y"));
  EXPECT_EQ(screen.RowText(24), Padded("row 24"));
}

TEST(ScreenBuffer, WrapAtColumn80) {
  const std::string full(kScreenColumns, 'x');
  {
    // Filling a row does not wrap yet, so a status row can be drawn whole.
    ScreenBuffer screen;
    FillRows(screen);
    screen.SetViewport(1, 25);
    screen.MoveCursor(24, 1);
    screen.Write(full);
    EXPECT_EQ(screen.cursor_row(), 24);
    EXPECT_EQ(screen.cursor_column(), 80);
    EXPECT_EQ(screen.RowText(25), Padded("row 25"));
    screen.WriteLine("");
    EXPECT_EQ(screen.cursor_row(), 25);
    EXPECT_EQ(screen.cursor_column(), 1);
    EXPECT_EQ(screen.RowText(1), Padded("row 1")) << "scrolled";
    EXPECT_EQ(screen.RowText(24), full);
    EXPECT_EQ(screen.RowText(25), Padded("row 25"));
  }
  {
    // The next character wraps first.
    ScreenBuffer screen;
    screen.MoveCursor(5, 79);
    screen.Write("abc");
    EXPECT_EQ(screen.RowText(5), Padded(std::string(78, ' ') + "ab"));
    EXPECT_EQ(screen.RowText(6), Padded("c"));
    EXPECT_EQ(screen.cursor_row(), 6);
    EXPECT_EQ(screen.cursor_column(), 2);
  }
  {
    // Wrapping from the viewport's last row scrolls it.
    ScreenBuffer screen;
    FillRows(screen);
    screen.SetViewport(1, 23);
    screen.MoveCursor(23, 80);
    screen.Write("ab");
    EXPECT_EQ(screen.At(22, 80).ch, 'a');
    EXPECT_EQ(screen.RowText(23), Padded("b"));
    EXPECT_EQ(screen.RowText(1), Padded("row 2"));
    EXPECT_EQ(screen.RowText(24), Padded("row 24"));
  }
}

TEST(ScreenBuffer, Clearing) {
  ScreenBuffer screen;
  FillRows(screen);
  screen.SetViewport(3, 23);
  screen.SetColor(2, 4);
  screen.ClearViewport();
  const Cell blank{' ', 2, 4};
  for (int r = 1; r <= kScreenRows; ++r) {
    bool inside = r >= 3 && r <= 23;
    if (inside) {
      EXPECT_EQ(screen.At(r, 1), blank) << r;
      EXPECT_EQ(screen.At(r, 80), blank) << r;
      EXPECT_EQ(screen.RowText(r), Padded("")) << r;
    } else {
      EXPECT_EQ(screen.RowText(r), Padded("row " + std::to_string(r))) << r;
      EXPECT_EQ(screen.At(r, 1).bg, 0) << r;
    }
  }
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 1);

  FillRows(screen);
  screen.SetColor(1, 6);
  screen.ClearScreen();
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      ASSERT_EQ(screen.At(r, c), (Cell{' ', 1, 6})) << r << "," << c;
    }
  }
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(ScreenBuffer, MoveCursorClamps) {
  struct Case {
    int row, column, want_row, want_column;
  };
  for (Case c : {Case{0, 0, 1, 1}, Case{-5, 40, 1, 40}, Case{26, 81, 25, 80}, Case{12, 100, 12, 80},
                 Case{25, 80, 25, 80}, Case{7, 9, 7, 9}}) {
    ScreenBuffer screen;
    screen.MoveCursor(c.row, c.column);
    EXPECT_EQ(screen.cursor_row(), c.want_row) << c.row << "," << c.column;
    EXPECT_EQ(screen.cursor_column(), c.want_column) << c.row << "," << c.column;
  }
  // A clamped move cancels a pending wrap: the next character lands there.
  ScreenBuffer screen;
  screen.MoveCursor(2, 1);
  screen.Write(std::string(kScreenColumns, 'x'));
  screen.MoveCursor(2, 200);
  screen.Write("y");
  EXPECT_EQ(screen.At(2, 80).ch, 'y');
  EXPECT_EQ(screen.RowText(3), Padded(""));
}

// Screens that show the same compare equal, however they came to show it: the
// real console skips a redraw on that answer. Scrolling bands of each height
// many times over, then drawing the same rows, gives the same screen.
TEST(ScreenBuffer, SameContentsCompareEqualAfterScrolling) {
  for (int bottom : {1, 2, 23, 24, 25}) {
    ScreenBuffer scrolled;
    scrolled.SetViewport(1, bottom);
    scrolled.MoveCursor(bottom, 1);
    for (int i = 0; i < 3 * kScreenRows + bottom; ++i) {
      scrolled.WriteLine("scrolled " + std::to_string(i));
    }
    scrolled.SetViewport(1, kScreenRows);
    ScreenBuffer fresh;
    for (ScreenBuffer* screen : {&scrolled, &fresh}) {
      screen->SetColor(7, 0);
      screen->ClearScreen();
      FillRows(*screen);
    }
    EXPECT_TRUE(scrolled == fresh) << bottom;
    fresh.MoveCursor(12, 3);
    fresh.Write("!");
    EXPECT_FALSE(scrolled == fresh) << bottom;
    for (int r = 1; r <= kScreenRows; ++r) {
      EXPECT_EQ(scrolled.RowText(r), Padded("row " + std::to_string(r))) << bottom << ", row " << r;
    }
  }
}

// Text written whole lands exactly as the same text written a character at a
// time: a control character at any place in a long run still acts, and a
// run's last cell leaves the cell after it as it was.
TEST(ScreenBuffer, WholeWritesMatchOneCharacterAtATime) {
  struct Row {
    const char* name;
    int column;
    std::string text;
  };
  std::vector<Row> rows = {
      {.name = "a long plain run", .column = 1, .text = std::string(70, 'p')},
      {.name = "a run up to column 80", .column = 61, .text = std::string(20, 'q')},
      {.name = "a run wrapping twice", .column = 75, .text = std::string(170, 'w')},
      {.name = "CP437 bytes above 127",
       .column = 3,
       .text = "\xB0\xB1\xB2\xDB\xC4\xCD\xFE\xFF\x80"},
      {.name = "control bytes that are cells",
       .column = 2,
       .text = "abc\x01\x1f\x1e\x1b"
               "defghijk"},
  };
  // Each of line end, cursor left and bell at every place of a 17-byte run.
  for (char special : {'\r', '\x1d', '\x07'}) {
    for (std::size_t at = 0; at < 17; ++at) {
      std::string text = "ABCDEFGHIJKLMNOPQ";
      text[at] = special;
      rows.push_back({.name = "a control character in a run", .column = 40, .text = text});
    }
  }
  for (const Row& row : rows) {
    ScreenBuffer whole;
    ScreenBuffer single;
    for (ScreenBuffer* screen : {&whole, &single}) {
      FillRows(*screen);  // so a cell written over by mistake shows
      screen->SetViewport(1, 23);
      screen->SetColor(13, 2);
      screen->MoveCursor(22, row.column);
    }
    whole.Write(row.text);
    for (char c : row.text) {
      single.Write(std::string(1, c));
    }
    for (int r = 1; r <= kScreenRows; ++r) {
      for (int c = 1; c <= kScreenColumns; ++c) {
        ASSERT_EQ(whole.At(r, c), single.At(r, c)) << row.name << " at " << r << "," << c;
      }
    }
    EXPECT_TRUE(whole == single) << row.name;

    // A screen nobody sees moves its cursor as the one with cells, and
    // leaves a wrap to come just as pending.
    ScreenBuffer unseen(ScreenBuffer::Keeps::kCursorOnly);
    unseen.SetViewport(1, 23);
    unseen.MoveCursor(22, row.column);
    unseen.Write(row.text);
    for (ScreenBuffer* screen : {&whole, &unseen}) {
      screen->Write("x");
    }
    EXPECT_EQ(unseen.cursor_row(), whole.cursor_row()) << row.name;
    EXPECT_EQ(unseen.cursor_column(), whole.cursor_column()) << row.name;
  }
  // The cell after a run keeps its own character and colour.
  ScreenBuffer screen;
  screen.SetColor(4, 1);
  screen.MoveCursor(5, 11);
  screen.Write("z");
  screen.SetColor(14, 0);
  screen.MoveCursor(5, 1);
  screen.Write("0123456789");
  EXPECT_EQ(screen.At(5, 10), (Cell{'9', 14, 0}));
  EXPECT_EQ(screen.At(5, 11), (Cell{'z', 4, 1}));
}

// The rows a scroll or a clear blanks take the colour of that moment, however
// often the colour changes between them.
TEST(ScreenBuffer, BlankRowsFollowTheColour) {
  ScreenBuffer screen;
  screen.SetViewport(1, 23);
  screen.MoveCursor(23, 1);
  const Cell colours[] = {{' ', 3, 5}, {' ', 7, 0}, {' ', 3, 5}, {' ', 15, 4}};
  for (const Cell& colour : colours) {
    screen.SetColor(colour.fg, colour.bg);
    screen.WriteLine("");
    EXPECT_EQ(screen.At(23, 1), colour) << int{colour.fg} << "/" << int{colour.bg};
    EXPECT_EQ(screen.At(23, 80), colour) << int{colour.fg} << "/" << int{colour.bg};
  }
  // The older blank rows kept the colours they were blanked in.
  EXPECT_EQ(screen.At(20, 40), colours[0]);
  EXPECT_EQ(screen.At(21, 40), colours[1]);
  EXPECT_EQ(screen.At(22, 40), colours[2]);
  screen.SetColor(1, 6);
  screen.ClearViewport();
  EXPECT_EQ(screen.At(12, 33), (Cell{' ', 1, 6}));
  EXPECT_EQ(screen.At(24, 1), Cell{});
}

}  // namespace
}  // namespace platform
