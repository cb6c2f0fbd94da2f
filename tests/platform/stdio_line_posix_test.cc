#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/caller_line.h"
#include "platform/failure.h"
#include "platform/posix/signals_posix.h"
#include "platform/posix/stdio_line.h"
#include "posix_test_util.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using posix_test::AllByteValues;
using posix_test::IsOpenFd;
using posix_test::Readable;
using posix_test::ReadUpTo;
using posix_test::StdioSwap;
using std::chrono::milliseconds;

int OpenFdCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// The state a BBS may leave a session's terminal in: cooked, echoing, with
// CR turned into NL, the eighth bit stripped, flow control and signal keys.
void MakeCooked(int fd) {
  termios t{};
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  t.c_iflag |= ICRNL | IXON | IXOFF | ISTRIP | BRKINT;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ECHO | ECHOE | ECHOK | ECHOCTL | ICANON | ISIG | IEXTEN;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 5;
  ::cfsetispeed(&t, B9600);
  ::cfsetospeed(&t, B9600);
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
}

termios ModesOf(int fd) {
  termios t{};
  EXPECT_EQ(::tcgetattr(fd, &t), 0) << std::strerror(errno);
  return t;
}

// Every field, so that nothing Open changed is left behind.
void ExpectSameModes(const termios& now, const termios& before) {
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
  EXPECT_EQ(now.c_cflag, before.c_cflag);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_line, before.c_line);
  EXPECT_EQ(std::memcmp(now.c_cc, before.c_cc, sizeof now.c_cc), 0);
  EXPECT_EQ(::cfgetispeed(&now), ::cfgetispeed(&before));
  EXPECT_EQ(::cfgetospeed(&now), ::cfgetospeed(&before));
}

void ExpectRaw(const termios& t) {
  EXPECT_EQ(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST(RawStdioTermiosTest, EverythingThatTouchesTheBytesGoesTheRestStays) {
  termios all{};
  all.c_iflag = ~tcflag_t{0};
  all.c_oflag = ~tcflag_t{0};
  all.c_lflag = ~tcflag_t{0};
  all.c_cflag = (~tcflag_t{0} & ~static_cast<tcflag_t>(CSIZE | CBAUD)) | CS7;
  std::fill(std::begin(all.c_cc), std::end(all.c_cc), cc_t{7});
  ASSERT_EQ(::cfsetispeed(&all, B19200), 0);
  ASSERT_EQ(::cfsetospeed(&all, B19200), 0);

  termios raw = RawStdioTermios(all);
  ExpectRaw(raw);
  EXPECT_EQ(raw.c_iflag & (IGNBRK | BRKINT | PARMRK | IXANY | INPCK), 0u);
  EXPECT_NE(raw.c_cflag & CREAD, 0u);
  // The line itself is the BBS's business: speed, modem lines, hang-up.
  EXPECT_EQ(::cfgetospeed(&raw), static_cast<speed_t>(B19200));
  EXPECT_EQ(::cfgetispeed(&raw), static_cast<speed_t>(B19200));
  EXPECT_NE(raw.c_cflag & CLOCAL, 0u);
  EXPECT_NE(raw.c_cflag & HUPCL, 0u);
  EXPECT_EQ(raw.c_cc[VINTR], 7);
}

// How the caller's session reaches the door.
enum class Kind {
  kPty,      // one pseudo-terminal for both ways
  kTwoPtys,  // input and output on two different terminals
  kPipes,    // a pipe each way
  kSocket,   // one connected socket
};

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::kPty:
      return "pty";
    case Kind::kTwoPtys:
      return "two ptys";
    case Kind::kPipes:
      return "pipes";
    case Kind::kSocket:
      return "socket";
  }
  return "?";
}

