// A check of one node's setup as the door would use it, without starting a
// call and without changing anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sysop/commands.h"

namespace sysop {

// The command's usage lines, as a usage error prints them.
inline constexpr std::string_view kDoctorUsage =
    "usage: dialupalmanac-sysop doctor CONFIGFILE [--dropfile PATH] [--droptype TYPE]\n"
    "                                  [--port NAME=DEVICE]...\n";

// dialupalmanac-sysop doctor CONFIGFILE [--dropfile PATH] [--droptype TYPE]; `args` are the words
// after "doctor". One line per check on machine.out; returns the exit status (kExitDone all pass,
// kExitFound a problem, kExitUsage).
// --dropfile and --droptype stand for the door's options of those names (this node's drop file
// and its type, in place of configuration lines 4 and 5); --port NAME=DEVICE, as the door's, maps
// a port name to its device (COMn is /dev/ttyS(n-1) unless mapped). The checks, from the working
// directory: that folder, the configuration's eight lines, the drop file parsed as the door
// parses it for its type, the caller's line it names (the device there, a character device this
// account may read and write, its lock file held by no other live process, its rate one the line
// knows; or a local call or a line handed over), the folders of both listings, and the list file
// surveyed through the list store. Files are read through machine.files, paths and the line
// looked at through machine.paths and machine.lines: nothing is written and no device is opened
// at all; the list file is read under the shared lock the nodes take, so a check waits while a
// node appends. A usage error prints the problem and kDoctorUsage on machine.err.
int RunDoctor(const std::vector<std::string>& args, Host& machine);

}  // namespace sysop
