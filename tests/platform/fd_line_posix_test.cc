// What every caller's line over descriptors shares, run against each of
// them: a serial line on a pseudo-terminal, standard input and output on
// pipes, a telnet socket, and a telnet socket read as UTF-8.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "platform/caller_line.h"
#include "platform/posix/line_io.h"
#include "platform/posix/serial_posix.h"
#include "platform/posix/signals_posix.h"
#include "platform/posix/stdio_line.h"
#include "platform/posix/telnet_line.h"
#include "platform/receive_queue.h"
#include "platform/utf8_line.h"
#include "posix_test_util.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Writes all of `bytes` to `fd`, waiting for room; false once the other end
// has gone.
bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) {
      n = ::write(fd, bytes, size);
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The memory this process holds now, in bytes.
long ResidentBytes() {
  long pages = 0;
  long resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) {
    return -1;
  }
  int got = std::fscanf(statm, "%ld %ld", &pages, &resident);
  std::fclose(statm);
  return got == 2 ? resident * ::sysconf(_SC_PAGESIZE) : -1;
}

// A serial line on the slave of a pseudo-terminal pair mapped as COM1; the
// caller is at the master.
struct SerialPty {
  SerialPty() {
    if (::openpty(&caller_in, &slave, nullptr, nullptr, nullptr) != 0) {
      return;
    }
    caller_out = caller_in;
    char name[256];
    if (::ttyname_r(slave, name, sizeof name) != 0) {
      return;
    }
    PortMap ports;
    ports.Map("COM1", name);
    serial.emplace(ports, "");
    serial->Open("COM1:115200,N,8,1");
  }
  ~SerialPty() {
    serial.reset();
    CloseFd(slave);
    CloseFd(caller_in);
  }

  CallerLine& line() { return *serial; }
  int door_out() const { return slave; }
  void HangUp() { CloseFd(caller_in); }

  int slave = -1;
  int caller_in = -1;   // the caller types here
  int caller_out = -1;  // and reads the door here
  std::optional<PosixSerialLine> serial;
};

// Standard input and output on two pipes.
struct StdioPipes {
  StdioPipes() {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      return;
    }
    door_in = in[0];
    caller_in = in[1];
    caller_out = out[0];
    door_out_fd = out[1];
    stdio.emplace(door_in, door_out_fd);
    stdio->OpenInherited(LineKind::kStdio, 0);
  }
  ~StdioPipes() {
    stdio.reset();
    for (int* fd : {&door_in, &door_out_fd, &caller_in, &caller_out}) {
      CloseFd(*fd);
    }
  }
  CallerLine& line() { return *stdio; }
  int door_out() const { return door_out_fd; }
  void HangUp() {
    CloseFd(caller_in);
    CloseFd(caller_out);
  }

  int door_in = -1;
  int door_out_fd = -1;
  int caller_in = -1;
  int caller_out = -1;
  std::optional<PosixStdioLine> stdio;
};

// A connected socket spoken to with telnet; the door's offer is taken off
// the caller's side.
struct TelnetSocket {
  TelnetSocket() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
      return;
    }
    door = sv[0];
    caller_in = sv[1];
    caller_out = sv[1];
    telnet.OpenInherited(LineKind::kSocket, door);
    posix_test::ReadUpTo(caller_out, 6, milliseconds(2000));
  }
  ~TelnetSocket() {
    telnet.Close();
    CloseFd(door);
    CloseFd(caller_in);
  }
  CallerLine& line() { return telnet; }
  int door_out() const { return door; }
  void HangUp() {
    CloseFd(caller_in);
    caller_out = -1;
  }

  int door = -1;
  int caller_in = -1;
  int caller_out = -1;
  TelnetSocketLine telnet;
};

// The telnet socket of a caller whose terminal speaks UTF-8.
struct TelnetSocketUtf8 : TelnetSocket {
  CallerLine& line() { return utf8; }
  Utf8Line utf8{telnet};
};

template <typename Rig>
class FdLineTest : public ::testing::Test {
 protected:
  // A hang-up signalled by an earlier test would make every write give up.
  void SetUp() override {
    signals_.emplace();
    rig_ = std::make_unique<Rig>();
    ASSERT_GE(rig_->caller_in, 0);
    ASSERT_TRUE(rig_->line().IsOpen());
  }
  void TearDown() override {
    rig_.reset();
    signals_.reset();
  }

  std::optional<PosixSignals> signals_;
  std::unique_ptr<Rig> rig_;
};

