// Hang-up and termination requests from outside (the BBS sends SIGHUP, then
// SIGTERM, when the caller is gone).
#pragma once

namespace platform {

class Signals {
 public:
  virtual ~Signals() = default;
  // True once a hang-up or termination was requested; stays true.
  virtual bool HangupRequested() = 0;
};

}  // namespace platform
