#include "platform/posix/telnet_line.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

#include "platform/failure.h"
#include "platform/posix/line_io.h"
#include "platform/posix/serial_posix.h"
#include "platform/posix/signals_posix.h"

namespace platform {
namespace {

Failure LineError(const char* what, int err) {
  return Failure(failure::kDeviceIo,
                 std::string("telnet socket ") + what + ": " + std::strerror(err));
}

std::string Named(int handle) {
  return "handle " + std::to_string(handle);
}

// Checks that `handle` is a connected stream socket; throws why not.
void CheckSocket(int handle) {
  struct stat st {};
  if (handle < 0 || ::fstat(handle, &st) != 0) {
    throw LineUnavailable(Named(handle) + " is not a socket: it is not open");
  }
  if (!S_ISSOCK(st.st_mode)) {
    throw LineUnavailable(Named(handle) + " is not a socket");
  }
  int type = 0;
  socklen_t size = sizeof type;
  if (::getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
    throw LineUnavailable(Named(handle) + " is not a stream socket");
  }
  int listening = 0;
  size = sizeof listening;
  if (::getsockopt(handle, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0) {
    throw LineUnavailable(Named(handle) + " is a listening socket, not a caller's connection");
  }
  sockaddr_storage peer{};
  socklen_t peer_size = sizeof peer;
  if (::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
    throw LineUnavailable(Named(handle) +
                          " is a socket without a connection: " + std::strerror(errno));
  }
}

}  // namespace

TelnetSocketLine::~TelnetSocketLine() {
  Close();
}

void TelnetSocketLine::Open(std::string_view settings) {
  throw LineUnavailable("the caller is on a telnet socket; there is no port \"" +
                        std::string(settings) + "\" to open");
}

void TelnetSocketLine::OpenInherited(LineKind kind, int handle) {
  if (kind != LineKind::kSocket) {
    throw LineUnavailable(kind == LineKind::kStdio
                              ? std::string("standard input and output handed to the telnet line")
                              : std::string("a port handed to the telnet line"));
  }
  CheckSocket(handle);
  Close();
  fd_ = handle;
  wire_ = decoder_.Offer();
  try {
    // Sent now, without waiting: the client settles its mode before the
    // first screen. What does not go now goes with the first Flush.
    WriteOut(std::chrono::milliseconds(0));
  } catch (const Failure& error) {
    Reset();
    throw LineUnavailable(Named(handle) + ": " + error.what());
  }
}

void TelnetSocketLine::Send(std::string_view bytes) {
  if (fd_ < 0 || output_lost_ || bytes.empty()) {
    return;
  }
  // One write for many small pieces: a screen is built from dozens of them.
  gathered_.append(bytes);
  if (gathered_.size() >= kSendBatch) {
    Encode(true);
    WriteOut(std::chrono::milliseconds(-1));
  }
}

void TelnetSocketLine::Flush() {
  if (fd_ < 0 || output_lost_) {
    gathered_.clear();
    wire_.clear();
    return;
  }
  if (gathered_.empty() && wire_.empty()) {
    return;
  }
  Encode(false);
  WriteOut(std::chrono::milliseconds(-1));
}

void TelnetSocketLine::Encode(bool hold_cr) {
  std::size_t size = gathered_.size();
  if (hold_cr && size > 0 && gathered_.back() == '\r') {
    --size;
  }
  if (size == 0) {
    return;
  }
  TelnetEncode(std::string_view(gathered_).substr(0, size),
               size < gathered_.size() ? static_cast<unsigned char>(gathered_[size]) : -1, wire_);
  gathered_.erase(0, size);
}

void TelnetSocketLine::WriteOut(std::chrono::milliseconds limit) {
  std::size_t sent = 0;
  auto done = [&] { wire_.erase(0, sent); };
  auto lose = [&] {
    // Nobody is left to read the rest, or the BBS said the caller is gone.
    wire_.clear();
    gathered_.clear();
  };
  const auto give_up =
      std::chrono::steady_clock::now() + std::max(limit, std::chrono::milliseconds::zero());
  while (sent < wire_.size()) {
    ssize_t n = ::send(fd_, wire_.data() + sent, wire_.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    int err = n < 0 ? errno : EAGAIN;
    if (err == EINTR) {
      continue;
    }
    if (IsHangupError(err)) {
      output_lost_ = true;
      lose();
      return;
    }
    if (err != EAGAIN && err != EWOULDBLOCK) {
      lose();
      throw LineError("write", err);
    }
    // The socket's queue is full: wait for room, but not past a hang-up.
    Room room = Room::kReady;
    try {
      room = WaitForRoom(fd_, give_up, limit.count() >= 0, "telnet socket poll");
    } catch (const Failure&) {
      lose();
      throw;
    }
    if (room == Room::kGone) {
      output_lost_ = true;
      lose();
      return;
    }
    if (room == Room::kGiveUp) {
      if (HangupSignalled()) {
        lose();
      } else {
        done();  // the rest waits for the next Flush, or is given up at Close
      }
      return;
    }
  }
  done();
}

void TelnetSocketLine::Pull() {
  if (fd_ < 0 || input_ended_) {
    return;
  }
  if (!received_.WantsMore()) {
    return;
  }
  // Each byte on the wire gives at most one key: what is read always fits.
  char buf[kHeldInput];
  ssize_t n = 0;
  do {
    n = ::recv(fd_, buf, received_.room(), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n == 0) {
    input_ended_ = true;
    return;
  }
  if (n < 0) {
    int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      return;
    }
    input_ended_ = true;
    if (!IsHangupError(err)) {
      throw LineError("read", err);
    }
    return;
  }
  decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), received_, wire_);
  if (!wire_.empty() && !output_lost_) {
    // The answers go now if they can; a client that asks and asks
    // but never reads is kept waiting like any other output.
    WriteOut(wire_.size() >= kSendBatch ? std::chrono::milliseconds(-1)
                                        : std::chrono::milliseconds(0));
  }
}

int TelnetSocketLine::Waiting() {
  if (fd_ < 0) {
    return 0;
  }
  Pull();
  return static_cast<int>(received_.size());
}

unsigned char TelnetSocketLine::ReadChar() {
  if (fd_ < 0) {
    throw Failure(failure::kDeviceIo, "telnet socket read: line closed");
  }
  if (received_.empty()) {
    Pull();
  }
  if (received_.empty()) {
    throw Failure(failure::kDeviceIo, "telnet socket read: nothing waiting");
  }
  return received_.Pop();
}

bool TelnetSocketLine::CarrierDetect() {
  if (fd_ < 0) {
    return false;
  }
  if (!received_.empty()) {
    return true;
  }
  if (input_ended_ || output_lost_) {
    return false;
  }
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) < 0) {
    return true;  // cannot tell now; the next look will
  }
  if ((p.revents & POLLNVAL) != 0) {
    input_ended_ = true;
    return false;
  }
  if ((p.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0) {
    // What came before the end is still to be read.
    int count = 0;
    if (::ioctl(fd_, FIONREAD, &count) == 0 && count > 0) {
      return true;
    }
    input_ended_ = true;
    return false;
  }
  return true;
}

void TelnetSocketLine::Close() {
  if (fd_ < 0) {
    Reset();
    return;
  }
  if (!output_lost_ && !HangupSignalled()) {
    // The caller gets what was said up to the end, but a caller who stopped
    // reading does not hold the end up.
    try {
      Encode(false);
      WriteOut(kCloseDrainLimit);
    } catch (...) {
    }
  }
  Reset();
}

void TelnetSocketLine::Reset() {
  // The socket is the BBS's: it stays open.
  fd_ = -1;
  received_.Clear();
  gathered_.clear();
  wire_.clear();
  input_ended_ = false;
  output_lost_ = false;
}

}  // namespace platform
