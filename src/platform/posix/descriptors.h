// Questions about the door's open descriptors.
#pragma once

namespace platform {

// True when descriptors `a` and `b` reach the same file or device: one
// terminal opened twice, a descriptor and its copy, one socket. False when
// either is not open.
bool SameDevice(int a, int b);

}  // namespace platform
