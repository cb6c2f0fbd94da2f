// The entry point: owns the real machine, builds the door context, and is the
// one place every way out of a call arrives at.
#include <algorithm>
#include <charconv>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_context.h"
#include "door/startup.h"
#include "door/text.h"
#include "listing/menu.h"
#include "platform/headless.h"
#include "platform/posix/caller_line.h"
#include "platform/posix/clock_posix.h"
#include "platform/posix/files_posix.h"
#include "platform/posix/shell_posix.h"
#include "platform/posix/signals_posix.h"
#include "platform/posix/terminal_ncurses.h"
#include "platform/serial.h"
#include "platform/utf8_line.h"

namespace {

// EX_USAGE: a BBS script can tell a mistyped door command from a caller the
// sysop sent back (2).
constexpr int kUsageExit = 64;

const char kUsage[] =
    "usage: dialupalmanac [OPTION]... LOCAL|CONFIGFILE\n"
    "       dialupalmanac --help | --version\n"
    "\n"
    "  LOCAL               a visit at the local keyboard, nobody on the line\n"
    "  CONFIGFILE          the eight-line configuration file naming the drop file\n"
    "  --port NAME=DEVICE  open DEVICE for port NAME (COM1 is /dev/ttyS0 unless mapped)\n"
    "  --stdio             the caller is on standard input and output; headless\n"
    "  --socket FD         the caller is on the inherited TCP socket FD (telnet)\n"
    "  --dropfile PATH     this node's drop file, in place of configuration line 4\n"
    "  --droptype TYPE     WILDCAT, DOOR.SYS, PCBOARD, RBBS or DOOR32.SYS (any case),\n"
    "                      in place of configuration line 5\n"
    "  --utf8              the caller's terminal speaks UTF-8, not CP437\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 quit, 1 carrier lost or hang-up, 2 sent back by the sysop,\n"
    "3 time limit, 4 inactivity, 5 failure (see door.ERR), 6 damaged DIALALM.DAT,\n"
    "7 a local call with no terminal, 64 usage error.\n";

constexpr std::string_view kDropTypes[] = {"WILDCAT", "DOOR.SYS", "PCBOARD", "RBBS", "DOOR32.SYS"};

struct Options {
  platform::PortMap ports;
  std::string command_line;
  // The command line asks for a visit at the local keyboard.
  bool local = false;
  platform::LineKind line_kind = platform::LineKind::kPort;
  int line_handle = -1;
  bool stdio = false;
  bool socket = false;
  bool utf8 = false;
  std::optional<std::string> drop_file;
  std::optional<std::string> drop_type;
};

// A usage error: the reason on standard error, then how the door is started.
int Usage(const std::string& reason) {
  std::cerr << "dialupalmanac: " << reason << "\n" << kUsage;
  return kUsageExit;
}

// "--name VALUE" or "--name=VALUE" at argv[i], stepping i over the value.
// Not `matched` when argv[i] is another option; `missing` when it is this one
// and nothing follows.
struct Valued {
  bool matched = false;
  bool missing = false;
  std::string value;
};

Valued TakeValue(std::string_view name, int argc, char** argv, int& i) {
  std::string_view arg = argv[i];
  Valued taken;
  if (arg == name) {
    taken.matched = true;
    if (i + 1 >= argc) {
      taken.missing = true;
    } else {
      taken.value = argv[++i];
    }
  } else if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
             arg[name.size()] == '=') {
    taken.matched = true;
    taken.value = arg.substr(name.size() + 1);
  }
  return taken;
}

