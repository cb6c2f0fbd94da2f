// The status lines on rows 24 and 25 and the sysop keys: F7 chat, F10 kick
// back, ALT-D command shell.
#pragma once

#include "door/clock.h"
#include "door/door_context.h"

namespace door {

// Clears the whole local screen and draws both status rows.
void DrawStatusLines(DoorContext& door);
// Redraws the minutes-left field when its number at `now` has changed.
void RefreshMinutesField(DoorContext& door, ClockReading& now);
// Puts the key table in force; F7 only on a remote call.
void ArmSysopKeys(DoorContext& door);
// The poll point: runs the action of a sysop key pressed since the last
// poll; the keyboard may go by `now` to ration its looks at the terminal.
// Returns true when an action ran, which takes the sysop's time: `now` is
// then out of date.
bool PollSysopKeys(DoorContext& door, ClockReading& now);
// The same with a reading of its own.
void PollSysopKeys(DoorContext& door);

// A routine's poll point: polls the sysop keys and hands out one reading of
// the clock for every check of the routine. Should a sysop action run, the
// reading is taken anew after it. A routine that waits or writes out and
// then checks the time again takes a new reading (or poll point).
class PollPoint {
 public:
  explicit PollPoint(DoorContext& door);
  PollPoint(const PollPoint&) = delete;
  PollPoint& operator=(const PollPoint&) = delete;

  ClockReading& now() { return now_; }

 private:
  ClockReading now_;
};

void SysopChat(DoorContext& door);
[[noreturn]] void KickBack(DoorContext& door);
void SysopShell(DoorContext& door);

// floor((deadline - now) / 60)
long MinutesLeftNow(DoorContext& door, ClockReading& now);
// The same at a new reading.
long MinutesLeftNow(DoorContext& door);

}  // namespace door
