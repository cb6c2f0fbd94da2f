// The sysop's program: looks after the listing the door keeps, from the
// command line, safely while nodes run.
#include <iostream>
#include <string>
#include <vector>

#include "platform/posix/clock_posix.h"
#include "platform/posix/files_posix.h"
#include "platform/posix/path_probe.h"
#include "platform/posix/reach_posix.h"
#include "platform/posix/serial_posix.h"
#include "sysop/commands.h"

// Lends RunSysop the POSIX files, clock, path and line probes, reacher and standard streams, all
// living until main returns, and makes its result the exit status unless standard output failed.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  platform::PosixFiles files;
  platform::PosixClock clock;
  platform::PosixPathProbe paths;
  platform::PosixLineProbe lines;
  platform::PosixReacher reacher;
  sysop::Host machine{files, clock, paths, lines, std::cin, std::cout, std::cerr};
  machine.reacher = &reacher;
  machine.err_is_terminal = platform::IsTerminal(2);
  int status = sysop::RunSysop(args, machine);
  // Buffered text may fail only when written out, as on a full disk, so the flush must precede the
  // test; a failure then replaces even a status of 0.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "dialupalmanac-sysop: standard output could not be written\n";
    return sysop::kExitIoError;
  }
  return status;
}
