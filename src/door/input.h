// Line input: the one routine that reads an answer from the local keyboard
// and the caller at once, with echo, erase, a length limit, ";" type-ahead
// and the inactivity time-out of a remote call.
#pragma once

#include "door/door_context.h"

namespace door {

// Writes the prompt pending in door.out, reads one line into InputText.
void ReadLine(DoorContext& door);
// "--> Press [ENTER] to continue <--", then waits for ENTER.
void PauseForEnter(DoorContext& door);
// "--> Press [ENTER] to Continue or <Q> to quit <--", one-key answer.
void PromptContinueOrQuit(DoorContext& door);

}  // namespace door
