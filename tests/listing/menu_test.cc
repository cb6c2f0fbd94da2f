#include "listing/menu.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "listing/listfile.h"
#include "listing/listing_test_util.h"

namespace listing {
namespace {

using door::ExitReason;
using namespace listing_test;

constexpr std::string_view kYellow = "\x1b[33;40m";
constexpr std::string_view kWhite = "\x1b[37;40m";
constexpr char kH = '\xc4';  // 196

// Every clear sends the status lines' yellow code, their 79 blanks and a line
// end after the clear code; without ANSI only the blanks and the line end.

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) {
    out += part;
  }
  return out;
}

// A piece of a screen row: its text and the colours it shows in.
struct Piece {
  std::string text;
  int fg;
};

class MenuTest : public ListingTest {
 protected:
  void SetUp() override { Name(door_); }

  // The listings' paths the configuration gives.
  static void Name(door::DoorContext& door) {
    door.caller.PlainExportPath = "LIST.TXT";
    door.caller.AnsiExportPath = "LIST.ANS";
  }

  static std::optional<ExitReason> RunMenu(Listing& list) {
    return RunToExit([&] { MainMenu(list); });
  }
  std::optional<ExitReason> RunMenu() { return RunMenu(list_); }

  // The pieces laid end to end from `column` of `row`, with their colours.
  static void ExpectPieces(const platform::ScreenBuffer& screen, int row, int column,
                           const std::vector<Piece>& pieces) {
    int at = column;
    for (const Piece& piece : pieces) {
      for (char ch : piece.text) {
        const platform::Cell& cell = screen.At(row, at);
        EXPECT_EQ(cell.ch, static_cast<unsigned char>(ch)) << "row " << row << " column " << at;
        EXPECT_EQ(cell.fg, piece.fg) << "row " << row << " column " << at;
        ++at;
      }
    }
  }
};

std::string Rule(std::size_t blanks, std::size_t length) {
  return std::string(blanks, ' ') + std::string(length, kH);
}

// The title screen, row by row: rules of their lengths, a three-row name in
// box characters only, the version line and the ornament.
TEST_F(MenuTest, AnsiTitleRows) {
  MakeRemote();
  serial_.Type("\r");
  ShowTitle(door_);
  const platform::ScreenBuffer& screen = console_.screen();

  EXPECT_EQ(Text(1), Rule(3, 73));
  const std::set<unsigned char> box = {179, 180, 191, 192, 193, 194, 195, 196, 217, 218};
  // The name's rows in red, the same on the caller's screen, where they
  // come a row lower, under the blanks of the status line.
  const fakes::CallerScreen caller = CallerSees();
  EXPECT_EQ(caller.Trimmed(1), "");
  for (int row = 2; row <= 4; ++row) {
    const std::string text = caller.Trimmed(row + 1);
    EXPECT_EQ(text.substr(0, 5), "     ") << row;
    EXPECT_LE(text.size(), 74u) << row;
    EXPECT_NE(text.find_first_not_of(' '), std::string::npos) << row;
    EXPECT_EQ(Trimmed(screen, row), text) << row;
    for (int column = 6; column <= static_cast<int>(text.size()); ++column) {
      const auto ch = static_cast<unsigned char>(text[static_cast<std::size_t>(column - 1)]);
      EXPECT_TRUE(ch == ' ' || box.count(ch) == 1) << "row " << row << " column " << column;
      if (ch != ' ') {
        EXPECT_EQ(screen.At(row, column).fg, 12) << "row " << row << " column " << column;
        EXPECT_EQ(caller.At(row + 1, column).fg, 1) << "row " << row << " column " << column;
      }
    }
  }
  // The three rows draw letters, not one shape repeated.
  EXPECT_NE(Text(2), Text(3));
  EXPECT_NE(Text(3), Text(4));

  ExpectPieces(screen, 5, 1,
               {{Rule(3, 21), 15}, {"  Version 4.10", 11}, {"  " + std::string(36, kH), 15}});
  EXPECT_EQ(Text(5).size(), 76u);
  EXPECT_EQ(Text(6), "");
  EXPECT_EQ(Text(7), "");
  EXPECT_EQ(Text(8), Rule(19, 41));
  EXPECT_EQ(Text(9), std::string(55, ' ') + "\\\\");
  EXPECT_EQ(Text(10), std::string(55, ' ') + "(\xf8\xf8)");
  ExpectPieces(screen, 10, 56, {{"(\xf8\xf8)", 15}});
  ExpectPieces(screen, 9, 56, {{"\\\\", 15}});
  EXPECT_EQ(Text(11), Rule(19, 41));
  EXPECT_EQ(Text(12), "");
  EXPECT_EQ(Text(13), "");
  ExpectPieces(screen, 14, 1, {{Rule(20, 39), 15}});
  ExpectPieces(screen, 15, 1, {{Rule(20, 39), 15}});
  EXPECT_EQ(Text(15).size(), 59u);
  EXPECT_EQ(Text(16), "");
  EXPECT_EQ(Text(17), "                       --> Press [ENTER] to continue <--");
  ExpectPieces(screen, 1, 1, {{Rule(3, 73), 15}});
  ExpectPieces(screen, 8, 1, {{Rule(19, 41), 15}});

  // The second short rule is sent without a colour of its own.
  EXPECT_NE(serial_.Sent().find(Cat({kWhite, Rule(20, 39), "\r\n", Rule(20, 39), "\r\n\r\n",
                                     kYellow, "                       --> Press "})),
            std::string::npos);
}

