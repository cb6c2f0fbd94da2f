#include "door/output.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "door/clock.h"
#include "door/sysop_keys.h"
#include "fakes/door_fixture.h"

namespace door {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kClear = "\x1b[2J";
constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kRed = "\x1b[31;40m";
constexpr std::string_view kCyan = "\x1b[36;40m";
constexpr std::string_view kYellow = "\x1b[33;40m";
constexpr std::string_view kRedBack = "\x1b[41m";

class OutputTest : public fakes::DoorTest {};

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) {
    out += p;
  }
  return out;
}

// The normal-intensity request frames one text with reset and bold, and shows
// it locally in the dark variant of the colour.
TEST_F(OutputTest, NormalIntensityFramesOneText) {
  MakeRemote();
  SetColor(door_, 12, "x", Intensity::kNormal);
  EXPECT_EQ(serial_.Sent(), Cat({kReset, kRed, "x", kBold}));
  EXPECT_EQ(console_.screen().At(1, 1).ch, 'x');
  EXPECT_EQ(console_.screen().At(1, 1).fg, 4);
  EXPECT_EQ(door_.out.foreground, 12);
  EXPECT_TRUE(door_.out.bright);
  EXPECT_TRUE(door_.out.pending_text.empty());
  EXPECT_TRUE(door_.out.pending_code.empty());

  // The next text is bright again.
  serial_.ClearSent();
  SetColor(door_, 12, "y");
  EXPECT_EQ(serial_.Sent(), Cat({kRed, "y"}));
  EXPECT_EQ(console_.screen().At(1, 2).fg, 12);
}

// The first text of a run is in normal intensity, whatever asks for it.
TEST_F(OutputTest, FirstTextOfTheRunIsNormal) {
  MakeRemote();
  door_.out.bright = false;  // as a call starts
  SendText(door_, "z");
  EXPECT_EQ(serial_.Sent(), Cat({kReset, "z", kBold}));
  EXPECT_EQ(console_.screen().At(1, 1).fg, 7);
  EXPECT_TRUE(door_.out.bright);
}

// Selecting a colour with nothing to write sends only its code, or nothing at
// all with the table empty, and changes the local colour either way.
TEST_F(OutputTest, SelectColourWithEmptyText) {
  MakeRemote();
  SetColor(door_, 14);
  EXPECT_EQ(serial_.Sent(), kYellow);
  EXPECT_EQ(console_.screen().fore(), 14);

  serial_.ClearSent();
  DisableAnsi(door_);
  SetColor(door_, 11);
  EXPECT_EQ(serial_.Sent(), "");
  EXPECT_EQ(console_.screen().fore(), 11);
}

// A background selection stays local; the caller's foreground codes always
// carry a black background.
TEST_F(OutputTest, BackgroundKeptLocallyWhileCallerGetsBlack) {
  MakeRemote();
  SetBackground(door_, 4);
  SetColor(door_, 11, "y");
  EXPECT_EQ(serial_.Sent(), Cat({kRedBack, kCyan, "y"}));
  EXPECT_EQ(console_.screen().At(1, 1).bg, 4);
  EXPECT_EQ(console_.screen().At(1, 1).fg, 11);
}

// The cursor sequence stays pending after PositionCursor, so the next line
// sends it again ahead of its text.
TEST_F(OutputTest, PositionCursorThenSendLineSendsSequenceTwice) {
  MakeRemote();
  PositionCursor(door_, 3, 11);
  EXPECT_EQ(console_.screen().cursor_row(), 3);
  EXPECT_EQ(console_.screen().cursor_column(), 11);
  SendLine(door_, "hi");
  EXPECT_EQ(serial_.Sent(), "\x1b[3;11H\x1b[3;11Hhi\r\n");
  EXPECT_EQ(console_.screen().RowText(3).substr(10, 2), "hi");
}

