#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "door/clock.h"
#include "door/output.h"
#include "door/sysop_keys.h"
#include "fakes/door_fixture.h"
#include "fakes/fake_machine.h"
#include "platform/headless.h"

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
    fakes::FakeMachine<> m;
    m.MakeLocal();
    m.door.caller.UserName = std::string(c.name_length, 'n');
    StartClock(m.door);
    const std::string row = m.console.screen().RowText(24);
    EXPECT_EQ(row.find("Dialupalmanac"), c.title_column - 1) << c.name_length;
    EXPECT_EQ(row.find("(Local)"), 59u) << c.name_length;
    EXPECT_EQ(row.substr(75), " 998 ") << c.name_length;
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

// Every cell of both bars is bright white on blue after a full drawing, and
// the drawing leaves the text area, cursor and colour as the door expects.
TEST_F(StatusTest, BothBarsCellForCell) {
  MakeRemote();
  StartClock(door_);
  const platform::ScreenBuffer& screen = console_.screen();
  std::string keys = " [ALT-D]=Drop to DOS   [F10]=Return to BBS      [F7]=Chat";
  EXPECT_EQ(Row(25), keys + std::string(80 - keys.size(), ' '));
  EXPECT_EQ(Row(24), " Test Caller" + std::string(17, ' ') + "Dialupalmanac 4.10" +
                         std::string(12, ' ') + "(2400)" + std::string(10, ' ') + " 29 " + " ");
  for (int row : {24, 25}) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(screen.At(row, column).fg, 15) << row << "," << column;
      ASSERT_EQ(screen.At(row, column).bg, 1) << row << "," << column;
    }
  }
  EXPECT_EQ(screen.viewport_top(), 1);
  EXPECT_EQ(screen.viewport_bottom(), 23);
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(screen.fore(), 14);
  EXPECT_EQ(door_.status.minutes_shown, " 29");
}

// Every drawing sends the caller the yellow code, 79 blanks and a line end;
// the first of the run (in normal intensity) frames them in reset and bold.
TEST_F(StatusTest, DrawingSendsTheCallerOneBlankLine) {
  const std::string blanks(79, ' ');
  MakeRemote();
  door_.out.bright = false;  // as a call starts
  serial_.ClearSent();
  StartClock(door_);
  EXPECT_EQ(serial_.Sent(), "\x1b[0m\x1b[33;40m" + blanks + "\x1b[1m\r\n");

  serial_.ClearSent();
  DrawStatusLines(door_);
  EXPECT_EQ(serial_.Sent(), "\x1b[33;40m" + blanks + "\r\n");

  DisableAnsi(door_);
  serial_.ClearSent();
  DrawStatusLines(door_);
  EXPECT_EQ(serial_.Sent(), blanks + "\r\n");
}

// The minutes field is five columns, 76-80: the number with its leading
// blank (or minus) and a trailing blank while that fits; numbers that do not
// fit show as the nearest that does, never as cut digits.
TEST_F(StatusTest, MinutesFieldWidths) {
  struct Case {
    long minutes;
    const char* field;
  };
  const Case cases[] = {
      {998, " 998 "},  {29, " 29  "},     {0, " 0   "},       {-5, "-5   "},
      {1440, " 1440"}, {123456, " 9999"}, {-123456, "-9999"},
  };
  for (const Case& c : cases) {
    fakes::FakeMachine<> m;
    m.MakeRemote();
    m.door.clock.started = false;                    // no time-limit end for the negative ones
    m.door.clock.deadline = 43200 + c.minutes * 60;  // the clock stands at 12:00:00
    DrawStatusLines(m.door);
    const platform::ScreenBuffer& screen = m.console.screen();
    EXPECT_EQ(screen.RowText(24).substr(75), c.field) << c.minutes;
    EXPECT_EQ(fakes::Trimmed(screen, 23), "") << c.minutes << ": nothing scrolled";
    EXPECT_EQ(screen.RowText(25).substr(0, 8), " [ALT-D]") << c.minutes;
  }
}

// A refresh writes black on bright white into columns 76-79 (a four-digit
// number reaches 80), puts the cursor back, and leaves the line that follows
// in light cyan; the rest of the bars keeps its colours. Without a change of
// minute nothing is redrawn and the colour in force stays.
TEST_F(StatusTest, RefreshColoursCursorAndFollowingLine) {
  MakeLocal();
  StartClock(door_);
  platform::ScreenBuffer& screen = console_.screen();

  SetColor(door_, 12, "x");
  SendLine(door_, "y");  // same minute: no refresh
  EXPECT_EQ(screen.At(1, 2).fg, 12);
  EXPECT_EQ(screen.At(24, 76).bg, 1);

  screen.MoveCursor(7, 9);
  clock_.Advance(1);
  SendLine(door_, "abc", LineEnd::kOpen);
  EXPECT_EQ(Row(24).substr(75), " 997 ");
  for (int column = 76; column <= 79; ++column) {
    EXPECT_EQ(screen.At(24, column).fg, 0) << column;
    EXPECT_EQ(screen.At(24, column).bg, 15) << column;
  }
  EXPECT_EQ(screen.At(24, 80).bg, 1);
  EXPECT_EQ(screen.At(24, 75).bg, 1);
  EXPECT_EQ(screen.At(25, 79).bg, 1);
  EXPECT_EQ(Row(7).substr(8, 3), "abc") << "the line went where the cursor was";
  EXPECT_EQ(screen.At(7, 9).fg, 11);
  EXPECT_EQ(screen.At(7, 9).bg, 0);
  EXPECT_EQ(screen.cursor_row(), 7);
  EXPECT_EQ(screen.cursor_column(), 12);
  EXPECT_EQ(screen.viewport_bottom(), 23);
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(door_.status.minutes_shown, " 997");

  // A four-digit number fills the field to column 80, on row 24 only.
  door_.clock.deadline = SecondsOfDay(door_) + 1440 * 60 + 30;
  SendLine(door_);
  EXPECT_EQ(Row(24).substr(75), " 1440");
  EXPECT_EQ(screen.At(24, 80).bg, 15);
  EXPECT_EQ(Row(25).substr(0, 8), " [ALT-D]");
}

