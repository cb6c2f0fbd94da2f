// The drop file at start-up: read, parsed by the setup library
// (setup/drop_file.h), and laid into the door's context; and the opening of
// the caller's line from what it says.
#pragma once

#include <string>

#include "door/door_context.h"

namespace door {

// Reads startup.drop_file_path as `type` (a name setup::DropTypeNamed knows,
// any case; any other reads nothing) over the caller and the line the door
// has so far: into `caller`, startup.line and startup.drop_node, the ANSI
// table following the caller's ANSI when the file says it. A path not found
// as given is looked for in its folder ignoring the case of its name
// (drop_file_path then names the file found). A file refused part-way is a
// Failure after what it said up to there is laid in all the same.
void ReadDropFile(DoorContext& door, const std::string& type);
// Opens the caller's line: the port from startup.line's name, rate and
// settings, or the line handed over (its kind and handle).
void OpenCommPort(DoorContext& door);

}  // namespace door
