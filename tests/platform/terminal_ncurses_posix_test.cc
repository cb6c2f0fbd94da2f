#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include "platform/keyboard.h"
#include "platform/posix/clock_posix.h"
#include "platform/posix/terminal_ncurses.h"
#include "posix_test_util.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

// A sysop's terminal: an 80x25 pseudo-terminal whose screen side is read as
// fast as the door writes to it, and whose keyboard side the test types on.
class SysopPty {
 public:
  SysopPty() {
    ok_ = ::openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0;
    if (!ok_) {
      return;
    }
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(slave_, TIOCSWINSZ, &size);
    reader_ = std::thread([fd = master_] {
      char buffer[4096];
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~SysopPty() {
    if (!ok_) {
      return;
    }
    ::close(slave_);
    reader_.join();  // the read ends once the slave is closed
    ::close(master_);
  }
  SysopPty(const SysopPty&) = delete;
  SysopPty& operator=(const SysopPty&) = delete;

  bool ok() const { return ok_; }
  int slave() const { return slave_; }
  bool Type(std::string_view keys) const {
    return ::write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }
  // True once typed bytes can be read on the door's side.
  bool KeysArrive(milliseconds within) const {
    pollfd p{slave_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(within.count())) == 1;
  }

 private:
  bool ok_ = false;
  int master_ = -1;
  int slave_ = -1;
  std::thread reader_;
};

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
  SysopPty pty;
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
      out.typed = pty.Type(rows[r].keys) && pty.KeysArrive(milliseconds(5000));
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
