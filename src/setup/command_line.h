// The door's command line: options, the configuration path or LOCAL, and the
// node number BBS setups append after it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/caller_line.h"
#include "platform/serial.h"

namespace setup {

// EX_USAGE: a BBS script can tell a mistyped door command from a caller the
// sysop sent back (2).
inline constexpr int kUsageExit = 64;

struct CommandLineOptions {
  platform::PortMap ports;
  // The configuration file's path or the word LOCAL; empty when none was
  // given (StartDoor then says so and ends).
  std::string command_line;
  // The command line asks for a visit at the local keyboard.
  bool local = false;
  platform::LineKind line_kind = platform::LineKind::kPort;
  int line_handle = -1;
  bool utf8 = false;
  std::optional<std::string> drop_file;
  // Upper case, one of kDropFileTypes.
  std::optional<std::string> drop_type;
  // From --node N or a number after the configuration path.
  std::optional<int> node;
  // --log PATH: where the visits are logged; no log without it.
  std::optional<std::string> log_path;
};

// What the command line asks for. With `exit_status` set the program ends
// at once with it, after writing `output` to standard output (--help,
// --version) and `error` to standard error (a usage error: the reason, then
// the usage text); otherwise `options` describes the call.
struct ParsedCommandLine {
  CommandLineOptions options;
  std::optional<int> exit_status;
  std::string output;
  std::string error;
  // A usage error's reason alone, as `error` says it (for a program that
  // checks a door's command line and has usage text of its own).
  std::string reason;
};

// Every argument that starts with '-' is an option until "--"; a lone "-"
// is a usage error. `-h` and `-?` are --help, `-L` (any case) is LOCAL. The
// first other argument is the configuration path (or LOCAL); a second one
// that is a number is the node, anything else is a usage error. Never
// throws for any arguments.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The --help text.
std::string UsageText();

}  // namespace setup
