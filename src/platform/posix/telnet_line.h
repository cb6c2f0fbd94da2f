// The caller's line as a TCP socket the BBS has already accepted and hands
// over by its number: the door speaks telnet to it the way a BBS's own telnet
// node does.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/caller_line.h"
#include "platform/posix/fd_line.h"
#include "platform/receive_queue.h"
#include "platform/telnet_codec.h"

namespace platform {

class TelnetSocketLine : public FdLine {
 public:
  TelnetSocketLine() : FdLine("telnet socket", "telnet socket", "on a telnet socket") {}
  ~TelnetSocketLine() override;

  // Takes over the connected stream socket `handle` (any other kind is
  // failure 68, as is a handle that is no such socket) and offers the caller's
  // client WILL ECHO and WILL SUPPRESS-GO-AHEAD, so that it sends each key as
  // it is typed and leaves the echo to the door. Every other option is
  // refused (see TelnetDecoder). No descriptor flag is changed: the socket is
  // the BBS's. A failed attempt leaves a line that was open as it was.
  void OpenInherited(LineKind kind, int handle) override;

  // Send gathers as every line does; on the wire 255 is doubled and a CR
  // that no LF follows becomes CR NUL; every other byte goes as it is. What a
  // Flush writes leaves at once, also over TCP with Nagle's algorithm on.
  // Waiting counts the caller's bytes: telnet commands and subnegotiations
  // are answered or dropped, IAC IAC is one 255, and CR LF or CR NUL is one
  // CR. Nothing the caller sends is a failure.

  // While the caller has left a subnegotiation open, how long until it has
  // been quiet for kSubnegotiationQuiet (at least 1 ms): the look that
  // finds nothing then drops it, so the next keys are read. Zero otherwise.
  std::chrono::milliseconds CarrierWatchInterval() const override;

  // Writes out what is gathered while the connection holds (for a short while
  // at most) and leaves the socket open.
  void Close() override;

 private:
  ssize_t ReadSome(char* buffer, std::size_t size) override;
  ssize_t WriteSome(const char* data, std::size_t size) override;
  // Decodes, and sends the answers to options at once if they can go.
  void Take(const char* data, std::size_t size, ReceiveQueue& keys) override;
  void FoundNothing() override;
  // A CR at the very end of a batch stays gathered: an LF may be the next
  // Send.
  void Encode(std::string& gathered, bool batch, std::string& wire) override;
  // What a flush wrote leaves at once, though Nagle's algorithm, which the
  // BBS left on, would hold its last piece back until the caller's side
  // acknowledged what went before: a screen's end would wait on the round
  // trip, or on a client that acknowledges late. The option is put back as
  // it was found.
  void Push() override;

  int fd_ = -1;
  // A TCP connection that waits to gather small segments.
  bool nagle_ = false;
  TelnetDecoder decoder_;
  // When the caller's bytes last came.
  std::chrono::steady_clock::time_point last_input_{};
};

}  // namespace platform
