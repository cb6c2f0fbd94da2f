// The caller's line on POSIX: a serial port, or a pseudo-terminal standing in
// for one, driven through termios.
#pragma once

#include <termios.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/serial.h"

namespace platform {

// `base` made into the line `settings` ask for: raw eight-bit (or seven-bit)
// data, no flow control, no hang-up on close, reads that never wait. nullopt
// when termios has no constant for the rate.
std::optional<termios> LineTermios(termios base, const SerialSettings& settings);

class PosixSerialLine : public SerialLine {
 public:
  explicit PosixSerialLine(PortMap ports) : ports_(std::move(ports)) {}
  ~PosixSerialLine() override;
  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  void Open(std::string_view settings) override;
  bool IsOpen() const override { return fd_ >= 0; }
  void Send(std::string_view bytes) override;
  int Waiting() override;
  unsigned char ReadChar() override;
  bool CarrierDetect() override;
  void RaiseDtr() override;
  void Close() override;
  int WaitHandle() const override { return fd_; }

 private:
  PortMap ports_;
  int fd_ = -1;
  // False on a pseudo-terminal, which has no DTR or DCD to speak of.
  bool modem_lines_ = false;
  // The device last opened, so DTR can still be raised after Close.
  std::string device_;
};

}  // namespace platform