// The door's two descriptors and the caller's ends of them; closes whatever
// is still open when it goes.
class Session {
 public:
  explicit Session(Kind kind) : kind_(kind) {
    switch (kind) {
      case Kind::kPty:
        OpenPty(&caller_types_, &door_in_);
        caller_sees_ = caller_types_;
        door_out_ = door_in_;
        break;
      case Kind::kTwoPtys:
        OpenPty(&caller_types_, &door_in_);
        OpenPty(&caller_sees_, &door_out_);
        break;
      case Kind::kPipes: {
        int in[2];
        int out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        door_in_ = in[0];
        caller_types_ = in[1];
        door_out_ = out[1];
        caller_sees_ = out[0];
        break;
      }
      case Kind::kSocket: {
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        door_in_ = door_out_ = sv[0];
        caller_types_ = caller_sees_ = sv[1];
        break;
      }
    }
  }
  ~Session() {
    HangUp();
    CloseOnce(door_in_);
    CloseOnce(door_out_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool terminal() const { return kind_ == Kind::kPty || kind_ == Kind::kTwoPtys; }
  int door_in() const { return door_in_; }
  int door_out() const { return door_out_; }
  int caller_types() const { return caller_types_; }
  int caller_sees() const { return caller_sees_; }

  void Type(const std::string& bytes) {
    ASSERT_EQ(::write(caller_types_, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  // The caller goes away: every end of theirs closes.
  void HangUp() {
    CloseOnce(caller_types_);
    CloseOnce(caller_sees_);
  }
  // For a descriptor the test closed itself.
  void Forget(int fd) {
    for (int* mine : {&door_in_, &door_out_, &caller_types_, &caller_sees_}) {
      if (*mine == fd) {
        *mine = -1;
      }
    }
  }
  // The caller stops listening but can still type.
  void StopListening() {
    if (kind_ == Kind::kSocket) {
      ::shutdown(caller_sees_, SHUT_RD);
    } else {
      CloseOnce(caller_sees_);
    }
  }
  // Fills the door's output queue.
  void FillOutput() { ASSERT_TRUE(posix_test::FillOutput(door_out_)); }

 private:
  static void OpenPty(int* master, int* slave) {
    ASSERT_EQ(::openpty(master, slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    ::fcntl(*master, F_SETFD, FD_CLOEXEC);
    ::fcntl(*slave, F_SETFD, FD_CLOEXEC);
  }
  void CloseOnce(int& fd) {
    if (fd < 0) {
      return;
    }
    int closing = fd;
    for (int* other : {&door_in_, &door_out_, &caller_types_, &caller_sees_}) {
      if (*other == closing) {
        *other = -1;
      }
    }
    ::close(closing);
  }

  Kind kind_;
  int door_in_ = -1;
  int door_out_ = -1;
  int caller_types_ = -1;
  int caller_sees_ = -1;
};

constexpr Kind kAllKinds[] = {Kind::kPty, Kind::kTwoPtys, Kind::kPipes, Kind::kSocket};

class PosixStdioLineTest : public ::testing::Test {
 protected:
  // A hang-up signalled by an earlier test would make every write give up.
  void SetUp() override { FreshSignals(); }
  void TearDown() override { signals_.reset(); }

  void FreshSignals() {
    signals_.reset();
    signals_.emplace();
  }

  // Waits (briefly) until the line has `count` characters waiting.
  static bool WaitForWaiting(PosixStdioLine& line, int count) {
    return posix_test::WaitForWaiting(line, count, milliseconds(2000));
  }

  static std::string ReadAll(PosixStdioLine& line, int count) {
    std::string read;
    for (int i = 0; i < count; ++i) {
      read.push_back(static_cast<char>(line.ReadChar()));
    }
    return read;
  }

  std::optional<PosixSignals> signals_;
};

TEST_F(PosixStdioLineTest, BytesPassUnchangedBothWays) {
  for (Kind kind : kAllKinds) {
    SCOPED_TRACE(NameOf(kind));
    Session session(kind);
    if (session.terminal()) {
      MakeCooked(session.door_in());
      MakeCooked(session.door_out());
    }
    PosixStdioLine line(session.door_in(), session.door_out());
    line.OpenInherited(LineKind::kStdio, -1);
    ASSERT_TRUE(line.IsOpen());
    EXPECT_EQ(line.WaitHandle(), session.door_in());

    std::string bytes = AllByteValues();
    line.Send(bytes);
    line.SendLine("\nok");
    EXPECT_EQ(ReadUpTo(session.caller_sees(), 1, milliseconds(20)), "") << "written before Flush";
    line.Flush();
    std::string expected = bytes + "\nok\r";
    EXPECT_EQ(ReadUpTo(session.caller_sees(), expected.size(), milliseconds(1000)), expected);

    EXPECT_EQ(line.Waiting(), 0);
    session.Type(bytes);
    ASSERT_TRUE(WaitForWaiting(line, 256)) << line.Waiting();
    EXPECT_EQ(line.Waiting(), 256);
    EXPECT_EQ(ReadAll(line, 256), bytes);
    EXPECT_EQ(line.Waiting(), 0);
    try {
      line.ReadChar();
      ADD_FAILURE() << "ReadChar with nothing waiting returned";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), failure::kDeviceIo);
    }
    EXPECT_EQ(ReadUpTo(session.caller_sees(), 1, milliseconds(20)), "") << "input came back";
    EXPECT_TRUE(line.CarrierDetect());
  }
}

// A cooked, echoing terminal would echo every key a second time and turn
// CR into NL; the door's own echo must be the only one, and the terminal is
// given back exactly as it was, by Close and by the destructor alike.
TEST_F(PosixStdioLineTest, TerminalIsRawWhileOpenAndPutBackExactly) {
  for (Kind kind : {Kind::kPty, Kind::kTwoPtys}) {
    SCOPED_TRACE(NameOf(kind));
    Session session(kind);
    MakeCooked(session.door_in());
    MakeCooked(session.door_out());
    termios in_found = ModesOf(session.door_in());
    termios out_found = ModesOf(session.door_out());
    {
      PosixStdioLine line(session.door_in(), session.door_out());
      line.OpenInherited(LineKind::kStdio, -1);
      ExpectRaw(ModesOf(session.door_in()));
      ExpectRaw(ModesOf(session.door_out()));
      termios raw = ModesOf(session.door_in());
      EXPECT_EQ(::cfgetospeed(&raw), ::cfgetospeed(&in_found)) << "the speed is the BBS's";

      session.Type("a\r");
      ASSERT_TRUE(WaitForWaiting(line, 2));
      EXPECT_EQ(ReadAll(line, 2), "a\r");
      EXPECT_EQ(ReadUpTo(session.caller_sees(), 1, milliseconds(20)), "") << "the tty echoed";
      line.Send("a\n");
      line.Flush();
      EXPECT_EQ(ReadUpTo(session.caller_sees(), 2, milliseconds(500)), "a\n");
      EXPECT_EQ(ReadUpTo(session.caller_sees(), 1, milliseconds(20)), "") << "more than sent";

      line.Close();
      ExpectSameModes(ModesOf(session.door_in()), in_found);
      ExpectSameModes(ModesOf(session.door_out()), out_found);

      // A second Close finds nothing of its own to put back.
      termios later = RawStdioTermios(in_found);
      ASSERT_EQ(::tcsetattr(session.door_in(), TCSANOW, &later), 0);
      line.Close();
      ExpectSameModes(ModesOf(session.door_in()), later);
      ASSERT_EQ(::tcsetattr(session.door_in(), TCSANOW, &in_found), 0);

      // Opened again, twice (the second open must not take the raw modes
      // for the ones to put back), and left to the destructor.
      line.OpenInherited(LineKind::kStdio, -1);
      line.OpenInherited(LineKind::kStdio, -1);
      ExpectRaw(ModesOf(session.door_in()));
    }
    ExpectSameModes(ModesOf(session.door_in()), in_found);
    ExpectSameModes(ModesOf(session.door_out()), out_found);
  }
}

// Keys the caller typed while the terminal was still cooked, before the door
// took it, wait there with the terminal's translation done: the door reads
// them as typed, its Enter as CR, while what comes later is never changed.
TEST_F(PosixStdioLineTest, KeysTypedBeforeTheDoorTookTheTerminalReadAsTyped) {
  struct Row {
    const char* name;
    bool cooked;
    std::string before;  // typed before the door took the terminal
    std::string after;   // typed once it is the door's
    std::string reads;
  };
  const Row rows[] = {
      {.name = "a key and Enter", .cooked = true, .before = "n\r", .after = "", .reads = "n\r"},
      {.name = "two lines", .cooked = true, .before = "a\rbc\r", .after = "", .reads = "a\rbc\r"},
      {.name = "then an LF and a CR typed raw",
       .cooked = true,
       .before = "n\r",
       .after = "\n\r",
       .reads = "n\r\n\r"},
      {.name = "a line not ended yet",
       .cooked = true,
       .before = "n",
       .after = "\r",
       .reads = "n\r"},
      {.name = "a terminal left raw keeps its LF",
       .cooked = false,
       .before = "x\n",
       .after = "",
       .reads = "x\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session session(Kind::kPty);
    if (row.cooked) {
      MakeCooked(session.door_in());
    } else {
      termios raw = RawStdioTermios(ModesOf(session.door_in()));
      ASSERT_EQ(::tcsetattr(session.door_in(), TCSANOW, &raw), 0);
    }
    session.Type(row.before);
    // The terminal has taken the keys in once it has echoed them (cooked)
    // or counts them (raw).
    if (row.cooked) {
      ASSERT_GE(ReadUpTo(session.caller_sees(), row.before.size(), milliseconds(5000)).size(),
                row.before.size());
    } else {
      const Clock::time_point deadline = Clock::now() + milliseconds(5000);
      int count = 0;
      while (::ioctl(session.door_in(), FIONREAD, &count) == 0 &&
             count < static_cast<int>(row.before.size()) && Clock::now() < deadline) {
        pollfd p{session.door_in(), POLLIN, 0};
        ::poll(&p, 1, 10);
      }
      ASSERT_EQ(count, static_cast<int>(row.before.size()));
    }
    PosixStdioLine line(session.door_in(), session.door_out());
    line.OpenInherited(LineKind::kStdio, -1);
    session.Type(row.after);
    const int want = static_cast<int>(row.reads.size());
    ASSERT_TRUE(WaitForWaiting(line, want)) << line.Waiting();
    EXPECT_EQ(ReadAll(line, want), row.reads);
  }
}

// The descriptors belong to the BBS: their flags are shared with it, so none
// changes, and the door leaves them open when it is done. Nothing the line
// opened for itself outlives it either.
TEST_F(PosixStdioLineTest, DescriptorsStayAsTheyWereAndOpen) {
  for (Kind kind : kAllKinds) {
    SCOPED_TRACE(NameOf(kind));
    Session session(kind);
    const int fds[2] = {session.door_in(), session.door_out()};
    int status[2];
    int fd_flags[2];
    for (int i = 0; i < 2; ++i) {
      status[i] = ::fcntl(fds[i], F_GETFL);
      fd_flags[i] = ::fcntl(fds[i], F_GETFD);
    }
    auto expect_untouched = [&] {
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(::fcntl(fds[i], F_GETFL), status[i]) << fds[i];
        EXPECT_EQ(::fcntl(fds[i], F_GETFD), fd_flags[i]) << fds[i];
      }
    };
    int open_before = OpenFdCount();
    {
      PosixStdioLine line(session.door_in(), session.door_out());
      line.OpenInherited(LineKind::kStdio, -1);
      expect_untouched();
      line.Send("hello");
      line.Flush();
      EXPECT_EQ(ReadUpTo(session.caller_sees(), 5, milliseconds(500)), "hello");
      expect_untouched();
      line.Close();
      EXPECT_TRUE(IsOpenFd(session.door_in()));
      EXPECT_TRUE(IsOpenFd(session.door_out()));
      EXPECT_EQ(OpenFdCount(), open_before);
      line.OpenInherited(LineKind::kStdio, -1);
    }
    EXPECT_TRUE(IsOpenFd(session.door_in()));
    EXPECT_TRUE(IsOpenFd(session.door_out()));
    EXPECT_EQ(OpenFdCount(), open_before);
    expect_untouched();
  }
}

// The caller hangs up after typing: what the line had taken in is still
// read, then the carrier is gone and the wait handle stays readable, so no
// wait hangs.
TEST_F(PosixStdioLineTest, HangUpIsCarrierLossAfterWhatCameBefore) {
  for (Kind kind : kAllKinds) {
    SCOPED_TRACE(NameOf(kind));
    Session session(kind);
    PosixStdioLine line(session.door_in(), session.door_out());
    line.OpenInherited(LineKind::kStdio, -1);
    session.Type("qx");
    ASSERT_TRUE(WaitForWaiting(line, 2));
    session.HangUp();
    EXPECT_TRUE(line.CarrierDetect()) << "bytes before the end are lost";
    EXPECT_EQ(ReadAll(line, 2), "qx");
    EXPECT_EQ(line.Waiting(), 0);
    EXPECT_FALSE(line.CarrierDetect());
    EXPECT_FALSE(line.CarrierDetect()) << "the carrier came back";
    EXPECT_TRUE(Readable(line.WaitHandle())) << "a wait would not end";
    EXPECT_NO_THROW(line.Send("gone"));
    EXPECT_NO_THROW(line.Flush());
    EXPECT_NO_THROW(line.Close());
  }
}

// The input ends (the BBS closed its side, the peer shut its writing half)
// while the output still works: what was queued before the end is read
// first, even when the line had not taken it in yet.
TEST_F(PosixStdioLineTest, EndOfInputComesAfterWhatWasQueued) {
  for (Kind kind : {Kind::kPipes, Kind::kSocket}) {
    SCOPED_TRACE(NameOf(kind));
    Session session(kind);
    PosixStdioLine line(session.door_in(), session.door_out());
    line.OpenInherited(LineKind::kStdio, -1);
    session.Type("q");
    if (kind == Kind::kSocket) {
      ASSERT_EQ(::shutdown(session.caller_types(), SHUT_WR), 0);
    } else {
      ::close(session.caller_types());
      session.Forget(session.caller_types());
    }
    EXPECT_TRUE(line.CarrierDetect());
    EXPECT_EQ(line.Waiting(), 1);
    EXPECT_EQ(line.ReadChar(), 'q');
    EXPECT_FALSE(line.CarrierDetect());
    EXPECT_TRUE(Readable(line.WaitHandle()));
  }
}

TEST_F(PosixStdioLineTest, InputEndingWithNothingTypedIsCarrierLoss) {
  for (Kind kind : kAllKinds) {
    SCOPED_TRACE(NameOf(kind));
    Session session(kind);
    PosixStdioLine line(session.door_in(), session.door_out());
    line.OpenInherited(LineKind::kStdio, -1);
    EXPECT_TRUE(line.CarrierDetect());
    session.HangUp();
    EXPECT_FALSE(line.CarrierDetect());
    EXPECT_EQ(line.Waiting(), 0);
    EXPECT_TRUE(Readable(line.WaitHandle()));
  }
}

// A caller who can no longer see anything is as gone as one who hung up:
// the write fails with EPIPE, EIO or a reset, and that is no failure.
TEST_F(PosixStdioLineTest, OutputGoneIsCarrierLoss) {
  for (Kind kind : kAllKinds) {
    SCOPED_TRACE(NameOf(kind));
    Session session(kind);
    PosixStdioLine line(session.door_in(), session.door_out());
    line.OpenInherited(LineKind::kStdio, -1);
    session.StopListening();
    line.Send(std::string(100, 'x'));
    EXPECT_NO_THROW(line.Flush());
    EXPECT_FALSE(line.CarrierDetect());
    EXPECT_NO_THROW(line.Send("more"));
    EXPECT_NO_THROW(line.Flush());
  }
}

// A pipe or terminal shows its reader has gone without a write, so even a
// door with nothing to say learns of it.
TEST_F(PosixStdioLineTest, OutputGoneIsSeenBeforeAnyWrite) {
  for (Kind kind : {Kind::kTwoPtys, Kind::kPipes}) {
    SCOPED_TRACE(NameOf(kind));
    Session session(kind);
    PosixStdioLine line(session.door_in(), session.door_out());
    line.OpenInherited(LineKind::kStdio, -1);
    EXPECT_TRUE(line.CarrierDetect());
    session.StopListening();
    EXPECT_FALSE(line.CarrierDetect());
  }
}

// A file for input (a script of keys) ends the call at its end.
TEST_F(PosixStdioLineTest, InputFromAFileEndsAtItsEnd) {
  std::string path = (std::filesystem::temp_directory_path() / "doorstdio.XXXXXX").string();
  int file = ::mkstemp(path.data());
  ASSERT_GE(file, 0) << std::strerror(errno);
  ::unlink(path.c_str());
  ASSERT_EQ(::write(file, "ab", 2), 2);
  ASSERT_EQ(::lseek(file, 0, SEEK_SET), 0);
  Session session(Kind::kPipes);
  PosixStdioLine line(file, session.door_out());
  line.OpenInherited(LineKind::kStdio, -1);
  EXPECT_EQ(line.Waiting(), 2);
  EXPECT_EQ(ReadAll(line, 2), "ab");
  EXPECT_EQ(line.Waiting(), 0);
  EXPECT_FALSE(line.CarrierDetect());
  line.Close();
  ::close(file);
}

TEST_F(PosixStdioLineTest, WriteErrorIsFailure57) {
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) {
    GTEST_SKIP() << "no /dev/full here";
  }
  Session session(Kind::kPipes);
  PosixStdioLine line(session.door_in(), full);
  line.OpenInherited(LineKind::kStdio, -1);
  line.Send("lost");
  try {
    line.Flush();
    ADD_FAILURE() << "a write to a full device passed";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kDeviceIo);
    EXPECT_NE(std::string(f.what()).find(std::strerror(ENOSPC)), std::string::npos) << f.what();
  }
  line.Close();
  EXPECT_TRUE(IsOpenFd(full));
  ::close(full);
}

// A caller who stops reading fills the queue; a termination request still
// ends the wait at once, while the line itself stays open.
TEST_F(PosixStdioLineTest, HangupSignalEndsASendWaitingForRoom) {
  for (Kind kind : {Kind::kPty, Kind::kPipes, Kind::kSocket}) {
    SCOPED_TRACE(NameOf(kind));
    FreshSignals();
    Session session(kind);
    PosixStdioLine line(session.door_in(), session.door_out());
    line.OpenInherited(LineKind::kStdio, -1);
    posix_test::SignalWhenFull bbs(SIGTERM, session.door_out());
    EXPECT_NO_THROW(line.Send(std::string(1 << 22, 'x')));
    EXPECT_NO_THROW(line.Flush());
    bbs.Join();
    EXPECT_TRUE(signals_->HangupRequested());
    EXPECT_TRUE(line.CarrierDetect()) << "the caller's end is still open";
    Clock::time_point start = Clock::now();
    line.Send("bye");
    line.Close();
    EXPECT_LT(Clock::now() - start, kCloseDrainLimit / 2) << "no drain after a hang-up";
  }
}

// Without any signal, what is left at Close waits for room only a while.
TEST_F(PosixStdioLineTest, CloseGivesUpOnACallerWhoStoppedReading) {
  for (Kind kind : {Kind::kPty, Kind::kSocket}) {
    SCOPED_TRACE(NameOf(kind));
    Session session(kind);
    PosixStdioLine line(session.door_in(), session.door_out());
    line.OpenInherited(LineKind::kStdio, -1);
    session.FillOutput();
    line.Send("goodbye");
    Clock::time_point start = Clock::now();
    line.Close();
    auto took = Clock::now() - start;
    EXPECT_LT(took, kCloseDrainLimit + milliseconds(5000)) << "waited on and on";
    EXPECT_FALSE(line.IsOpen());
  }
}

TEST_F(PosixStdioLineTest, WhatIsNoStdioLineIsRefusedWithNothingChanged) {
  Session terminal(Kind::kPty);
  MakeCooked(terminal.door_in());
  termios found = ModesOf(terminal.door_in());
  Session pipes(Kind::kPipes);
  int closed = 900;
  ASSERT_FALSE(IsOpenFd(closed));
  int writable_only = pipes.caller_types();
  int readable_only = pipes.caller_sees();

  struct Case {
    const char* label;
    int in;
    int out;
    LineKind kind;
    const char* named;  // what the message must mention
  };
  const Case cases[] = {
      {"a socket", terminal.door_in(), terminal.door_out(), LineKind::kSocket, "socket 900"},
      {"a port", terminal.door_in(), terminal.door_out(), LineKind::kPort, "port"},
      {"input closed", closed, terminal.door_out(), LineKind::kStdio, "standard input"},
      {"output closed", terminal.door_in(), closed, LineKind::kStdio, "standard output"},
      {"input write-only", writable_only, terminal.door_out(), LineKind::kStdio, "reading"},
      {"output read-only", terminal.door_in(), readable_only, LineKind::kStdio, "writing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PosixStdioLine line(c.in, c.out);
    try {
      line.OpenInherited(c.kind, 900);
      ADD_FAILURE() << "opened";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), failure::kDeviceUnavailable);
      EXPECT_NE(std::string(f.what()).find(c.named), std::string::npos) << f.what();
    }
    EXPECT_FALSE(line.IsOpen());
    EXPECT_EQ(line.WaitHandle(), -1);
    ExpectSameModes(ModesOf(terminal.door_in()), found);
  }

  PosixStdioLine line(terminal.door_in(), terminal.door_out());
  try {
    line.Open("COM1:2400,N,8,1");
    ADD_FAILURE() << "opened a port";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kDeviceUnavailable);
  }
  EXPECT_FALSE(line.IsOpen());
  ExpectSameModes(ModesOf(terminal.door_in()), found);
}

TEST_F(PosixStdioLineTest, ClosedLineDoesNothing) {
  Session session(Kind::kPipes);
  PosixStdioLine line(session.door_in(), session.door_out());
  EXPECT_EQ(line.CarrierWatchInterval(), milliseconds(0));
  posix_test::ExpectInert(line);
  line.OpenInherited(LineKind::kStdio, -1);
  session.Type("k");
  line.Close();
  posix_test::ExpectInert(line);
  EXPECT_EQ(ReadUpTo(session.caller_sees(), 1, milliseconds(20)), "") << "a closed line sent";
  // What was typed is still there for whoever reads the input next.
  EXPECT_EQ(ReadUpTo(session.door_in(), 1, milliseconds(200)), "k");
}

TEST_F(PosixStdioLineTest, DefaultLineIsStandardInputAndOutput) {
  Session session(Kind::kPipes);
  // Nothing is checked while the swap holds: a failure printed then would
  // go down the pipe.
  bool swapped = false;
  int handle = -2;
  std::string seen;
  std::string typed;
  {
    StdioSwap swap(session.door_in(), session.door_out());
    swapped = swap.ok();
    if (swapped) {
      PosixStdioLine line;
      line.OpenInherited(LineKind::kStdio, 0);
      handle = line.WaitHandle();
      line.Send("to the caller");
      line.Flush();
      seen = ReadUpTo(session.caller_sees(), 13, milliseconds(500));
      session.Type("from");
      if (WaitForWaiting(line, 4)) {
        typed = ReadAll(line, 4);
      }
      line.Close();
    }
  }
  ASSERT_TRUE(swapped);
  EXPECT_EQ(handle, STDIN_FILENO);
  EXPECT_EQ(seen, "to the caller");
  EXPECT_EQ(typed, "from");
}

}  // namespace
}  // namespace platform
