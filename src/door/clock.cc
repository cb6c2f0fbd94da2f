#include "door/clock.h"

#include <algorithm>

#include "door/output.h"
#include "door/sysop_keys.h"
#include "door/text.h"
#include "platform/failure.h"

namespace door {

namespace {

constexpr long kHeldBackSeconds = 60;
constexpr long kWarningLead = 180;
constexpr double kMaxMinutes = 24 * 60;

long RawSecondsOfDay(const std::string& text) {
  // "hh:mm:ss"; anything malformed reads as its numeric pieces.
  long h = static_cast<long>(NumericValue(text.substr(0, 2)));
  long m = text.size() >= 5 ? static_cast<long>(NumericValue(text.substr(3, 2))) : 0;
  long s = text.size() >= 8 ? static_cast<long>(NumericValue(text.substr(6, 2))) : 0;
  return h * 3600 + m * 60 + s;
}

}  // namespace

long long ClockReading::SteadyMs() {
  if (!taken_) {
    taken_ = true;
    steady_ms_ = door_->machine.clock.Monotonic().count();
  }
  return steady_ms_;
}

long ClockReading::SecondsOfDay() {
  // The time of day once, at the first reading of the call; after that the
  // steady clock counts on from it, so a clock step or a daylight-saving
  // change cannot move a deadline, and midnight simply runs on past 86399.
  long long steady_ms = SteadyMs();
  CallClock& clock = door_->clock;
  if (!clock.base_taken) {
    clock.base_taken = true;
    clock.base_seconds = RawSecondsOfDay(door_->machine.clock.TimeText());
    clock.base_ms = steady_ms;
  }
  return clock.base_seconds + static_cast<long>((steady_ms - clock.base_ms) / 1000);
}

long SecondsOfDay(DoorContext& door) {
  return ClockReading(door).SecondsOfDay();
}

long long SteadyMs(DoorContext& door) {
  return ClockReading(door).SteadyMs();
}

void StartClock(DoorContext& door) {
  door.clock.started = true;
  door.clock.warning_armed = true;
  // A day either way: a drop file's "99999999999999999999" must neither
  // overflow the deadline nor end the call at once.
  double asked = NumericValue(door.caller.MinutesLeft);
  long minutes = static_cast<long>(std::clamp(asked, -kMaxMinutes, kMaxMinutes));
  door.clock.deadline = SecondsOfDay(door) + minutes * 60 - kHeldBackSeconds;
  DrawStatusLines(door);
}

void WarnTimeLeft(DoorContext& door, ClockReading& now) {
  if (!door.clock.started || !door.call.Lets(CallEvent::kTimeWarning)) {
    return;
  }
  long second = now.SecondsOfDay();
  if (second > door.clock.deadline - kWarningLead && door.clock.warning_armed) {
    long diff = door.clock.deadline - second;
    // floor division: a negative remainder rounds down
    long minutes = diff >= 0 ? diff / 60 : -((-diff + 59) / 60);
    if (!door.caller.local_call) {
      SendToCaller(door, "\a\r");
    }
    AnnounceBoth(door, "** YOU HAVE" + NumberText(minutes) + " MINUTES REMAINING!! **");
    door.clock.warning_armed = false;
  }
}

void CheckTimeLimit(DoorContext& door, ClockReading& now) {
  if (door.clock.started && door.call.Lets(CallEvent::kTimeLimit) &&
      now.SecondsOfDay() > door.clock.deadline) {
    AnnounceBoth(door, "TIME LIMIT EXCEEDED!");
    ExitDoor(door, ExitReason::kTimeUp);
  }
}

void CheckCarrier(DoorContext& door) {
  if (!door.call.Lets(CallEvent::kCarrierWatch)) {
    return;
  }
  bool hangup = door.machine.signals.HangupRequested();
  // No carrier to watch on a local call, nor before the line is open; a
  // hang-up request still ends the call here.
  if (door.caller.local_call || !door.machine.line.IsOpen()) {
    if (hangup) {
      ExitDoor(door, ExitReason::kCarrierLost);
    }
    return;
  }
  // A hang-up shows only in what a wait or a write meets, so the line is
  // asked once after each of them, not for every piece of output between.
  if (door.line_state == LineState::kGivenUp) {
    return;
  }
  if (!hangup &&
      (door.line_state == LineState::kCarrierSeen || door.machine.line.CarrierDetect())) {
    door.line_state = LineState::kCarrierSeen;
    return;
  }
  if (!door.call.Lets(CallEvent::kCarrierLoss)) {
    // Logged already; the rest of the path is said locally only.
    door.line_state = LineState::kGivenUp;
    return;
  }
  door.line_state = LineState::kUnasked;
  platform::ScreenBuffer& screen = door.screen();
  screen.SetViewport(1, platform::kScreenRows);
  screen.ClearScreen();
  for (int i = 0; i < 4; ++i) {
    screen.WriteLine("");
  }
  screen.SetColor(12, 0);
  long column = (51 - static_cast<long>(door.caller.HostBbsName.size())) / 2;
  if (column < 1) {
    column = 1;
  }
  screen.MoveCursor(screen.cursor_row(), static_cast<int>(column));
  screen.WriteLine("Carrier Dropped - Returning to " + door.caller.HostBbsName);
  ExitDoor(door, ExitReason::kCarrierLost);
}

std::chrono::milliseconds TimeUntilPast(DoorContext& door, long second) {
  ClockReading now(door);
  now.SecondsOfDay();  // takes the base, should this be the first reading
  long long due_ms = door.clock.base_ms + (second + 1LL - door.clock.base_seconds) * 1000;
  long long left = due_ms - now.SteadyMs();
  return std::chrono::milliseconds(std::max(left, 0LL));
}

void WaitForKeys(DoorContext& door, std::optional<long> past_second) {
  if (door.machine.keyboard.KeyWaiting()) {
    return;  // read already: the terminal would not wake the wait for it
  }
  FlushOutput(door);
  bool line = !door.caller.local_call && door.machine.line.IsOpen();
  int handles[2] = {door.machine.keyboard.WaitHandle(), line ? door.machine.line.WaitHandle() : -1};
  std::chrono::milliseconds timeout = platform::kNoTimeout;
  if (past_second) {
    timeout = TimeUntilPast(door, *past_second);
  }
  if (line) {
    std::chrono::milliseconds watch = door.machine.line.CarrierWatchInterval();
    if (watch.count() > 0) {
      timeout = std::min(timeout, watch);
    }
  }
  door.machine.waiter.WaitForInput(handles, timeout);
  // The wait may have ended because the caller hung up.
  MarkLineUnasked(door);
}

void ReturnToBbs(DoorContext& door, ExitReason reason) {
  SetColor(door, 11, "Closing ");
  SetColor(door, 14, ProgramName);
  SendLine(door);
  SetColor(door, 10, "Now Returning to BBS");
  SendLine(door);
  ExitDoor(door, reason);
}

void ExitDoor(DoorContext& door, ExitReason reason) {
  if (door.call.Running(CallPhase::kFailurePath)) {
    reason = ExitReason::kFailure;
  }
  if (door.call.Lets(CallEvent::kLastWords)) {
    // The last words reach the caller before the line closes.
    GuardLine(door, [&] { FlushOutput(door); });
  }
  door.call.Enter(CallPhase::kExiting);
  // The application's files close as the exit unwinds through their owners.
  door.machine.line.Close();
  if (!door.caller.local_call) {
    door.machine.line.RaiseDtr();
  }
  door.machine.console.Present();
  std::string diagnostic;
  if (reason == ExitReason::kFailure && !door.failure.detail.empty()) {
    diagnostic = "failure" + PrintedNumber(door.failure.number) + "(" + door.failure.detail + ")";
  }
  throw DoorExit{reason, {}, diagnostic};
}

}  // namespace door
