#include <gtest/gtest.h>

#include "door/clock.h"
#include "door/output.h"
#include "door/sysop.h"
#include "fakes/door_fixture.h"

namespace door {
namespace {

class StatusTest : public fakes::DoorTest {};

// Row 24: name at column 2, the title at 30 or after the name, the rate at
// 60, the minutes at 76; row 25 the keys; both bright white on blue.
TEST_F(StatusTest, RowLayout) {
  MakeLocal();
  StartClock(door_);
  EXPECT_EQ(Row(24).substr(0, 80), " Sysop" + std::string(23, ' ') + "Dialupalmanac 4.10" +
                                       std::string(12, ' ') + "(Local)" + std::string(9, ' ') +
                                       " 998 ");
  EXPECT_EQ(Text(25).substr(0, 20), " [ALT-D]=Drop to DOS");
  for (int row : {24, 25}) {
    for (int column : {1, 40, 80}) {
      EXPECT_EQ(console_.screen().At(row, column).fg, 15);
      EXPECT_EQ(console_.screen().At(row, column).bg, 1);
    }
  }
  EXPECT_EQ(console_.screen().viewport_bottom(), 23);
  EXPECT_EQ(console_.screen().cursor_row(), 1);
}

TEST_F(StatusTest, TitleFollowsLongNames) {
  struct Case {
    std::size_t name_length;
    std::size_t title_column;
  };
  for (Case c : {Case{27, 30}, Case{28, 30}, Case{29, 32}, Case{39, 42}, Case{60, 42}}) {
    MakeLocal();
    door_.caller.UserName = std::string(c.name_length, 'n');
    StartClock(door_);
    EXPECT_EQ(Row(24).find("Dialupalmanac"), c.title_column - 1) << c.name_length;
    EXPECT_EQ(Row(24).find("(Local)"), 59u) << c.name_length;
    EXPECT_EQ(Row(24).substr(75), " 998 ") << c.name_length;
  }
}

// The minutes field is redrawn, black on bright white, when its number
// changes, without moving the cursor; a full drawing makes it blue again.
TEST_F(StatusTest, MinutesRefresh) {
  MakeLocal();
  StartClock(door_);
  console_.screen().MoveCursor(7, 9);
  clock_.Advance(1);
  SendLine(door_);
  EXPECT_EQ(Row(24).substr(75, 4), " 997");
  EXPECT_EQ(console_.screen().At(24, 77).fg, 0);
  EXPECT_EQ(console_.screen().At(24, 77).bg, 15);
  EXPECT_EQ(console_.screen().cursor_row(), 8) << "the line itself still ends below row 7";
  ClearScreen(door_);
  EXPECT_EQ(console_.screen().At(24, 77).bg, 1);
}

}  // namespace
}  // namespace door
