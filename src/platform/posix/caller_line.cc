/*
 * Keeps one of three lines in use; opening another closes the old one first, while reopening the
 * same one closes nothing here.
 */
#include "platform/posix/caller_line.h"

#include "platform/caller_line.h"
#include "platform/failure.h"

namespace platform {

void PosixCallerLine::SwitchTo(FdLine& next) {
  if (active_ != &next) {
    active_->Close();
    active_ = &next;
  }
}

void PosixCallerLine::Open(std::string_view settings) {
  SwitchTo(serial_);
  // Should this throw, the serial line is already the one in use and the former line closed.
  serial_.Open(settings);
}

void PosixCallerLine::OpenInherited(LineKind kind, int handle) {
  if (kind == LineKind::kStdio) {
    SwitchTo(stdio_);
    stdio_.OpenInherited(kind, handle);
  } else if (kind == LineKind::kSocket) {
    SwitchTo(socket_);
    socket_.OpenInherited(kind, handle);
  } else {
    throw Failure(failure::kDeviceUnavailable,
                  "a port is opened by its name and settings, not handed over");
  }
}

}  // namespace platform
