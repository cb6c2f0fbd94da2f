#include "platform/posix/serial_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/failure.h"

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

// How long one wait for room in the output queue lasts before the carrier is
// looked at again.
constexpr int kSendPollMs = 100;

Failure Unavailable(const std::string& what) {
  return Failure(failure::kDeviceUnavailable, what);
}

Failure LineError(const char* op, int err) {
  return Failure(failure::kDeviceIo, std::string("serial ") + op + ": " + std::strerror(err));
}

// Clears HUPCL so that closing the descriptor leaves DTR raised.
void KeepDtrOnClose(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) == 0 && (tio.c_cflag & HUPCL) != 0) {
    tio.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    ::tcsetattr(fd, TCSANOW, &tio);
  }
}

}  // namespace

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

void PosixSerialLine::Open(std::string_view text) {
  Close();
  modem_lines_ = false;
  device_.clear();
  std::optional<SerialSettings> settings = ParseSerialSettings(text);
  if (!settings) {
    throw Unavailable("malformed serial settings \"" + std::string(text) + "\"");
  }
  std::optional<std::string> device = ports_.DeviceFor(settings->port);
  if (!device) {
    throw Unavailable("\"" + settings->port + "\" is no serial port name");
  }
  std::string what = settings->port + " (" + *device + ")";
  if (!SpeedFor(settings->rate)) {
    throw Unavailable(what + ": no such rate " + std::to_string(settings->rate));
  }

  int fd = ::open(device->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    throw Unavailable("open " + what + ": " + std::strerror(errno));
  }
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    int err = errno;
    ::close(fd);
    throw Unavailable(what + " is no terminal: " + std::strerror(err));
  }
  std::optional<termios> wanted = LineTermios(tio, *settings);
  if (!wanted || ::tcsetattr(fd, TCSANOW, &*wanted) != 0) {
    int err = errno;
    ::close(fd);
    throw Unavailable("configure " + what + ": " + std::strerror(err));
  }
  // tcsetattr succeeds when any part took; a speed the driver refused shows
  // only on reading it back.
  termios now{};
  if (::tcgetattr(fd, &now) != 0 || ::cfgetospeed(&now) != ::cfgetospeed(&*wanted)) {
    ::close(fd);
    throw Unavailable(what + ": rate " + std::to_string(settings->rate) + " not accepted");
  }

  int lines = 0;
  modem_lines_ = ::ioctl(fd, TIOCMGET, &lines) == 0;
  fd_ = fd;
  device_ = *device;
}

void PosixSerialLine::Send(std::string_view bytes) {
  if (fd_ < 0 || bytes.empty() || !CarrierDetect()) {
    return;
  }
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, data, left);
    if (n > 0) {
      data += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    int err = n < 0 ? errno : EIO;
    if (err == EINTR) {
      continue;
    }
    if (err != EAGAIN && err != EWOULDBLOCK) {
      if (!CarrierDetect()) {
        return;  // the caller hung up; nobody is left to read the rest
      }
      throw LineError("write", err);
    }
    // The output queue is full: wait for room, but not past a hang-up.
    pollfd p{fd_, POLLOUT, 0};
    int ready = ::poll(&p, 1, kSendPollMs);
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw LineError("poll", errno);
    }
    if (ready == 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      if (!CarrierDetect()) {
        return;
      }
      if (ready != 0 && (p.revents & POLLOUT) == 0) {
        throw LineError("poll", EIO);
      }
    }
  }
}

int PosixSerialLine::Waiting() {
  if (fd_ < 0) {
    return 0;
  }
  int count = 0;
  if (::ioctl(fd_, FIONREAD, &count) != 0 || count < 0) {
    return 0;
  }
  return count;
}

unsigned char PosixSerialLine::ReadChar() {
  if (fd_ < 0) {
    throw Failure(failure::kDeviceIo, "serial read: line closed");
  }
  while (true) {
    unsigned char c = 0;
    ssize_t n = ::read(fd_, &c, 1);
    if (n == 1) {
      return c;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      throw Failure(failure::kDeviceIo, "serial read: nothing waiting");
    }
    throw LineError("read", errno);
  }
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
    return;
  }
  // Output nobody will hear would only hold up the close while it drains.
  if (!CarrierDetect()) {
    ::tcflush(fd_, TCOFLUSH);
  }
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