TEST_F(OutputTest, PositionCursorWithoutAnsiMovesNothing) {
  MakeRemote(/*ansi=*/false);
  console_.screen().MoveCursor(5, 5);
  PositionCursor(door_, 3, 11);
  EXPECT_EQ(serial_.Sent(), "");
  EXPECT_EQ(console_.screen().cursor_row(), 5);
  EXPECT_EQ(console_.screen().cursor_column(), 5);
}

// With the code table empty and ANSI off, nothing any routine writes carries
// an escape, while the local screen still follows the colours.
TEST_F(OutputTest, NoEscapeReachesCallerWithTableEmpty) {
  MakeRemote(/*ansi=*/false);
  ClearScreen(door_);
  for (int c = 9; c <= 15; ++c) {
    SetColor(door_, c, "f", c % 2 == 0 ? Intensity::kNormal : Intensity::kBright);
  }
  for (int b = 0; b <= 7; ++b) {
    SetBackground(door_, b, "b");
  }
  SendLine(door_, "line");
  PositionCursor(door_, 2, 2);
  AnnounceBoth(door_, "note");
  EXPECT_EQ(serial_.Sent().find('\x1b'), std::string::npos);
  EXPECT_NE(serial_.Sent().find("line\r\n"), std::string::npos);
}

// An empty line is CR LF to the caller and a new row locally; an empty text
// left open writes nothing on either side, but the checks still run.
TEST_F(OutputTest, SendLineEndsOrLeavesTheLineOpen) {
  MakeRemote();
  SendLine(door_);
  EXPECT_EQ(serial_.Sent(), "\r\n");
  EXPECT_EQ(console_.screen().cursor_row(), 2);

  serial_.ClearSent();
  SendLine(door_, "", LineEnd::kOpen);
  EXPECT_EQ(serial_.Sent(), "");
  EXPECT_EQ(console_.screen().cursor_row(), 2);
  EXPECT_EQ(console_.screen().cursor_column(), 1);

  door_.clock.deadline = 0;  // long past: the check inside SendLine must end the call
  auto reason = RunToExit([&] { SendLine(door_, "", LineEnd::kOpen); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kTimeUp);
  EXPECT_EQ(serial_.Sent(), "TIME LIMIT EXCEEDED!\r\n");
}

// On a local call nothing reaches the line, and a pending prefix survives
// SendLine until the next SendText empties it.
TEST_F(OutputTest, LocalCallSendsNothingAndKeepsPrefix) {
  MakeLocal();
  EnableAnsi(door_);
  door_.caller.ansi = true;
  serial_.Open("COM1:2400,N,8,1");
  PositionCursor(door_, 4, 1);
  SendLine(door_, "local");
  EXPECT_EQ(door_.out.pending_code, "\x1b[4;1H");
  SendText(door_, "");
  EXPECT_EQ(door_.out.pending_code, "");
  EXPECT_EQ(serial_.Sent(), "");
  EXPECT_EQ(console_.screen().RowText(4).substr(0, 5), "local");
}

// ClearScreen: the clear code and cursor home, then the status-line
// drawing's yellow code, 79 blanks and a line end; locally the status rows,
// cursor home, yellow.
TEST_F(OutputTest, ClearScreenRedrawsStatusLines) {
  MakeRemote();
  ClearScreen(door_);
  EXPECT_EQ(serial_.Sent(), Cat({kClear, kHome, kYellow, std::string(79, ' '), "\r\n"}));
  EXPECT_EQ(console_.screen().cursor_row(), 1);
  EXPECT_EQ(console_.screen().cursor_column(), 1);
  EXPECT_EQ(console_.screen().fore(), 14);
  EXPECT_EQ(Text(25), " [ALT-D]=Drop to DOS   [F10]=Return to BBS      [F7]=Chat");
  EXPECT_EQ(console_.screen().At(25, 80).bg, 1);
  EXPECT_EQ(console_.screen().At(24, 80).bg, 1);
  EXPECT_EQ(console_.screen().viewport_bottom(), 23);

  // With the code table empty neither the clear nor the home goes out.
  serial_.ClearSent();
  DisableAnsi(door_);
  ClearScreen(door_);
  EXPECT_EQ(serial_.Sent(), std::string(79, ' ') + "\r\n");
}

TEST_F(OutputTest, CenterTextPadding) {
  struct Case {
    std::size_t length;
    std::size_t blanks;
  };
  for (Case c : {Case{0, 40}, Case{33, 23}, Case{34, 23}, Case{79, 0}, Case{80, 0}, Case{81, 0}}) {
    EXPECT_EQ(CenterText(std::string(c.length, 'x')),
              std::string(c.blanks, ' ') + std::string(c.length, 'x'))
        << "length " << c.length;
  }
}

// AnnounceBoth writes its own text and leaves the output state alone.
TEST_F(OutputTest, AnnounceBothLeavesOutputState) {
  MakeRemote();
  door_.out.pending_text = "pending";
  door_.out.pending_code = std::string(kRed);
  AnnounceBoth(door_, "Notice");
  EXPECT_EQ(serial_.Sent(), "Notice\r\n");
  EXPECT_EQ(door_.out.pending_text, "pending");
  EXPECT_EQ(door_.out.pending_code, kRed);
  EXPECT_EQ(Text(1), "Notice");
}

// A poll point reads the clock once: its sysop-key poll and every time check
// of its routine (minutes field, time limit, warning) share that reading,
// which the keyboard is given too. A routine called by another has a poll
// point, and so a reading, of its own; a batch written out in the middle is
// timed by a reading of its own.
TEST_F(OutputTest, OneClockReadingPerPollPoint) {
  struct Case {
    const char* name;
    std::function<void(DoorContext&)> routine;
    int poll_points;
    int readings;
    bool warns = true;  // runs a SendLine, whose checks share the reading
  };
  const Case cases[] = {
      {.name = "SendLine",
       .routine = [](DoorContext& d) { SendLine(d); },
       .poll_points = 1,
       .readings = 1},
      {.name = "SendText",
       .routine = [](DoorContext& d) { SendText(d, ""); },
       .poll_points = 1,
       .readings = 1,
       .warns = false},
      // The colour selector and the SendText it ends with.
      {.name = "SetColor",
       .routine = [](DoorContext& d) { SetColor(d, 14); },
       .poll_points = 2,
       .readings = 2,
       .warns = false},
      // Its SendText, then the status lines: minutes, selector, SendText, SendLine.
      {.name = "ClearScreen",
       .routine = [](DoorContext& d) { ClearScreen(d); },
       .poll_points = 5,
       .readings = 6},
      // Two routines one after the other: each reads the time of its own.
      {.name = "SendLine twice",
       .routine =
           [](DoorContext& d) {
             SendLine(d);
             SendLine(d);
           },
       .poll_points = 2,
       .readings = 2},
      {.name = "SendLine of a batch",
       .routine = [](DoorContext& d) { SendLine(d, std::string(kOutputBatch, 'x')); },
       .poll_points = 1,
       .readings = 2},
  };
  for (const Case& c : cases) {
    MakeRemote();
    ArmSysopKeys(door_);
    // Minutes left change, and the warning is due: every check has work.
    door_.clock.deadline = SecondsOfDay(door_) + 150;
    door_.status.minutes_shown = "";
    door_.clock.warning_armed = true;
    keyboard_.looked_at.clear();
    int before = clock_.reads();
    c.routine(door_);
    EXPECT_EQ(clock_.reads() - before, c.readings) << c.name;
    EXPECT_EQ(keyboard_.looked_at.size(), static_cast<std::size_t>(c.poll_points)) << c.name;
    for (long long at : keyboard_.looked_at) {
      EXPECT_EQ(at, clock_.now_ms()) << c.name;
    }
    EXPECT_EQ(door_.clock.warning_armed, !c.warns) << c.name;
  }
}

// Time that passes between two routines is seen by the second: a reading
// lasts no longer than the routine that took it.
TEST_F(OutputTest, ClockReadingEndsWithItsRoutine) {
  MakeRemote();
  door_.clock.deadline = SecondsOfDay(door_) + 10;
  SendLine(door_);
  clock_.Advance(11);
  auto reason = RunToExit([&] { SendLine(door_); });
  EXPECT_EQ(reason, ExitReason::kTimeUp);
}

// Batch after batch of a long listing goes to the caller as it fills, but
// the local screen is drawn again only once kPresentInterval has passed, and
// always before the door waits.
TEST_F(OutputTest, LocalScreenShownAtMostEveryIntervalDuringBatches) {
  struct Case {
    const char* name;
    double seconds_between_batches;
    int presents_during;
  };
  const Case cases[] = {
      {.name = "no time passes", .seconds_between_batches = 0, .presents_during = 1},
      {.name = "a while between batches",
       .seconds_between_batches = 2.0 * static_cast<double>(kPresentInterval.count()) / 1000,
       .presents_during = 8},
  };
  for (const Case& c : cases) {
    MakeRemote();
    serial_.ClearSent();
    door_.out.presented = false;
    int before = console_.presents;
    for (int batch = 0; batch < 8; ++batch) {
      SendLine(door_, std::string(kOutputBatch - 2, 'a' + static_cast<char>(batch)));
      clock_.Advance(c.seconds_between_batches);
    }
    EXPECT_EQ(console_.presents - before, c.presents_during) << c.name;
    EXPECT_EQ(serial_.Unflushed().size(), 0u) << c.name;
    FlushOutput(door_);
    EXPECT_TRUE(console_.shown == console_.screen()) << c.name;
  }
}

// A batch is cut right after the piece of a text that fills it (reset,
// colour, text, bold), and the local screen shown there is as far as the
// text had got: written after its bytes went to the line, before its bold.
TEST_F(OutputTest, BatchCutAfterThePieceThatFillsIt) {
  struct Case {
    const char* name;
    std::size_t room;  // bytes left before the batch is full
    std::size_t cut;   // bytes of the text's that go before the cut
    bool text_shown;
  };
  const Case cases[] = {
      {.name = "in the reset", .room = 2, .cut = 4, .text_shown = false},
      {.name = "in the colour", .room = 6, .cut = 12, .text_shown = false},
      {.name = "in the text", .room = 14, .cut = 16, .text_shown = false},
      {.name = "in the bold", .room = 18, .cut = 20, .text_shown = true},
      {.name = "filled by the bold", .room = 20, .cut = 20, .text_shown = true},
      {.name = "not reached", .room = 21, .cut = 0, .text_shown = false},
  };
  for (const Case& c : cases) {
    MakeRemote();
    FlushOutput(door_);
    serial_.ClearSent();
    door_.out.presented = false;
    int presents = console_.presents;
    int row = console_.screen().cursor_row();
    int column = console_.screen().cursor_column();
    SendToCaller(door_, std::string(kOutputBatch - c.room, '.'));
    SetColor(door_, 12, "text", Intensity::kNormal);
    EXPECT_EQ(serial_.Sent(),
              std::string(kOutputBatch - c.room, '.') + Cat({kReset, kRed, "text", kBold}))
        << c.name;
    std::size_t flushed = serial_.Sent().size() - serial_.Unflushed().size();
    EXPECT_EQ(flushed, c.cut == 0 ? 0 : kOutputBatch - c.room + c.cut) << c.name;
    EXPECT_EQ(console_.presents - presents, c.cut == 0 ? 0 : 1) << c.name;
    if (c.cut != 0) {
      EXPECT_EQ(console_.shown.At(row, column).ch == 't', c.text_shown) << c.name;
    }
  }
}

}  // namespace
}  // namespace door
