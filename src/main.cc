// The entry point: owns the real machine, builds the door context, and is the
// one place every way out of a call arrives at.
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/door_context.h"
#include "door/startup.h"
#include "door/visit_log.h"
#include "listing/menu.h"
#include "platform/caller_line.h"
#include "platform/headless.h"
#include "platform/posix/caller_line.h"
#include "platform/posix/clock_posix.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/files_posix.h"
#include "platform/posix/path_probe.h"
#include "platform/posix/shell_posix.h"
#include "platform/posix/signals_posix.h"
#include "platform/posix/terminal_ncurses.h"
#include "platform/utf8_line.h"
#include "setup/command_line.h"

namespace {

constexpr int kStandardInput = 0, kStandardOutput = 1, kStandardError = 2;

// A stdio door is often given the caller's terminal as standard error too:
// then whatever the door says there reaches the caller instead of the sysop.
// Asked before the line closes, while its descriptor is still the line's.
bool StandardErrorIsLine(const door::DoorContext& door, const platform::CallerLine& line) {
  switch (door.startup.line.kind) {
    case platform::LineKind::kStdio:
      return platform::SameDevice(kStandardError, kStandardInput) ||
             platform::SameDevice(kStandardError, kStandardOutput);
    case platform::LineKind::kSocket:
      return platform::SameDevice(kStandardError, door.startup.line.handle);
    case platform::LineKind::kPort:
      return line.IsOpen() && platform::SameDevice(kStandardError, line.WaitHandle());
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  setup::ParsedCommandLine parsed =
      setup::ParseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (parsed.exit_status) {
    std::cout << parsed.output;
    std::cerr << parsed.error;
    return *parsed.exit_status;
  }
  const setup::CommandLineOptions& options = parsed.options;
  bool stdio = options.line_kind == platform::LineKind::kStdio;
  // On a stdio door the terminal, if any, is the caller's: never the sysop's.
  bool have_terminal = !stdio && platform::NcursesTerminal::Available();
  if (!have_terminal && options.local) {
    std::cerr << "dialupalmanac: LOCAL needs a terminal on standard input and output, "
                 "since nobody could answer otherwise\n";
    return door::ExitCodeFor(door::ExitReason::kNoConsole);
  }

  int status = 0;
  std::string message;
  std::string diagnostic;
  std::string log_trouble;
  bool quiet = false;
  // The caller is on standard input and output, from the command line or
  // as the drop file said.
  bool stdio_line = stdio;
  {
    platform::PosixSignals signals;
    std::unique_ptr<platform::NcursesTerminal> terminal;
    platform::HeadlessConsole headless_console;
    platform::NullKeyboard null_keyboard;
    if (have_terminal) {
      try {
        terminal = std::make_unique<platform::NcursesTerminal>();
      } catch (const std::exception& e) {
        std::cerr << "dialupalmanac: " << e.what() << "\n";
        return door::ExitCodeFor(door::ExitReason::kNoConsole);
      }
    }
    platform::Console& console =
        terminal ? static_cast<platform::Console&>(*terminal) : headless_console;
    platform::Keyboard& keyboard =
        terminal ? static_cast<platform::Keyboard&>(*terminal) : null_keyboard;
    platform::PosixCallerLine caller_line(options.ports);
    std::optional<platform::Utf8Line> utf8_line;
    platform::CallerLine& line =
        options.utf8 ? static_cast<platform::CallerLine&>(utf8_line.emplace(caller_line))
                     : caller_line;
    platform::PosixFiles files;
    platform::PosixClock clock;
    platform::PosixShell shell(console);
    door::DoorContext door({console, keyboard, line, files, clock, shell, signals, clock});
    door.startup.command_line = options.command_line;
    door.startup.line.kind = options.line_kind;
    door.startup.line.handle = options.line_handle;
    door.startup.drop_file_override = options.drop_file.value_or("");
    door.startup.drop_type_override = options.drop_type.value_or("");
    door.startup.visit_log_path = options.log_path.value_or("");
    door.startup.node_number = options.node.value_or(-1);
    door.working_directory = platform::CurrentDirectory();
    try {
      door::StartDoor(door, listing::RunListing);
    } catch (const door::DoorExit& exit) {
      status = door::ExitCodeFor(exit.reason);
      message = exit.message;
      diagnostic = exit.diagnostic;
    } catch (const std::exception& e) {
      status = door::ExitCodeFor(door::ExitReason::kFailure);
      message = std::string("dialupalmanac: ") + e.what();
    }
    // However the call ended, a signal from now on must not turn it into
    // another ending (or none: the BBS reads the exit status).
    signals.EndOfCall();
    log_trouble = door.visit_log_trouble;
    quiet = StandardErrorIsLine(door, line);
    stdio_line = door.startup.line.kind == platform::LineKind::kStdio;
    line.Close();
    if (terminal) {
      terminal->Shutdown();
    }
  }
  // After the terminal is restored, so it stays on the screen. On a stdio
  // door standard output is the caller's line, which is closed by now; and
  // when standard error is the line too, nothing more is said at all (the
  // reason is in door.ERR and the log).
  if (!message.empty() && !(stdio_line && quiet)) {
    (stdio_line ? std::cerr : std::cout) << message << std::endl;
  }
  if (!quiet) {
    if (!diagnostic.empty()) {
      // It may quote a drop file's or a list's bytes: escaped as in the log,
      // so none of them can work the sysop's terminal.
      std::cerr << "dialupalmanac: " << door::LogSystemText(diagnostic) << std::endl;
    }
    if (!log_trouble.empty()) {
      std::cerr << "dialupalmanac: " << log_trouble << std::endl;
    }
  }
  return status;
}
