#include "door/errors.h"

#include "door/clock.h"
#include "door/output.h"
#include "door/text.h"
#include "platform/failure.h"

namespace door {

namespace {

const char* MessageFor(int number) {
  switch (number) {
    case platform::failure::kFileNotFound:
      return "File not found";
    case platform::failure::kPermissionDenied:
      return "Permission denied";
    case platform::failure::kBadChannel:
      return "BAD FILE NAME OR NUMBER";
    case platform::failure::kBadFileName:
      return "Bad file name specified";
    default:
      return nullptr;
  }
}

}  // namespace

std::string ErrorLogLine(DoorContext& door, int number) {
  return std::string(ProgramName) + " ERROR" + PrintedNumber(number) + "at line" +
         PrintedNumber(0) + "on " + door.machine.clock.DateText() + " at " +
         door.machine.clock.TimeText();
}

namespace {

// Logs once, on entering the failure path: a failure inside the handler is
// not logged again.
void EnterFailurePath(DoorContext& door, int number) {
  // LogDoorError comes here again after OnRuntimeError; the running phase keeps that to one log
  // entry.
  if (door.call.Running(CallPhase::kFailurePath)) {
    return;
  }
  door.call.Enter(CallPhase::kFailurePath);
  try {
    door.machine.files.AppendFile(kErrorLogPath, ErrorLogLine(door, number) + "\r\n");
  } catch (const platform::Failure&) {
    // Nothing is left to report it to; the call still ends.
  }
}

}  // namespace

void OnRuntimeError(DoorContext& door, int number) {
  door.failure.number = number;
  EnterFailurePath(door, number);
  if (const char* message = MessageFor(number)) {
    GuardLine(door, [&] { SendLine(door, message); });
  }
  LogDoorError(door, number);
}

void LogDoorError(DoorContext& door, int number) {
  EnterFailurePath(door, number);
  // What was pending when the failure came (nothing after a message) is
  // shown again: twice locally, once to the caller.
  std::string pending = door.out.pending_text;
  door.screen().WriteLine(pending);
  GuardLine(door, [&] { SendLine(door, pending); });
  door.out.pending_text.clear();
  GuardLine(door, [&] { ReturnToBbs(door, ExitReason::kFailure); });
  ExitDoor(door, ExitReason::kFailure);
}

}  // namespace door
