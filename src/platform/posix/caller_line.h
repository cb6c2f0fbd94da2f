// The caller's line whichever way it comes: a port the drop file names, the
// door's standard input and output, or a socket the BBS hands over.
#pragma once

#include <chrono>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "platform/caller_line.h"
#include "platform/posix/fd_line.h"
#include "platform/posix/serial_posix.h"
#include "platform/posix/stdio_line.h"
#include "platform/posix/telnet_line.h"
#include "platform/serial.h"

namespace platform {

class PosixCallerLine : public CallerLine {
 public:
  explicit PosixCallerLine(PortMap ports) : serial_(std::move(ports)) {}
  PosixCallerLine(const PosixCallerLine&) = delete;
  PosixCallerLine& operator=(const PosixCallerLine&) = delete;

  // The serial line (or pseudo-terminal) for the port in `settings`.
  void Open(std::string_view settings) override;
  // Standard input and output, or the socket `handle`; a port (kPort) is
  // failure 68, since it is opened by its settings.
  void OpenInherited(LineKind kind, int handle) override;

  // The rest is the business of the line last opened (the serial line
  // before any).
  bool IsOpen() const override { return active_->IsOpen(); }
  void Send(std::string_view bytes) override { active_->Send(bytes); }
  void SendPieces(std::initializer_list<std::string_view> pieces) override {
    active_->SendPieces(pieces);
  }
  void Flush() override { active_->Flush(); }
  int Waiting() override { return active_->Waiting(); }
  unsigned char ReadChar() override { return active_->ReadChar(); }
  bool CarrierDetect() override { return active_->CarrierDetect(); }
  std::chrono::milliseconds CarrierWatchInterval() const override {
    return active_->CarrierWatchInterval();
  }
  void RaiseDtr() override { active_->RaiseDtr(); }
  void Close() override { active_->Close(); }
  int WaitHandle() const override { return active_->WaitHandle(); }

 private:
  // Makes `next` the line in use, closing the one before when it differs.
  void SwitchTo(FdLine& next);

  PosixSerialLine serial_;
  PosixStdioLine stdio_;
  TelnetSocketLine socket_;
  // Each of them an FdLine, whose Send is called directly.
  FdLine* active_ = &serial_;
};

}  // namespace platform
