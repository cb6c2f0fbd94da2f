// Start-up: the command line, the configuration file, the drop file, the
// ANSI question, and the hand-over to the title and the main menu.
#pragma once

#include <string>

#include "door/door_context.h"

namespace door {

inline constexpr const char* kNoConfigurationMessage = "NO CONFIGURATION FILE GIVEN";

// What a door program runs once the caller is connected and has answered the
// ANSI question. It ends the call itself (ReturnToBbs); should it return,
// the caller is handed back all the same.
using Application = void (*)(DoorContext& door);

// Runs the whole call from startup.command_line, then `application`. Never
// returns: every way out throws DoorExit, after the failure path has run for
// any Failure, whether start-up or the application raised it.
[[noreturn]] void StartDoor(DoorContext& door, Application application);
// Reads the configuration file (setup::ReadConfig) into the context: the
// BBS's name and the listings' paths into `caller`, the drop file, its type
// and the locked rate into `startup`.
void ReadConfigFile(DoorContext& door, const std::string& path);
// Asks "Do you want ANSI? (Y/N): " until the answer is Y or N.
void AskAnsi(DoorContext& door);

}  // namespace door
