// Drop-file import: the four formats BBS software writes for a caller, and
// the opening of the caller's line from what they say.
#pragma once

#include <string>

#include "door/door_context.h"

namespace door {

// Largest drop file read; every format fits many times over.
inline constexpr std::size_t kDropFileLimit = 64 * 1024;

// Reads DropFilePath as `type` ("WILDCAT", "DOOR.SYS", "PCBOARD", "RBBS")
// into CallerInfo and the PortName/PortRate/LineSettings working values.
void ReadDropFile(DoorContext& door, const std::string& type);
// Opens the caller's line: the port from PortName, PortRate and LineSettings,
// or the line handed over (LineKind, LineHandle).
void OpenCommPort(DoorContext& door);

}  // namespace door
