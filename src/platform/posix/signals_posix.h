// Hang-up and termination signals, on POSIX.
#pragma once

#include <signal.h>

#include "platform/signals.h"

namespace platform {

// Catches SIGHUP and SIGTERM for as long as it lives, and ignores SIGPIPE so
// that writing to a line that is gone fails with EPIPE instead of ending the
// process. Only one should exist at a time.
class PosixSignals : public Signals {
 public:
  PosixSignals();
  ~PosixSignals() override;
  PosixSignals(const PosixSignals&) = delete;
  PosixSignals& operator=(const PosixSignals&) = delete;

  bool HangupRequested() override;

 private:
  struct sigaction old_hup_ {};
  struct sigaction old_term_ {};
  struct sigaction old_pipe_ {};
};

}  // namespace platform
