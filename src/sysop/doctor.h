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
    "usage: dialupalmanac-sysop doctor CONFIGFILE [NODE] [DOOR OPTION]...\n"
    "  the door's command line: --stdio | --socket FD, --port NAME=DEVICE...,\n"
    "  --dropfile PATH, --droptype TYPE, --node N, --log PATH, --utf8\n";

// dialupalmanac-sysop doctor CONFIGFILE [NODE] [DOOR OPTION]...; `args` are the words after
// "doctor": the door's own command line as the BBS starts it, parsed by the door's parser
// (setup::ParseCommandLine; -h, -? and --version print the command's help). One line per check
// on machine.out; returns the exit status (kExitDone all pass, kExitFound a problem, kExitUsage).
// The checks, from the working directory: that folder, the configuration's eight lines, the drop
// file (--dropfile, --droptype or lines 4 and 5) parsed as the door parses it for its type, and
// weighed against the other types (a file that reads clearly better as another is named as one),
// the caller's line it and the command line name (a port: the device there, a character device
// this account may read and write, its lock file held by no other live process, its rate one the
// line knows; or a local call, or a line handed over by --stdio, --socket or the drop file), the
// node the log names (with --node or --log), both listings, and every file the door makes or
// opens (the listings' lock, the list file surveyed through the list store, its journal,
// door.ERR, the --log file), each as the door opens it: through links or refusing them, plain
// files only, made in a folder this account may write. Files are read through machine.files,
// paths and the line looked at through machine.paths and machine.lines: nothing is written and
// no device is opened at all; the list file is read under the shared lock the nodes take, so a
// check waits while a node appends. A usage error prints the problem and kDoctorUsage on
// machine.err.
int RunDoctor(const std::vector<std::string>& args, Host& machine);

}  // namespace sysop
