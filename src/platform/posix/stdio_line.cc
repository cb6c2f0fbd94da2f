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

#include "platform/caller_line.h"
#include "platform/failure.h"
#include "platform/posix/line_io.h"
#include "platform/posix/serial_posix.h"
#include "platform/posix/signals_posix.h"

namespace platform {
namespace {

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

void PosixStdioLine::OpenInherited(LineKind kind, int handle) {
  RequireKind(kind, LineKind::kStdio, handle, "standard input and output");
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
  Begin(in_fd_, out_fd_);
  // Files and other devices take a write at once; a terminal or pipe
  // reached only through the shared descriptor is written once it has room.
  wait_before_write_ = writer_fd_ < 0 && (out_terminal || out_fifo_);
  cooked_ahead_ = cooked_ahead;
}

ssize_t PosixStdioLine::WriteSome(const char* data, std::size_t size) {
  if (out_socket_) {
    return ::send(out_fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  if (writer_fd_ >= 0) {
    return ::write(writer_fd_, data, size);
  }
  if (wait_before_write_ && out_fifo_) {
    // Once poll says there is room, a pipe takes this much without waiting.
    size = std::min<std::size_t>(size, PIPE_BUF);
  }
  return ::write(out_fd_, data, size);
}

ssize_t PosixStdioLine::ReadSome(char* buffer, std::size_t size) {
  pollfd p{in_fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, 0);
  if (ready <= 0) {
    // Nothing yet; a poll that failed is looked at again on the next pass.
    errno = ready < 0 && errno == EINTR ? EINTR : EAGAIN;
    return -1;
  }
  if ((p.revents & POLLNVAL) != 0) {
    return 0;
  }
  bool ended = (p.revents & (POLLHUP | POLLERR)) != 0;
  int count = 0;
  if (::ioctl(in_fd_, FIONREAD, &count) == 0) {
    if (count > 0) {
      size = std::min(size, static_cast<std::size_t>(count));
    } else if (!in_socket_ && !in_file_) {
      // A terminal or pipe with nothing in it: a read would wait. Its end
      // shows in poll.
      if (ended) {
        return 0;
      }
      errno = EAGAIN;
      return -1;
    }
  }
  // Without a count the descriptor is no queue that can run dry under the
  // read (a file, a device, a terminal already hung up).
  return in_socket_ ? ::recv(in_fd_, buffer, size, MSG_DONTWAIT) : ::read(in_fd_, buffer, size);
}

void PosixStdioLine::Take(const char* data, std::size_t size, ReceiveQueue& keys) {
  for (std::size_t i = 0; i < size; ++i) {
    char c = data[i];
    if (cooked_ahead_ > 0) {
      --cooked_ahead_;
      if (c == '\n') {
        c = '\r';
      }
    }
    keys.Push(c);
  }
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
  if (!IsOpen()) {
    End();
    return;
  }
  if (CarrierDetect()) {
    SayLastWords();
  }
  RestoreModes();
  if (writer_fd_ >= 0) {
    ::close(writer_fd_);
    writer_fd_ = -1;
  }
  wait_before_write_ = false;
  cooked_ahead_ = 0;
  End();
}

}  // namespace platform
