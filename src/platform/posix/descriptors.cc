#include "platform/posix/descriptors.h"

#include <sys/stat.h>

namespace platform {

bool SameDevice(int a, int b) {
  struct stat first {};
  struct stat second {};
  if (a < 0 || b < 0 || ::fstat(a, &first) != 0 || ::fstat(b, &second) != 0) {
    return false;
  }
  // One device may have more than one node (a copy of /dev in a chroot), so
  // devices compare by the device they stand for.
  if (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode)) {
    return first.st_rdev == second.st_rdev;
  }
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace platform
