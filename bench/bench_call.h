// What the benchmarks that run the real door give it: one remote caller.
#pragma once

#include <string>
#include <vector>

namespace bench {

// DOOR.SYS for a remote caller on COM1 at 38400 with ANSI colour and an hour
// left.
inline std::string DoorSysText() {
  std::vector<std::string> lines(52, "0");
  lines[0] = "COM1:";
  lines[1] = "38400";
  lines[2] = "8";
  lines[9] = "MARTHA QUINCE";
  lines[18] = "60";
  lines[19] = "GR";
  std::string drop;
  for (const std::string& line : lines) {
    drop += line + "\r\n";
  }
  return drop;
}

// The configuration that reads `drop` as DOOR.SYS and exports to `plain`
// and `ansi`.
inline std::string DoorConfigText(const std::string& drop, const std::string& plain,
                                  const std::string& ansi) {
  return "Bench BBS\r\nSysop\r\nfree\r\n" + drop + "\r\nDOOR.SYS\r\n" + plain + "\r\n" + ansi +
         "\r\nNO\r\n";
}

}  // namespace bench
