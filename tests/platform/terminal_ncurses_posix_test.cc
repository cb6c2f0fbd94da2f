#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/posix/clock_posix.h"
#include "platform/posix/terminal_ncurses.h"
#include "posix_test_util.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

// Types `keys` on the sysop's terminal; true once they can be read on the
// door's side.
bool TypeAndWait(const posix_test::DrainedPty& pty, std::string_view keys) {
  if (::write(pty.master(), keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    return false;
  }
  pollfd p{pty.slave(), POLLIN, 0};
  return ::poll(&p, 1, 5000) == 1;
}

// A poll point's clock that moves on one millisecond each time it is read,
// as poll points come while a long listing is drawn. It starts from the
// steady clock, which ReadKey reads for itself, and stays ahead of it.
struct SteppingReading : SteadyReading {
  milliseconds now = SteadyMilliseconds();
  milliseconds Now() override { return now += milliseconds(1); }
};

// Keys the sysop presses while the door draws a long listing, never waiting:
// each is acted on at a poll point within a few milliseconds of the poll
// points' clock after it reaches the terminal, and never reaches input.
TEST(NcursesTerminal, SysopKeyDuringALongListingIsTakenSoon) {
  struct Row {
    const char* name;
    const char* keys;
    SysopKey want;
  };
  const Row rows[] = {
      {.name = "F10", .keys = "\x1b[21~", .want = SysopKey::kKickBack},
      {.name = "F7", .keys = "\x1b[18~", .want = SysopKey::kChat},
      {.name = "Alt-D",
       .keys = "\x1b"
               "d",
       .want = SysopKey::kShell},
  };
  // What each press came to. The checks come after the terminal is given
  // back: until then this process's output is the pseudo-terminal.
  struct Seen {
    bool quiet_before = false;
    bool typed = false;
    SysopKey key = SysopKey::kNone;
    long long after_ms = -1;  // by the poll points' clock
    SysopKey again = SysopKey::kNone;
    std::string read;
  };
  Seen seen[std::size(rows)];
  posix_test::DrainedPty pty;
  ASSERT_TRUE(pty.ok());
  ::setenv("TERM", "xterm-256color", 1);
  {
    posix_test::StdioSwap swap(pty.slave(), pty.slave());
    ASSERT_TRUE(swap.ok());
    NcursesTerminal terminal;
    terminal.ArmSysopKeys(true, true, true);
    SteppingReading reading;
    int line = 0;
    // One record of the listing: a few lines, a poll point after each.
    auto draw_record = [&] {
      SysopKey key = SysopKey::kNone;
      for (int i = 0; i < 4 && key == SysopKey::kNone; ++i) {
        terminal.screen().WriteLine("BBS Name:     The Harbour Lights BBS " +
                                    std::to_string(++line));
        key = terminal.TakeSysopKeyAt(reading);
      }
      if (line % 40 == 0) {
        terminal.Present();
      }
      return key;
    };
    for (std::size_t r = 0; r < std::size(rows); ++r) {
      Seen& out = seen[r];
      out.quiet_before = true;
      // A different stretch of drawing before each press, so presses fall at
      // different places between the terminal's looks.
      for (std::size_t i = 0; i < 103 + 14 * r; ++i) {
        out.quiet_before = draw_record() == SysopKey::kNone && out.quiet_before;
      }
      out.typed = TypeAndWait(pty, rows[r].keys);
      milliseconds arrived = reading.now;
      for (int i = 0; i < 1000 && out.key == SysopKey::kNone; ++i) {
        out.key = draw_record();
      }
      out.after_ms = (reading.now - arrived).count();
      out.again = terminal.TakeSysopKeyAt(reading);
      out.read = terminal.ReadKey();
    }
    terminal.Shutdown();
  }
  for (std::size_t r = 0; r < std::size(rows); ++r) {
    const Row& row = rows[r];
    EXPECT_TRUE(seen[r].quiet_before) << row.name << ": a key before any was pressed";
    ASSERT_TRUE(seen[r].typed) << row.name;
    EXPECT_EQ(seen[r].key, row.want) << row.name;
    // The clock moves on a millisecond a poll point: the look that falls due
    // comes one poll point late at worst.
    EXPECT_LE(seen[r].after_ms, NcursesTerminal::kSysopKeyLook.count() + 1)
        << row.name << ": taken late";
    EXPECT_EQ(seen[r].again, SysopKey::kNone) << row.name << ": taken twice";
    EXPECT_EQ(seen[r].read, "") << row.name << ": reached input";
  }
}

}  // namespace
}  // namespace platform