// A descriptor number: digits only, no sign, no blanks, within an int.
std::optional<int> DescriptorNumber(std::string_view text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') {
    return std::nullopt;
  }
  int number = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc{} || stop != end) {
    return std::nullopt;
  }
  return number;
}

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
      continue;
    }
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << door::ProgramName << ' ' << door::ProgramVersion << '\n';
      return 0;
    }
    if (arg == "--stdio") {
      options.stdio = true;
      continue;
    }
    if (arg == "--utf8") {
      options.utf8 = true;
      continue;
    }
    if (Valued port = TakeValue("--port", argc, argv, i); port.matched) {
      if (port.missing) {
        return Usage("--port needs NAME=DEVICE");
      }
      std::size_t equals = port.value.find('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 == port.value.size()) {
        return Usage("--port needs NAME=DEVICE, not '" + port.value + "'");
      }
      options.ports.Map(port.value.substr(0, equals), port.value.substr(equals + 1));
      continue;
    }
    if (Valued socket = TakeValue("--socket", argc, argv, i); socket.matched) {
      if (socket.missing) {
        return Usage("--socket needs the number of the caller's socket");
      }
      std::optional<int> handle = DescriptorNumber(socket.value);
      if (!handle) {
        return Usage("--socket needs a descriptor number (0 or more), not '" + socket.value + "'");
      }
      if (options.socket && options.line_handle != *handle) {
        return Usage("--socket given twice, as " + std::to_string(options.line_handle) + " and " +
                     socket.value);
      }
      options.socket = true;
      options.line_handle = *handle;
      continue;
    }
    if (Valued drop_file = TakeValue("--dropfile", argc, argv, i); drop_file.matched) {
      if (drop_file.missing || drop_file.value.empty()) {
        return Usage("--dropfile needs the path of the drop file");
      }
      if (options.drop_file && *options.drop_file != drop_file.value) {
        return Usage("--dropfile given twice");
      }
      options.drop_file = drop_file.value;
      continue;
    }
    if (Valued drop_type = TakeValue("--droptype", argc, argv, i); drop_type.matched) {
      if (drop_type.missing) {
        return Usage("--droptype needs a drop-file type");
      }
      std::string type = door::UpperCase(drop_type.value);
      if (std::find(std::begin(kDropTypes), std::end(kDropTypes), type) == std::end(kDropTypes)) {
        return Usage("--droptype needs WILDCAT, DOOR.SYS, PCBOARD, RBBS or DOOR32.SYS, not '" +
                     drop_type.value + "'");
      }
      if (options.drop_type && *options.drop_type != type) {
        return Usage("--droptype given twice");
      }
      options.drop_type = type;
      continue;
    }
    return Usage("unknown option " + arg);
  }
  for (std::size_t i = 0; i < rest.size(); ++i) {
    options.command_line += (i == 0 ? "" : " ") + rest[i];
  }

  if (options.stdio && options.socket) {
    return Usage("--stdio and --socket name two different lines for one caller");
  }
  std::string argument = options.command_line;
  argument.erase(0, std::min(argument.find_first_not_of(' '), argument.size()));
  options.local = door::UpperCase(argument) == "LOCAL";
  if ((options.stdio || options.socket) && options.local) {
    return Usage(std::string(options.stdio ? "--stdio" : "--socket") +
                 " cannot go with LOCAL, a visit with nobody on the line");
  }
  if (options.stdio) {
    options.line_kind = platform::LineKind::kStdio;
  } else if (options.socket) {
    options.line_kind = platform::LineKind::kSocket;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int status = ParseOptions(argc, argv, options); status >= 0) {
    return status;
  }
  // On a stdio door the terminal, if any, is the caller's: never the sysop's.
  bool have_terminal = !options.stdio && platform::NcursesTerminal::Available();
  if (!have_terminal && options.local) {
    std::cerr << "dialupalmanac: LOCAL needs a terminal on standard input and output, "
                 "since nobody could answer otherwise\n";
    return door::ExitCodeFor(door::ExitReason::kNoConsole);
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
        return door::ExitCodeFor(door::ExitReason::kNoConsole);
      }
    }
    platform::Console& console =
        terminal ? static_cast<platform::Console&>(*terminal) : headless_console;
    platform::Keyboard& keyboard =
        terminal ? static_cast<platform::Keyboard&>(*terminal) : null_keyboard;
    platform::PosixCallerLine caller_line(options.ports);
    std::optional<platform::Utf8Line> utf8_line;
    platform::SerialLine& serial =
        options.utf8 ? static_cast<platform::SerialLine&>(utf8_line.emplace(caller_line))
                     : caller_line;
    platform::PosixFiles files;
    platform::PosixClock clock;
    platform::PosixShell shell(console);
    door::DoorContext door({console, keyboard, serial, files, clock, shell, signals, clock});
    door.CommandLine = options.command_line;
    door.LineKind = options.line_kind;
    door.LineHandle = options.line_handle;
    door.DropFileOverride = options.drop_file.value_or("");
    door.DropTypeOverride = options.drop_type.value_or("");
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
  // After the terminal is restored, so it stays on the screen. On a stdio
  // door standard output is the caller's line, which is closed by now.
  if (!message.empty()) {
    (options.stdio ? std::cerr : std::cout) << message << std::endl;
  }
  if (!diagnostic.empty()) {
    std::cerr << "dialupalmanac: " << diagnostic << std::endl;
  }
  return status;
}
