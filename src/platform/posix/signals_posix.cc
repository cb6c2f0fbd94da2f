#include "platform/posix/signals_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace platform {
namespace {

volatile std::sig_atomic_t g_hangup = 0;
int g_wake[2] = {-1, -1};

void OnHangup(int) {
  g_hangup = 1;
  if (g_wake[1] >= 0) {
    int saved = errno;
    char byte = 1;
    // Full or not, the pipe is readable, which is all a wait needs.
    [[maybe_unused]] ssize_t n = ::write(g_wake[1], &byte, 1);
    errno = saved;
  }
}

}  // namespace

bool HangupSignalled() {
  return g_hangup != 0;
}

int SignalWakeHandle() {
  return g_wake[0];
}

PosixSignals::PosixSignals() {
  // Before this, either signal would have ended the process, so nothing that
  // matters can be lost by starting clear.
  g_hangup = 0;
  if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wake[0] = g_wake[1] = -1;  // waits then end on the poll's EINTR alone
  }
  char drain[64];
  while (g_wake[0] >= 0 && ::read(g_wake[0], drain, sizeof drain) > 0) {
  }
  struct sigaction catch_it {};
  catch_it.sa_handler = OnHangup;
  sigemptyset(&catch_it.sa_mask);
  // No SA_RESTART: the door's wait must return when the signal arrives.
  catch_it.sa_flags = 0;
  ::sigaction(SIGHUP, &catch_it, &old_hup_);
  ::sigaction(SIGTERM, &catch_it, &old_term_);
  // Any other request to stop ends the call the same way, so the terminal
  // and the line are put back on the way out.
  ::sigaction(SIGQUIT, &catch_it, &old_quit_);
  ::sigaction(SIGINT, &catch_it, &old_int_);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &old_pipe_);
}

PosixSignals::~PosixSignals() {
  if (call_over_) {
    return;  // left ignored on purpose (EndOfCall)
  }
  ::sigaction(SIGPIPE, &old_pipe_, nullptr);
  ::sigaction(SIGINT, &old_int_, nullptr);
  ::sigaction(SIGQUIT, &old_quit_, nullptr);
  ::sigaction(SIGTERM, &old_term_, nullptr);
  ::sigaction(SIGHUP, &old_hup_, nullptr);
}

void PosixSignals::EndOfCall() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal_number : {SIGHUP, SIGTERM, SIGQUIT, SIGINT}) {
    ::sigaction(signal_number, &ignore, nullptr);
  }
  call_over_ = true;
}

bool PosixSignals::HangupRequested() {
  return g_hangup != 0;
}

}  // namespace platform
