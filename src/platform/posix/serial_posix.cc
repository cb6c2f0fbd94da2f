#include "platform/posix/serial_posix.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/failure.h"
#include "platform/posix/line_io.h"
#include "platform/posix/signals_posix.h"

namespace platform {
namespace {

struct Rate {
  long bps;
  speed_t code;
};

// Every rate termios has a constant for; B0 is left out because it means
// "hang up", not a speed.
constexpr Rate kRates[] = {
    {50, B50},           {75, B75},     {110, B110},   {134, B134},     {150, B150},
    {200, B200},         {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},       {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

std::optional<speed_t> SpeedFor(long bps) {
  for (const Rate& rate : kRates) {
    if (rate.bps == bps) {
      return rate.code;
    }
  }
  return std::nullopt;
}

// A dropped carrier wakes no wait on a line with modem lines; looking this
// often ends the call well within a second of it.
constexpr std::chrono::milliseconds kCarrierWatch{500};

// How long Close lets a real port send what is still queued before the
// settings change under it.
constexpr int kDrainMs = static_cast<int>(kCloseDrainLimit.count());
constexpr int kDrainPollMs = 10;

// Clears HUPCL so that closing the descriptor leaves DTR raised.
void KeepDtrOnClose(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) == 0 && (tio.c_cflag & HUPCL) != 0) {
    tio.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    ::tcsetattr(fd, TCSANOW, &tio);
  }
}

// The device a path names, so that /dev/modem and /dev/ttyS0 share one lock.
std::string ResolvedDevice(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    return path;
  }
  return resolved;
}

bool ProcessAlive(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// The parent of `pid` from /proc, 0 when it cannot be told.
pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::ostringstream whole;
  whole << in.rdbuf();
  std::string stat = whole.str();
  // "pid (name) state ppid ...": the name may hold anything but ends at the
  // last parenthesis.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) {
    return 0;
  }
  char state = 0;
  long parent = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) != 2) {
    return 0;
  }
  return static_cast<pid_t>(parent);
}

// Whether `pid` started this process, directly or further up: the BBS, or
// the getty that answered the call, holding the lock of the line it lends.
bool IsAncestor(pid_t pid) {
  pid_t up = ::getppid();
  for (int depth = 0; depth < 64 && up > 0; ++depth) {
    if (up == pid) {
      return true;
    }
    if (up == 1) {
      return false;
    }
    up = ParentOf(up);
  }
  return false;
}

// The process a lock file names: ASCII digits (the usual form, ten wide and
// a newline), or a binary int of exactly four bytes from older programs.
// The two are told apart by their bytes, not by trying one and then the
// other: a binary pid whose first byte happens to be a digit must not read
// as a small decimal one. 0 when it names none, nullopt when the file has
// gone; throws when it cannot be read.
std::optional<pid_t> LockOwner(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) {
      return std::nullopt;
    }
    throw LineUnavailable("lock file " + path + ": " + std::strerror(errno));
  }
  char buf[32];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) {
    return 0;
  }
  bool text = std::all_of(buf, buf + n, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\n' || byte == '\t' || (byte >= 0x20 && byte < 0x7f);
  });
  if (!text) {
    if (n != sizeof(int)) {
      return 0;
    }
    int binary = 0;
    std::memcpy(&binary, buf, sizeof binary);
    return binary > 0 ? binary : 0;
  }
  buf[n] = '\0';
  char* end = nullptr;
  long pid = std::strtol(buf, &end, 10);
  if (end != buf && pid > 0 && pid <= INT_MAX &&
      (*end == '\0' || std::isspace(static_cast<unsigned char>(*end)))) {
    return static_cast<pid_t>(pid);
  }
  return 0;
}

}  // namespace

std::string SystemLockDir() {
  for (const char* dir : {"/var/lock", "/run/lock"}) {
    struct stat st {};
    if (::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir, W_OK | X_OK) == 0) {
      return dir;
    }
  }
  return {};
}

