/*
 * Maps the reason a call ended to the program's exit status; kQuit and kNoArgument share 0.
 */
#include "door/door_context.h"

namespace door {

int ExitCodeFor(ExitReason reason) {
  switch (reason) {
    case ExitReason::kQuit:
    case ExitReason::kNoArgument:
      return 0;
    case ExitReason::kCarrierLost:
      return 1;
    case ExitReason::kKickBack:
      return 2;
    case ExitReason::kTimeUp:
      return 3;
    case ExitReason::kInactivity:
      return 4;
    case ExitReason::kFailure:
      return 5;
    case ExitReason::kDamagedData:
      return 6;
    case ExitReason::kNoConsole:
      return 7;
  }
  // Reached only by a value that is no named reason, which then counts as a failure.
  return 5;
}

}  // namespace door
