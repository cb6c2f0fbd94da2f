// The single failure path: a message for a few failure numbers, one line in
// door.ERR, then the caller is handed back to the BBS.
#pragma once

#include "door/door_context.h"

namespace door {

inline constexpr const char* kErrorLogPath = "door.ERR";

// Handles a run-time failure; never returns. A failure inside the handler is
// never handled again: what is left of the path runs without the caller's line.
[[noreturn]] void OnRuntimeError(DoorContext& door, int number);
[[noreturn]] void LogDoorError(DoorContext& door, int number);

// The door.ERR line for a failure number, without its line end.
std::string ErrorLogLine(DoorContext& door, int number);

}  // namespace door