using Rigs = ::testing::Types<SerialPty, StdioPipes, TelnetSocket, TelnetSocketUtf8>;
class RigNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    if (std::is_same_v<T, SerialPty>) {
      return "SerialPty";
    }
    if (std::is_same_v<T, StdioPipes>) {
      return "StdioPipes";
    }
    if (std::is_same_v<T, TelnetSocket>) {
      return "TelnetSocket";
    }
    return "TelnetSocketUtf8";
  }
};
TYPED_TEST_SUITE(FdLineTest, Rigs, RigNames);

// A caller who floods the line while the door reads one key a pass, as line
// input does: the line holds no more than kHeldInput, every byte still
// arrives, and the door's memory stays where it was.
TYPED_TEST(FdLineTest, FloodKeepsMemoryFlat) {
  constexpr std::size_t kFlood = 8u << 20;
  CallerLine& line = this->rig_->line();
  const std::string chunk(64 * 1024, 'x');
  // A first round, small enough for any queue, settles whatever the line and
  // the allocator set up once.
  const std::size_t first = 1024;
  ASSERT_TRUE(WriteAll(this->rig_->caller_in, chunk.data(), first));
  std::size_t read = 0;
  const Clock::time_point deadline = Clock::now() + milliseconds(60000);
  auto read_until = [&](std::size_t want) {
    int most = 0;
    while (read < want && Clock::now() < deadline) {
      int waiting = line.Waiting();
      most = std::max(most, waiting);
      if (waiting == 0) {
        pollfd p{line.WaitHandle(), POLLIN, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      if (line.ReadChar() == 'x') {
        ++read;
      }
    }
    return most;
  };
  read_until(first);
  ASSERT_EQ(read, first);
  const long before = ResidentBytes();
  ASSERT_GT(before, 0);

  std::thread caller([&] {
    for (std::size_t sent = 0; sent < kFlood; sent += chunk.size()) {
      if (!WriteAll(this->rig_->caller_in, chunk.data(), chunk.size())) {
        return;
      }
    }
  });
  int most = read_until(first + kFlood);
  caller.join();
  const long after = ResidentBytes();
  EXPECT_EQ(read, first + kFlood) << "every byte of the flood was read";
  EXPECT_LE(most, static_cast<int>(kHeldInput));
  EXPECT_LT(after - before, 3L << 20) << "grew from " << before << " to " << after;
  EXPECT_TRUE(line.CarrierDetect());
}

// What is sent is gathered until Flush, then arrives whole and in order
// however slowly the caller reads: far more than any queue holds.
TYPED_TEST(FdLineTest, LargeOutputArrivesWholeToASlowReader) {
  CallerLine& line = this->rig_->line();
  line.Send("hello, caller");
  EXPECT_FALSE(posix_test::Readable(this->rig_->caller_out)) << "written before Flush";
  line.Flush();
  EXPECT_EQ(posix_test::ReadUpTo(this->rig_->caller_out, 13, milliseconds(2000)), "hello, caller");

  std::string text;
  for (std::size_t i = 0; text.size() < (4u << 20); ++i) {
    text.push_back(static_cast<char>('a' + i % 26));
  }
  std::string seen;
  std::thread caller([&] {
    seen = posix_test::ReadUpTo(this->rig_->caller_out, text.size(), milliseconds(30000));
  });
  for (std::size_t at = 0; at < text.size(); at += 1000) {
    line.Send(std::string_view(text).substr(at, 1000));
  }
  line.Flush();
  caller.join();
  ASSERT_EQ(seen.size(), text.size());
  EXPECT_TRUE(seen == text);
}

// A caller who stops reading fills the queue; a termination request ends the
// wait, the line stays up, and Close then says nothing more.
TYPED_TEST(FdLineTest, HangupSignalEndsASendWaitingForRoom) {
  CallerLine& line = this->rig_->line();
  posix_test::SignalWhenFull bbs(SIGTERM, this->rig_->door_out());
  EXPECT_NO_THROW(line.Send(std::string(1 << 22, 'x')));
  EXPECT_NO_THROW(line.Flush());
  bbs.Join();
  EXPECT_TRUE(this->signals_->HangupRequested());
  EXPECT_TRUE(line.CarrierDetect()) << "the caller's end is still open";
  const Clock::time_point start = Clock::now();
  line.Send("bye");
  line.Close();
  EXPECT_LT(Clock::now() - start, kCloseDrainLimit / 2) << "drained after a hang-up";
  EXPECT_FALSE(line.IsOpen());
}

// A caller who stops reading and then hangs up ends the wait for room at
// once: the wait sleeps until something happens, so the hang-up itself must
// wake it.
TYPED_TEST(FdLineTest, CallerHangingUpEndsAFlushWaitingForRoom) {
  CallerLine& line = this->rig_->line();
  const int door_out = this->rig_->door_out();
  Clock::time_point hung_up{};
  std::thread caller([&] {
    posix_test::SignalWhenFull::WaitUntilFull(door_out, milliseconds(10000));
    // Full a while: the door is asleep in its wait by now.
    std::this_thread::sleep_for(milliseconds(50));
    hung_up = Clock::now();
    this->rig_->HangUp();
  });
  EXPECT_NO_THROW(line.Send(std::string(1 << 22, 'x')));
  EXPECT_NO_THROW(line.Flush());
  const Clock::time_point returned = Clock::now();
  caller.join();
  EXPECT_LT(returned - hung_up, milliseconds(1000)) << "the hang-up did not end the wait";
  EXPECT_FALSE(line.CarrierDetect());
  EXPECT_FALSE(this->signals_->HangupRequested());
}

// Without any signal, what is left at Close waits for room only a while.
TYPED_TEST(FdLineTest, CloseGivesUpOnACallerWhoStoppedReading) {
  CallerLine& line = this->rig_->line();
  ASSERT_TRUE(posix_test::FillOutput(this->rig_->door_out()));
  line.Send("goodbye");
  const Clock::time_point start = Clock::now();
  line.Close();
  EXPECT_LT(Clock::now() - start, kCloseDrainLimit + milliseconds(5000)) << "waited on and on";
  EXPECT_FALSE(line.IsOpen());
}

// Once the caller has gone, the line says so, reads nothing, and output goes
// nowhere without a wait or a failure.
TYPED_TEST(FdLineTest, CallerGoneIsCarrierLoss) {
  CallerLine& line = this->rig_->line();
  this->rig_->HangUp();
  pollfd p{line.WaitHandle(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 5000), 1) << "a hang-up wakes a wait";
  EXPECT_FALSE(line.CarrierDetect());
  EXPECT_EQ(line.Waiting(), 0);
  const Clock::time_point start = Clock::now();
  EXPECT_NO_THROW(line.Send(std::string(1 << 20, 'x')));
  EXPECT_NO_THROW(line.Flush());
  EXPECT_LT(Clock::now() - start, kCloseDrainLimit / 2) << "waited for a caller who is gone";
  EXPECT_FALSE(line.CarrierDetect());
  EXPECT_NO_THROW(line.Close());
  EXPECT_FALSE(line.IsOpen());
}

// The wait for room itself, on a socket the caller does not read: it ends
// at a deadline, on a hang-up signal, when the other side goes, and (where a
// carrier has to be looked at) when the look says it is gone; never before.
TEST(WaitForRoomTest, EndsOnlyWhenThereIsReasonTo) {
  std::optional<PosixSignals> signals;
  signals.emplace();
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  int door = sv[0];
  int caller = sv[1];
  ASSERT_TRUE(posix_test::FillOutput(door));
  // No deadline: the time given is not looked at.
  const auto none = Clock::now();

  // A deadline: reached, not cut short.
  Clock::time_point start = Clock::now();
  EXPECT_EQ(WaitForRoom(door, start + milliseconds(300), true, "test"), Room::kGiveUp);
  EXPECT_GE(Clock::now() - start, milliseconds(300));

  // A carrier that goes while no room comes: looked at while the wait lasts.
  int looks = 0;
  start = Clock::now();
  EXPECT_EQ(WaitForRoom(door, none, false, "test", [&looks] { return ++looks < 3; }), Room::kGone);
  EXPECT_EQ(looks, 3);
  EXPECT_LT(Clock::now() - start, milliseconds(3000));

  // The other side going wakes a wait with nothing to look at.
  std::thread hang_up([caller] {
    std::this_thread::sleep_for(milliseconds(100));
    ::shutdown(caller, SHUT_RDWR);
  });
  start = Clock::now();
  Room room = WaitForRoom(door, none, false, "test");
  hang_up.join();
  EXPECT_LT(Clock::now() - start, milliseconds(2000));
  // Room or not, a write now tells the door the caller is gone.
  if (room == Room::kReady) {
    EXPECT_LT(::send(door, "x", 1, MSG_DONTWAIT | MSG_NOSIGNAL), 0);
  } else {
    EXPECT_EQ(room, Room::kGone);
  }
  ::close(caller);

  // A hang-up signal ends a wait with no deadline, and every wait after it.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ASSERT_TRUE(posix_test::FillOutput(sv[0]));
  {
    posix_test::SignalAfter bbs(SIGHUP, milliseconds(100));
    start = Clock::now();
    EXPECT_EQ(WaitForRoom(sv[0], none, false, "test"), Room::kGiveUp);
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
  }
  EXPECT_EQ(WaitForRoom(sv[0], none, false, "test"), Room::kGiveUp);
  ::close(sv[0]);
  ::close(sv[1]);
  ::close(door);
  // Starts afresh, so the tests after this one in the process write again.
  signals.reset();
  signals.emplace();
}

}  // namespace
}  // namespace platform
