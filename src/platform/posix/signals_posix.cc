#include "platform/posix/signals_posix.h"

#include <csignal>

namespace platform {
namespace {

volatile std::sig_atomic_t g_hangup = 0;

void OnHangup(int) {
  g_hangup = 1;
}

}  // namespace

PosixSignals::PosixSignals() {
  // Before this, either signal would have ended the process, so nothing that
  // matters can be lost by starting clear.
  g_hangup = 0;
  struct sigaction catch_it {};
  catch_it.sa_handler = OnHangup;
  sigemptyset(&catch_it.sa_mask);
  // No SA_RESTART: the door's wait must return when the signal arrives.
  catch_it.sa_flags = 0;
  ::sigaction(SIGHUP, &catch_it, &old_hup_);
  ::sigaction(SIGTERM, &catch_it, &old_term_);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &old_pipe_);
}

PosixSignals::~PosixSignals() {
  ::sigaction(SIGPIPE, &old_pipe_, nullptr);
  ::sigaction(SIGTERM, &old_term_, nullptr);
  ::sigaction(SIGHUP, &old_hup_, nullptr);
}

bool PosixSignals::HangupRequested() {
  return g_hangup != 0;
}

}  // namespace platform
