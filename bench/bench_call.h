// What the benchmarks that run the real door give it: one remote caller.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// Writes all of `bytes` to `fd`, again after a signal; false on a failure
// (errno says which).
inline bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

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

// `records` entries of the list file, each numbered in its name, phone
// number and description.
inline std::string ListRecords(int records) {
  auto field = [](std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  };
  std::string list;
  for (int i = 0; i < records; ++i) {
    std::string n = std::to_string(i + 1);
    list += field("The Harbour Lights BBS " + n, 30) + field("503-555-" + n, 12) +
            field("9600", 4) + field("Martha Quince", 30) + field("Wildcat", 10) +
            field("24 hours", 10) + field("Files, echoes and doors for the coast; node " + n, 70);
  }
  return list;
}

}  // namespace bench
