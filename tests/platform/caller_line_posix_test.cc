#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "platform/caller_line.h"
#include "platform/failure.h"
#include "platform/posix/caller_line.h"
#include "platform/posix/signals_posix.h"
#include "posix_test_util.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using posix_test::IsOpenFd;
using posix_test::ReadUpTo;
using posix_test::StdioSwap;
using std::chrono::milliseconds;

// Reads until `text` has come (telnet puts its own bytes before it), or the
// time is up; what came, either way.
std::string ReadUntil(int fd, const std::string& text, milliseconds timeout) {
  std::string got;
  Clock::time_point deadline = Clock::now() + timeout;
  while (got.find(text) == std::string::npos && Clock::now() < deadline) {
    std::string more = ReadUpTo(fd, 1, milliseconds(50));
    got += more;
  }
  return got;
}

// Waits (briefly) until `line` has a character waiting, and reads it.
std::optional<unsigned char> NextChar(CallerLine& line) {
  if (!posix_test::WaitForWaiting(line, 1, milliseconds(2000))) {
    return std::nullopt;
  }
  return line.ReadChar();
}

// The three ways in side by side: a pseudo-terminal mapped as COM1, a
// connected socket, and pipes the test can put in place of standard input
// and output.
class PosixCallerLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signals_.emplace();
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    char name[256];
    ASSERT_EQ(::ttyname_r(slave_, name, sizeof name), 0);
    ports_.Map("COM1", name);
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    socket_ = sv[0];
    peer_ = sv[1];
  }
  void TearDown() override {
    for (int fd : {master_, slave_, socket_, peer_}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
    signals_.reset();
  }

  // Checks that `line` reaches the caller at `caller` both ways.
  static void ExpectBothWays(CallerLine& line, int caller) {
    line.Send("to caller");
    line.Flush();
    std::string seen = ReadUntil(caller, "to caller", milliseconds(1000));
    EXPECT_NE(seen.find("to caller"), std::string::npos) << seen;
    ASSERT_EQ(::write(caller, "k", 1), 1);
    EXPECT_EQ(NextChar(line), std::optional<unsigned char>('k'));
  }

  std::optional<PosixSignals> signals_;
  int master_ = -1;
  int slave_ = -1;
  int socket_ = -1;
  int peer_ = -1;
  PortMap ports_;
};

TEST_F(PosixCallerLineTest, BeforeAnyOpenItIsTheClosedSerialLine) {
  PosixCallerLine line(ports_);
  EXPECT_EQ(line.CarrierWatchInterval(), milliseconds(0));
  posix_test::ExpectInert(line);
}

TEST_F(PosixCallerLineTest, OpenGoesToTheSerialLine) {
  PosixCallerLine line(ports_);
  line.Open("COM1:2400,N,8,1");
  ASSERT_TRUE(line.IsOpen());
  int fd = line.WaitHandle();
  EXPECT_GE(fd, 0);
  EXPECT_NE(fd, slave_) << "the port is opened by its name";
  EXPECT_TRUE(line.CarrierDetect());
  ExpectBothWays(line, master_);
  line.Close();
  EXPECT_FALSE(line.IsOpen());
  EXPECT_FALSE(IsOpenFd(fd)) << "the serial line's own descriptor stays open";

  try {
    line.Open("COM9:2400,N,8,1");
    ADD_FAILURE() << "opened an unmapped port";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kDeviceUnavailable);
  }
}

TEST_F(PosixCallerLineTest, HandedOverSocketGoesToTheTelnetLine) {
  PosixCallerLine line(ports_);
  line.OpenInherited(LineKind::kSocket, socket_);
  ASSERT_TRUE(line.IsOpen());
  EXPECT_EQ(line.WaitHandle(), socket_);
  ExpectBothWays(line, peer_);
  line.Close();
  EXPECT_FALSE(line.IsOpen());
  EXPECT_TRUE(IsOpenFd(socket_)) << "the BBS's socket was closed";
}

TEST_F(PosixCallerLineTest, HandedOverStdioGoesToStandardInputAndOutput) {
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // Nothing is checked while the swap holds: a failure printed then would
  // go down the pipe.
  bool swapped = false;
  bool opened = false;
  int handle = -2;
  std::string seen;
  std::optional<unsigned char> typed;
  bool open_after_close = true;
  {
    StdioSwap swap(in[0], out[1]);
    swapped = swap.ok();
    if (swapped) {
      PosixCallerLine line(ports_);
      line.OpenInherited(LineKind::kStdio, -1);
      opened = line.IsOpen();
      handle = line.WaitHandle();
      line.Send("to caller");
      line.Flush();
      seen = ReadUpTo(out[0], 9, milliseconds(1000));
      if (::write(in[1], "k", 1) == 1) {
        typed = NextChar(line);
      }
      line.Close();
      open_after_close = line.IsOpen();
    }
  }
  for (int fd : {in[0], in[1], out[0], out[1]}) {
    ::close(fd);
  }
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(opened);
  EXPECT_EQ(handle, STDIN_FILENO);
  EXPECT_EQ(seen, "to caller");
  EXPECT_EQ(typed, std::optional<unsigned char>('k'));
  EXPECT_FALSE(open_after_close);
}

// Opening one way after another closes what was open before, so no line is
// left behind; everything then follows the newest.
TEST_F(PosixCallerLineTest, NewOpenClosesTheLineBefore) {
  PosixCallerLine line(ports_);
  line.Open("COM1:2400,N,8,1");
  int serial_fd = line.WaitHandle();
  ASSERT_GE(serial_fd, 0);

  line.OpenInherited(LineKind::kSocket, socket_);
  EXPECT_FALSE(IsOpenFd(serial_fd)) << "the serial line stayed open";
  EXPECT_EQ(line.WaitHandle(), socket_);
  ExpectBothWays(line, peer_);

  line.Open("COM1:9600,N,8,1");
  EXPECT_TRUE(IsOpenFd(socket_));
  EXPECT_NE(line.WaitHandle(), socket_);
  line.Send("after");
  line.Flush();
  EXPECT_EQ(ReadUpTo(master_, 5, milliseconds(1000)), "after");
  // The socket line is closed: nothing more reaches its peer.
  pollfd p{peer_, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 20), 0);
}

// A port comes by its name and settings only; refusing to take one over
// leaves the open line as it was.
TEST_F(PosixCallerLineTest, PortHandedOverIsRefused) {
  PosixCallerLine line(ports_);
  line.OpenInherited(LineKind::kSocket, socket_);
  try {
    line.OpenInherited(LineKind::kPort, 3);
    ADD_FAILURE() << "took a port over";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kDeviceUnavailable);
  }
  EXPECT_TRUE(line.IsOpen());
  EXPECT_EQ(line.WaitHandle(), socket_);
}

// A socket that is no socket fails on the telnet line, which is then the
// one in use, closed.
TEST_F(PosixCallerLineTest, FailedHandOverLeavesNoLineOpen) {
  PosixCallerLine line(ports_);
  line.Open("COM1:2400,N,8,1");
  int serial_fd = line.WaitHandle();
  try {
    line.OpenInherited(LineKind::kSocket, master_);
    ADD_FAILURE() << "took a terminal for a socket";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kDeviceUnavailable);
  }
  EXPECT_FALSE(line.IsOpen());
  EXPECT_EQ(line.WaitHandle(), -1);
  EXPECT_FALSE(IsOpenFd(serial_fd));
  EXPECT_TRUE(IsOpenFd(master_));
}

}  // namespace
}  // namespace platform
