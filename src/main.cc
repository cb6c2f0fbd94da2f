// The entry point: owns the real machine, builds the door context, and is the
// one place every way out of a call arrives at.
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "door/door_context.h"
#include "door/startup.h"
#include "door/text.h"
#include "listing/menu.h"
#include "platform/headless.h"
#include "platform/posix/clock_posix.h"
#include "platform/posix/files_posix.h"
#include "platform/posix/serial_posix.h"
#include "platform/posix/shell_posix.h"
#include "platform/posix/signals_posix.h"
#include "platform/posix/terminal_ncurses.h"
#include "platform/serial.h"

namespace {

constexpr int kUsageExit = 2;

const char kUsage[] =
    "usage: dialupalmanac [--port NAME=DEVICE]... LOCAL|CONFIGFILE\n"
    "\n"
    "  LOCAL               a visit at the local keyboard, nobody on the line\n"
    "  CONFIGFILE          the eight-line configuration file naming the drop file\n"
    "  --port NAME=DEVICE  open DEVICE for port NAME (COM1 is /dev/ttyS0 unless mapped)\n"
    "  --help, --version\n";

struct Options {
  platform::PortMap ports;
  std::string command_line;
};

// Returns an exit status when the program should end before any call.
int ParseOptions(int argc, char** argv, Options& options) {
  std::vector<std::string> rest;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_done || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      rest.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
    } else if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--version") {
      std::cout << door::ProgramName << ' ' << door::ProgramVersion << '\n';
      return 0;
    } else if (arg == "--port" || arg.compare(0, 7, "--port=") == 0) {
      std::string mapping;
      if (arg == "--port") {
        if (i + 1 >= argc) {
          std::cerr << "dialupalmanac: --port needs NAME=DEVICE\n";
          return kUsageExit;
        }
        mapping = argv[++i];
      } else {
        mapping = arg.substr(7);
      }
      std::size_t equals = mapping.find('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 == mapping.size()) {
        std::cerr << "dialupalmanac: --port needs NAME=DEVICE, not '" << mapping << "'\n";
        return kUsageExit;
      }
      options.ports.Map(mapping.substr(0, equals), mapping.substr(equals + 1));
    } else {
      std::cerr << "dialupalmanac: unknown option " << arg << "\n" << kUsage;
      return kUsageExit;
    }
  }
  for (std::size_t i = 0; i < rest.size(); ++i) {
    options.command_line += (i == 0 ? "" : " ") + rest[i];
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int status = ParseOptions(argc, argv, options); status >= 0) {
    return status;
  }
  std::string argument = options.command_line;
  argument.erase(0, std::min(argument.find_first_not_of(' '), argument.size()));
  bool have_terminal = platform::NcursesTerminal::Available();
  if (!have_terminal && door::UpperCase(argument) == "LOCAL") {
    std::cerr << "dialupalmanac: LOCAL needs a terminal on standard input and output, "
                 "since nobody could answer otherwise\n";
    return kUsageExit;
  }

  int status = 0;
  std::string message;
  std::string diagnostic;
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
        return kUsageExit;
      }
    }
    platform::Console& console =
        terminal ? static_cast<platform::Console&>(*terminal) : headless_console;
    platform::Keyboard& keyboard =
        terminal ? static_cast<platform::Keyboard&>(*terminal) : null_keyboard;
    platform::PosixSerialLine serial(options.ports);
    platform::PosixFiles files;
    platform::PosixClock clock;
    platform::PosixShell shell(console);
    door::DoorContext door({console, keyboard, serial, files, clock, shell, signals});
    door.CommandLine = options.command_line;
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
    serial.Close();
    if (terminal) {
      terminal->Shutdown();
    }
  }
  // After the terminal is restored, so it stays on the screen.
  if (!message.empty()) {
    std::cout << message << std::endl;
  }
  if (!diagnostic.empty()) {
    std::cerr << "dialupalmanac: " << diagnostic << std::endl;
  }
  return status;
}
