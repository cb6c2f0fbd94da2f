#include "door/startup.h"

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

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
#include "setup/config.h"
#include "setup/drop_file.h"

namespace door {

namespace {

// Anything thrown that is not one of the door's own failures.
constexpr int kInternalFailure = 51;
// A configuration line quoted in a failure's detail is cut to this.
constexpr std::size_t kQuoteLimit = 20;

// A type no reader reads leaves the call without a caller and without a
// line, whichever line the command line handed over: the failure a port
// with no name gives, on every line.
void RefuseUnknownDropType(const std::string& type) {
  if (setup::DropTypeNamed(type)) {
    return;
  }
  std::string types;
  for (std::string_view name : setup::kDropFileTypes) {
    types += (types.empty() ? "" : ", ") + std::string(name);
  }
  throw platform::Failure(platform::failure::kDeviceUnavailable,
                          "drop-file type \"" + type.substr(0, kQuoteLimit) +
                              "\" (configuration line 5) is none of " + types +
                              ": no drop file is read and no line opened");
}

// Ends a call at the local keyboard when there is no keyboard: nobody could
// answer, and the door would wait for ever. The caller is handed straight
// back, with exit status 7, the one main gives LOCAL without a terminal.
void RefuseUnanswerableCall(DoorContext& door) {
  if (!door.caller.local_call || !door.machine.console.Headless()) {
    return;
  }
  std::string diagnostic = "LOCAL";
  if (!door.caller.started_local) {
    diagnostic = "the drop file " + door.startup.drop_file_path + " marks the call local, which";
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
    StartUp& startup = door.startup;
    setup::DropChoice drop =
        setup::ChooseDropFile({startup.drop_file_path, startup.drop_file_type},
                              startup.drop_file_override, startup.drop_type_override);
    startup.drop_file_path = drop.path;
    startup.drop_file_type = drop.type;
    // A line handed over on the command line keeps the call remote whatever
    // the drop file says of ports; the parser sees to that.
    ReadDropFile(door, startup.drop_file_type);
    if (startup.line.kind == platform::LineKind::kStdio) {
      // The caller is on the door's own standard input and output, where
      // the sysop's screen would otherwise be drawn.
      door.machine.console.Release();
    }
    LogVisitStart(door);
    RefuseUnknownDropType(startup.drop_file_type);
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
  setup::ConfigFacts config = setup::ReadConfig(door.machine.files, path);
  door.caller.HostBbsName = config.host_bbs_name;
  door.startup.drop_file_path = config.drop_file_path;
  door.startup.drop_file_type = config.drop_file_type;
  door.caller.PlainExportPath = config.plain_export_path;
  door.caller.AnsiExportPath = config.ansi_export_path;
  door.startup.locked_rate = config.locked_rate;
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
  const std::string& command_line = door.startup.command_line;
  std::string argument =
      command_line.substr(std::min(command_line.find_first_not_of(' '), command_line.size()));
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
      door.failure.detail = failure.what();
    } catch (const std::exception& e) {
      number = kInternalFailure;
      door.failure.detail = std::string("internal error: ") + e.what();
    }
    OnRuntimeError(door, number);
  } catch (const DoorExit& exit) {
    // Every ending of a call passes here, whichever routine ended it.
    LogVisitEnd(door, exit);
    throw;
  }
}

}  // namespace door
