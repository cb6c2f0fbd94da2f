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

// Runs one step of the handler. A failure of the caller's line there marks
// the line dead, so the rest of the path writes locally only.
template <typename Step>
void Guarded(DoorContext& door, Step step) {
  try {
    step();
  } catch (const platform::Failure&) {
    door.line_dead = true;
  }
}

}  // namespace

std::string ErrorLogLine(DoorContext& door, int number) {
  return std::string(ProgramName) + " ERROR" + PrintedNumber(number) + "at line" +
         PrintedNumber(0) + "on " + door.clock.DateText() + " at " + door.clock.TimeText();
}

namespace {

void AppendLogLine(DoorContext& door, int number) {
  if (door.failure_logged) {
    return;
  }
  door.failure_logged = true;
  try {
    door.files.AppendFile(kErrorLogPath, ErrorLogLine(door, number) + "\r\n");
  } catch (const platform::Failure&) {
    // Nothing is left to report it to; the call still ends.
  }
}

}  // namespace

void OnRuntimeError(DoorContext& door, int number) {
  door.failure_number = number;
  door.in_failure_path = true;
  AppendLogLine(door, number);
  if (const char* message = MessageFor(number)) {
    door.OutText = message;
    Guarded(door, [&] { SendLine(door); });
  }
  LogDoorError(door, number);
}

void LogDoorError(DoorContext& door, int number) {
  door.in_failure_path = true;
  door.screen().WriteLine(door.OutText);
  Guarded(door, [&] { SendLine(door); });
  door.OutText.clear();
  AppendLogLine(door, number);
  Guarded(door, [&] { ReturnToBbs(door, ExitReason::kFailure); });
  ExitDoor(door, ExitReason::kFailure);
}

}  // namespace door
