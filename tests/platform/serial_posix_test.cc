#include "platform/posix/serial_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/posix/signals_posix.h"
#include "posix_test_util.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using posix_test::AllByteValues;
using posix_test::ReadUpTo;
using std::chrono::milliseconds;

// A terminal in the state a login shell leaves it: cooked, echoing, with
// flow control and hang-up on close. The door must undo all of it.
termios CookedTermios() {
  termios t{};
  t.c_iflag = ICRNL | IXON | IXOFF | IXANY | INPCK | ISTRIP | BRKINT;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ECHO | ECHOE | ECHOK | ICANON | ISIG | IEXTEN;
  t.c_cflag = CS7 | PARENB | PARODD | CSTOPB | HUPCL | CREAD | CRTSCTS;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 5;
  cfsetispeed(&t, B50);
  cfsetospeed(&t, B50);
  return t;
}

SerialSettings Settings(long rate, char parity, int data_bits, int stop_bits) {
  SerialSettings s;
  s.port = "COM1";
  s.rate = rate;
  s.parity = parity;
  s.data_bits = data_bits;
  s.stop_bits = stop_bits;
  return s;
}

// Checks the parts of a raw line that do not depend on the settings.
void ExpectRawLine(const termios& t) {
  EXPECT_EQ(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | PARMRK), 0u);
  EXPECT_NE(t.c_cflag & CLOCAL, 0u);
  EXPECT_NE(t.c_cflag & CREAD, 0u);
  EXPECT_EQ(t.c_cflag & (CRTSCTS | HUPCL | PARODD), 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST(SerialLineTermiosTest, SettingsBecomeARawLine) {
  struct Case {
    SerialSettings settings;
    speed_t speed;
    tcflag_t size;
    bool parity;
    bool two_stop;
  };
  const Case cases[] = {
      {Settings(2400, 'N', 8, 1), B2400, CS8, false, false},
      {Settings(9600, 'E', 7, 1), B9600, CS7, true, false},
      {Settings(19200, 'E', 8, 2), B19200, CS8, true, true},
      {Settings(115200, 'N', 7, 2), B115200, CS7, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.settings.rate << ',' << c.settings.parity << ','
                                      << c.settings.data_bits << ',' << c.settings.stop_bits);
    std::optional<termios> t = LineTermios(CookedTermios(), c.settings);
    ASSERT_TRUE(t.has_value());
    ExpectRawLine(*t);
    EXPECT_EQ(t->c_cflag & CSIZE, c.size);
    EXPECT_EQ((t->c_cflag & PARENB) != 0, c.parity);
    EXPECT_EQ((t->c_cflag & CSTOPB) != 0, c.two_stop);
    EXPECT_EQ(cfgetospeed(&*t), c.speed);
    EXPECT_EQ(cfgetispeed(&*t), c.speed);
  }
}

TEST(SerialLineTermiosTest, OnlyTermiosRatesAreAccepted) {
  const std::pair<long, speed_t> known[] = {
      {50, B50},         {110, B110},       {300, B300},         {1200, B1200},
      {2400, B2400},     {4800, B4800},     {38400, B38400},     {57600, B57600},
      {230400, B230400}, {921600, B921600}, {4000000, B4000000},
  };
  for (const auto& [rate, speed] : known) {
    std::optional<termios> t = LineTermios(CookedTermios(), Settings(rate, 'N', 8, 1));
    ASSERT_TRUE(t.has_value()) << rate;
    EXPECT_EQ(cfgetospeed(&*t), speed) << rate;
  }
  for (long rate : {0L, 1440L, 2401L, 14400L, 28800L, 4000001L}) {
    EXPECT_FALSE(LineTermios(CookedTermios(), Settings(rate, 'N', 8, 1)).has_value()) << rate;
  }
}

// The door's line is the slave of a pseudo-terminal pair, mapped as COM1;
// the test plays the caller at the master.
class PosixSerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    char name[256];
    ASSERT_EQ(::ttyname_r(slave_, name, sizeof name), 0);
    ports_.Map("COM1", name);
  }
  void TearDown() override {
    CloseMaster();
    if (slave_ >= 0) {
      ::close(slave_);
    }
  }

  void CloseMaster() {
    if (master_ >= 0) {
      ::close(master_);
      master_ = -1;
    }
  }

  void WriteMaster(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Waits (briefly) until the line has `count` characters waiting.
  bool WaitForWaiting(PosixSerialLine& line, int count) {
    return posix_test::WaitForWaiting(line, count, milliseconds(1000));
  }

  int master_ = -1;
  int slave_ = -1;
  PortMap ports_;
};

