#include "platform/posix/fd_line.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/caller_line.h"
#include "platform/posix/signals_posix.h"

namespace platform {
namespace {

// A descriptor may say it has room and then take nothing; the next look
// waits this long first rather than spin.
constexpr int kRoomBackoffMs = 10;

}  // namespace

Failure FdLine::Error(const char* name, const char* what, int err) const {
  return Failure(failure::kDeviceIo, std::string(name) + " " + what + ": " + std::strerror(err));
}

void FdLine::Open(std::string_view settings) {
  throw LineUnavailable(std::string("the caller is ") + where_ + "; there is no port \"" +
                        std::string(settings) + "\" to open");
}

void FdLine::RequireKind(LineKind kind, LineKind mine, int handle, const char* line) {
  if (kind == mine) {
    return;
  }
  std::string what = kind == LineKind::kStdio    ? std::string("standard input and output")
                     : kind == LineKind::kSocket ? "socket " + std::to_string(handle)
                                                 : std::string("a port");
  throw LineUnavailable(what + " handed to the " + line + " line");
}

void FdLine::Begin(int in, int out) {
  End();
  in_ = in;
  out_ = out;
}

void FdLine::End() {
  in_ = -1;
  out_ = -1;
  received_.Clear();
  gathered_.clear();
  wire_.clear();
  input_ended_ = false;
  output_lost_ = false;
}

void FdLine::SendBatch() {
  Encode(gathered_, true, wire_);
  WriteOut(std::chrono::milliseconds(-1));
}

void FdLine::Flush() {
  if (!IsOpen() || output_lost_) {
    gathered_.clear();
    wire_.clear();
    return;
  }
  if (gathered_.empty() && wire_.empty()) {
    return;
  }
  Encode(gathered_, false, wire_);
  WriteOut(std::chrono::milliseconds(-1));
  if (wire_.empty() && !output_lost_ && !HangupSignalled()) {
    Push();
  }
}

bool FdLine::SayLastWords() {
  if (!IsOpen() || output_lost_ || HangupSignalled() || (gathered_.empty() && wire_.empty())) {
    return true;
  }
  // The caller gets what was said up to the end, but a caller who stopped
  // reading does not hold the end up.
  try {
    Encode(gathered_, false, wire_);
    WriteOut(kCloseDrainLimit);
    if (wire_.empty() && !output_lost_ && !HangupSignalled()) {
      Push();
    }
  } catch (const Failure&) {
    return false;
  }
  return true;
}

void FdLine::Encode(std::string& gathered, bool /*batch*/, std::string& wire) {
  if (wire.empty()) {
    wire.swap(gathered);
  } else {
    wire.append(gathered);
    gathered.clear();
  }
}

void FdLine::Take(const char* data, std::size_t size, ReceiveQueue& keys) {
  keys.Push(data, size);
}

void FdLine::Lose() {
  wire_.clear();
  gathered_.clear();
}

bool FdLine::WaitForRoom(std::chrono::steady_clock::time_point give_up, bool limited,
                         bool refused) {
  if (refused) {
    ::poll(nullptr, 0, kRoomBackoffMs);  // a hang-up signal ends it early
  }
  std::string what = std::string(out_name_) + " poll";
  Room room = Room::kReady;
  try {
    // A hang-up on the descriptor ends the wait by itself; only a carrier
    // read from a modem register has to be looked at while it lasts.
    std::function<bool()> present;
    if (CarrierWatchInterval().count() > 0) {
      present = [this] { return Reachable(); };
    }
    room = platform::WaitForRoom(RoomHandle(), give_up, limited, what.c_str(), present);
  } catch (const Failure&) {
    Lose();
    throw;
  }
  switch (room) {
    case Room::kReady:
      return true;
    case Room::kGone:
      if (!WriteGone(0)) {
        Lose();
        throw Error(out_name_, "poll", EIO);
      }
      output_lost_ = true;
      Lose();
      return false;
    case Room::kGiveUp:
      if (HangupSignalled()) {
        Lose();  // the BBS says the caller is gone: drop the rest
      }
      return false;
  }
  return false;
}

void FdLine::WriteOut(std::chrono::milliseconds limit) {
  const bool limited = limit.count() >= 0;
  const auto give_up =
      std::chrono::steady_clock::now() + std::max(limit, std::chrono::milliseconds::zero());
  std::size_t sent = 0;
  // Whether the last write took nothing although the wait had found room.
  bool refused = false;
  while (sent < wire_.size()) {
    if (HangupSignalled() || output_lost_ || !Reachable()) {
      Lose();  // nobody is left to read the rest, or the BBS said so
      return;
    }
    if (wait_before_write_ && !WaitForRoom(give_up, limited, false)) {
      wire_.erase(0, std::min(sent, wire_.size()));
      return;
    }
    // A write that took only part is tried again at once rather than after
    // a wait: a pseudo-terminal moves what it holds on to its reader's side
    // a moment later, and mostly takes the rest.
    ssize_t n = WriteSome(wire_.data() + sent, wire_.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      refused = false;
      continue;
    }
    int err = n < 0 ? errno : EIO;
    if (err == EINTR) {
      continue;
    }
    if (HangupSignalled()) {
      Lose();  // the BBS says the caller is gone: drop the rest, do not wait
      return;
    }
    if (err != EAGAIN && err != EWOULDBLOCK) {
      if (WriteGone(err)) {
        output_lost_ = true;
        Lose();
        return;
      }
      Lose();
      throw Error(out_name_, "write", err);
    }
    if (limited && limit.count() == 0) {
      break;  // no wait at all: the rest goes with the next Flush
    }
    if (!wait_before_write_ && !WaitForRoom(give_up, limited, refused)) {
      wire_.erase(0, std::min(sent, wire_.size()));
      return;
    }
    refused = true;
  }
  wire_.erase(0, sent);
}

void FdLine::ReadFailed(int err) {
  input_ended_ = true;
  if (!IsHangupError(err)) {
    throw Error(in_name_, "read", err);
  }
}

void FdLine::Pull() {
  if (!IsOpen() || !MayRead() || !received_.WantsMore()) {
    return;
  }
  char buffer[kHeldInput];
  ssize_t n = 0;
  do {
    n = ReadSome(buffer, received_.room());
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    Take(buffer, static_cast<std::size_t>(n), received_);
  } else if (n == 0) {
    input_ended_ = true;
  } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
    ReadFailed(errno);
  } else {
    FoundNothing();
  }
}

int FdLine::Waiting() {
  Pull();
  return static_cast<int>(received_.size());
}

unsigned char FdLine::ReadChar() {
  if (!IsOpen()) {
    throw Failure(failure::kDeviceIo, std::string(in_name_) + " read: line closed");
  }
  if (received_.empty()) {
    Pull();
  }
  if (received_.empty()) {
    throw Failure(failure::kDeviceIo, std::string(in_name_) + " read: nothing waiting");
  }
  return received_.Pop();
}

bool FdLine::EndsOpen() {
  pollfd p[2] = {{in_, POLLIN | POLLRDHUP, 0}, {out_, POLLOUT, 0}};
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
    if (::ioctl(in_, FIONREAD, &count) == 0 && count > 0) {
      return true;
    }
    input_ended_ = true;
    return false;
  }
  return true;
}

bool FdLine::CarrierDetect() {
  if (!IsOpen()) {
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

}  // namespace platform
