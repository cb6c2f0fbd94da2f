// The caller's line on POSIX: a serial port, or a pseudo-terminal standing in
// for one, driven through termios.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/posix/fd_line.h"
#include "platform/probe.h"
#include "platform/serial.h"

namespace platform {

// `tio` made into the line `settings` ask for: raw eight-bit (or seven-bit)
// data, no flow control, no hang-up on close, reads that never wait. nullopt
// when termios has no constant for the rate.
std::optional<termios> LineTermios(termios tio, const SerialSettings& settings);

// Where the UUCP lock files of serial lines live on this system: the first of
// /var/lock and /run/lock that is a writable directory, or empty when there
// is none (the line is then only opened exclusively).
std::string SystemLockDir();

// The lock file's name for `device`: LCK.. and the device's name under /dev
// ("ttyS0"; "pts_3" for /dev/pts/3), or its file name outside /dev.
std::string LockFileName(const std::string& device);

// The live process that holds the lock file of `device` in `lock_dir`, the
// way Open would find it; nullopt when none does. Reads only.
std::optional<long> LineLockHolder(const std::string& device, const std::string& lock_dir);

// LineTermios and LineLockHolder behind platform::LineProbe, with the lock
// files in `lock_dir`, or in SystemLockDir as it is at each look.
class PosixLineProbe : public LineProbe {
 public:
  PosixLineProbe() = default;
  explicit PosixLineProbe(std::string lock_dir) : lock_dir_(std::move(lock_dir)) {}
  bool Takes(const SerialSettings& settings) override {
    return LineTermios(termios{}, settings).has_value();
  }
  std::optional<long> LockHolder(const std::string& device) override {
    return LineLockHolder(device, lock_dir_ ? *lock_dir_ : SystemLockDir());
  }

 private:
  std::optional<std::string> lock_dir_;
};

class PosixSerialLine : public FdLine {
 public:
  explicit PosixSerialLine(PortMap ports) : PosixSerialLine(std::move(ports), SystemLockDir()) {}
  // Locks lines in `lock_dir`; an empty one takes no lock file.
  PosixSerialLine(PortMap ports, std::string lock_dir)
      : FdLine("serial", "serial", "on a serial line"),
        ports_(std::move(ports)),
        lock_dir_(std::move(lock_dir)) {}
  ~PosixSerialLine() override;

  // Takes the line for this process alone: the lock file first, then the
  // device, opened exclusively (TIOCEXCL). A line another program holds is
  // failure 68, with nothing of its settings touched; one locked by a process
  // that started this one (the BBS lending its line) is used under that lock.
  // Raises DTR.
  void Open(std::string_view text) override;
  // Data carrier detect from the modem lines; on a pseudo-terminal, whether
  // its other end is open.
  bool CarrierDetect() override;
  // Half a second on a line with modem lines; zero on a pseudo-terminal,
  // whose hang-up makes the descriptor ready.
  std::chrono::milliseconds CarrierWatchInterval() const override;
  void RaiseDtr() override;
  // Writes out what is gathered while the carrier holds, then puts the
  // settings back as Open found them, except that hang-up on close stays off
  // so DTR is not dropped under the BBS; gives up the exclusive use and
  // removes the lock file.
  void Close() override;

  // The lock file this line holds, empty when none.
  const std::string& lock_path() const { return lock_path_; }

 private:
  void TakeLock(const std::string& device, const std::string& what);
  void ReleaseLock();
  ssize_t ReadSome(char* buffer, std::size_t size) override;
  ssize_t WriteSome(const char* data, std::size_t size) override;
  // A read error is a hang-up the carrier check will see.
  void ReadFailed(int /*err*/) override {}
  // Writes go nowhere once the carrier is gone; an error while it holds is
  // failure 57.
  bool WriteGone(int /*err*/) override { return !CarrierDetect(); }
  // A pseudo-terminal's hang-up shows in the write itself; a modem's only
  // in its status register.
  bool Reachable() override { return !modem_lines_ || CarrierDetect(); }

  PortMap ports_;
  std::string lock_dir_;
  std::string lock_path_;
  int fd_ = -1;
  // False on a pseudo-terminal, which has no DTR or DCD to speak of.
  bool modem_lines_ = false;
  // The settings the line had before Open changed them.
  std::optional<termios> found_;
  // Whoever had the line open had made it exclusive already.
  bool was_exclusive_ = false;
  // The device last opened, so DTR can still be raised after Close.
  std::string device_;
};

}  // namespace platform