std::string LockFileName(const std::string& device) {
  std::string name = device;
  if (name.compare(0, 5, "/dev/") == 0) {
    name.erase(0, 5);
  } else if (std::size_t slash = name.rfind('/'); slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  std::replace(name.begin(), name.end(), '/', '_');
  return "LCK.." + name;
}

std::optional<long> LineLockHolder(const std::string& device, const std::string& lock_dir) {
  if (lock_dir.empty()) {
    return std::nullopt;
  }
  std::optional<pid_t> owner;
  try {
    owner = LockOwner(lock_dir + "/" + LockFileName(ResolvedDevice(device)));
  } catch (const Failure&) {
    return std::nullopt;
  }
  if (owner && *owner > 0 && ProcessAlive(*owner)) {
    return static_cast<long>(*owner);
  }
  return std::nullopt;
}

std::optional<termios> LineTermios(termios tio, const SerialSettings& settings) {
  std::optional<speed_t> speed = SpeedFor(settings.rate);
  if (!speed) {
    return std::nullopt;
  }
  ::cfmakeraw(&tio);
  tio.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY | INPCK);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | HUPCL);
#ifdef CRTSCTS
  tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag |= settings.data_bits == 7 ? CS7 : CS8;
  if (settings.parity == 'E') {
    tio.c_cflag |= PARENB;
  }
  if (settings.stop_bits == 2) {
    tio.c_cflag |= CSTOPB;
  }
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, *speed) != 0 || ::cfsetospeed(&tio, *speed) != 0) {
    return std::nullopt;
  }
  return tio;
}

PosixSerialLine::~PosixSerialLine() {
  Close();
}

void PosixSerialLine::TakeLock(const std::string& device, const std::string& what) {
  if (lock_dir_.empty()) {
    return;
  }
  std::string lock = lock_dir_ + "/" + LockFileName(device);
  // Written whole under a name of its own, then linked into place, so nobody
  // ever reads a half-written lock.
  std::string temp = lock_dir_ + "/LTMP.XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    throw LineUnavailable("lock " + what + " in " + lock_dir_ + ": " + std::strerror(errno));
  }
  char text[16];
  int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, text, static_cast<std::size_t>(length)) ==
                                                static_cast<ssize_t>(length);
  int err = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    throw LineUnavailable("lock " + what + " in " + lock_dir_ + ": " + std::strerror(err));
  }
  // A lock left by a process that is gone is taken over; a few rounds in case
  // another door is doing the same.
  for (int round = 0; round < 3; ++round) {
    if (::link(temp.c_str(), lock.c_str()) == 0) {
      ::unlink(temp.c_str());
      lock_path_ = lock;
      return;
    }
    err = errno;
    if (err != EEXIST) {
      ::unlink(temp.c_str());
      throw LineUnavailable("lock " + what + " as " + lock + ": " + std::strerror(err));
    }
    std::optional<pid_t> owner;
    try {
      owner = LockOwner(lock);
    } catch (...) {
      ::unlink(temp.c_str());
      throw;
    }
    if (owner && *owner > 0 && ProcessAlive(*owner)) {
      ::unlink(temp.c_str());
      if (IsAncestor(*owner)) {
        return;  // the lock stays the lender's, and goes when it does
      }
      throw LineUnavailable(what + " is in use by process " + std::to_string(*owner) +
                            " (lock file " + lock + ")");
    }
    if (owner) {
      ::unlink(lock.c_str());
    }
  }
  ::unlink(temp.c_str());
  throw LineUnavailable("lock " + what + " as " + lock + ": taken by another program meanwhile");
}

void PosixSerialLine::ReleaseLock() {
  if (!lock_path_.empty()) {
    ::unlink(lock_path_.c_str());
    lock_path_.clear();
  }
}

