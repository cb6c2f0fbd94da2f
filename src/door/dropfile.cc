/*
 * Lays the drop file's facts into the door's context, then opens the caller's line from
 * startup.line as it stands, so ReadDropFile has to run before OpenCommPort for the file's line to
 * count.
 */
#include "door/dropfile.h"

#include <optional>

#include "door/output.h"
#include "platform/caller_line.h"
#include "setup/drop_file.h"

namespace door {

namespace {

// The facts are stored before the ANSI calls, since both pass a poll point where a sysop action
// may already use them.
void Apply(DoorContext& door, const setup::DropFacts& facts) {
  door.caller = facts.caller;
  door.startup.line = facts.line;
  door.startup.drop_node = facts.node;
  if (!facts.ansi_given) {
    return;
  }
  if (facts.caller.ansi) {
    EnableAnsi(door);
  } else {
    DisableAnsi(door);
  }
}

}  // namespace

void ReadDropFile(DoorContext& door, const std::string& type) {
  std::optional<setup::DropType> known = setup::DropTypeNamed(type);
  if (!known) {
    return;
  }
  std::string bytes =
      setup::ReadDropFileBytes(door.machine.files, door.startup.drop_file_path, *known);
  // ansi_given starts false, so the code table stays untouched unless parsing sets it.
  setup::DropStart start{.known = {.caller = door.caller,
                                   .line = door.startup.line,
                                   .node = door.startup.drop_node,
                                   .ansi_given = false},
                         .locked_rate = door.startup.locked_rate};
  try {
    Apply(door, setup::ParseDropFile(bytes, *known, start));
  } catch (const setup::DropFileFailure& failure) {
    // The log of visits names the caller the file named before it failed.
    Apply(door, failure.read());
    throw;
  }
}

void OpenCommPort(DoorContext& door) {
  const setup::LineFacts& line = door.startup.line;
  if (line.kind != platform::LineKind::kPort) {
    door.machine.line.OpenInherited(line.kind, line.handle);
    return;
  }
  // Only the colon is added here: "COM1", "9600" and ",N,8,1" give "COM1:9600,N,8,1".
  door.machine.line.Open(line.port_name + ":" + line.port_rate + line.line_settings);
}

}  // namespace door