// Without ANSI: the centred banner, and not one escape code.
TEST_F(MenuTest, PlainBanner) {
  MakeRemote(false);
  serial_.Type("\r");
  ShowTitle(door_);
  EXPECT_EQ(serial_.Sent(), kPlainClear + "\r\n\r\n" + std::string(23, ' ') +
                                "<<  Dialupalmanac Version 4.10  >>\r\n" + "\r\n\r\n\r\n\r\n" +
                                std::string(23, ' ') + "--> Press [ENTER] to continue <--\r\n\r\n");
  EXPECT_EQ(Text(3), std::string(23, ' ') + "<<  Dialupalmanac Version 4.10  >>");
  EXPECT_EQ(console_.screen().At(3, 24).fg, 11);
  EXPECT_EQ(Text(8), "                       --> Press [ENTER] to continue <--");
}

// The menu box: every row 44 cells from column 18, in its colours, the frame
// in normal-intensity red.
TEST_F(MenuTest, AnsiMenuBox) {
  MakeRemote();
  Script({"x", "\r", "q\r"});
  EXPECT_EQ(RunMenu(), ExitReason::kQuit);
  // While ENTER is awaited: the box, and the key echoed after the prompt.
  const platform::ScreenBuffer& screen = waiting_[1];

  const std::string rule(42, kH);
  const std::vector<Piece> divider = {{"\xc3" + rule + "\xb4", 4}};
  auto choice = [](const char* key, int key_fg, const char* text, const char* right) {
    return std::vector<Piece>{{"\xb3\xb3", 4}, {" <", 15}, {key, key_fg},
                              {">", 15},       {text, 11}, {right, 4}};
  };
  const std::vector<std::vector<Piece>> rows = {
      {{"\xda\xc4\xc4 ", 4}, {" Dialupalmanac", 14}, {"  " + std::string(23, kH) + "\xbf", 4}},
      divider,
      choice("A", 14, "dd a BBS to the Listing           ", "  \xb3\xb3"),
      divider,
      choice("V", 10, "iew the BBS Listing                ", " \xb3\xb3"),
      divider,
      choice("S", 14, "earch the BBS Listing by Area Code ", " \xb3\xb3"),
      divider,
      choice("Q", 10, "uit back to BBS                    ", " \xb3\xb3"),
      divider,
      {{"\xc0" + rule + "\xd9", 4}},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    int row = 5 + static_cast<int>(i);
    std::size_t width = 0;
    for (const Piece& piece : rows[i]) {
      width += piece.text.size();
    }
    EXPECT_EQ(width, 44u) << row;
    ExpectPieces(screen, row, 18, rows[i]);
    EXPECT_EQ(screen.RowText(row).substr(0, 17), std::string(17, ' ')) << row;
    EXPECT_EQ(Trimmed(screen, row).size(), 61u) << row;
  }
  for (int row : {1, 2, 3, 4, 16}) {
    EXPECT_EQ(Trimmed(screen, row), "") << row;
  }
  ExpectPieces(screen, 17, 18, {{"Enter Choice >> ", 10}, {"x", 15}});
  EXPECT_EQ(screen.cursor_row(), 17);
  EXPECT_EQ(screen.cursor_column(), 35);
}

