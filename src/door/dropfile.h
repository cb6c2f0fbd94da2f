// Drop-file import: the six formats BBS software writes for a caller, and
// the opening of the caller's line from what they say.
#pragma once

#include <string>
#include <string_view>

#include "door/door_context.h"
#include "platform/caller_line.h"

namespace door {

// Largest drop file read; every format fits many times over.
inline constexpr std::size_t kDropFileLimit = std::size_t{64} * 1024;

// The widest caller's name a drop file gives (PCBOARD's name field); longer
// names from line files are cut to it.
inline constexpr std::size_t kUserNameWidth = 25;

// The drop-file types the door reads, as the command line and the
// configuration file name them (compared in upper case).
inline constexpr std::string_view kDropFileTypes[] = {"WILDCAT", "DOOR.SYS",   "PCBOARD",
                                                      "RBBS",    "DOOR32.SYS", "CHAIN.TXT"};

// Reads DropFilePath as `type` ("WILDCAT", "DOOR.SYS", "PCBOARD", "RBBS",
// "DOOR32.SYS", "DOOR32" or "CHAIN.TXT") into CallerInfo and the PortName/PortRate/
// LineSettings working values; a DOOR32.SYS socket or stdio door also sets
// LineKind and LineHandle unless a line was handed over already. A path not
// found as given is looked for in its folder ignoring the case of its name
// (DropFilePath then names the file found).
void ReadDropFile(DoorContext& door, const std::string& type);
// The type a drop file's name stands for, ASCII case ignored: DOOR.SYS,
// DOOR32.SYS, CHAIN.TXT, DORINFO*.DEF (RBBS), PCBOARD.SYS (PCBOARD),
// CALLINFO.BBS (WILDCAT). Only the part after the last '/' counts; "" for any other name.
std::string DropTypeForName(std::string_view path);
// Opens the caller's line: the port from PortName, PortRate and LineSettings,
// or the line handed over (LineKind, LineHandle).
void OpenCommPort(DoorContext& door);

}  // namespace door
