// The caller's line. The door speaks to it through this interface only, so a
// serial port, a pseudo-terminal or (later) another transport can stand behind it.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/caller_line.h"

namespace platform {

// The settings text the door opens a port with, e.g. "COM1:2400,N,8,1,CS,DS,CD".
struct SerialSettings {
  std::string port;   // upper case, e.g. "COM1"
  long rate = 0;      // bits per second
  char parity = 'N';  // 'N' or 'E'
  int data_bits = 8;  // 7 or 8
  int stop_bits = 1;  // 1 or 2
};

// Parses a settings text. Empty parity/data/stop items keep the defaults
// above; the handshake items (CS, DS, CD) are accepted and mean no waiting.
// nullopt when the text is malformed (no port name, no rate, unknown items).
std::optional<SerialSettings> ParseSerialSettings(std::string_view text);

// Port names to device paths. COMn maps to /dev/ttyS(n-1) unless the sysop
// mapped it elsewhere; names compare in upper case.
class PortMap {
 public:
  void Map(std::string_view name, std::string_view device);
  // The device for `name`, or nullopt when the name is no port name at all.
  std::optional<std::string> DeviceFor(std::string_view name) const;

 private:
  std::map<std::string, std::string> overrides_;
};

}  // namespace platform
