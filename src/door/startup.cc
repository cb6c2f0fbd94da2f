#include "door/startup.h"

#include <exception>

#include "door/clock.h"
#include "door/dropfile.h"
#include "door/errors.h"
#include "door/input.h"
#include "door/output.h"
#include "door/sysop_keys.h"
#include "door/text.h"
#include "door/visit_log.h"
#include "platform/caller_line.h"
#include "platform/failure.h"

namespace door {

namespace {

constexpr std::size_t kConfigFileLimit = std::size_t{64} * 1024;
// Anything thrown that is not one of the door's own failures.
constexpr int kInternalFailure = 51;

// Ends a call at the local keyboard when there is no keyboard: nobody could
// answer, and the door would wait for ever. The caller is handed straight
// back, with exit status 7, the one main gives LOCAL without a terminal.
void RefuseUnanswerableCall(DoorContext& door) {
  if (!door.caller.local_call || !door.machine.console.Headless()) {
    return;
  }
  std::string diagnostic = "LOCAL";
  if (!door.caller.started_local) {
    diagnostic = "the drop file " + door.DropFilePath + " marks the call local, which";
  }
  diagnostic += " needs a terminal on standard input and output, since nobody could answer";
  throw DoorExit{ExitReason::kNoConsole, {}, diagnostic};
}

[[noreturn]] void RunCall(DoorContext& door, const std::string& argument, Application application) {
  if (UpperCase(argument) == "LOCAL") {
    door.caller.started_local = true;
    door.caller.local_call = true;
    door.caller.UserName = "Sysop";
    door.caller.RateText = "Local";
    door.caller.MinutesLeft = "999";
    door.caller.HostBbsName = "DOS";
    LogVisitStart(door);
  } else {
    ReadConfigFile(door, argument);
    if (!door.DropFileOverride.empty()) {
      door.DropFilePath = door.DropFileOverride;
      // A node's own drop file says by its name what it is, whatever the
      // shared configuration file was written for.
      if (std::string named = DropTypeForName(door.DropFileOverride);
          !named.empty() && door.DropTypeOverride.empty()) {
        door.DropFileType = named;
      }
    }
    if (!door.DropTypeOverride.empty()) {
      door.DropFileType = door.DropTypeOverride;
    }
    // A line handed over on the command line keeps the call remote whatever
    // the drop file says of ports; the readers see to that.
    ReadDropFile(door, UpperCase(door.DropFileType));
    if (door.LineKind == platform::LineKind::kStdio) {
      // The caller is on the door's own standard input and output, where
      // the sysop's screen would otherwise be drawn.
      door.machine.console.Release();
    }
    LogVisitStart(door);
    if (!door.caller.local_call) {
      OpenCommPort(door);
    }
  }
  RefuseUnanswerableCall(door);
  // CR, LF, LocalErase and RemoteErase are compile-time constants.
  ArmSysopKeys(door);
  StartClock(door);
  AskAnsi(door);
  application(door);
  ReturnToBbs(door);
}

}  // namespace

void ReadConfigFile(DoorContext& door, const std::string& path) {
  std::vector<std::string> lines = SplitLines(door.machine.files.ReadFile(path, kConfigFileLimit));
  if (lines.size() < kConfigLines) {
    throw platform::Failure(platform::failure::kPastEnd,
                            "configuration file " + path + " has fewer than 8 lines");
  }
  door.caller.HostBbsName = lines[0];
  door.DropFilePath = lines[3];
  door.DropFileType = lines[4];
  door.caller.PlainExportPath = lines[5];
  door.caller.AnsiExportPath = lines[6];
  door.LockedRate = lines[7];
}

void AskAnsi(DoorContext& door) {
  while (true) {
    ClearScreen(door);
    SetColor(door, 12, "Do you want ANSI? (Y/N): ");
    SetColor(door, 15);
    std::string answer = UpperCase(ReadLine(door, {}, 1));
    if (answer == "Y") {
      door.caller.ansi = true;
      EnableAnsi(door);
      return;
    }
    if (answer == "N") {
      door.caller.ansi = false;
      DisableAnsi(door);
      return;
    }
  }
}

void StartDoor(DoorContext& door, Application application) {
  platform::ScreenBuffer& screen = door.screen();
  screen.ClearScreen();
  std::string argument = door.CommandLine.substr(
      std::min(door.CommandLine.find_first_not_of(' '), door.CommandLine.size()));
  if (argument.empty()) {
    screen.WriteLine(kNoConfigurationMessage);
    door.machine.console.Present();
    throw DoorExit{ExitReason::kNoArgument, kNoConfigurationMessage, {}};
  }
  screen.SetColor(13, 0);
  // From here on every failure takes the one failure path below.
  int number = 0;
  try {
    try {
      RunCall(door, argument, application);
    } catch (const platform::Failure& failure) {
      number = failure.number();
      door.FailureDetail = failure.what();
    } catch (const std::exception& e) {
      number = kInternalFailure;
      door.FailureDetail = std::string("internal error: ") + e.what();
    }
    OnRuntimeError(door, number);
  } catch (const DoorExit& exit) {
    // Every ending of a call passes here, whichever routine ended it.
    LogVisitEnd(door, exit);
    throw;
  }
}

}  // namespace door
