#include "platform/posix/telnet_line.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/caller_line.h"
#include "platform/failure.h"
#include "platform/posix/line_io.h"

namespace platform {
namespace {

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

void TelnetSocketLine::OpenInherited(LineKind kind, int handle) {
  RequireKind(kind, LineKind::kSocket, handle, "telnet");
  CheckSocket(handle);
  Close();
  fd_ = handle;
  int no_delay = 0;
  socklen_t size = sizeof no_delay;
  nagle_ = ::getsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &no_delay, &size) == 0 && no_delay == 0;
  Begin(handle, -1);
  wire_ = decoder_.Offer();
  try {
    // Sent now, without waiting: the client settles its mode before the
    // first screen. What does not go now goes with the first Flush.
    WriteOut(std::chrono::milliseconds(0));
  } catch (const Failure& error) {
    fd_ = -1;
    nagle_ = false;
    End();
    throw LineUnavailable(Named(handle) + ": " + error.what());
  }
}

void TelnetSocketLine::Encode(std::string& gathered, bool batch, std::string& wire) {
  std::size_t size = gathered.size();
  if (batch && size > 0 && gathered.back() == '\r') {
    --size;
  }
  if (size == 0) {
    return;
  }
  TelnetEncode(std::string_view(gathered).substr(0, size),
               size < gathered.size() ? static_cast<unsigned char>(gathered[size]) : -1, wire);
  gathered.erase(0, size);
}

ssize_t TelnetSocketLine::ReadSome(char* buffer, std::size_t size) {
  return ::recv(fd_, buffer, size, MSG_DONTWAIT);
}

ssize_t TelnetSocketLine::WriteSome(const char* data, std::size_t size) {
  return ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void TelnetSocketLine::Push() {
  if (!nagle_) {
    return;
  }
  // Turning Nagle off sends what it holds; turning it on again leaves the
  // connection as the BBS has it.
  int on = 1;
  int off = 0;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
}

void TelnetSocketLine::Take(const char* data, std::size_t size, ReceiveQueue& keys) {
  last_input_ = std::chrono::steady_clock::now();
  decoder_.Feed(std::string_view(data, size), keys, wire_);
  if (!wire_.empty() && !output_lost_) {
    // The answers go now if they can; a client that asks and asks but never
    // reads is kept waiting like any other output.
    WriteOut(wire_.size() >= kSendBatch ? std::chrono::milliseconds(-1)
                                        : std::chrono::milliseconds(0));
  }
}

void TelnetSocketLine::FoundNothing() {
  if (decoder_.InSubnegotiation() &&
      std::chrono::steady_clock::now() - last_input_ >= kSubnegotiationQuiet) {
    decoder_.Quiet();
  }
}

std::chrono::milliseconds TelnetSocketLine::CarrierWatchInterval() const {
  if (!IsOpen() || !MayRead() || !decoder_.InSubnegotiation()) {
    return {};
  }
  // Rounded up: a wait that ends a little early would find it still open.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(last_input_ + kSubnegotiationQuiet -
                                                           std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(1));
}

void TelnetSocketLine::Close() {
  SayLastWords();
  // The socket is the BBS's: it stays open.
  fd_ = -1;
  nagle_ = false;
  End();
}

}  // namespace platform
