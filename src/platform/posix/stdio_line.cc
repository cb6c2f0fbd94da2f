#include "platform/posix/stdio_line.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/failure.h"
#include "platform/posix/line_io.h"
#include "platform/posix/serial_posix.h"
#include "platform/posix/signals_posix.h"

namespace platform {
namespace {

// A terminal may say it has room and then take nothing; the next look waits
// this long first rather than spin.
constexpr int kRoomBackoffMs = 10;

Failure LineError(const char* what, int err) {
  return Failure(failure::kDeviceIo, std::string(what) + ": " + std::strerror(err));
}

// tcsetattr from a background process would stop the door on SIGTTOU, which
// nobody would ever continue; with the signal blocked the change just happens.
int SetModes(int fd, const termios& modes) {
  sigset_t ttou;
  sigset_t old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::pthread_sigmask(SIG_BLOCK, &ttou, &old);
  int rc = 0;
  do {
    rc = ::tcsetattr(fd, TCSANOW, &modes);
  } while (rc != 0 && errno == EINTR);
  int err = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return rc;
}

// Makes the terminal on `fd` raw and returns the modes it had; throws with
// nothing changed when it cannot.
termios MakeRaw(int fd, const std::string& name) {
  termios found{};
  if (::tcgetattr(fd, &found) != 0) {
    throw LineUnavailable(name + ": cannot read the terminal modes: " + std::strerror(errno));
  }
  termios raw = RawStdioTermios(found);
  if (SetModes(fd, raw) != 0) {
    int err = errno;
    SetModes(fd, found);
    throw LineUnavailable(name + ": cannot make the terminal raw: " + std::strerror(err));
  }
  // tcsetattr succeeds when any part of the change took.
  termios now{};
  if (::tcgetattr(fd, &now) != 0 || (now.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) != 0 ||
      (now.c_oflag & OPOST) != 0 || (now.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP)) != 0) {
    SetModes(fd, found);
    throw LineUnavailable(name + ": the terminal refused raw mode");
  }
  return found;
}

// What `fd` is, after checking it is open for `reading` (or writing).
struct stat Inspect(int fd, const std::string& name, bool reading) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    throw LineUnavailable(name + " (descriptor " + std::to_string(fd) +
                          ") is not open: " + std::strerror(errno));
  }
  int mode = flags & O_ACCMODE;
  bool usable = (flags & O_PATH) == 0 && (reading ? mode != O_WRONLY : mode != O_RDONLY);
  if (!usable) {
    throw LineUnavailable(name + " (descriptor " + std::to_string(fd) + ") is not open for " +
                          (reading ? "reading" : "writing"));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    throw LineUnavailable(name + ": " + std::strerror(errno));
  }
  return st;
}

// How many bytes a terminal already holds for its reader that it took in
// cooked, with CR made LF. In canonical mode only whole lines count as
// readable, and every line ends in its (translated) Enter; a line still being
// typed has none.
std::size_t CookedAhead(int fd) {
  termios modes{};
  int count = 0;
  if (::tcgetattr(fd, &modes) != 0 || (modes.c_lflag & ICANON) == 0 ||
      (modes.c_iflag & ICRNL) == 0 || ::ioctl(fd, FIONREAD, &count) != 0 || count <= 0) {
    return 0;
  }
  return static_cast<std::size_t>(count);
}

