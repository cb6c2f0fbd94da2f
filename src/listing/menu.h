// The title screen, the main menu, and the listing as a whole.
#pragma once

#include "door/door_context.h"

namespace listing {

// Runs the listing for the connected caller: the title, then the main menu
// until the caller quits. Never returns.
[[noreturn]] void RunListing(door::DoorContext& door);

struct Listing;

void ShowTitle(door::DoorContext& door);
[[noreturn]] void MainMenu(Listing& list);

// The large name of the title screen, three rows of CP437 box characters.
const std::string& TitleRow(int row);

}  // namespace listing
