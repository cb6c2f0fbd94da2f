// The caller's line as a TCP socket the BBS has already accepted and hands
// over by its number: the door speaks telnet to it the way a BBS's own telnet
// node does.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/posix/telnet_codec.h"
#include "platform/receive_queue.h"
#include "platform/serial.h"

namespace platform {

class TelnetSocketLine : public SerialLine {
 public:
  TelnetSocketLine() = default;
  ~TelnetSocketLine() override;
  TelnetSocketLine(const TelnetSocketLine&) = delete;
  TelnetSocketLine& operator=(const TelnetSocketLine&) = delete;

  // There is no port to open here: failure 68.
  void Open(std::string_view settings) override;
  // Takes over the connected stream socket `handle` (any other kind is
  // failure 68, as is a handle that is no such socket) and offers the caller's
  // client WILL ECHO and WILL SUPPRESS-GO-AHEAD, so that it sends each key as
  // it is typed and leaves the echo to the door. Every other option is
  // refused (see TelnetDecoder). No descriptor flag is changed: the socket is the BBS's. A failed
  // attempt leaves a line that was open as it was.
  void OpenInherited(LineKind kind, int handle) override;
  bool IsOpen() const override { return fd_ >= 0; }

  // Gathers the bytes; they are written at the next Flush, or as soon as
  // kSendBatch of them wait. On the wire 255 is doubled and a CR that no LF
  // follows becomes CR NUL; every other byte goes as it is.
  void Send(std::string_view bytes) override;
  void Flush() override;
  // Takes in what has arrived, without waiting, and counts the caller's
  // bytes: telnet commands and subnegotiations are answered or dropped, IAC
  // IAC is one 255, and CR LF or CR NUL is one CR. Holds at most kHeldInput
  // of them; what the caller sends beyond waits in the socket. Nothing the
  // caller sends is a failure.
  int Waiting() override;
  unsigned char ReadChar() override;
  // True while the connection holds; bytes that came before its end are still
  // delivered while it stays true.
  bool CarrierDetect() override;
  void RaiseDtr() override {}
  // Writes out what is gathered while the connection holds (for a short while
  // at most) and leaves the socket open.
  void Close() override;
  int WaitHandle() const override { return fd_; }

 private:
  // Reads what the socket holds into `received_`; never waits.
  void Pull();
  // Turns what Send gathered into telnet bytes in `wire_`. A CR at the very
  // end stays gathered when `hold_cr` (an LF may be the next Send).
  void Encode(bool hold_cr);
  // Writes `wire_` unless the connection goes first. A wait for room gives
  // up after `limit` (negative: never; zero: no wait at all), leaving the
  // rest in `wire_`.
  void WriteOut(std::chrono::milliseconds limit);
  void Reset();

  int fd_ = -1;
  TelnetDecoder decoder_;
  // The caller's bytes taken in and not read yet.
  ReceiveQueue received_;
  // What Send has gathered and no write has taken yet.
  std::string gathered_;
  // Telnet bytes for the socket: the door's, and the answers to options.
  std::string wire_;
  bool input_ended_ = false;
  bool output_lost_ = false;
};

}  // namespace platform