TEST_F(PosixSerialLineTest, OpensARawLineWithTheRequestedSettings) {
  struct Case {
    const char* text;
    speed_t speed;
    bool two_stop;
  };
  const Case cases[] = {
      {"COM1:2400,N,8,1,CS,DS,CD", B2400, false},
      {"COM1:9600,E,7,1", B9600, false},
      {"com1:115200,N,8,2", B115200, true},
      {"COM1:300", B300, false},
  };
  // One line reopened for every case: a second Open must replace the first.
  PosixSerialLine line(ports_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    termios cooked = CookedTermios();
    ASSERT_EQ(::tcsetattr(master_, TCSANOW, &cooked), 0);
    line.Open(c.text);
    ASSERT_TRUE(line.IsOpen());

    termios t{};
    ASSERT_EQ(::tcgetattr(master_, &t), 0);
    ExpectRawLine(t);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
    // The pseudo-terminal driver forces CS8 without parity whatever it is
    // given, so data bits and parity are checked on LineTermios instead.

    int fd = line.WaitHandle();
    ASSERT_GE(fd, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  }
}

TEST_F(PosixSerialLineTest, SentBytesArriveUnchanged) {
  PosixSerialLine line(ports_);
  line.Open("COM1:2400,N,8,1,CS,DS,CD");
  std::string bytes = AllByteValues();
  line.Send(bytes);
  line.SendLine("\nhello");
  // Gathered, not written piece by piece: nothing shows before the flush.
  EXPECT_EQ(ReadUpTo(master_, 1, milliseconds(20)), "");
  line.Flush();
  std::string expected = bytes + "\nhello\r";
  EXPECT_EQ(ReadUpTo(master_, expected.size() + 1, milliseconds(50)), expected);
}

TEST_F(PosixSerialLineTest, ReceivedBytesAreCountedAndReadInOrderWithoutEcho) {
  PosixSerialLine line(ports_);
  line.Open("COM1:2400,N,8,1,CS,DS,CD");
  EXPECT_EQ(line.Waiting(), 0);
  std::string bytes = AllByteValues();
  WriteMaster(bytes);
  ASSERT_TRUE(WaitForWaiting(line, 256)) << line.Waiting();
  EXPECT_EQ(line.Waiting(), 256);

  std::string read;
  for (int i = 0; i < 256; ++i) {
    read.push_back(static_cast<char>(line.ReadChar()));
  }
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(line.Waiting(), 0);
  try {
    line.ReadChar();
    ADD_FAILURE() << "ReadChar on an empty queue returned";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kDeviceIo);
  }

  pollfd p{master_, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 50), 0) << "bytes came back to the caller";
}

TEST_F(PosixSerialLineTest, CarrierFollowsTheCallersEnd) {
  PosixSerialLine line(ports_);
  line.Open("COM1:2400,N,8,1,CS,DS,CD");
  EXPECT_TRUE(line.CarrierDetect());
  line.RaiseDtr();  // no modem lines: nothing to do, and no failure
  EXPECT_TRUE(line.CarrierDetect());

  CloseMaster();
  EXPECT_FALSE(line.CarrierDetect());
  Clock::time_point start = Clock::now();
  EXPECT_NO_THROW(line.Send(std::string(200000, 'x')));
  EXPECT_NO_THROW(line.SendLine("bye"));
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
  EXPECT_EQ(line.Waiting(), 0);
  EXPECT_TRUE(line.IsOpen());
  line.Close();
  EXPECT_FALSE(line.IsOpen());
}