// A drop file's name is data: a control character the screen would act on
// (line end, cursor left, bell) shows as a blank and moves nothing.
TEST_F(StatusTest, ControlCharactersInFieldsStayOnTheRow) {
  MakeRemote();
  door_.caller.UserName = "Bad\r\rName\x1d\x07";
  door_.caller.RateText = "24\r00";
  door_.clock.deadline = 43200 + 29 * 60;
  DrawStatusLines(door_);
  EXPECT_EQ(Row(24).substr(0, 12), " Bad  Name  ");
  EXPECT_EQ(Row(24).find("Dialupalmanac 4.10"), 29u);
  EXPECT_EQ(Row(24).substr(59, 7), "(24 00)");
  EXPECT_EQ(Row(24).substr(75), " 29  ");
  EXPECT_EQ(Row(25).substr(0, 20), " [ALT-D]=Drop to DOS");
  EXPECT_EQ(Text(23), "") << "nothing scrolled";
}

// A door over a given console, the rest of the machine fakes.
template <typename ConsoleType>
struct Rig {
  fakes::FakeClock clock;
  ConsoleType console;
  fakes::FakeKeyboard keyboard{clock};
  fakes::ScriptedLine serial{clock};
  fakes::MemFiles files;
  fakes::FakeShell shell;
  fakes::FakeSignals signals;
  DoorContext door{{console, keyboard, serial, files, clock, shell, signals, clock}};
  Rig() { fakes::MakeRemoteCaller(door, serial); }
};

// What the door reads back from its screen.
struct Answers {
  int row, column, fore, back, top, bottom;
  bool visible;
  bool operator==(const Answers&) const = default;
};

Answers AnswersOf(const platform::ScreenBuffer& s) {
  return {s.cursor_row(),   s.cursor_column(),   s.fore(),          s.back(),
          s.viewport_top(), s.viewport_bottom(), s.cursor_visible()};
}

// The headless console keeps no cells, yet after every step of a call its
// cursor, colour and viewport are those of a screen that keeps them: the
// status lines, scrolling, wrapping, control characters, the minutes field
// put back in place, a cursor position, and the carrier message's row.
TEST(HeadlessScreenTest, KeepsNoCellsButTheSameAnswers) {
  struct Step {
    const char* name;
    std::function<void(DoorContext&, fakes::FakeClock&, fakes::ScriptedLine&)> run;
  };
  const Step steps[] = {
      {"status lines",
       [](DoorContext& d, fakes::FakeClock&, fakes::ScriptedLine&) { StartClock(d); }},
      {"lines that scroll",
       [](DoorContext& d, fakes::FakeClock&, fakes::ScriptedLine&) {
         for (int i = 0; i < 40; ++i) {
           SendLine(d, "line " + std::to_string(i));
         }
       }},
      {"a text over three rows",
       [](DoorContext& d, fakes::FakeClock&, fakes::ScriptedLine&) {
         SetColor(d, 12, std::string(79, 'a') + std::string(81, 'b') + "c");
       }},
      {"a row filled to column 80",
       [](DoorContext& d, fakes::FakeClock&, fakes::ScriptedLine&) {
         SendText(d, std::string(80, 'x'));
       }},
      {"control characters",
       [](DoorContext& d, fakes::FakeClock&, fakes::ScriptedLine&) {
         SendLine(d, std::string("ab\x1d\x1d\x1d\x07z\rnext\r") + std::string(85, 'q'),
                  LineEnd::kOpen);
       }},
      {"the minutes field redrawn",
       [](DoorContext& d, fakes::FakeClock& clock, fakes::ScriptedLine&) {
         clock.Advance(61);
         SetBackground(d, 4, "after a minute");
         SendLine(d);
       }},
      {"a cursor position",
       [](DoorContext& d, fakes::FakeClock&, fakes::ScriptedLine&) {
         PositionCursor(d, 12, 70);
         SendText(d, "0123456789abcdef");
       }},
      {"the carrier message",
       [](DoorContext& d, fakes::FakeClock&, fakes::ScriptedLine& serial) {
         serial.HangUp();
         FlushOutput(d);  // where a hang-up shows
         EXPECT_THROW(SendText(d, "lost"), DoorExit);
       }},
  };
  Rig<fakes::FakeConsole> kept;
  Rig<platform::HeadlessConsole> headless;
  for (const Step& step : steps) {
    step.run(kept.door, kept.clock, kept.serial);
    step.run(headless.door, headless.clock, headless.serial);
    EXPECT_EQ(AnswersOf(headless.console.screen()), AnswersOf(kept.console.screen())) << step.name;
    EXPECT_EQ(headless.serial.Sent(), kept.serial.Sent()) << step.name;
    int kept_rows = 0;
    for (int row = 1; row <= platform::kScreenRows; ++row) {
      kept_rows += kept.console.screen().RowText(row) != std::string(80, ' ') ? 1 : 0;
      EXPECT_EQ(headless.console.screen().RowText(row), std::string(80, ' '))
          << step.name << ", row " << row;
    }
    EXPECT_GT(kept_rows, 0) << step.name;
  }
}

}  // namespace
}  // namespace door