// The box on the caller's screen: every row from column 18, the frame in
// normal-intensity red, the name on row 5 in bold yellow, the prompt on row
// 17 in green with the cursor after it.
TEST_F(MenuTest, AnsiMenuOnTheCallersScreen) {
  MakeRemote();
  Script({"q\r"});
  EXPECT_EQ(RunMenu(), ExitReason::kQuit);
  const fakes::CallerScreen& screen = callers_[0];
  EXPECT_EQ(screen.Trimmed(5),
            std::string(17, ' ') + "\xda\xc4\xc4  Dialupalmanac  " + std::string(23, kH) + "\xbf");
  for (int column = 18; column <= 61; ++column) {
    const bool name = column >= 22 && column <= 35;
    EXPECT_EQ(screen.At(5, column).fg, name ? 3 : 1) << "column " << column;
    EXPECT_EQ(screen.At(5, column).bold, name) << "column " << column;
  }
  const std::pair<int, std::string> starts[] = {
      {6, "\xc3"},      {7, "\xb3\xb3"}, {8, "\xc3"},      {9, "\xb3\xb3"}, {10, "\xc3"},
      {11, "\xb3\xb3"}, {12, "\xc3"},    {13, "\xb3\xb3"}, {14, "\xc3"},    {15, "\xc0"},
  };
  for (const auto& [row, first] : starts) {
    EXPECT_EQ(screen.Cells(row, 1, 17), std::string(17, ' ')) << row;
    EXPECT_EQ(screen.Cells(row, 18, static_cast<int>(first.size())), first) << row;
    EXPECT_EQ(screen.At(row, 18).fg, 1) << row;
    EXPECT_FALSE(screen.At(row, 18).bold) << row;
  }
  EXPECT_EQ(screen.Trimmed(17), std::string(17, ' ') + "Enter Choice >>");
  EXPECT_EQ(screen.At(17, 18).fg, 2);
  EXPECT_EQ(screen.cursor_row(), 17);
  EXPECT_EQ(screen.cursor_column(), 34);
}

// The plain menu to the caller, byte for byte: eleven centred lines, the
// prompt under them with the echo, no escape code; any other answer draws it
// all again.
TEST_F(MenuTest, PlainMenuBytes) {
  MakeRemote(false);
  Script({"z\r", "q\r"});
  EXPECT_EQ(RunMenu(), ExitReason::kQuit);
  const char* lines[] = {"+--  Dialupalmanac  ------------+", "|-------------------------------|",
                         "|  <A>dd a BBS to the Listing   |", "|                               |",
                         "|  <V>iew the BBS Listing       |", "|                               |",
                         "|  <S>earch by Area Code        |", "|                               |",
                         "|  <Q>uit to BBS                |", "|-------------------------------|",
                         "+-------------------------------+"};
  std::string menu = kPlainClear + "\r\n\r\n\r\n";
  for (const char* line : lines) {
    menu += std::string(23, ' ') + line + "\r\n";
  }
  menu += "\r\n" + std::string(23, ' ') + "Enter Choice >> ";
  EXPECT_EQ(serial_.Sent(), menu + "z\r\n" + menu + "q\r\n" + kPlainClear +
                                "\r\nClosing Dialupalmanac\r\nNow Returning to BBS\r\n");

  // Locally in the colour the cleared screen left.
  const platform::ScreenBuffer& screen = waiting_[0];
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(Trimmed(screen, 4 + i), std::string(23, ' ') + lines[i]) << i;
    EXPECT_EQ(screen.At(4 + i, 24).fg, 14) << i;
  }
  EXPECT_EQ(Trimmed(screen, 15), "");
  EXPECT_EQ(Trimmed(screen, 16), std::string(23, ' ') + "Enter Choice >>");
}

