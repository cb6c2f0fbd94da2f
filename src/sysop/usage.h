// The sysop program's help: the program's own and one for each command.
#pragma once

#include <string>
#include <string_view>

namespace sysop {

// One command: its name, its synopsis line and what `COMMAND --help` says.
struct CommandHelp {
  std::string_view name;
  std::string_view synopsis;  // the words after the command's name
  std::string_view summary;   // a few words for the program's help
  std::string_view text;
};

// The commands in the order the program's help lists them; nullptr for an
// unknown name.
const CommandHelp* FindCommand(std::string_view name);

// The command `name` was most likely meant to be, when it is close enough to
// one (a letter or two wrong, missing, extra or swapped); nullptr otherwise.
const CommandHelp* ClosestCommand(std::string_view name);
// Why `name` is no command and what it may have been meant to be: "unknown
// command 'lst'; did you mean 'list'?", or the commands there are.
std::string UnknownCommandText(std::string_view name, std::string_view unknown = "unknown command");

// `dialupalmanac-sysop --help`.
std::string ProgramHelp();
// `dialupalmanac-sysop COMMAND --help`.
std::string CommandHelpText(const CommandHelp& command);
// "usage: dialupalmanac-sysop [--file PATH] COMMAND SYNOPSIS", ended.
std::string UsageLine(const CommandHelp& command);
// "usage: dialupalmanac-sysop [--file PATH] COMMAND [ARGUMENTS]", ended.
std::string ProgramUsageLine();

}  // namespace sysop
