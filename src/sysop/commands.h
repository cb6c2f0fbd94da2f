// The sysop's program: its command line, its commands and their exit
// statuses. Every command that changes the list file does it under the same
// lock as the door's appends, so it is safe while nodes run, and keeps the
// file as it was before as NAME.bak.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/probe.h"
#include "platform/reach.h"

namespace sysop {

// The program's exit statuses, every command's (doctor's too), the ones of
// sysexits.h where there is one.
inline constexpr int kExitDone = 0;         // done; for check and doctor: nothing found
inline constexpr int kExitFound = 1;        // check or doctor found something
inline constexpr int kExitUsage = 64;       // a usage error on the command line
inline constexpr int kExitBadData = 65;     // a refused value or row, no such record, damage
inline constexpr int kExitNoInput = 66;     // a file to read is missing
inline constexpr int kExitCantCreate = 73;  // a file cannot be created
inline constexpr int kExitIoError = 74;     // an I/O error

inline constexpr std::string_view kProgram = "dialupalmanac-sysop";

// What the commands run on: the files, the clock that names a moved tail and
// dates the history, what doctor may learn of paths and serial lines
// (without opening any), and the three standard streams (an export or
// import named "-" uses standard output or input).
struct Host {
  platform::Files& files;
  platform::Clock& clock;
  platform::PathProbe& paths;
  platform::LineProbe& lines;
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  // What verify reaches boards with (none: verify refuses to run), and
  // whether standard error is a terminal, for its progress line.
  platform::Reacher* reacher = nullptr;
  bool err_is_terminal = false;
};

// dialupalmanac-sysop [--file PATH] COMMAND [ARGUMENTS]; `args` are the words
// after the program's name. Results go to `out`, messages to `err`, each
// naming the file, the record and what to do. Returns the exit status.
int RunSysop(const std::vector<std::string>& args, Host& machine);

}  // namespace sysop