void PosixSerialLine::Open(std::string_view text) {
  Close();
  modem_lines_ = false;
  device_.clear();
  std::optional<SerialSettings> settings = ParseSerialSettings(text);
  if (!settings) {
    throw LineUnavailable("malformed serial settings \"" + std::string(text) + "\"");
  }
  std::optional<std::string> device = ports_.DeviceFor(settings->port);
  if (!device) {
    throw LineUnavailable("\"" + settings->port + "\" is no serial port name");
  }
  std::string what = settings->port + " (" + *device + ")";
  if (!SpeedFor(settings->rate)) {
    throw LineUnavailable(what + ": no such rate " + std::to_string(settings->rate));
  }

  std::string resolved = ResolvedDevice(*device);
  TakeLock(resolved, what);
  int fd = ::open(device->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    ReleaseLock();
    if (err == EBUSY) {
      throw LineUnavailable(what + " is in use: another program opened it exclusively");
    }
    throw LineUnavailable("open " + what + ": " + std::strerror(err));
  }
  fd_ = fd;
  Begin(fd, fd);
  device_ = resolved;
  // From here on Close undoes whatever was done, so every failure leaves
  // the line as it was found.
  auto fail = [this](const std::string& why) {
    Close();
    return LineUnavailable(why);
  };
  was_exclusive_ = false;
#ifdef TIOCGEXCL
  int exclusive = 0;
  was_exclusive_ = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
#endif
  ::ioctl(fd, TIOCEXCL);
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    throw fail(what + " is no terminal: " + std::strerror(errno));
  }
  found_ = tio;
  std::optional<termios> wanted = LineTermios(tio, *settings);
  if (!wanted || ::tcsetattr(fd, TCSANOW, &*wanted) != 0) {
    throw fail("configure " + what + ": " + std::strerror(errno));
  }
  // tcsetattr succeeds when any part took; a speed the driver refused shows
  // only on reading it back.
  termios now{};
  if (::tcgetattr(fd, &now) != 0 || ::cfgetospeed(&now) != ::cfgetospeed(&*wanted)) {
    throw fail(what + ": rate " + std::to_string(settings->rate) + " not accepted");
  }

  int lines = 0;
  modem_lines_ = ::ioctl(fd, TIOCMGET, &lines) == 0;
  if (modem_lines_) {
    // The modem hangs up while DTR is low; whoever had the line may have
    // left it so.
    int dtr = TIOCM_DTR;
    ::ioctl(fd, TIOCMBIS, &dtr);
  }
}

ssize_t PosixSerialLine::ReadSome(char* buffer, std::size_t size) {
  ssize_t n = ::read(fd_, buffer, size);
  if (n == 0) {
    errno = EAGAIN;  // reads never wait here: nothing has come
    return -1;
  }
  return n;
}

ssize_t PosixSerialLine::WriteSome(const char* data, std::size_t size) {
  return ::write(fd_, data, size);
}

bool PosixSerialLine::CarrierDetect() {
  if (fd_ < 0) {
    return false;
  }
  if (modem_lines_) {
    int lines = 0;
    return ::ioctl(fd_, TIOCMGET, &lines) == 0 && (lines & TIOCM_CAR) != 0;
  }
  // A pseudo-terminal reports a hang-up once its other end is closed.
  pollfd p{fd_, 0, 0};
  if (::poll(&p, 1, 0) < 0) {
    return errno == EINTR;
  }
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

std::chrono::milliseconds PosixSerialLine::CarrierWatchInterval() const {
  return fd_ >= 0 && modem_lines_ ? kCarrierWatch : std::chrono::milliseconds(0);
}

void PosixSerialLine::RaiseDtr() {
  if (!modem_lines_) {
    return;
  }
  int dtr = TIOCM_DTR;
  if (fd_ >= 0) {
    ::ioctl(fd_, TIOCMBIS, &dtr);
    return;
  }
  if (device_.empty()) {
    return;
  }
  int fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  KeepDtrOnClose(fd);
  ::ioctl(fd, TIOCMBIS, &dtr);
  ::close(fd);
}

void PosixSerialLine::Close() {
  if (fd_ < 0) {
    End();
    ReleaseLock();
    return;
  }
  // Whatever way the call ended, the caller gets what was said up to it;
  // but a caller who stopped reading does not hold up the end.
  bool carrier = CarrierDetect() && !HangupSignalled() && SayLastWords();
  if (!carrier) {
    // Output nobody will hear would only hold up the close while it drains.
    ::tcflush(fd_, TCOFLUSH);
  } else if (modem_lines_) {
    // The goodbye still in the port's queue goes out at the call's settings.
    int queued = 0;
    for (int waited = 0; waited < kDrainMs && ::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0;
         waited += kDrainPollMs) {
      ::poll(nullptr, 0, kDrainPollMs);
    }
  }
  if (found_) {
    termios back = *found_;
    back.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    ::tcsetattr(fd_, TCSANOW, &back);
    found_.reset();
  }
  // Exclusive use outlives this descriptor while the BBS holds the port open
  // too; it would be locked out of its own line.
  if (!was_exclusive_) {
    ::ioctl(fd_, TIOCNXCL);
  }
  ::close(fd_);
  fd_ = -1;
  End();
  ReleaseLock();
}

}  // namespace platform