bool SameTerminal(const struct stat& a, const struct stat& b) {
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

// A second, non-blocking open of the terminal or pipe behind `fd`. Its own
// file description may wait or not as the door likes, where the flags of
// `fd` are the BBS's too. -1 when there is none to be had.
int OpenPrivateWriter(int fd, const struct stat& st, bool terminal) {
  if (!terminal && !S_ISFIFO(st.st_mode)) {
    return -1;
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int writer = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (writer < 0) {
    return -1;
  }
  // It must reach the very same terminal or pipe: opening a multiplexer
  // such as /dev/ptmx again would make a new one.
  struct stat again {};
  bool same =
      ::fstat(writer, &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino;
  if (same && terminal) {
    unsigned int device = 0;
    unsigned int reopened = 0;
    same = ::ioctl(fd, TIOCGDEV, &device) == 0 && ::ioctl(writer, TIOCGDEV, &reopened) == 0 &&
           device == reopened;
  }
  if (!same) {
    ::close(writer);
    return -1;
  }
  return writer;
}

}  // namespace

termios RawStdioTermios(termios t) {
  tcflag_t input_off = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                       IXANY | INPCK | IMAXBEL;
#ifdef IUCLC
  input_off |= IUCLC;
#endif
  t.c_iflag &= ~input_off;
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8 | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

PosixStdioLine::~PosixStdioLine() {
  Close();
}

void PosixStdioLine::Open(std::string_view settings) {
  throw LineUnavailable("the caller is on standard input and output; there is no port \"" +
                        std::string(settings) + "\" to open");
}

void PosixStdioLine::OpenInherited(LineKind kind, int handle) {
  if (kind != LineKind::kStdio) {
    throw LineUnavailable(kind == LineKind::kSocket
                              ? "socket " + std::to_string(handle) +
                                    " handed to the standard input and output line"
                              : std::string("a port handed to the standard input and output line"));
  }
  Close();
  struct stat in = Inspect(in_fd_, "standard input", true);
  struct stat out = Inspect(out_fd_, "standard output", false);

  bool in_terminal = ::isatty(in_fd_) == 1;
  bool out_terminal = ::isatty(out_fd_) == 1;
  bool out_socket = S_ISSOCK(out.st_mode);
  int writer = out_socket ? -1 : OpenPrivateWriter(out_fd_, out, out_terminal);
  std::optional<termios> in_found;
  std::optional<termios> out_found;
  std::size_t cooked_ahead = in_terminal ? CookedAhead(in_fd_) : 0;
  try {
    if (in_terminal) {
      in_found = MakeRaw(in_fd_, "standard input");
    }
    if (out_terminal && !(in_terminal && SameTerminal(in, out))) {
      out_found = MakeRaw(out_fd_, "standard output");
    }
  } catch (...) {
    if (in_found) {
      SetModes(in_fd_, *in_found);
    }
    if (writer >= 0) {
      ::close(writer);
    }
    throw;
  }

  in_found_ = in_found;
  out_found_ = out_found;
  in_socket_ = S_ISSOCK(in.st_mode);
  in_file_ = S_ISREG(in.st_mode);
  out_socket_ = out_socket;
  out_fifo_ = S_ISFIFO(out.st_mode);
  writer_fd_ = writer;
  // Files and other devices take a write at once; a terminal or pipe
  // reached only through the shared descriptor is written once it has room.
  writes_may_block_ = writer_fd_ < 0 && (out_terminal || out_fifo_);
  input_ended_ = false;
  output_lost_ = false;
  received_.Clear();
  cooked_ahead_ = cooked_ahead;
  gathered_.clear();
  open_ = true;
}

void PosixStdioLine::Send(std::string_view bytes) {
  if (!open_ || output_lost_ || bytes.empty()) {
    return;
  }
  gathered_.append(bytes);
  if (gathered_.size() >= kSendBatch) {
    Flush();
  }
}

void PosixStdioLine::Flush() {
  if (gathered_.empty()) {
    return;
  }
  std::string bytes;
  bytes.swap(gathered_);
  if (open_ && !output_lost_) {
    WriteOut(bytes, std::chrono::milliseconds(-1));
  }
}

ssize_t PosixStdioLine::WriteSome(const char* data, std::size_t size) {
  if (out_socket_) {
    return ::send(out_fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  if (writer_fd_ >= 0) {
    return ::write(writer_fd_, data, size);
  }
  if (writes_may_block_ && out_fifo_) {
    // Once poll says there is room, a pipe takes this much without waiting.
    size = std::min<std::size_t>(size, PIPE_BUF);
  }
  return ::write(out_fd_, data, size);
}

bool PosixStdioLine::WaitForRoom(std::chrono::steady_clock::time_point give_up, bool limited,
                                 bool refused) {
  int fd = writer_fd_ >= 0 ? writer_fd_ : out_fd_;
  if (refused) {
    ::poll(nullptr, 0, kRoomBackoffMs);  // a hang-up signal ends it early
  }
  switch (platform::WaitForRoom(fd, give_up, limited, "standard output poll")) {
    case Room::kReady:
      return true;
    case Room::kGone:
      output_lost_ = true;
      return false;
    case Room::kGiveUp:
      break;
  }
  return false;
}

void PosixStdioLine::WriteOut(std::string_view bytes, std::chrono::milliseconds limit) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  const bool limited = limit.count() >= 0;
  const auto give_up =
      std::chrono::steady_clock::now() + std::max(limit, std::chrono::milliseconds::zero());
  // Whether the last write took nothing although poll had said there was room.
  bool refused = false;
  while (left > 0) {
    // Checked before every write: the descriptor may be one that waits.
    if (HangupSignalled() || output_lost_) {
      return;
    }
    if (writes_may_block_ && !WaitForRoom(give_up, limited, false)) {
      return;
    }
    ssize_t n = WriteSome(data, left);
    if (n > 0) {
      data += n;
      left -= static_cast<std::size_t>(n);
      refused = false;
      continue;
    }
    int err = n < 0 ? errno : EIO;
    if (err == EINTR) {
      continue;
    }
    if (IsHangupError(err)) {
      output_lost_ = true;  // nobody is left to read the rest
      return;
    }
    if (err != EAGAIN && err != EWOULDBLOCK) {
      throw LineError("standard output write", err);
    }
    if (!writes_may_block_ && !WaitForRoom(give_up, limited, refused)) {
      return;
    }
    refused = true;
  }
}

void PosixStdioLine::Pull() {
  if (!open_ || input_ended_ || output_lost_) {
    return;
  }
  if (!received_.WantsMore()) {
    return;
  }
  pollfd p{in_fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) {
    return;
  }
  if ((p.revents & POLLNVAL) != 0) {
    input_ended_ = true;
    return;
  }
  bool ended = (p.revents & (POLLHUP | POLLERR)) != 0;
  std::size_t want = received_.room();
  int count = 0;
  if (::ioctl(in_fd_, FIONREAD, &count) == 0) {
    if (count > 0) {
      want = std::min(want, static_cast<std::size_t>(count));
    } else if (!in_socket_ && !in_file_) {
      // A terminal or pipe with nothing in it: a read would wait. Its end
      // shows in poll.
      if (ended) {
        input_ended_ = true;
      }
      return;
    }
  }
  // Without a count the descriptor is no queue that can run dry under the
  // read (a file, a device, a terminal already hung up).
  char buf[kHeldInput];
  ssize_t n = in_socket_ ? ::recv(in_fd_, buf, want, MSG_DONTWAIT) : ::read(in_fd_, buf, want);
  if (n > 0) {
    auto size = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < size && cooked_ahead_ > 0; ++i, --cooked_ahead_) {
      if (buf[i] == '\n') {
        buf[i] = '\r';
      }
    }
    received_.Push(buf, size);
    return;
  }
  if (n == 0) {
    input_ended_ = true;
    return;
  }
  int err = errno;
  if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK) {
    return;
  }
  input_ended_ = true;
  if (!IsHangupError(err)) {
    throw LineError("standard input read", err);
  }
}

int PosixStdioLine::Waiting() {
  if (!open_) {
    return 0;
  }
  Pull();
  return static_cast<int>(received_.size());
}

unsigned char PosixStdioLine::ReadChar() {
  if (!open_) {
    throw Failure(failure::kDeviceIo, "standard input read: line closed");
  }
  if (received_.empty()) {
    Pull();
  }
  if (received_.empty()) {
    throw Failure(failure::kDeviceIo, "standard input read: nothing waiting");
  }
  return received_.Pop();
}

bool PosixStdioLine::EndsOpen() {
  pollfd p[2] = {{in_fd_, POLLIN | POLLRDHUP, 0}, {out_fd_, POLLOUT, 0}};
  if (::poll(p, 2, 0) < 0) {
    return true;  // cannot tell now; the next look will
  }
  if ((p[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    output_lost_ = true;
    return false;
  }
  if ((p[0].revents & POLLNVAL) != 0) {
    input_ended_ = true;
    return false;
  }
  if ((p[0].revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0) {
    // What came before the end is still to be read.
    int count = 0;
    if (::ioctl(in_fd_, FIONREAD, &count) == 0 && count > 0) {
      return true;
    }
    input_ended_ = true;
    return false;
  }
  return true;
}

bool PosixStdioLine::CarrierDetect() {
  if (!open_) {
    return false;
  }
  if (!received_.empty()) {
    return true;
  }
  if (input_ended_ || output_lost_) {
    return false;
  }
  return EndsOpen();
}

void PosixStdioLine::RestoreModes() {
  if (out_found_) {
    SetModes(out_fd_, *out_found_);
    out_found_.reset();
  }
  if (in_found_) {
    SetModes(in_fd_, *in_found_);
    in_found_.reset();
  }
}

void PosixStdioLine::Close() {
  std::string gathered;
  gathered.swap(gathered_);
  if (!open_) {
    return;
  }
  if (!gathered.empty() && !HangupSignalled() && CarrierDetect()) {
    // The caller gets what was said up to the end, but a caller who stopped
    // reading does not hold the end up.
    try {
      WriteOut(gathered, kCloseDrainLimit);
    } catch (...) {
    }
  }
  RestoreModes();
  if (writer_fd_ >= 0) {
    ::close(writer_fd_);
    writer_fd_ = -1;
  }
  open_ = false;
  writes_may_block_ = false;
  input_ended_ = false;
  output_lost_ = false;
  received_.Clear();
  cooked_ahead_ = 0;
}

}  // namespace platform
