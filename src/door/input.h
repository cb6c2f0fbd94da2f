// Line input: the one routine that reads an answer from the local keyboard
// and the caller at once, with echo, erase, a length limit, ";" type-ahead
// and the inactivity time-out of a remote call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "door/door_context.h"

namespace door {

// No answer is ever longer.
inline constexpr std::size_t kLongestAnswer = 255;

// Writes `prompt` (with no line end) and reads one line of at most
// `max_length` characters (and never more than kLongestAnswer); returns it as
// typed, without the CR. Keys come from door.in.typeahead first, then from
// the local keyboard, then from the caller. Each accepted key is echoed on
// both sides; while the line is open the last of them stays pending
// (door.out, output.h), so a sysop action mid-line continues the typed line
// and chat writes it again afterwards. A chat empties the answer typed so
// far. A line with ";" in it answers the prompts that follow too: the rest
// goes to the type-ahead, each ";" a CR. Ends the call on a remote caller
// idle for door.in.idle_limit.
std::string ReadLine(DoorContext& door, std::string_view prompt, std::size_t max_length);
// "--> Press [ENTER] to continue <--", then waits for ENTER; whatever else
// is typed is dropped.
void PauseForEnter(DoorContext& door);
// "--> Press [ENTER] to Continue or <Q> to quit <--"; returns the answer of
// at most one character (empty for ENTER alone).
std::string PromptContinueOrQuit(DoorContext& door);

}  // namespace door