// A, V, S and Q in either case start their action; anything else, ENTER
// alone included, clears the screen and draws the menu again.
struct DispatchCase {
  const char* name;
  bool ansi;
  const char* choice;
  const char* answers;  // for the action, which then returns
  const char* marker;   // what only that action shows; null for none
};

void PrintTo(const DispatchCase& c, std::ostream* os) {
  *os << c.name;
}

class MenuDispatchTest : public MenuTest, public ::testing::WithParamInterface<DispatchCase> {};

constexpr const char* kMarkers[] = {"Do you wish to add a BBS", "ingle-Record or ",
                                    "Enter Area Code to Search By: "};

TEST_P(MenuDispatchTest, ChoiceRunsItsAction) {
  const DispatchCase& c = GetParam();
  MakeRemote(c.ansi);
  serial_.Type(std::string(c.choice) + "\r" + c.answers + "q\r");
  EXPECT_EQ(RunMenu(), ExitReason::kQuit);
  const std::string& sent = serial_.Sent();
  EXPECT_EQ(Count(sent, "Enter Choice >> "), 2u);
  for (const char* marker : kMarkers) {
    bool expected = c.marker != nullptr && std::string_view(marker) == c.marker;
    EXPECT_EQ(sent.find(marker) != std::string::npos, expected) << marker;
  }
  if (c.ansi) {
    // Both menus are drawn on a cleared screen.
    EXPECT_EQ(Count(sent, Cat({kAnsiClear, "\x1b[5;18H"})), 2u);
  }
  // Quitting wrote both listings.
  EXPECT_EQ(files_.files.count("LIST.TXT"), 1u);
  EXPECT_EQ(files_.files.count("LIST.ANS"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Menu, MenuDispatchTest,
    ::testing::Values(DispatchCase{"AddLower", true, "a", "n\r", kMarkers[0]},
                      DispatchCase{"AddUpper", true, "A", "\r", kMarkers[0]},
                      DispatchCase{"ViewLower", true, "v", "x\r", kMarkers[1]},
                      DispatchCase{"ViewUpper", true, "V", "\r", kMarkers[1]},
                      DispatchCase{"SearchLower", true, "s", "\r", kMarkers[2]},
                      DispatchCase{"SearchUpper", true, "S", "12\r", kMarkers[2]},
                      DispatchCase{"PlainAdd", false, "a", "x\r", kMarkers[0]},
                      DispatchCase{"PlainSearch", false, "S", "\r", kMarkers[2]},
                      DispatchCase{"Other", true, "x", "", nullptr},
                      DispatchCase{"Digit", true, "1", "", nullptr},
                      DispatchCase{"EnterAlone", true, "", "", nullptr},
                      DispatchCase{"PlainOther", false, "z", "", nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

// Q in either case quits at the first menu.
TEST_F(MenuTest, QuitInEitherCase) {
  for (const char* key : {"q\r", "Q\r"}) {
    fakes::FakeMachine<> m;
    Name(m.door);
    m.MakeRemote();
    m.serial.Type(key);
    Listing list{m.door};
    EXPECT_EQ(RunMenu(list), ExitReason::kQuit) << key;
    EXPECT_EQ(Count(m.serial.Sent(), "Enter Choice >> "), 1u) << key;
    EXPECT_EQ(m.files.files.count("LIST.ANS"), 1u) << key;
  }
}

}  // namespace
}  // namespace listing
