// Hang-up and termination signals, on POSIX.
#pragma once

#include <signal.h>

#include "platform/signals.h"

namespace platform {

// Catches SIGHUP and SIGTERM (and SIGQUIT and SIGINT, which end a call the
// same way) for as long as it lives, and ignores SIGPIPE so
// that writing to a line that is gone fails with EPIPE instead of ending the
// process. Only one should exist at a time.
// Whether a hang-up or termination signal has arrived since the PosixSignals
// was made; safe anywhere, for the waits deep in the POSIX layer.
bool HangupSignalled();
// Readable once such a signal has arrived (the handler writes to a pipe), so
// a wait that polls it ends even when the signal came just before the poll
// began; -1 when no PosixSignals exists.
int SignalWakeHandle();

class PosixSignals : public Signals {
 public:
  PosixSignals();
  ~PosixSignals() override;
  PosixSignals(const PosixSignals&) = delete;
  PosixSignals& operator=(const PosixSignals&) = delete;

  bool HangupRequested() override;
  // The call is over: from here on a hang-up or termination signal is
  // ignored, also after this object is gone, so a late one (a BBS or a relay
  // sending a second SIGHUP, SIGTERM as it cleans up) cannot kill the process
  // while it reports how the call ended. SIGPIPE stays ignored as well.
  void EndOfCall();

 private:
  bool call_over_ = false;
  struct sigaction old_hup_ {};
  struct sigaction old_term_ {};
  struct sigaction old_quit_ {};
  struct sigaction old_int_ {};
  struct sigaction old_pipe_ {};
};

}  // namespace platform
