// A check of one node's setup as the door would use it, without starting a
// call and without changing anything.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace sysop {

// dialupalmanac-sysop doctor CONFIGFILE [--dropfile PATH] [--droptype TYPE]; `args` are the words
// after "doctor". One line per check on `out`; returns the exit status (0 all pass, 1 a problem,
// 64 usage).
int RunDoctor(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace sysop
