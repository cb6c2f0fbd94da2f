#include "platform/headless.h"

namespace platform {

// No key ever arrives, so there is nothing to trap.
void NullKeyboard::ArmSysopKeys(bool, bool, bool) {}

}  // namespace platform
