// The door's clock and the ways a call ends: the time limit, the three-minute
// warning, the carrier watch, and the orderly exits.
#pragma once

#include <chrono>
#include <optional>

#include "door/door_context.h"

namespace door {

// Seconds since midnight of the day the call started: the day is carried
// over, so a value past 86399 means the call ran over midnight.
long SecondsOfDay(DoorContext& door);
// The steady clock in milliseconds: read once per poll point, the same
// reading for every check of its routine (see PollPoint), read afresh
// outside one.
long long SteadyMs(DoorContext& door);
// Time may have passed (a wait, a write, a sysop action): the next check
// reads the clock again.
void ForgetClockReading(DoorContext& door);
// Sets the time-limit deadline (one minute held back) and draws the status lines.
void StartClock(DoorContext& door);
void WarnTimeLeft(DoorContext& door);
// Ends the call when the deadline has passed.
void CheckTimeLimit(DoorContext& door);
// Ends the call when the carrier is gone or the BBS asked us to hang up.
void CheckCarrier(DoorContext& door);
// How long until SecondsOfDay passes `second`; zero when it has.
std::chrono::milliseconds TimeUntilPast(DoorContext& door, long second);
// The door's one wait: flushes the output, then sleeps until a key on either
// side, a hang-up, a signal, or (when given) the moment SecondsOfDay passes
// `past_second`. On a line whose carrier loss wakes nothing it also ends in
// time for the carrier to be looked at.
void WaitForKeys(DoorContext& door, std::optional<long> past_second);
// Says goodbye, then ExitDoor.
[[noreturn]] void ReturnToBbs(DoorContext& door, ExitReason reason = ExitReason::kQuit);
// Closes every file and the line, raises DTR on a remote call, ends the program.
[[noreturn]] void ExitDoor(DoorContext& door, ExitReason reason);

}  // namespace door
