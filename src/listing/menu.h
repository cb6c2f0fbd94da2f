// The title screen and the main menu.
#pragma once

#include "door/door_context.h"

namespace listing {

void ShowTitle(door::DoorContext& door);
[[noreturn]] void MainMenu(door::DoorContext& door);

}  // namespace listing
