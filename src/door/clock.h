// The door's clock and the ways a call ends: the time limit, the three-minute
// warning, the carrier watch, and the orderly exits.
#pragma once

#include <chrono>
#include <optional>

#include "door/door_context.h"
#include "platform/keyboard.h"

namespace door {

// One look at the clock, taken where a routine starts (its PollPoint) and
// handed to every check the routine makes, so they all agree on "now". The
// steady clock is read the first time the reading is asked, once; the time
// of day follows from it. A reading is a value of its scope: whoever needs
// the time after a wait, a write or a sysop action takes a new one.
class ClockReading : public platform::SteadyReading {
 public:
  explicit ClockReading(DoorContext& door) : door_(&door) {}

  // The steady clock in milliseconds.
  long long SteadyMs();
  // Seconds since midnight of the day the call started: the day is carried
  // over, so a value past 86399 means the call ran over midnight.
  long SecondsOfDay();
  std::chrono::milliseconds Now() override { return std::chrono::milliseconds(SteadyMs()); }

 private:
  DoorContext* door_;
  bool taken_ = false;
  long long steady_ms_ = 0;
};

// A new reading's SecondsOfDay and SteadyMs, for a routine with no reading
// of its own.
long SecondsOfDay(DoorContext& door);
long long SteadyMs(DoorContext& door);
// Sets the time-limit deadline (one minute held back) and draws the status lines.
void StartClock(DoorContext& door);
// The three-minute warning, once, when `now` is within three minutes of
// the deadline.
void WarnTimeLeft(DoorContext& door, ClockReading& now);
// Ends the call when `now` is past the deadline.
void CheckTimeLimit(DoorContext& door, ClockReading& now);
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
