// The status lines on rows 24 and 25 and the sysop keys: F7 chat, F10 kick
// back, ALT-D command shell.
#pragma once

#include "door/door_context.h"

namespace door {

// Clears the whole local screen and draws both status rows.
void DrawStatusLines(DoorContext& door);
// Redraws the minutes-left field when its number has changed.
void RefreshMinutesField(DoorContext& door);
// Puts the key table in force; F7 only on a remote call.
void ArmSysopKeys(DoorContext& door);
// The poll point: runs the action of a sysop key pressed since the last poll.
void PollSysopKeys(DoorContext& door);

// A routine's poll point, with one reading of the clock for the key poll and
// every check of the routine and the routines it calls until it returns (or
// waits, writes out, or runs a sysop action, after which the clock is read
// again).
class PollPoint {
 public:
  explicit PollPoint(DoorContext& door);
  ~PollPoint();
  PollPoint(const PollPoint&) = delete;
  PollPoint& operator=(const PollPoint&) = delete;

 private:
  DoorContext& door_;
};

void SysopChat(DoorContext& door);
[[noreturn]] void KickBack(DoorContext& door);
void SysopShell(DoorContext& door);

// floor((TimeDeadline - SecondsOfDay) / 60)
long MinutesLeftNow(DoorContext& door);

}  // namespace door