TEST_F(PosixSerialLineTest, HangUpEndsASendWaitingForRoom) {
  PosixSerialLine line(ports_);
  line.Open("COM1:2400,N,8,1,CS,DS,CD");
  // The caller hangs up once the door waits for room.
  std::thread caller([this] {
    posix_test::SignalWhenFull::WaitUntilFull(slave_, milliseconds(10000));
    CloseMaster();
  });
  // Nobody reads: far more than the queues hold, so Send waits until the hang-up.
  EXPECT_NO_THROW(line.Send(std::string(1 << 20, 'x')));
  caller.join();
  EXPECT_FALSE(line.CarrierDetect());
}

TEST_F(PosixSerialLineTest, ClosedLineDoesNothing) {
  PosixSerialLine line(ports_);
  posix_test::ExpectInert(line);

  line.Open("COM1:2400,N,8,1,CS,DS,CD");
  int fd = line.WaitHandle();
  line.Close();
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor was left open";
  posix_test::ExpectInert(line);

  pollfd p{master_, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 20), 0) << "a closed line sent something";
}

TEST_F(PosixSerialLineTest, DestructorClosesTheLine) {
  int fd = -1;
  {
    PosixSerialLine line(ports_);
    line.Open("COM1:2400,N,8,1,CS,DS,CD");
    fd = line.WaitHandle();
    ASSERT_NE(::fcntl(fd, F_GETFD), -1);
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST_F(PosixSerialLineTest, OpenFailuresAreDeviceUnavailable) {
  std::string dir_pattern = (std::filesystem::temp_directory_path() / "doorserial.XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir_pattern.data()), nullptr) << std::strerror(errno);
  std::filesystem::path dir = dir_pattern;
  std::ofstream(dir / "plain") << "not a terminal";
  ports_.Map("COM2", (dir / "missing").string());
  ports_.Map("COM3", (dir / "plain").string());

  struct Case {
    const char* text;
    const char* named;  // what the detail must mention
  };
  const Case cases[] = {
      {"LPT1:2400,N,8,1", "LPT1"},
      {"COM2:2400,N,8,1,CS,DS,CD", "missing"},
      {"COM3:2400,N,8,1,CS,DS,CD", "plain"},
      {"COM1:1440,N,8,1,CS,DS,CD", "COM1"},
      {"COM1:0,N,8,1", "COM1"},
      {"COM1 2400,N,8,1", "COM1"},
      {"COM1:2400,Q,8,1", "COM1"},
      {":2400,N,8,1,CS,DS,CD", ":2400"},
  };
  PosixSerialLine line(ports_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      line.Open(c.text);
      ADD_FAILURE() << "opened";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), failure::kDeviceUnavailable);
      EXPECT_NE(std::string(f.what()).find(c.named), std::string::npos) << f.what();
    }
    EXPECT_FALSE(line.IsOpen());
    EXPECT_EQ(line.WaitHandle(), -1);
  }
  std::filesystem::remove_all(dir);

  // A failed open leaves the line usable for the next one.
  line.Open("COM1:2400,N,8,1");
  EXPECT_TRUE(line.IsOpen());
}

TEST(SerialLockTest, LockFileNamesFollowTheUucpConvention) {
  const std::pair<const char*, const char*> cases[] = {
      {"/dev/ttyS0", "LCK..ttyS0"},
      {"/dev/ttyUSB1", "LCK..ttyUSB1"},
      {"/dev/pts/3", "LCK..pts_3"},
      {"/dev/serial/by-id/usb-FTDI-if00", "LCK..serial_by-id_usb-FTDI-if00"},
      {"/srv/lines/modem", "LCK..modem"},
  };
  for (const auto& [device, name] : cases) {
    EXPECT_EQ(LockFileName(device), name) << device;
  }
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string LockText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// A process id nobody has any more.
pid_t DeadPid() {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// A process of its own that lives until the object goes: another door.
class OtherProcess {
 public:
  OtherProcess() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~OtherProcess() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The same pseudo-terminal, with a lock directory of the test's own, so the
// lock files can be looked at (and planted) whoever runs the test.
class PosixSerialLockTest : public PosixSerialLineTest {
 protected:
  void SetUp() override {
    PosixSerialLineTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "doorlock.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    lock_dir_ = pattern;
    char name[PATH_MAX];
    ASSERT_EQ(::ttyname_r(slave_, name, sizeof name), 0);
    device_ = name;
    lock_file_ = lock_dir_ / LockFileName(device_);
  }
  void TearDown() override {
    std::filesystem::remove_all(lock_dir_);
    PosixSerialLineTest::TearDown();
  }

  void PlantLock(const std::string& content) { std::ofstream(lock_file_) << content; }

  // Opens a second line on the same device, as a second door would; returns
  // the failure it raised, or 0 when it opened.
  int SecondOpen(const std::string& lock_dir, std::string* detail = nullptr) {
    PosixSerialLine second(ports_, lock_dir);
    try {
      second.Open("COM1:2400,N,8,1,CS,DS,CD");
    } catch (const Failure& f) {
      if (detail != nullptr) {
        *detail = f.what();
      }
      return f.number();
    }
    return 0;
  }

  std::filesystem::path lock_dir_;
  std::string device_;
  std::filesystem::path lock_file_;
};

TEST_F(PosixSerialLockTest, LockFileHoldsTheLineUntilClose) {
  PosixSerialLine line(ports_, lock_dir_.string());
  line.Open("COM1:2400,N,8,1,CS,DS,CD");
  EXPECT_EQ(line.lock_path(), lock_file_.string());
  EXPECT_EQ(ReadWhole(lock_file_), LockText(::getpid()));
  termios held{};
  ASSERT_EQ(::tcgetattr(master_, &held), 0);

  std::string detail;
  EXPECT_EQ(SecondOpen(lock_dir_.string(), &detail), failure::kDeviceUnavailable);
  EXPECT_NE(detail.find(std::to_string(::getpid())), std::string::npos) << detail;
  EXPECT_EQ(ReadWhole(lock_file_), LockText(::getpid())) << "the refused door took the lock";
  termios after{};
  ASSERT_EQ(::tcgetattr(master_, &after), 0);
  EXPECT_EQ(after.c_lflag, held.c_lflag) << "the refused door touched the line";
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&held));
  EXPECT_TRUE(line.CarrierDetect());

  line.Close();
  EXPECT_FALSE(std::filesystem::exists(lock_file_));
  EXPECT_EQ(line.lock_path(), "");
  EXPECT_EQ(SecondOpen(lock_dir_.string()), 0) << "the line was not given back";
  EXPECT_FALSE(std::filesystem::exists(lock_file_));
  // Nothing is left in the directory, no half-made lock either.
  EXPECT_TRUE(std::filesystem::is_empty(lock_dir_));
}

// A lock of a process that is gone is taken over; one of a live process
// refuses the line, unless that process started this one: a BBS (or the
// getty that answered) lending its locked line to the door. That lock stays
// as it is, before and after.
TEST_F(PosixSerialLockTest, ExistingLockIsTakenOverRefusedOrLent) {
  pid_t dead = DeadPid();
  OtherProcess other;
  pid_t alive = other.pid();
  pid_t parent = ::getppid();
  // Pids whose binary form starts with an ASCII digit, the form a decimal
  // reading would mistake for a small pid: one above the kernel's largest
  // (never alive), and a live process's, forked until one has such a pid.
  pid_t dead_digit = (pid_t{1} << 22) + '6';
  std::vector<std::unique_ptr<OtherProcess>> tries;
  while ((tries.empty() || !std::isdigit(tries.back()->pid() & 0xff)) && tries.size() < 2000) {
    tries.push_back(std::make_unique<OtherProcess>());
  }
  ASSERT_TRUE(std::isdigit(tries.back()->pid() & 0xff)) << "no pid with a digit as its low byte";
  pid_t alive_digit = tries.back()->pid();
  auto binary = [](pid_t pid) {
    int value = static_cast<int>(pid);
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
  };
  enum class Outcome { kTakenOver, kRefused, kLent };
  struct Case {
    const char* label;
    std::string content;
    Outcome outcome;
    pid_t owner = 0;  // the process a refusal names
  };
  const Case cases[] = {
      {"dead pid", LockText(dead), Outcome::kTakenOver},
      {"dead pid, unpadded", std::to_string(dead) + "\n", Outcome::kTakenOver},
      {"dead pid, binary", binary(dead), Outcome::kTakenOver},
      {"dead pid, binary, a digit first", binary(dead_digit), Outcome::kTakenOver},
      {"empty", "", Outcome::kTakenOver},
      {"garbage", "modem\n", Outcome::kTakenOver},
      {"live pid", LockText(alive), Outcome::kRefused, alive},
      {"live pid, unpadded", std::to_string(alive) + "\n", Outcome::kRefused, alive},
      {"live pid and a name", std::to_string(alive) + " mgetty\n", Outcome::kRefused, alive},
      {"live pid, binary", binary(alive), Outcome::kRefused, alive},
      {"live pid, binary, a digit first", binary(alive_digit), Outcome::kRefused, alive_digit},
      {"parent's pid", LockText(parent), Outcome::kLent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PlantLock(c.content);
    PosixSerialLine line(ports_, lock_dir_.string());
    if (c.outcome == Outcome::kTakenOver) {
      EXPECT_NO_THROW(line.Open("COM1:2400,N,8,1"));
      EXPECT_TRUE(line.IsOpen());
      EXPECT_EQ(ReadWhole(lock_file_), LockText(::getpid()));
      line.Close();
      EXPECT_FALSE(std::filesystem::exists(lock_file_));
    } else if (c.outcome == Outcome::kLent) {
      EXPECT_NO_THROW(line.Open("COM1:2400,N,8,1"));
      EXPECT_TRUE(line.IsOpen());
      EXPECT_EQ(line.lock_path(), "");
      EXPECT_EQ(ReadWhole(lock_file_), c.content);
      line.Close();
      EXPECT_EQ(ReadWhole(lock_file_), c.content) << "the lender's lock was removed";
    } else {
      try {
        line.Open("COM1:2400,N,8,1");
        ADD_FAILURE() << "opened a line another process holds";
      } catch (const Failure& f) {
        EXPECT_EQ(f.number(), failure::kDeviceUnavailable);
        EXPECT_NE(std::string(f.what()).find(std::to_string(c.owner)), std::string::npos)
            << f.what();
      }
      EXPECT_FALSE(line.IsOpen());
      EXPECT_EQ(ReadWhole(lock_file_), c.content) << "another process's lock was touched";
    }
    std::filesystem::remove(lock_file_);
  }
}

// Every way out of a taken lock removes it: a device that is missing or
// turns out to be no terminal, a second Open on another line, the destructor.
TEST_F(PosixSerialLockTest, LockGoesAtEveryWayOut) {
  std::filesystem::path plain = lock_dir_ / "plain";
  std::ofstream(plain) << "not a terminal";
  ports_.Map("COM3", plain.string());
  ports_.Map("COM4", (lock_dir_ / "missing").string());
  {
    PosixSerialLine line(ports_, lock_dir_.string());
    EXPECT_THROW(line.Open("COM3:2400,N,8,1"), Failure);
    EXPECT_FALSE(std::filesystem::exists(lock_dir_ / "LCK..plain"));
    EXPECT_THROW(line.Open("COM4:2400,N,8,1"), Failure);
    EXPECT_FALSE(std::filesystem::exists(lock_dir_ / "LCK..missing"));

    line.Open("COM1:2400,N,8,1");
    ASSERT_TRUE(std::filesystem::exists(lock_file_));
    int other_master = -1;
    int other_slave = -1;
    ASSERT_EQ(::openpty(&other_master, &other_slave, nullptr, nullptr, nullptr), 0);
    char other[PATH_MAX];
    ASSERT_EQ(::ttyname_r(other_slave, other, sizeof other), 0);
    ports_.Map("COM2", other);
    PosixSerialLine line2(ports_, lock_dir_.string());
    line2.Open("COM2:2400,N,8,1");
    std::filesystem::path other_lock = lock_dir_ / LockFileName(other);
    EXPECT_TRUE(std::filesystem::exists(other_lock));
    line2.Open("COM2:9600,N,8,1");  // reopening keeps one lock
    EXPECT_TRUE(std::filesystem::exists(other_lock));
    line2.Close();
    EXPECT_FALSE(std::filesystem::exists(other_lock));
    ::close(other_master);
    ::close(other_slave);
  }
  EXPECT_FALSE(std::filesystem::exists(lock_file_)) << "the destructor left the lock";
}

TEST_F(PosixSerialLockTest, LineIsOpenedExclusively) {
  PosixSerialLine line(ports_, "");
  line.Open("COM1:2400,N,8,1,CS,DS,CD");
  int exclusive = 0;
  ASSERT_EQ(::ioctl(line.WaitHandle(), TIOCGEXCL, &exclusive), 0) << std::strerror(errno);
  EXPECT_EQ(exclusive, 1);
  // Root may open an exclusive terminal all the same; everyone else is
  // turned away, and the door says so with failure 68.
  int fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    EXPECT_EQ(::geteuid(), 0u) << "an exclusive line opened by a second process";
  } else {
    EXPECT_EQ(errno, EBUSY);
    std::string detail;
    EXPECT_EQ(SecondOpen("", &detail), failure::kDeviceUnavailable);
    EXPECT_NE(detail.find("in use"), std::string::npos) << detail;
  }

  line.Close();
  ASSERT_EQ(::ioctl(slave_, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0) << "the BBS, holding the port open, would be locked out";
}

TEST_F(PosixSerialLockTest, SystemLockDirectoryIsUsedWhereThereIsOne) {
  std::string dir = SystemLockDir();
  if (dir.empty()) {
    GTEST_SKIP() << "no writable /var/lock or /run/lock here";
  }
  PosixSerialLine line(ports_);
  line.Open("COM1:2400,N,8,1");
  char resolved[PATH_MAX];
  ASSERT_NE(::realpath(device_.c_str(), resolved), nullptr);
  std::filesystem::path lock = std::filesystem::path(dir) / LockFileName(resolved);
  EXPECT_EQ(line.lock_path(), lock.string());
  EXPECT_EQ(ReadWhole(lock), LockText(::getpid()));
  line.Close();
  EXPECT_FALSE(std::filesystem::exists(lock));
}

// The BBS gets its port back as it left it, but for hang-up on close, which
// would drop DTR under it.
TEST_F(PosixSerialLineTest, CloseRestoresTheSettingsFound) {
  termios cooked = CookedTermios();
  ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &cooked), 0);
  termios found{};
  ASSERT_EQ(::tcgetattr(slave_, &found), 0);
  ASSERT_NE(found.c_cflag & HUPCL, 0u);

  auto expect_as_found = [&] {
    termios now{};
    ASSERT_EQ(::tcgetattr(slave_, &now), 0);
    EXPECT_EQ(now.c_iflag, found.c_iflag);
    EXPECT_EQ(now.c_oflag, found.c_oflag);
    EXPECT_EQ(now.c_lflag, found.c_lflag);
    EXPECT_EQ(now.c_cflag, found.c_cflag & ~static_cast<tcflag_t>(HUPCL));
    EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&found));
    EXPECT_EQ(cfgetispeed(&now), cfgetispeed(&found));
    EXPECT_EQ(std::memcmp(now.c_cc, found.c_cc, sizeof now.c_cc), 0);
  };
  {
    PosixSerialLine line(ports_, "");
    line.Open("COM1:19200,N,8,1");
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave_, &raw), 0);
    ExpectRawLine(raw);
    line.Send("goodbye\r\n");
    line.Close();
    expect_as_found();

    // Opening an open line again: what it then finds is the BBS's settings,
    // put back, not the door's own.
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &found), 0);
    line.Open("COM1:2400,N,8,1");
    line.Open("COM1:9600,N,8,1");
    line.Close();
    expect_as_found();

    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &found), 0);
    line.Open("COM1:2400,N,8,1");
  }
  expect_as_found();  // the destructor too
}

}  // namespace
}  // namespace platform
